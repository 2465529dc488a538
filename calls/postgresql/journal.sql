-- The change journal on a PostgreSQL server: every insert, update and delete
-- of a call or of a reference list, written by the server itself, so that
-- psql and any other client are journaled as this program is, with the
-- login that wrote and the address it wrote from (none over a Unix socket).
-- The program only reads it. A database made before the journal gets it the
-- first time the program connects to it; the calls already there have no
-- entries. Run again over an older journal (make-database --upgrade), it keeps
-- the entries and puts the functions' and triggers' definitions in place.
--
-- "Было" and "Стало" hold the same JSON objects as in a SQLite file, keyed by
-- column name: every column for an insert or a delete, only the columns that
-- changed for an update; dates as 'YYYY-MM-DD' and 'YYYY-MM-DD HH:MM:SS'.
-- Entries are never removed.
--
-- The journal belongs to whoever owns the calls, and whoever may read the
-- calls may read it; nobody but its owner may write it, and the owner's
-- functions write it for everyone. Those functions find every name on a
-- fixed path with the session's temporary tables last, and name what they
-- write in full, so that no temporary table a session makes can take the
-- journal's place.

CREATE TABLE IF NOT EXISTS Zhurnal (
    "Номер" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "Время" timestamptz NOT NULL DEFAULT clock_timestamp(),
    "Таблица" text NOT NULL,
    "Код" integer NOT NULL,
    "Операция" text NOT NULL CHECK ("Операция" IN ('INSERT', 'UPDATE', 'DELETE')),
    "Было" jsonb,
    "Стало" jsonb,
    "Пользователь" text NOT NULL DEFAULT session_user,
    "Адрес клиента" text DEFAULT host(inet_client_addr())
);

CREATE INDEX IF NOT EXISTS "Zhurnal by row" ON Zhurnal ("Таблица", "Код");
CREATE INDEX IF NOT EXISTS "Zhurnal by time" ON Zhurnal ("Время");

-- Statement triggers: a change or a delete that matches no entry is refused
-- too, and TRUNCATE, which no row trigger sees, as well.
CREATE OR REPLACE FUNCTION zhurnal_refuse() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, public, pg_temp AS $$
BEGIN
    RAISE EXCEPTION 'Журнал изменений только пополняется: его записи нельзя %', TG_ARGV[0]
        USING ERRCODE = 'restrict_violation';
END
$$;

CREATE OR REPLACE TRIGGER "Zhurnal keeps its entries (update)" BEFORE UPDATE ON Zhurnal
    FOR EACH STATEMENT EXECUTE FUNCTION zhurnal_refuse('изменить');
CREATE OR REPLACE TRIGGER "Zhurnal keeps its entries (delete)" BEFORE DELETE ON Zhurnal
    FOR EACH STATEMENT EXECUTE FUNCTION zhurnal_refuse('удалить');
CREATE OR REPLACE TRIGGER "Zhurnal keeps its entries (truncate)" BEFORE TRUNCATE ON Zhurnal
    FOR EACH STATEMENT EXECUTE FUNCTION zhurnal_refuse('удалить');

-- A row's journaled columns, one function per table under one name. Dates are
-- written out here because JSON would otherwise put a "T" inside a date and time.
CREATE OR REPLACE FUNCTION zhurnal_values(written public.Vse) RETURNS jsonb LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT jsonb_build_object(
        'Номер бригады', written."Номер бригады",
        'Специализация бригады', written."Специализация бригады",
        'Дата вызова', to_char(written."Дата вызова", 'YYYY-MM-DD HH24:MI:SS'),
        'Адрес', written."Адрес",
        'ФИО пациента', written."ФИО пациента",
        'Дата рождения', to_char(written."Дата рождения", 'YYYY-MM-DD'),
        'Пол', written."Пол",
        'Действие', written."Действие")
$$;

CREATE OR REPLACE FUNCTION zhurnal_values(written public.Specializaciy) RETURNS jsonb LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT jsonb_build_object('Специализация', written."Специализация")
$$;

CREATE OR REPLACE FUNCTION zhurnal_values(written public.Deistviy) RETURNS jsonb LANGUAGE sql IMMUTABLE
SET search_path = pg_catalog, public, pg_temp AS $$
    SELECT jsonb_build_object('Действие', written."Действие")
$$;

-- One trigger function for the three tables: PL/pgSQL compiles a trigger
-- function for each table it runs on, so zhurnal_values(NEW) is that table's.
-- Its argument is the table's name as the journal spells it. It runs as the
-- journal's owner, so writers need no right to write the journal themselves;
-- session_user is still the login that made the change.
CREATE OR REPLACE FUNCTION zhurnal_write() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    row_key integer;
    old_values jsonb;
    new_values jsonb;
BEGIN
    IF TG_OP <> 'INSERT' THEN
        row_key := OLD."Код";
        old_values := public.zhurnal_values(OLD);
    END IF;
    IF TG_OP <> 'DELETE' THEN
        row_key := NEW."Код";
        new_values := public.zhurnal_values(NEW);
    END IF;
    -- Only what changed; an update that changed nothing journaled (such as
    -- one that writes the same values again) leaves no entry.
    IF TG_OP = 'UPDATE' THEN
        SELECT jsonb_object_agg(was.key, was.value), jsonb_object_agg(was.key, became.value)
        INTO old_values, new_values
        FROM jsonb_each(old_values) AS was JOIN jsonb_each(new_values) AS became ON became.key = was.key
        WHERE became.value IS DISTINCT FROM was.value;
        IF old_values IS NULL THEN
            RETURN NULL;
        END IF;
    END IF;
    INSERT INTO public.Zhurnal ("Таблица", "Код", "Операция", "Было", "Стало")
    VALUES (TG_ARGV[0], row_key, TG_OP, old_values, new_values);
    RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER "Zhurnal: Vse" AFTER INSERT OR UPDATE OR DELETE ON Vse
    FOR EACH ROW EXECUTE FUNCTION zhurnal_write('Vse');
CREATE OR REPLACE TRIGGER "Zhurnal: Specializaciy" AFTER INSERT OR UPDATE OR DELETE ON Specializaciy
    FOR EACH ROW EXECUTE FUNCTION zhurnal_write('Specializaciy');
CREATE OR REPLACE TRIGGER "Zhurnal: Deistviy" AFTER INSERT OR UPDATE OR DELETE ON Deistviy
    FOR EACH ROW EXECUTE FUNCTION zhurnal_write('Deistviy');

-- A deleted row comes back with its own number, which nobody else may
-- choose (schema.sql): from a deletion the journal holds, as that entry left
-- it, and only while no row has the number. The function runs as the
-- journal's owner, who may write the key; whoever may add calls may call it.
CREATE OR REPLACE FUNCTION zhurnal_restore(deletion bigint) RETURNS void LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public, pg_temp AS $$
DECLARE
    entry public.Zhurnal;
    taken boolean;
    columns text;
BEGIN
    SELECT * INTO entry FROM public.Zhurnal WHERE "Номер" = deletion;
    IF NOT FOUND OR entry."Операция" <> 'DELETE' OR entry."Таблица" NOT IN ('Vse', 'Specializaciy', 'Deistviy') THEN
        RAISE EXCEPTION 'Запись журнала № % не удаление: вернуть по ней нечего', deletion
            USING ERRCODE = 'restrict_violation';
    END IF;
    EXECUTE format('SELECT EXISTS (SELECT FROM public.%I WHERE "Код" = $1)', lower(entry."Таблица"))
        INTO taken USING entry."Код";
    IF taken THEN
        RAISE EXCEPTION 'Номер % уже занят: удаление не восстановить', entry."Код"
            USING ERRCODE = 'unique_violation';
    END IF;
    SELECT string_agg(quote_ident(key), ', ') INTO columns FROM jsonb_object_keys(entry."Было") AS key
    WHERE key NOT IN ('Код', 'FindField');
    EXECUTE format('INSERT INTO public.%1$I ("Код", %2$s) OVERRIDING SYSTEM VALUE SELECT $1, %2$s '
                   'FROM jsonb_populate_record(NULL::public.%1$I, $2)', lower(entry."Таблица"), columns)
        USING entry."Код", entry."Было";
END
$$;

DO $$
DECLARE
    owner name := (SELECT tableowner FROM pg_catalog.pg_tables WHERE schemaname = 'public' AND tablename = 'vse');
    reader name;
BEGIN
    EXECUTE format('ALTER TABLE public.Zhurnal OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_refuse() OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_write() OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_values(public.Vse) OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_values(public.Specializaciy) OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_values(public.Deistviy) OWNER TO %I', owner);
    EXECUTE format('ALTER FUNCTION public.zhurnal_restore(bigint) OWNER TO %I', owner);
    REVOKE ALL ON FUNCTION public.zhurnal_restore(bigint) FROM PUBLIC;
    IF EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'ambulog_staff') THEN
        GRANT EXECUTE ON FUNCTION public.zhurnal_restore(bigint) TO ambulog_staff;
    END IF;
    FOR reader IN
        SELECT DISTINCT grantee.rolname
        FROM pg_catalog.pg_class AS calls, pg_catalog.aclexplode(calls.relacl) AS rights
        JOIN pg_catalog.pg_roles AS grantee ON grantee.oid = rights.grantee
        WHERE calls.oid = 'public.vse'::regclass AND rights.privilege_type = 'SELECT'
            AND grantee.rolname <> owner
    LOOP
        EXECUTE format('GRANT SELECT ON public.Zhurnal TO %I', reader);
    END LOOP;
END
$$;
