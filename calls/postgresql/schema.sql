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
--
-- Three roles, shared by every database of the server, none of which logs in:
-- ambulog_owner owns the tables and the journal, so that nobody who works
-- with the calls can switch the journal off or empty it; ambulog_staff may
-- read and write the calls and both lists and only read the journal;
-- ambulog_readonly may only read. A login gets its rights by being granted
-- ambulog_staff or ambulog_readonly (make-database --staff, --readonly).
--
-- Run again over a database made before these roles (make-database
-- --upgrade), it keeps the tables and their rows, and gives them and the
-- database to ambulog_owner, and the staff their rights, as a new database
-- has them.
--
-- Nobody but a superuser makes temporary tables in the database: the program
-- needs none, and a session's own table could otherwise stand in for a name
-- the journal writes.

DO $$
DECLARE
    role_name text;
BEGIN
    FOREACH role_name IN ARRAY ARRAY['ambulog_owner', 'ambulog_staff', 'ambulog_readonly'] LOOP
        IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = role_name) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', role_name);
        END IF;
    END LOOP;
END
$$;

DO $$
BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC', current_database());
END
$$;

CREATE TABLE IF NOT EXISTS Vse (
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

CREATE INDEX IF NOT EXISTS "Vse FindField" ON Vse ("FindField");

CREATE TABLE IF NOT EXISTS Specializaciy (
    "Код" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Специализация" varchar(50) COLLATE "ru-x-icu" NOT NULL
);

CREATE TABLE IF NOT EXISTS Deistviy (
    "Код" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Действие" varchar(100) COLLATE "ru-x-icu" NOT NULL
);

-- The login that owned the tables before the roles owns nothing of the
-- register afterwards; whatever it made in the database goes with them.
DO $$
DECLARE
    previous name := (SELECT tableowner FROM pg_catalog.pg_tables WHERE schemaname = 'public' AND tablename = 'vse');
BEGIN
    IF previous <> 'ambulog_owner' AND NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = previous) THEN
        EXECUTE format('REASSIGN OWNED BY %I TO ambulog_owner', previous);
    END IF;
END
$$;

ALTER TABLE Vse OWNER TO ambulog_owner;
ALTER TABLE Specializaciy OWNER TO ambulog_owner;
ALTER TABLE Deistviy OWNER TO ambulog_owner;
-- The staff may write every column but the key: the journal compares a
-- row's columns, so a call given another number would look unchanged, and
-- a number chosen for a new row could be a deleted call's, which could then
-- never be restored, or one ahead of the server's, which a later save would
-- collide with. Only the server gives a new row its number; a deleted row
-- gets its own back through the journal's restore (journal.sql).
REVOKE INSERT, UPDATE ON Vse, Specializaciy, Deistviy FROM ambulog_staff;
GRANT SELECT, DELETE ON Vse, Specializaciy, Deistviy TO ambulog_staff;
GRANT INSERT ("Номер бригады", "Специализация бригады", "Дата вызова", "Адрес", "ФИО пациента",
              "Дата рождения", "Пол", "Действие"),
      UPDATE ("Номер бригады", "Специализация бригады", "Дата вызова", "Адрес", "ФИО пациента",
              "Дата рождения", "Пол", "Действие") ON Vse TO ambulog_staff;
GRANT INSERT ("Специализация"), UPDATE ("Специализация") ON Specializaciy TO ambulog_staff;
GRANT INSERT ("Действие"), UPDATE ("Действие") ON Deistviy TO ambulog_staff;
GRANT SELECT ON Vse, Specializaciy, Deistviy TO ambulog_readonly;
