-- The call database. An ordinary SQLite file: only built-in functions and
-- collations, so any SQLite client can read and write it, and a row another
-- program writes is as good as one this program writes.
--
-- Dates are ISO-8601 text ('YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS') so that they
-- sort and compare as dates. No column of a call is required: a call taken
-- over the phone is recorded even when half of it is unknown, and the editor
-- saves a call with every column empty.

CREATE TABLE Vse (
    "Код" INTEGER PRIMARY KEY,
    "Номер бригады" INTEGER CHECK ("Номер бригады" IS NULL OR typeof("Номер бригады") = 'integer'),
    "Специализация бригады" VARCHAR(50),
    "Дата вызова" DATETIME CHECK ("Дата вызова" IS NULL OR "Дата вызова" GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    "Адрес" VARCHAR(100),
    "ФИО пациента" VARCHAR(100),
    "Дата рождения" DATE CHECK ("Дата рождения" IS NULL OR "Дата рождения" GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]'),
    "Пол" VARCHAR(1) CHECK ("Пол" IS NULL OR "Пол" IN ('М', 'Ж')),
    "Действие" VARCHAR(100),
    -- The search key: the specialization folded to lower case, Cyrillic
    -- included (lower() folds ASCII only). With case_sensitive_like on,
    -- "FindField LIKE 'кард%'" is answered from the index below.
    FindField VARCHAR(50)
);

CREATE INDEX "Vse FindField" ON Vse (FindField);

-- The triggers below keep FindField in step with the specialization for
-- every writer. The fold takes two statements because SQLite's parser
-- refuses 33 nested replace() calls in one expression; the first statement
-- marks its half-folded value with char(1), and only such marked steps may
-- touch FindField, so no other write can make it drift.
CREATE TRIGGER "Vse FindField guard" BEFORE UPDATE OF FindField ON Vse
WHEN new.FindField IS NOT old.FindField
    AND NOT (coalesce(substr(new.FindField, 1, 1) = char(1), 0) OR coalesce(substr(old.FindField, 1, 1) = char(1), 0))
BEGIN
    SELECT RAISE(ABORT, 'FindField follows "Специализация бригады" and cannot be written');
END;

CREATE TRIGGER "Vse FindField on insert" AFTER INSERT ON Vse
BEGIN
    UPDATE Vse SET FindField = char(1) || coalesce(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new."Специализация бригады", 'А', 'а'), 'Б', 'б'), 'В', 'в'), 'Г', 'г'), 'Д', 'д'), 'Е', 'е'), 'Ж', 'ж'), 'З', 'з'), 'И', 'и'), 'Й', 'й'), 'К', 'к'), 'Л', 'л'), 'М', 'м'), 'Н', 'н'), 'О', 'о'), 'П', 'п'), 'Р', 'р'), '') WHERE "Код" = new."Код";
    UPDATE Vse SET FindField = CASE WHEN new."Специализация бригады" IS NULL THEN NULL
        ELSE lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(substr(FindField, 2), 'С', 'с'), 'Т', 'т'), 'У', 'у'), 'Ф', 'ф'), 'Х', 'х'), 'Ц', 'ц'), 'Ч', 'ч'), 'Ш', 'ш'), 'Щ', 'щ'), 'Ъ', 'ъ'), 'Ы', 'ы'), 'Ь', 'ь'), 'Э', 'э'), 'Ю', 'ю'), 'Я', 'я'), 'Ё', 'ё')) END WHERE "Код" = new."Код";
END;

CREATE TRIGGER "Vse FindField on update" AFTER UPDATE OF "Специализация бригады" ON Vse
BEGIN
    UPDATE Vse SET FindField = char(1) || coalesce(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new."Специализация бригады", 'А', 'а'), 'Б', 'б'), 'В', 'в'), 'Г', 'г'), 'Д', 'д'), 'Е', 'е'), 'Ж', 'ж'), 'З', 'з'), 'И', 'и'), 'Й', 'й'), 'К', 'к'), 'Л', 'л'), 'М', 'м'), 'Н', 'н'), 'О', 'о'), 'П', 'п'), 'Р', 'р'), '') WHERE "Код" = new."Код";
    UPDATE Vse SET FindField = CASE WHEN new."Специализация бригады" IS NULL THEN NULL
        ELSE lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(substr(FindField, 2), 'С', 'с'), 'Т', 'т'), 'У', 'у'), 'Ф', 'ф'), 'Х', 'х'), 'Ц', 'ц'), 'Ч', 'ч'), 'Ш', 'ш'), 'Щ', 'щ'), 'Ъ', 'ъ'), 'Ы', 'ы'), 'Ь', 'ь'), 'Э', 'э'), 'Ю', 'ю'), 'Я', 'я'), 'Ё', 'ё')) END WHERE "Код" = new."Код";
END;

CREATE TABLE Specializaciy (
    "Код" INTEGER PRIMARY KEY,
    "Специализация" VARCHAR(50) NOT NULL
);

CREATE TABLE Deistviy (
    "Код" INTEGER PRIMARY KEY,
    "Действие" VARCHAR(100) NOT NULL
);
