-- The fleet's scan results: every JSON line of every machine's scan, as rsyslog
-- hands it over, and the views that answer the morning's questions.
--   psql -v ON_ERROR_STOP=1 -d fleet -f schema.sql

-- One row per line, the line as the machine wrote it. A line sent again (a retry
-- from a sender's spool) is the same scanId and seq, and is ignored.
CREATE TABLE lines (
    scan_id     text        NOT NULL,
    seq         integer     NOT NULL,
    type        text        NOT NULL,
    host        text        NOT NULL,  -- the computer name the line claims
    sender      text        NOT NULL,  -- the address it came from
    syslog_host text        NOT NULL,  -- the host name in the syslog header
    received    timestamptz NOT NULL DEFAULT now(),
    line        jsonb       NOT NULL,
    PRIMARY KEY (scan_id, seq)
);
CREATE INDEX lines_host ON lines (host, type);
CREATE INDEX lines_md5 ON lines ((line->>'md5')) WHERE type = 'file';

-- What came in and could not be taken, with the reason and the sender.
CREATE TABLE rejects (
    id          bigserial   PRIMARY KEY,
    received    timestamptz NOT NULL DEFAULT now(),
    sender      text        NOT NULL,
    syslog_host text        NOT NULL,
    reason      text        NOT NULL,
    bytes       integer     NOT NULL,
    line        text        NOT NULL
);

-- rsyslog calls this for every message. A line it cannot take goes to rejects
-- instead of failing: a statement that failed would hold up, or in a batch undo,
-- the neighbouring lines of the relay's queue.
CREATE FUNCTION receive(from_address text, header_host text, message text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    j jsonb;
BEGIN
    BEGIN
        j := message::jsonb;
        IF jsonb_typeof(j) IS DISTINCT FROM 'object' THEN
            RAISE EXCEPTION 'not a JSON object';
        END IF;
        IF jsonb_typeof(j->'type') IS DISTINCT FROM 'string' OR jsonb_typeof(j->'host') IS DISTINCT FROM 'string'
           OR j->>'host' = '' THEN
            RAISE EXCEPTION 'no "type" or "host"';
        END IF;
        IF length(j->>'host') > 255 THEN
            RAISE EXCEPTION '"host" longer than 255 characters';
        END IF;
        IF (j->>'scanId') !~ '^[0-9a-f]{32}$' OR (j->>'scanId') IS NULL THEN
            RAISE EXCEPTION 'no "scanId" of 32 hexadecimal digits';
        END IF;
        IF jsonb_typeof(j->'seq') IS DISTINCT FROM 'number' OR (j->>'seq') !~ '^[1-9][0-9]{0,8}$' THEN
            RAISE EXCEPTION '"seq" is not a number from 1';
        END IF;
        -- What the views read must read: a bad field is refused here, not later.
        CASE j->>'type'
            WHEN 'start' THEN
                PERFORM (j->>'started')::timestamptz;
            WHEN 'file' THEN
                PERFORM (j->>'size')::bigint;
                IF jsonb_typeof(j->'path') IS DISTINCT FROM 'string' OR jsonb_typeof(j->'note') IS DISTINCT FROM 'string'
                   OR (j->>'md5') !~ '^[0-9a-f]{32}$' OR (j->>'md5') IS NULL THEN
                    RAISE EXCEPTION 'a file line without "path", "note" or "md5"';
                END IF;
            WHEN 'summary' THEN
                IF jsonb_typeof(j->'interrupted') IS DISTINCT FROM 'boolean'
                   OR jsonb_typeof(j->'failed') IS DISTINCT FROM 'boolean' THEN
                    RAISE EXCEPTION 'a summary line without "interrupted" or "failed"';
                END IF;
                PERFORM (j->>'files')::bigint, (j->>'flagged')::bigint, (j->>'exitCode')::integer;
            ELSE
        END CASE;
        INSERT INTO lines (scan_id, seq, type, host, sender, syslog_host, line)
        VALUES (j->>'scanId', (j->>'seq')::integer, j->>'type', j->>'host', from_address, header_host, j)
        ON CONFLICT (scan_id, seq) DO NOTHING;
    -- What the line holds: bad data, a check above, a value past a limit. Anything
    -- else (a deadlock, a lost connection) fails the call, and the relay tries again.
    EXCEPTION WHEN data_exception OR raise_exception OR program_limit_exceeded THEN
        INSERT INTO rejects (sender, syslog_host, reason, bytes, line)
        VALUES (from_address, header_host, SQLERRM, octet_length(message), message);
    END;
END
$$;

-- One row per scan, kept by a trigger as its lines come in, so that the views
-- read a row a scan and never group the whole table of lines. Only a scan's
-- start and summary line, or a new sender, change its row: a row changed by every
-- line of a scan of thousands would slow each change down with the last.
CREATE TABLE scan_totals (
    scan_id        text        PRIMARY KEY,
    host           text        NOT NULL,   -- as its first line to arrive claims
    started        timestamptz,            -- of its start line
    first_received timestamptz NOT NULL,
    ended          timestamptz,            -- when its summary arrived
    summary_seq    integer,
    summary        jsonb,
    senders        text        NOT NULL,   -- the addresses its lines came from
    databases      jsonb
);
CREATE INDEX scan_totals_host ON scan_totals (host, (coalesce(started, first_received)) DESC, scan_id);

-- Only for lines truly added: a repeat skipped by ON CONFLICT fires nothing.
CREATE FUNCTION count_line() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO scan_totals (scan_id, host, first_received, senders)
    VALUES (NEW.scan_id, NEW.host, NEW.received, NEW.sender)
    ON CONFLICT (scan_id) DO NOTHING;
    IF NEW.type = 'start' THEN
        UPDATE scan_totals
        SET started = (NEW.line->>'started')::timestamptz, databases = NEW.line->'databases'
        WHERE scan_id = NEW.scan_id AND started IS NULL;
    ELSIF NEW.type = 'summary' THEN
        UPDATE scan_totals
        SET ended = NEW.received, summary_seq = NEW.seq, summary = NEW.line
        WHERE scan_id = NEW.scan_id AND NEW.seq > coalesce(summary_seq, 0);
    END IF;
    UPDATE scan_totals
    SET senders = senders || ' ' || NEW.sender
    WHERE scan_id = NEW.scan_id AND NOT NEW.sender = ANY (string_to_array(senders, ' '));
    RETURN NULL;
END
$$;
CREATE TRIGGER count_line AFTER INSERT ON lines FOR EACH ROW EXECUTE FUNCTION count_line();

-- Every scan: when it started, how it ended, and whether all its lines are in.
CREATE VIEW scans AS
SELECT scan_id,
       host,
       coalesce(started, first_received) AS started,
       ended,
       CASE WHEN summary IS NULL THEN '未结束'
            WHEN (summary->>'failed')::boolean THEN '意外终止'
            WHEN (summary->>'interrupted')::boolean THEN '中断'
            ELSE '正常结束' END AS outcome,
       (summary->>'exitCode')::integer AS exit_code,
       (summary->>'files')::bigint AS files,
       (summary->>'flagged')::bigint AS flagged,
       n.lines,
       summary_seq IS NOT NULL AND n.lines = summary_seq AS complete,
       senders,
       databases
FROM scan_totals t
CROSS JOIN LATERAL (SELECT count(*) AS lines FROM lines l WHERE l.scan_id = t.scan_id) n;

-- The last scan of every host and how it ended.
CREATE VIEW last_scans AS
SELECT s.*
FROM (SELECT DISTINCT ON (host) scan_id
      FROM scan_totals
      ORDER BY host, coalesce(started, first_received) DESC, scan_id) last
JOIN scans s USING (scan_id);

-- Hosts known here whose last scan started more than 24 hours ago.
CREATE VIEW silent_hosts AS
SELECT host, started AS last_started, outcome AS last_outcome
FROM last_scans
WHERE started < now() - interval '24 hours';

-- The flagged files as each host's last scan found them.
CREATE VIEW findings AS
SELECT l.host, l.scan_id, ls.started,
       l.line->>'path' AS path,
       l.line->>'note' AS note,
       (l.line->>'size')::bigint AS size,
       l.line->>'md5' AS md5,
       l.line->>'sha1' AS sha1,
       l.line->>'sha256' AS sha256,
       l.sender
FROM last_scans ls
JOIN lines l ON l.scan_id = ls.scan_id AND l.type = 'file';

-- Which hosts hold a file of this digest (MD5, SHA-1 or SHA-256) or this note.
CREATE FUNCTION hosts_holding(digest_or_note text)
RETURNS TABLE (host text, path text, note text, md5 text, started timestamptz)
LANGUAGE sql STABLE AS $$
    SELECT host, path, note, md5, started
    FROM findings
    WHERE lower(digest_or_note) IN (md5, sha1, sha256) OR note = digest_or_note
    ORDER BY host, path
$$;

-- Findings per note across the fleet.
CREATE VIEW notes AS
SELECT note, count(DISTINCT host) AS hosts, count(*) AS files
FROM findings
GROUP BY note;
