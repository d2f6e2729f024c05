"""Values as pyodbc reads and sends them: long text read back in pieces whatever character a piece
boundary falls on, narrow text that is not UTF-8 refused rather than changed, the server's column
descriptions (nullability, identity, type names) and GUID parameters."""
import faulthandler
import unittest
import uuid

import odbc_env  # noqa: F401  (writes the private driver-manager configuration)
from odbc_env import SharedConnectionTest, drop, dsn_less, require_server

import pyodbc


class Deadline:
    """Ends the process with a traceback instead of hanging when a fetch does not end (the
    watchdog thread fires even while the main thread loops inside the driver)."""

    def __init__(self, seconds=120):
        self.seconds = seconds

    def __enter__(self):
        faulthandler.dump_traceback_later(self.seconds, exit=True)

    def __exit__(self, *exc):
        faulthandler.cancel_dump_traceback_later()
        return False


@require_server
class PiecesTest(SharedConnectionTest):
    """pyodbc reads a value longer than its first buffer with SQLGetData in pieces and joins them."""

    def round_trips(self, cn, values, sql="VALUES CAST(? AS VARCHAR(8000))"):
        cur = cn.cursor()
        try:
            for s in values:
                with Deadline():
                    got = cur.execute(sql, s).fetchone()[0]
                self.assertEqual(len(s), len(got), repr(s[-12:]))
                self.assertEqual(s, got, repr(s[-12:]))
        finally:
            cur.close()

    def texts(self):
        # A character of each UTF-8 length, and of two UTF-16 units, on and around the first
        # buffer's end (pyodbc's first piece holds about 4 KB, UTF-16 or UTF-8).
        out = []
        for ch in ("\U0001F600", "\u20ac", "\u00e9", "\u4e2d"):
            for pad in range(2040, 2052):
                out.append("a" * pad + ch + " thanks!")
                out.append("a" * pad + ch)
            for pad in range(4088, 4098):
                out.append("a" * pad + ch * 3)
        out.append("\u00e9" * 5000)
        out.append("\U0001F600" * 3000)
        return out

    def test_narrow_pieces(self):
        self.round_trips(self.cn, self.texts())

    def test_wide_pieces(self):
        cn = pyodbc.connect(dsn_less(), autocommit=True)
        try:
            cn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
            cn.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
            self.round_trips(cn, self.texts())
        finally:
            cn.close()

    def test_clob_and_long_varchar_pieces(self):
        cur = self.cn.cursor()
        drop(cur, "PY_PIECES")
        cur.execute("CREATE TABLE PY_PIECES (C CLOB(1M), L LONG VARCHAR, B BLOB(1M))")
        values = ["\u00e9" * 5000, "a" * 4094 + "\u00e9", "a" * 2046 + "\U0001F600", "\u20ac" * 7000]
        blob = bytes(range(256)) * 80
        for v in values:
            cur.execute("DELETE FROM PY_PIECES")
            cur.execute("INSERT INTO PY_PIECES VALUES (?, ?, ?)", v, v[:10000], blob)
            with Deadline():
                got = cur.execute("SELECT C, L, B FROM PY_PIECES").fetchone()
            self.assertEqual((v, v[:10000], blob), tuple(got))
        cur.close()


@require_server
class NarrowTextTest(unittest.TestCase):
    """An application whose narrow text is not UTF-8 gets an error, and nothing is stored."""

    def setUp(self):
        self.cn = pyodbc.connect(dsn_less(), autocommit=True)
        self.cur = self.cn.cursor()
        drop(self.cur, "PY_LATIN")
        self.cur.execute("CREATE TABLE PY_LATIN (V VARCHAR(20))")
        # From here pyodbc sends str parameters and SQL text as Latin-1 bytes, narrow.
        self.cn.setencoding(encoding="latin-1", ctype=pyodbc.SQL_CHAR)

    def tearDown(self):
        self.cur.close()
        self.cn.close()

    def test_parameter_is_refused_with_22018(self):
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("INSERT INTO PY_LATIN VALUES (?)", "caf\u00e9")
        self.assertIn("22018", str(caught.exception))
        self.cur.execute("INSERT INTO PY_LATIN VALUES (?)", "plain")  # ASCII is UTF-8 too
        self.assertEqual([("plain",)], [tuple(r) for r in self.cur.execute("SELECT V FROM PY_LATIN")])



@require_server
class DescriptionTest(unittest.TestCase):
    def test_nullability_is_the_servers(self):
        cn = pyodbc.connect(dsn_less(), autocommit=True)
        cur = cn.cursor()
        drop(cur, "PY_DESC")
        cur.execute("CREATE TABLE PY_DESC (ID INT GENERATED ALWAYS AS IDENTITY, N VARCHAR(5) NOT NULL, "
                    "O VARCHAR(5), CL CLOB(1K))")
        cur.execute("SELECT ID, N, O, CL FROM PY_DESC")
        self.assertEqual([False, False, True, True], [d[6] for d in cur.description])
        self.assertEqual([int, str, str, str], [d[1] for d in cur.description])
        cur.close()
        cn.close()


@require_server
class GuidTest(unittest.TestCase):
    """pyodbc sends uuid.UUID as SQL_C_GUID: the text of the GUID goes into character columns."""

    def test_guid_parameters_into_text(self):
        cn = pyodbc.connect(dsn_less(), autocommit=True)
        cur = cn.cursor()
        drop(cur, "PY_GUID")
        cur.execute("CREATE TABLE PY_GUID (V VARCHAR(36), C CHAR(40), L LONG VARCHAR, S VARCHAR(35))")
        u = uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")
        cur.execute("INSERT INTO PY_GUID (V, C, L) VALUES (?, ?, ?)", u, u, uuid.UUID(int=0))
        v, c, l = cur.execute("SELECT V, C, L FROM PY_GUID").fetchone()
        self.assertEqual(str(u), v)
        self.assertEqual(u, uuid.UUID(v))
        self.assertEqual(str(u), c.rstrip())
        self.assertEqual("00000000-0000-0000-0000-000000000000", l)
        self.assertEqual(1, cur.execute("SELECT COUNT(*) FROM PY_GUID WHERE V = ?", u).fetchone()[0])
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute("INSERT INTO PY_GUID (S) VALUES (?)", u)
        self.assertIn("22001", str(caught.exception))
        cur.close()
        cn.close()


if __name__ == "__main__":
    unittest.main()
