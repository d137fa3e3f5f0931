-- Functions that the tills' statements expect on a PostgreSQL back office.
-- Statements pass through the till's dialect layer, which rewrites "[name]"
-- anywhere: no square brackets around letters here.

-- The server's clock as a local time stamp; the current time, also inside a transaction.
CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp
LANGUAGE sql VOLATILE AS $$ SELECT clock_timestamp()::timestamp $$;

-- 1 when the text reads as a decimal number, else 0 (null gives 0).
CREATE OR REPLACE FUNCTION isnumeric(value text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN $1 ~ '^\s*[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)((e|E)[-+]?[0-9]+)?\s*$' THEN 1 ELSE 0 END
$$;
CREATE OR REPLACE FUNCTION isnumeric(value numeric) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN $1 IS NULL THEN 0 ELSE 1 END $$;
CREATE OR REPLACE FUNCTION isnumeric(value double precision) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT CASE WHEN $1 IS NULL THEN 0 ELSE 1 END $$;

-- datediff('day', a, b): whole calendar days from a to b.
CREATE OR REPLACE FUNCTION datediff(part text, startdate timestamp, enddate timestamp) RETURNS integer
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF lower(part) IN ('day', 'd', 'dd') THEN
    RETURN enddate::date - startdate::date;
  END IF;
  RAISE EXCEPTION 'datediff: unsupported date part %', part;
END
$$;
