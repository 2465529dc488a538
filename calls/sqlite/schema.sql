-- The call database. An ordinary SQLite file: only built-in functions and
-- collations, so any SQLite client can read and write it, and a row another
-- program writes is as good as one this program writes.
--
-- Dates are ISO-8601 text ('YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS') so that they
-- sort and compare as dates. No column of a call is required: a call taken
-- over the phone is recorded even when half of it is unknown, and the editor
-- saves a call with every column empty.
--
-- The file guards itself against every writer as the program guards what
-- its user types: texts no longer than their declared size (length()
-- counts characters), dates that are real calendar dates (going through
-- julianday() turns 30 February into 1 March, which then differs from the
-- text written) from year 0001 on (julianday() takes year 0000 and negative
-- years, which no date field can show). SQLite reports a
-- failed check as "CHECK constraint failed: <name>", so each constraint is
-- named with what its column takes, in the user's language. A call's "Код"
-- is never given out again once the call is deleted: a number that was
-- printed or said on the phone keeps meaning one call.

CREATE TABLE Vse (
    "Код" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Номер бригады" INTEGER
        CONSTRAINT "Номер бригады: целое число" CHECK ("Номер бригады" IS NULL OR typeof("Номер бригады") = 'integer'),
    "Специализация бригады" VARCHAR(50)
        CONSTRAINT "Специализация бригады: не более 50 символов" CHECK (length("Специализация бригады") <= 50),
    "Дата вызова" DATETIME
        CONSTRAINT "Дата вызова: дата и время ГГГГ-ММ-ДД чч:мм:сс" CHECK ("Дата вызова" IS NULL OR strftime('%Y-%m-%d %H:%M:%S', julianday("Дата вызова")) IS "Дата вызова" AND substr("Дата вызова", 1, 4) > '0000'),
    "Адрес" VARCHAR(100)
        CONSTRAINT "Адрес: не более 100 символов" CHECK (length("Адрес") <= 100),
    "ФИО пациента" VARCHAR(100)
        CONSTRAINT "ФИО пациента: не более 100 символов" CHECK (length("ФИО пациента") <= 100),
    "Дата рождения" DATE
        CONSTRAINT "Дата рождения: дата ГГГГ-ММ-ДД" CHECK ("Дата рождения" IS NULL OR date(julianday("Дата рождения")) IS "Дата рождения" AND substr("Дата рождения", 1, 4) > '0000'),
    "Пол" VARCHAR(1)
        CONSTRAINT "Пол: М или Ж" CHECK ("Пол" IN ('М', 'Ж')),
    "Действие" VARCHAR(100)
        CONSTRAINT "Действие: не более 100 символов" CHECK (length("Действие") <= 100),
    -- The search key: the specialization folded to lower case, Cyrillic
    -- included (lower() folds ASCII only). With case_sensitive_like on,
    -- "FindField LIKE 'кард%'" is answered from the index below.
    FindField VARCHAR(50)
);

CREATE INDEX "Vse FindField" ON Vse (FindField);

-- The triggers below keep FindField in step with the specialization for
-- every writer. SQLite's parser refuses 33 nested replace() calls in one
-- expression, so the fold runs in two halves, the inner one in a subquery of
-- its own. The guard lets FindField take no value but the fold of the
-- specialization it is written with.
CREATE TRIGGER "Vse FindField guard" BEFORE UPDATE OF FindField ON Vse
WHEN new.FindField IS NOT (SELECT lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(half, 'С', 'с'), 'Т', 'т'), 'У', 'у'), 'Ф', 'ф'), 'Х', 'х'), 'Ц', 'ц'), 'Ч', 'ч'), 'Ш', 'ш'), 'Щ', 'щ'), 'Ъ', 'ъ'), 'Ы', 'ы'), 'Ь', 'ь'), 'Э', 'э'), 'Ю', 'ю'), 'Я', 'я'), 'Ё', 'ё')) FROM (SELECT replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new."Специализация бригады", 'А', 'а'), 'Б', 'б'), 'В', 'в'), 'Г', 'г'), 'Д', 'д'), 'Е', 'е'), 'Ж', 'ж'), 'З', 'з'), 'И', 'и'), 'Й', 'й'), 'К', 'к'), 'Л', 'л'), 'М', 'м'), 'Н', 'н'), 'О', 'о'), 'П', 'п'), 'Р', 'р') AS half))
BEGIN
    SELECT RAISE(ABORT, 'FindField follows "Специализация бригады" and cannot be written');
END;

CREATE TRIGGER "Vse FindField on insert" AFTER INSERT ON Vse
BEGIN
    UPDATE Vse SET FindField = (SELECT lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(half, 'С', 'с'), 'Т', 'т'), 'У', 'у'), 'Ф', 'ф'), 'Х', 'х'), 'Ц', 'ц'), 'Ч', 'ч'), 'Ш', 'ш'), 'Щ', 'щ'), 'Ъ', 'ъ'), 'Ы', 'ы'), 'Ь', 'ь'), 'Э', 'э'), 'Ю', 'ю'), 'Я', 'я'), 'Ё', 'ё')) FROM (SELECT replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new."Специализация бригады", 'А', 'а'), 'Б', 'б'), 'В', 'в'), 'Г', 'г'), 'Д', 'д'), 'Е', 'е'), 'Ж', 'ж'), 'З', 'з'), 'И', 'и'), 'Й', 'й'), 'К', 'к'), 'Л', 'л'), 'М', 'м'), 'Н', 'н'), 'О', 'о'), 'П', 'п'), 'Р', 'р') AS half)) WHERE "Код" = new."Код";
END;

CREATE TRIGGER "Vse FindField on update" AFTER UPDATE OF "Специализация бригады" ON Vse
BEGIN
    UPDATE Vse SET FindField = (SELECT lower(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(half, 'С', 'с'), 'Т', 'т'), 'У', 'у'), 'Ф', 'ф'), 'Х', 'х'), 'Ц', 'ц'), 'Ч', 'ч'), 'Ш', 'ш'), 'Щ', 'щ'), 'Ъ', 'ъ'), 'Ы', 'ы'), 'Ь', 'ь'), 'Э', 'э'), 'Ю', 'ю'), 'Я', 'я'), 'Ё', 'ё')) FROM (SELECT replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(replace(new."Специализация бригады", 'А', 'а'), 'Б', 'б'), 'В', 'в'), 'Г', 'г'), 'Д', 'д'), 'Е', 'е'), 'Ж', 'ж'), 'З', 'з'), 'И', 'и'), 'Й', 'й'), 'К', 'к'), 'Л', 'л'), 'М', 'м'), 'Н', 'н'), 'О', 'о'), 'П', 'п'), 'Р', 'р') AS half)) WHERE "Код" = new."Код";
END;

CREATE TABLE Specializaciy (
    "Код" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Специализация" VARCHAR(50) NOT NULL
        CONSTRAINT "Специализация: не более 50 символов" CHECK (length("Специализация") <= 50)
);

CREATE TABLE Deistviy (
    "Код" INTEGER PRIMARY KEY AUTOINCREMENT,
    "Действие" VARCHAR(100) NOT NULL
        CONSTRAINT "Действие: не более 100 символов" CHECK (length("Действие") <= 100)
);
