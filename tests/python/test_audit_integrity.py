"""pyodbc against the live server: failures are never reported as success, a cancel is never reported
for work that was done, and refused values leave nothing behind. A commit the server refuses fails (by SQLEndTran and in auto-commit mode),
values the driver cannot send are refused before anything runs, texts with empty pieces or
comments run every statement they hold, LOB columns with empty, NULL and filled values keep each
value in its own cell, and cursors of one connection read side by side without mixing rows."""
import decimal
import threading
import time
import unittest

import odbc_env  # noqa: F401  (writes the private driver-manager configuration)
from odbc_env import SharedCursorTest, drop, dsn_less, require_server

import pyodbc

D = decimal.Decimal


def count(cur, table):
    return cur.execute("SELECT COUNT(*) FROM " + table).fetchone()[0]


@require_server
class IntegrityTest(SharedCursorTest):
    def test_a_refused_commit_fails_and_keeps_nothing(self):
        cur = self.cur
        drop(cur, "AU_DEFER")
        cur.execute("CREATE TABLE AU_DEFER (I INT, CONSTRAINT AU_DEFER_U UNIQUE (I) INITIALLY DEFERRED)")
        manual = pyodbc.connect(dsn_less(), autocommit=False)
        try:
            mc = manual.cursor()
            mc.execute("INSERT INTO AU_DEFER VALUES (1)")
            mc.execute("INSERT INTO AU_DEFER VALUES (1)")
            with self.assertRaises(pyodbc.IntegrityError) as ctx:
                manual.commit()
            self.assertTrue(ctx.exception.args[0].startswith("23"), ctx.exception.args)
            # The connection goes on; what the refused commit held is gone.
            self.assertEqual(0, count(mc, "AU_DEFER"))
            mc.execute("INSERT INTO AU_DEFER VALUES (2)")
            manual.commit()
        finally:
            manual.close()
        self.assertEqual(1, count(cur, "AU_DEFER"))
        # In auto-commit mode the statement's own commit is refused: the statement fails.
        with self.assertRaises(pyodbc.IntegrityError):
            cur.execute("INSERT INTO AU_DEFER VALUES (3), (3)")
        # Row by row, each execution commits on its own: only the last one is refused. As one parameter
        # array, the whole array ends in one commit, which is refused.
        for fast, values, kept in ((False, [10, 11, 11], [10, 11]), (True, [20, 21, 21], [])):
            with self.subTest(fast_executemany=fast):
                cur.fast_executemany = fast
                with self.assertRaises(pyodbc.IntegrityError):
                    cur.executemany("INSERT INTO AU_DEFER VALUES (?)", [(v,) for v in values])
                cur.fast_executemany = False
                rows = cur.execute("SELECT I FROM AU_DEFER WHERE I >= ? AND I < ? ORDER BY I",
                                   values[0], values[0] + 10).fetchall()
                self.assertEqual(kept, [r[0] for r in rows])
        self.assertEqual(0, count(cur, "AU_DEFER WHERE I = 3"))

    def test_a_cancel_is_reported_only_for_work_that_was_not_done(self):
        # The server finishes a statement it has started: a cancel that arrives meanwhile cannot stop it.
        # Whatever the moment of the cancel, the answer must match the table: HY008 with no row stored,
        # or success with the row stored (and committed, in auto-commit mode).
        cur = self.cur
        drop(cur, "AU_CANCEL")
        cur.execute("CREATE TABLE AU_CANCEL (N BIGINT)")
        slow = ("INSERT INTO AU_CANCEL SELECT COUNT(*) FROM SYS.SYSCOLUMNS a, SYS.SYSCOLUMNS b, "
                "SYS.SYSTABLES c")
        for delay in (0.0, 0.3):
            with self.subTest(delay=delay):
                before = count(cur, "AU_CANCEL")
                work = self.cn.cursor()
                timer = threading.Thread(target=lambda: (time.sleep(delay), work.cancel()))
                timer.start()
                try:
                    work.execute(slow)
                    canceled = False
                except pyodbc.Error as e:
                    self.assertEqual("HY008", e.args[0], e.args)
                    canceled = True
                timer.join()
                work.close()
                self.assertEqual(before + (0 if canceled else 1), count(cur, "AU_CANCEL"))

    def test_values_that_cannot_be_sent_are_refused_and_nothing_runs(self):
        cur = self.cur
        drop(cur, "AU_REFUSE")
        cur.execute("CREATE TABLE AU_REFUSE (ID INT, V VARCHAR(32672), D DECIMAL(5,2))")
        cases = [
            # More bytes than a character value's two-byte length can carry.
            ((1, "x" * 70000, None), "22001"),
            ((2, None, float("nan")), "22003"),
            ((3, None, float("inf")), "22003"),
            ((4, None, 1e30), "22003"),
            ((5, None, D("1234.5")), "22003"),
        ]
        for params, state in cases:
            with self.subTest(params=[str(p)[:12] for p in params]):
                with self.assertRaises(pyodbc.Error) as ctx:
                    cur.execute("INSERT INTO AU_REFUSE VALUES (?, ?, ?)", *params)
                self.assertEqual(state, ctx.exception.args[0])
        self.assertEqual(0, count(cur, "AU_REFUSE"))
        # The limit is in bytes of the two-byte length, not in characters: 20000 two-byte characters fit.
        cur.execute("INSERT INTO AU_REFUSE VALUES (?, ?, ?)", 6, "\u00e9" * 20000, D("999.99"))
        self.assertEqual(("\u00e9" * 20000, D("999.99")),
                         tuple(cur.execute("SELECT V, D FROM AU_REFUSE WHERE ID = 6").fetchone()))

    def test_texts_with_empty_pieces_and_comments_run_every_statement(self):
        cur = self.cur
        drop(cur, "AU_TEXT")
        cur.execute("CREATE TABLE AU_TEXT (ID INT)")
        cur.execute("INSERT INTO AU_TEXT VALUES (1);;INSERT INTO AU_TEXT VALUES (2); ; -- done")
        self.assertEqual([1, 2], [r[0] for r in cur.execute("SELECT ID FROM AU_TEXT ORDER BY ID").fetchall()])
        queries = [
            "-- leading note\nSELECT ID FROM AU_TEXT WHERE ID = 1",
            "/* a; 'b */ SELECT ID FROM AU_TEXT WHERE ID = 1",
            "SELECT ID FROM AU_TEXT WHERE ID = 1; -- trailing note",
        ]
        for sql in queries:
            with self.subTest(sql=sql):
                self.assertEqual([(1,)], [tuple(r) for r in cur.execute(sql).fetchall()])

    def test_lob_columns_keep_empty_null_and_filled_values_apart(self):
        cur = self.cur
        drop(cur, "AU_LOBS")
        cur.execute("CREATE TABLE AU_LOBS (ID INT, C1 CLOB(1M), B1 BLOB(1M), C2 CLOB(1M))")
        rows = [
            (1, "", b"", "a"),
            (2, None, b"x", ""),
            (3, "abc", None, None),
            (4, "", b"", ""),
            (5, "z" * 70000, b"\x01" * 5, "q"),
            (6, None, None, "last"),
        ]
        cur.executemany("INSERT INTO AU_LOBS VALUES (?, ?, ?, ?)", rows)
        got = [(r[0], r[1], None if r[2] is None else bytes(r[2]), r[3])
               for r in cur.execute("SELECT ID, C1, B1, C2 FROM AU_LOBS ORDER BY ID").fetchall()]
        self.assertEqual(rows, got)

    def test_lob_parameters_of_a_query_reach_its_rows(self):
        # The server evaluates a query's select list while the rows are fetched, after the statement has
        # run: a LOB parameter must still hold its value then (and must not cost the connection).
        cur = self.cur
        big = "\u00e9" * 50000
        cases = [
            ("VALUES CAST(? AS CLOB(1K))", ("ab",), ("ab",)),
            ("VALUES CAST(? AS BLOB(1K))", (b"\x00\x01\xff",), (b"\x00\x01\xff",)),
            ("VALUES (LENGTH(CAST(? AS CLOB(1K))), LENGTH(CAST(? AS CLOB(1K))))", ("abc", "abcdef"), (3, 6)),
            ("SELECT CAST(? AS INT), CAST(? AS CLOB(1M)) FROM SYSIBM.SYSDUMMY1", (7, big), (7, big)),
            ("VALUES CAST(? AS CLOB(1K))", ("",), ("",)),
            ("VALUES CAST(? AS CLOB(1K))", (None,), (None,)),
        ]
        for sql, params, want in cases:
            with self.subTest(sql=sql, params=[str(p)[:10] for p in params]):
                row = cur.execute(sql, *params).fetchone()
                got = tuple(bytes(v) if isinstance(v, (bytearray, memoryview)) else v for v in row)
                self.assertTrue(want == got, "%r" % ([str(v)[:20] for v in got],))
                self.assertIsNone(cur.fetchone())
        self.assertEqual([(1,)], [tuple(r) for r in cur.execute("VALUES 1").fetchall()])
        # Errors of such a query are still the server's: refused at prepare, when it opens, in a row.
        errors = [
            ("SELECT CAST(? AS CLOB(1K)) FROM AU_NO_SUCH_TABLE", "42X05"),
            ("SELECT TABLENAME FROM SYS.SYSTABLES WHERE 1 / (LENGTH(CAST(? AS CLOB(1K))) - 1) > 0", "22012"),
            ("SELECT 1 / 0, CAST(? AS CLOB(1K)) FROM SYSIBM.SYSDUMMY1", "22012"),
        ]
        for sql, state in errors:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as ctx:
                    cur.execute(sql, "x").fetchall()
                self.assertEqual(state, ctx.exception.args[0])
                self.assertEqual([(1,)], [tuple(r) for r in cur.execute("VALUES 1").fetchall()])

    def test_cursors_of_one_connection_read_side_by_side(self):
        sql = ("SELECT a.COLUMNNAME, a.COLUMNNUMBER, b.TABLENAME FROM SYS.SYSCOLUMNS a, SYS.SYSTABLES b "
               "ORDER BY b.TABLENAME, a.COLUMNNAME, a.COLUMNNUMBER")
        want = [tuple(r) for r in self.cur.execute(sql).fetchall()]
        # Enough rows for hundreds of the small blocks below (the count depends on the catalog's size).
        self.assertGreater(len(want), 2000)
        cn = pyodbc.connect(dsn_less(QRYBLKSZ=512), autocommit=True)
        self.addCleanup(cn.close)
        cursors = [cn.cursor() for _ in range(3)]
        for c in cursors:
            c.execute(sql)
        got = [[], [], []]
        live = True
        while live:
            live = False
            for i, c in enumerate(cursors):
                rows = c.fetchmany(37 * (i + 1))
                if rows:
                    live = True
                    got[i] += [tuple(r) for r in rows]
        for i in range(3):
            self.assertTrue(got[i] == want, "cursor %d" % i)
        # Executed again in the middle of its read, a cursor yields only the new result.
        c = cursors[0]
        c.execute(sql)
        c.fetchmany(10)
        self.assertEqual([(99,)], [tuple(r) for r in c.execute("VALUES 99").fetchall()])
        c.execute(sql)
        self.assertEqual(want[:5], [tuple(r) for r in c.fetchmany(5)])
        for c in cursors:
            c.close()


if __name__ == "__main__":
    unittest.main()
