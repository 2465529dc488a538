-- The change journal: every insert, update and delete of a call or of a
-- reference list, written by the database itself, so that the sqlite3 client
-- and any other writer are journaled as this program is. The program only
-- reads it. A database made before the journal gets it the first time the
-- program opens it; the calls already there have no entries.
--
-- "Было" and "Стало" are JSON objects keyed by column name: every column for
-- an insert or a delete, only the columns that changed for an update. A
-- value another program stored as a BLOB is kept as {"blob": "<hex>"}.
-- "Время" is UTC, 'YYYY-MM-DD HH:MM:SS.SSS'. Entries are never removed.

CREATE TABLE Zhurnal (
    -- Entries are never deleted, so the next number is always one past the
    -- last and none is ever given twice without AUTOINCREMENT, whose counter
    -- would be one more page written with every save and delete.
    "Номер" INTEGER PRIMARY KEY,
    "Время" TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')),
    "Таблица" TEXT NOT NULL,
    "Код" INTEGER NOT NULL,
    -- Three comparisons rather than IN: SQLite checks an IN list of more than
    -- two values against a temporary index it builds anew for every statement
    -- that inserts, which cost a write more than all the rest of the journal.
    "Операция" TEXT NOT NULL CHECK ("Операция" = 'INSERT' OR "Операция" = 'UPDATE' OR "Операция" = 'DELETE'),
    "Было" TEXT,
    "Стало" TEXT,
    "Пользователь" TEXT,
    "Адрес клиента" TEXT
);

CREATE INDEX "Zhurnal by row" ON Zhurnal ("Таблица", "Код");
CREATE INDEX "Zhurnal by time" ON Zhurnal ("Время");

CREATE TRIGGER "Zhurnal keeps its entries (update)" BEFORE UPDATE ON Zhurnal
BEGIN
    SELECT RAISE(ABORT, 'Журнал изменений только пополняется: его записи нельзя изменить');
END;

CREATE TRIGGER "Zhurnal keeps its entries (delete)" BEFORE DELETE ON Zhurnal
BEGIN
    SELECT RAISE(ABORT, 'Журнал изменений только пополняется: его записи нельзя удалить');
END;

CREATE TRIGGER "Zhurnal: Vse insert" AFTER INSERT ON Vse
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Стало")
    VALUES ('Vse', new."Код", 'INSERT',
        json_object('Номер бригады', json(CASE WHEN typeof(new."Номер бригады") = 'blob' THEN json_object('blob', hex(new."Номер бригады")) ELSE json_quote(new."Номер бригады") END), 'Специализация бригады', json(CASE WHEN typeof(new."Специализация бригады") = 'blob' THEN json_object('blob', hex(new."Специализация бригады")) ELSE json_quote(new."Специализация бригады") END), 'Дата вызова', json(CASE WHEN typeof(new."Дата вызова") = 'blob' THEN json_object('blob', hex(new."Дата вызова")) ELSE json_quote(new."Дата вызова") END), 'Адрес', json(CASE WHEN typeof(new."Адрес") = 'blob' THEN json_object('blob', hex(new."Адрес")) ELSE json_quote(new."Адрес") END), 'ФИО пациента', json(CASE WHEN typeof(new."ФИО пациента") = 'blob' THEN json_object('blob', hex(new."ФИО пациента")) ELSE json_quote(new."ФИО пациента") END), 'Дата рождения', json(CASE WHEN typeof(new."Дата рождения") = 'blob' THEN json_object('blob', hex(new."Дата рождения")) ELSE json_quote(new."Дата рождения") END), 'Пол', json(CASE WHEN typeof(new."Пол") = 'blob' THEN json_object('blob', hex(new."Пол")) ELSE json_quote(new."Пол") END), 'Действие', json(CASE WHEN typeof(new."Действие") = 'blob' THEN json_object('blob', hex(new."Действие")) ELSE json_quote(new."Действие") END)));
END;

CREATE TRIGGER "Zhurnal: Vse delete" AFTER DELETE ON Vse
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было")
    VALUES ('Vse', old."Код", 'DELETE',
        json_object('Номер бригады', json(CASE WHEN typeof(old."Номер бригады") = 'blob' THEN json_object('blob', hex(old."Номер бригады")) ELSE json_quote(old."Номер бригады") END), 'Специализация бригады', json(CASE WHEN typeof(old."Специализация бригады") = 'blob' THEN json_object('blob', hex(old."Специализация бригады")) ELSE json_quote(old."Специализация бригады") END), 'Дата вызова', json(CASE WHEN typeof(old."Дата вызова") = 'blob' THEN json_object('blob', hex(old."Дата вызова")) ELSE json_quote(old."Дата вызова") END), 'Адрес', json(CASE WHEN typeof(old."Адрес") = 'blob' THEN json_object('blob', hex(old."Адрес")) ELSE json_quote(old."Адрес") END), 'ФИО пациента', json(CASE WHEN typeof(old."ФИО пациента") = 'blob' THEN json_object('blob', hex(old."ФИО пациента")) ELSE json_quote(old."ФИО пациента") END), 'Дата рождения', json(CASE WHEN typeof(old."Дата рождения") = 'blob' THEN json_object('blob', hex(old."Дата рождения")) ELSE json_quote(old."Дата рождения") END), 'Пол', json(CASE WHEN typeof(old."Пол") = 'blob' THEN json_object('blob', hex(old."Пол")) ELSE json_quote(old."Пол") END), 'Действие', json(CASE WHEN typeof(old."Действие") = 'blob' THEN json_object('blob', hex(old."Действие")) ELSE json_quote(old."Действие") END)));
END;

-- Only what changed; an update that changed nothing journaled (such as the
-- search column following the specialization) leaves no entry.
CREATE TRIGGER "Zhurnal: Vse update" AFTER UPDATE ON Vse
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было", "Стало")
    SELECT 'Vse', new."Код", 'UPDATE', json_group_object(name, json(before)), json_group_object(name, json(after))
    FROM (SELECT '' AS name, NULL AS before, NULL AS after, 0 AS changed WHERE 0
            UNION ALL SELECT 'Номер бригады', CASE WHEN typeof(old."Номер бригады") = 'blob' THEN json_object('blob', hex(old."Номер бригады")) ELSE json_quote(old."Номер бригады") END, CASE WHEN typeof(new."Номер бригады") = 'blob' THEN json_object('blob', hex(new."Номер бригады")) ELSE json_quote(new."Номер бригады") END, old."Номер бригады" IS NOT new."Номер бригады"
            UNION ALL SELECT 'Специализация бригады', CASE WHEN typeof(old."Специализация бригады") = 'blob' THEN json_object('blob', hex(old."Специализация бригады")) ELSE json_quote(old."Специализация бригады") END, CASE WHEN typeof(new."Специализация бригады") = 'blob' THEN json_object('blob', hex(new."Специализация бригады")) ELSE json_quote(new."Специализация бригады") END, old."Специализация бригады" IS NOT new."Специализация бригады"
            UNION ALL SELECT 'Дата вызова', CASE WHEN typeof(old."Дата вызова") = 'blob' THEN json_object('blob', hex(old."Дата вызова")) ELSE json_quote(old."Дата вызова") END, CASE WHEN typeof(new."Дата вызова") = 'blob' THEN json_object('blob', hex(new."Дата вызова")) ELSE json_quote(new."Дата вызова") END, old."Дата вызова" IS NOT new."Дата вызова"
            UNION ALL SELECT 'Адрес', CASE WHEN typeof(old."Адрес") = 'blob' THEN json_object('blob', hex(old."Адрес")) ELSE json_quote(old."Адрес") END, CASE WHEN typeof(new."Адрес") = 'blob' THEN json_object('blob', hex(new."Адрес")) ELSE json_quote(new."Адрес") END, old."Адрес" IS NOT new."Адрес"
            UNION ALL SELECT 'ФИО пациента', CASE WHEN typeof(old."ФИО пациента") = 'blob' THEN json_object('blob', hex(old."ФИО пациента")) ELSE json_quote(old."ФИО пациента") END, CASE WHEN typeof(new."ФИО пациента") = 'blob' THEN json_object('blob', hex(new."ФИО пациента")) ELSE json_quote(new."ФИО пациента") END, old."ФИО пациента" IS NOT new."ФИО пациента"
            UNION ALL SELECT 'Дата рождения', CASE WHEN typeof(old."Дата рождения") = 'blob' THEN json_object('blob', hex(old."Дата рождения")) ELSE json_quote(old."Дата рождения") END, CASE WHEN typeof(new."Дата рождения") = 'blob' THEN json_object('blob', hex(new."Дата рождения")) ELSE json_quote(new."Дата рождения") END, old."Дата рождения" IS NOT new."Дата рождения"
            UNION ALL SELECT 'Пол', CASE WHEN typeof(old."Пол") = 'blob' THEN json_object('blob', hex(old."Пол")) ELSE json_quote(old."Пол") END, CASE WHEN typeof(new."Пол") = 'blob' THEN json_object('blob', hex(new."Пол")) ELSE json_quote(new."Пол") END, old."Пол" IS NOT new."Пол"
            UNION ALL SELECT 'Действие', CASE WHEN typeof(old."Действие") = 'blob' THEN json_object('blob', hex(old."Действие")) ELSE json_quote(old."Действие") END, CASE WHEN typeof(new."Действие") = 'blob' THEN json_object('blob', hex(new."Действие")) ELSE json_quote(new."Действие") END, old."Действие" IS NOT new."Действие")
    WHERE changed
    HAVING count(*) > 0;
END;

CREATE TRIGGER "Zhurnal: Specializaciy insert" AFTER INSERT ON Specializaciy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Стало")
    VALUES ('Specializaciy', new."Код", 'INSERT',
        json_object('Специализация', json(CASE WHEN typeof(new."Специализация") = 'blob' THEN json_object('blob', hex(new."Специализация")) ELSE json_quote(new."Специализация") END)));
END;

CREATE TRIGGER "Zhurnal: Specializaciy delete" AFTER DELETE ON Specializaciy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было")
    VALUES ('Specializaciy', old."Код", 'DELETE',
        json_object('Специализация', json(CASE WHEN typeof(old."Специализация") = 'blob' THEN json_object('blob', hex(old."Специализация")) ELSE json_quote(old."Специализация") END)));
END;

-- Only what changed; an update that changed nothing journaled (such as the
-- search column following the specialization) leaves no entry.
CREATE TRIGGER "Zhurnal: Specializaciy update" AFTER UPDATE ON Specializaciy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было", "Стало")
    SELECT 'Specializaciy', new."Код", 'UPDATE', json_group_object(name, json(before)), json_group_object(name, json(after))
    FROM (SELECT '' AS name, NULL AS before, NULL AS after, 0 AS changed WHERE 0
            UNION ALL SELECT 'Специализация', CASE WHEN typeof(old."Специализация") = 'blob' THEN json_object('blob', hex(old."Специализация")) ELSE json_quote(old."Специализация") END, CASE WHEN typeof(new."Специализация") = 'blob' THEN json_object('blob', hex(new."Специализация")) ELSE json_quote(new."Специализация") END, old."Специализация" IS NOT new."Специализация")
    WHERE changed
    HAVING count(*) > 0;
END;

CREATE TRIGGER "Zhurnal: Deistviy insert" AFTER INSERT ON Deistviy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Стало")
    VALUES ('Deistviy', new."Код", 'INSERT',
        json_object('Действие', json(CASE WHEN typeof(new."Действие") = 'blob' THEN json_object('blob', hex(new."Действие")) ELSE json_quote(new."Действие") END)));
END;

CREATE TRIGGER "Zhurnal: Deistviy delete" AFTER DELETE ON Deistviy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было")
    VALUES ('Deistviy', old."Код", 'DELETE',
        json_object('Действие', json(CASE WHEN typeof(old."Действие") = 'blob' THEN json_object('blob', hex(old."Действие")) ELSE json_quote(old."Действие") END)));
END;

-- Only what changed; an update that changed nothing journaled (such as the
-- search column following the specialization) leaves no entry.
CREATE TRIGGER "Zhurnal: Deistviy update" AFTER UPDATE ON Deistviy
BEGIN
    INSERT INTO Zhurnal ("Таблица", "Код", "Операция", "Было", "Стало")
    SELECT 'Deistviy', new."Код", 'UPDATE', json_group_object(name, json(before)), json_group_object(name, json(after))
    FROM (SELECT '' AS name, NULL AS before, NULL AS after, 0 AS changed WHERE 0
            UNION ALL SELECT 'Действие', CASE WHEN typeof(old."Действие") = 'blob' THEN json_object('blob', hex(old."Действие")) ELSE json_quote(old."Действие") END, CASE WHEN typeof(new."Действие") = 'blob' THEN json_object('blob', hex(new."Действие")) ELSE json_quote(new."Действие") END, old."Действие" IS NOT new."Действие")
    WHERE changed
    HAVING count(*) > 0;
END;
