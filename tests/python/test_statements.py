"""pyodbc runs SQL through the driver manager against the live server: every type round-trips
with exact values, parameter arrays, large results and LOBs, the server's errors with their
SQLSTATE, manual transactions, and a query executed again after a partial fetch."""
import datetime
import decimal
import unittest

import odbc_env  # noqa: F401  (writes the private driver-manager configuration)
from odbc_env import SharedCursorTest, drop, dsn_less, require_server

import pyodbc

D = decimal.Decimal

# A cross join of the system tables gives more than a million rows without filling a table.
MILLION_ROWS = ("SELECT a.TABLEID FROM SYS.SYSTABLES a, SYS.SYSTABLES b, SYS.SYSTABLES c, "
                "SYS.SYSTABLES d, SYS.SYSTABLES e FETCH FIRST 1000000 ROWS ONLY")


def connect(autocommit=True):
    return pyodbc.connect(dsn_less(), autocommit=autocommit)


@require_server
class StatementTest(SharedCursorTest):
    def test_every_type_round_trips_exactly(self):
        cur = self.cur
        drop(cur, "PY_TYPES")
        cur.execute("CREATE TABLE PY_TYPES (ID INT, V VARCHAR(40), C CHAR(3), D31 DECIMAL(31,10), D5 DECIMAL(5,2), "
                    "N NUMERIC(9,3), B BOOLEAN, BIN VARCHAR(20) FOR BIT DATA, FB CHAR(4) FOR BIT DATA, "
                    "BI BIGINT, DB DOUBLE, R REAL, SM SMALLINT, DT DATE, TM TIME, TS TIMESTAMP, "
                    "CL CLOB(1M), BL BLOB(1M), LV LONG VARCHAR)")
        rows = [
            (1, "héllo wörld ✓ 日本", "abc", D("123456789012345678901.2345678901"), D("0.29"), D("-123456.789"),
             True, b"\x00\x01\xff", b"\x10\x20\x30\x40", 2 ** 62, 1.25, 1.5, -32768, datetime.date(2021, 3, 4),
             datetime.time(5, 6, 7), datetime.datetime(2020, 1, 2, 3, 4, 5), "ç" * 5000, bytes(range(256)) * 20,
             "long ☃"),
            # Empty values stay empty: never NULL.
            (2, "", "", D("-1.5"), D("1.15"), D("0"), False, b"", b"\x00\x00\x00\x00", -1, -0.0, 0.0, 0,
             datetime.date(1, 1, 1), datetime.time(0, 0, 0), datetime.datetime(9999, 12, 31, 23, 59, 59), "", b"", ""),
            (3,) + (None,) * 18,
        ]
        cur.executemany("INSERT INTO PY_TYPES VALUES (" + ",".join("?" * 19) + ")", rows)
        got = cur.execute("SELECT * FROM PY_TYPES ORDER BY ID").fetchall()
        self.assertEqual(3, len(got))
        for want, row in zip(rows, got):
            for i, (a, b) in enumerate(zip(want, row)):
                with self.subTest(row=want[0], column=cur.description[i][0]):
                    if want[0] != 3 and i == 2:
                        a = a.ljust(3)  # CHAR pads
                    self.assertEqual(a, b)
                    self.assertEqual(type(a), type(b))
        self.assertEqual("D31", cur.description[3][0])
        self.assertEqual(decimal.Decimal, cur.description[3][1])

    def test_timestamp_fractions(self):
        cur = self.cur
        drop(cur, "PY_TS")
        cur.execute("CREATE TABLE PY_TS (ID INT, TS TIMESTAMP)")
        cur.execute("INSERT INTO PY_TS VALUES (1, '2015-06-30 23:59:59.123456789')")
        # Text parameters carry every digit to the server.
        cur.execute("INSERT INTO PY_TS VALUES (2, ?)", "2015-06-30 23:59:59.000005")
        got = dict(cur.execute("SELECT ID, TS FROM PY_TS").fetchall())
        self.assertEqual(datetime.datetime(2015, 6, 30, 23, 59, 59, 123456), got[1])
        self.assertEqual(datetime.datetime(2015, 6, 30, 23, 59, 59, 5), got[2])
        nanos = cur.execute("SELECT CAST(TS AS VARCHAR(40)) FROM PY_TS WHERE ID = 1").fetchone()[0]
        self.assertEqual("2015-06-30 23:59:59.123456789", nanos)

    def test_python_values_into_other_types(self):
        cur = self.cur
        drop(cur, "PY_CONV")
        cur.execute("CREATE TABLE PY_CONV (BI BIGINT, DB DOUBLE, V VARCHAR(20), R REAL, DE DECIMAL(10,4))")
        cur.execute("INSERT INTO PY_CONV VALUES (?, ?, ?, ?, ?)", 5, 7, 42, 0.1, 3)
        cur.execute("INSERT INTO PY_CONV VALUES (?, ?, ?, ?, ?)", 2 ** 40, 2.5, 1.5, 2, 0.29)
        got = cur.execute("SELECT * FROM PY_CONV ORDER BY BI").fetchall()
        self.assertEqual((5, 7.0, "42", 0.10000000149011612, D("3.0000")), tuple(got[0]))
        self.assertEqual((2 ** 40, 2.5, "1.5", 2.0, D("0.2900")), tuple(got[1]))

    def test_long_values(self):
        cur = self.cur
        drop(cur, "PY_LONG")
        cur.execute("CREATE TABLE PY_LONG (V VARCHAR(32672), B VARCHAR(32672) FOR BIT DATA, L LONG VARCHAR)")
        v = ("äbc€" * 8168)[:32672]
        b = bytes((i * 31) & 0xFF for i in range(32672))
        lv = "x" * 32700
        cur.execute("INSERT INTO PY_LONG VALUES (?, ?, ?)", v, b, lv)
        got = cur.execute("SELECT V, B, L FROM PY_LONG").fetchone()
        self.assertEqual((v, b, lv), tuple(got))

    def test_long_text_outside_ascii_and_the_basic_plane(self):
        # Read in pieces, a character may straddle two of them: none may be lost or doubled.
        cur = self.cur
        drop(cur, "PY_LONGU")
        cur.execute("CREATE TABLE PY_LONGU (C CLOB, L LONG VARCHAR, V VARCHAR(20000))")
        s = "é€😀a" * 3000
        cur.execute("INSERT INTO PY_LONGU VALUES (?, ?, ?)", s, s[:8000], s[:8000])
        got = cur.execute("SELECT C, L, V FROM PY_LONGU").fetchone()
        self.assertEqual((s, s[:8000], s[:8000]), tuple(got))

    def test_values_out_of_range_are_refused(self):
        cur = self.cur
        drop(cur, "PY_RANGE")
        cur.execute("CREATE TABLE PY_RANGE (D DECIMAL(5,2), S SMALLINT)")
        for params in ((D("12345.6"), 1), (D("1"), 70000)):
            with self.subTest(params=params):
                with self.assertRaises(pyodbc.Error) as ctx:
                    cur.execute("INSERT INTO PY_RANGE VALUES (?, ?)", *params)
                self.assertEqual("22003", ctx.exception.args[0])
        self.assertEqual(0, cur.execute("SELECT COUNT(*) FROM PY_RANGE").fetchone()[0])

    def test_executemany_ten_thousand_rows(self):
        cur = self.cur
        for fast in (False, True):
            with self.subTest(fast_executemany=fast):
                drop(cur, "PY_MANY")
                cur.execute("CREATE TABLE PY_MANY (ID INT NOT NULL, V VARCHAR(30), D DECIMAL(9,2))")
                cur.fast_executemany = fast
                rows = [(i, "row %d" % i if i % 7 else "", D(i) / 100) for i in range(10000)]
                cur.executemany("INSERT INTO PY_MANY VALUES (?, ?, ?)", rows)
                cur.fast_executemany = False
                count, total, empties = cur.execute(
                    "SELECT COUNT(*), SUM(D), SUM(CASE WHEN V = '' THEN 1 ELSE 0 END) FROM PY_MANY").fetchone()
                self.assertEqual(10000, count)
                self.assertEqual(sum(r[2] for r in rows), total)
                self.assertEqual(sum(1 for r in rows if r[1] == ""), empties)

    def test_fetchall_of_a_million_rows(self):
        rows = self.cur.execute(MILLION_ROWS).fetchall()
        self.assertEqual(1000000, len(rows))

    def test_lobs_of_ten_megabytes(self):
        cur = self.cur
        drop(cur, "PY_LOB")
        cur.execute("CREATE TABLE PY_LOB (ID INT, C CLOB(20M), B BLOB(20M))")
        text = ("Zeichen ü € " * 900000)[:10 * 1024 * 1024]
        blob = bytes((i * 7) & 0xFF for i in range(10 * 1024 * 1024))
        cur.execute("INSERT INTO PY_LOB VALUES (1, ?, ?)", text, blob)
        c, b = cur.execute("SELECT C, B FROM PY_LOB").fetchone()
        self.assertEqual(len(text), len(c))
        self.assertTrue(c == text)
        self.assertTrue(b == blob)

    def test_server_errors_carry_their_sqlstate(self):
        cur = self.cur
        drop(cur, "PY_ERR")
        cur.execute("CREATE TABLE PY_ERR (ID INT PRIMARY KEY, N INT NOT NULL)")
        cur.execute("INSERT INTO PY_ERR VALUES (1, 1)")
        cases = [
            ("SELECT * FROM PY_NO_SUCH_TABLE", (), "42X05"),
            ("INSERT INTO PY_ERR VALUES (1, 2)", (), "23505"),
            ("INSERT INTO PY_ERR VALUES (?, ?)", (2, None), "23502"),
            ("SELECT 1 / (N - 1) FROM PY_ERR", (), "22012"),
            ("SELEKT 1", (), "42X01"),
        ]
        for sql, params, state in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as ctx:
                    cur.execute(sql, *params).fetchall()
                self.assertEqual(state, ctx.exception.args[0])
        # The statement is usable after each error.
        self.assertEqual(1, cur.execute("SELECT COUNT(*) FROM PY_ERR").fetchone()[0])

    def test_manual_commit_and_rollback(self):
        drop(self.cur, "PY_TX")
        self.cur.execute("CREATE TABLE PY_TX (ID INT)")
        other = connect().cursor()
        cn = connect(autocommit=False)
        try:
            cur = cn.cursor()
            cur.execute("INSERT INTO PY_TX VALUES (1)")
            cn.rollback()
            cur.execute("INSERT INTO PY_TX VALUES (2)")
            cn.commit()
            self.assertEqual([2], [r[0] for r in other.execute("SELECT ID FROM PY_TX").fetchall()])
        finally:
            cn.close()

    def test_same_query_again_after_a_partial_fetch(self):
        # pyodbc re-executes identical SQL on the prepared statement: the rows of the first
        # execution must never leak into the second.
        cur = self.cur
        sql = MILLION_ROWS.replace("1000000", "200000")
        for _ in range(3):
            cur.execute(sql)
            self.assertEqual(10, len(cur.fetchmany(10)))
        cur.execute(sql)
        self.assertEqual(200000, len(cur.fetchall()))

    def test_escapes_limits_and_literals_end_to_end(self):
        cur = self.cur
        first_two = [r[0] for r in cur.execute(
            "SELECT TABLENAME FROM SYS.SYSTABLES ORDER BY TABLENAME FETCH FIRST 3 ROWS ONLY").fetchall()]
        cases = [
            ("SELECT {fn CONCAT('a', 'b')} FROM SYSIBM.SYSDUMMY1", [("ab",)]),
            ("SELECT {d '2020-01-02'}, {ts '2020-01-02 03:04:05.5'} FROM SYSIBM.SYSDUMMY1",
             [(datetime.date(2020, 1, 2), datetime.datetime(2020, 1, 2, 3, 4, 5, 500000))]),
            ("SELECT TABLENAME FROM SYS.SYSTABLES ORDER BY TABLENAME LIMIT 2", [(n,) for n in first_two[:2]]),
            ("select tablename from sys.systables order by tablename limit 2 offset 1",
             [(n,) for n in first_two[1:3]]),
            ("SELECT 'it''s; -- no comment' FROM SYSIBM.SYSDUMMY1", [("it's; -- no comment",)]),
            ("{call SYSIBM.SQLTABLES(NULL, 'SYS', 'SYSTABLES', NULL, NULL)}", None),
        ]
        for sql, want in cases:
            with self.subTest(sql=sql):
                got = [tuple(r) for r in cur.execute(sql).fetchall()]
                if want is None:
                    self.assertEqual("SYSTABLES", got[0][2])
                else:
                    self.assertEqual(want, got)

    def test_java_object_values_are_refused_never_null(self):
        cur = self.cur
        for sql in ("DROP FUNCTION PY_EMPTYLIST", "DROP TYPE PY_JLIST RESTRICT"):
            try:
                cur.execute(sql)
            except pyodbc.Error:
                pass
        cur.execute("CREATE TYPE PY_JLIST EXTERNAL NAME 'java.util.List' LANGUAGE JAVA")
        cur.execute("CREATE FUNCTION PY_EMPTYLIST() RETURNS PY_JLIST LANGUAGE JAVA PARAMETER STYLE JAVA NO SQL "
                    "EXTERNAL NAME 'java.util.Collections.emptyList'")
        # The column can be described; its NULLs and the other columns read as usual.
        row = cur.execute("SELECT 1, CAST(NULL AS PY_JLIST) FROM SYSIBM.SYSDUMMY1").fetchone()
        self.assertEqual((1, None), tuple(row))
        with self.assertRaises(pyodbc.Error) as ctx:
            cur.execute("SELECT PY_EMPTYLIST() FROM SYSIBM.SYSDUMMY1").fetchall()
        self.assertEqual("07006", ctx.exception.args[0])

    def test_several_statements_in_one_text(self):
        cur = self.cur
        drop(cur, "PY_MULTI")
        cur.execute("CREATE TABLE PY_MULTI (ID INT)")
        cur.execute("INSERT INTO PY_MULTI VALUES (1); INSERT INTO PY_MULTI VALUES (2), (3); "
                    "SELECT ID FROM PY_MULTI ORDER BY ID")
        self.assertEqual(1, cur.rowcount)
        self.assertTrue(cur.nextset())
        self.assertEqual(2, cur.rowcount)
        self.assertTrue(cur.nextset())
        self.assertEqual([1, 2, 3], [r[0] for r in cur.fetchall()])
        self.assertFalse(cur.nextset())


if __name__ == "__main__":
    unittest.main()
