-- The call database on a PostgreSQL server: the same three tables, columns and
-- rules as the SQLite file, for several workstations at once. The database
-- is UTF-8; text columns sort in Russian alphabetical order (ICU's Russian
-- collation, which needs no operating-system locale). The program's SQL names
-- the tables without quotes, so the server knows them in lower case.
--
-- Keys are identity columns: the server gives them out and never gives one
-- out twice, even after the row with the highest one is deleted. No column of
-- a call is required: a call taken over the phone is recorded even when half
-- of it is unknown. Dates are the server's own date types, which take only
-- real calendar dates; the checks keep years to the four digits the program
-- shows. Each check is named after what it allows, and the server's message
-- names the check.

CREATE TABLE Vse (
    "Код" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Номер бригады" integer,
    "Специализация бригады" varchar(50) COLLATE "ru-x-icu",
    "Дата вызова" timestamp(0)
        CONSTRAINT "Дата вызова: год от 1 до 9999"
        CHECK ("Дата вызова" BETWEEN '0001-01-01 00:00:00' AND '9999-12-31 23:59:59'),
    "Адрес" varchar(100) COLLATE "ru-x-icu",
    "ФИО пациента" varchar(100) COLLATE "ru-x-icu",
    "Дата рождения" date
        CONSTRAINT "Дата рождения: год от 1 до 9999"
        CHECK ("Дата рождения" BETWEEN '0001-01-01' AND '9999-12-31'),
    "Пол" varchar(1) COLLATE "ru-x-icu"
        CONSTRAINT "Пол: М или Ж" CHECK ("Пол" IN ('М', 'Ж')),
    "Действие" varchar(100) COLLATE "ru-x-icu",
    -- The search key: the specialization with Latin and Cyrillic capitals
    -- (Ё included) made small, exactly as the program folds the search text,
    -- whatever the server's locale. The server computes it for every writer
    -- and refuses to have it written. Its byte order ("C") is what lets the
    -- index answer "FindField" LIKE 'кард%'.
    "FindField" varchar(50) COLLATE "C" GENERATED ALWAYS AS (translate("Специализация бригады",
        'ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ',
        'abcdefghijklmnopqrstuvwxyzабвгдеёжзийклмнопрстуфхцчшщъыьэюя')) STORED
);

CREATE INDEX "Vse FindField" ON Vse ("FindField");

CREATE TABLE Specializaciy (
    "Код" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Специализация" varchar(50) COLLATE "ru-x-icu" NOT NULL
);

CREATE TABLE Deistviy (
    "Код" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Действие" varchar(100) COLLATE "ru-x-icu" NOT NULL
);
