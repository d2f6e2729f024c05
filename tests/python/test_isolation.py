"""pyodbc and the transaction isolation levels: each ODBC level set on the server (UR, CS, RS,
RR), before the connect and on an open connection, with the effect a level has on what another
connection's open transaction lets a reader see."""
import unittest

import odbc_env
from odbc_env import dsn_less, require_server

import pyodbc

LEVELS = [(pyodbc.SQL_TXN_READ_UNCOMMITTED, "UR"), (pyodbc.SQL_TXN_READ_COMMITTED, "CS"),
          (pyodbc.SQL_TXN_REPEATABLE_READ, "RS"), (pyodbc.SQL_TXN_SERIALIZABLE, "RR")]


def server_level(cn):
    return cn.cursor().execute("VALUES CURRENT ISOLATION").fetchone()[0].strip()


@require_server
class IsolationTest(unittest.TestCase):
    def test_every_level_reaches_the_server(self):
        cn = pyodbc.connect(dsn_less(), autocommit=True)
        self.addCleanup(cn.close)
        self.assertEqual(15, cn.getinfo(pyodbc.SQL_TXN_ISOLATION_OPTION))
        for level, name in LEVELS + LEVELS[::-1]:
            with self.subTest(level=name):
                cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, level)
                self.assertEqual(name, server_level(cn))

    def test_level_chosen_before_the_connect(self):
        for level, name in LEVELS:
            with self.subTest(level=name):
                cn = pyodbc.connect(dsn_less(), attrs_before={pyodbc.SQL_ATTR_TXN_ISOLATION: level})
                self.assertEqual(name, server_level(cn))
                cn.close()

    def test_read_uncommitted_sees_an_open_transaction(self):
        writer = pyodbc.connect(dsn_less(), autocommit=False)
        self.addCleanup(writer.close)
        setup = pyodbc.connect(dsn_less(), autocommit=True)
        self.addCleanup(setup.close)
        try:
            setup.cursor().execute("DROP TABLE ISO_DIRTY")
        except pyodbc.Error:
            pass
        setup.cursor().execute("CREATE TABLE ISO_DIRTY (ID INT)")
        self.addCleanup(lambda: setup.cursor().execute("DROP TABLE ISO_DIRTY"))

        writer.cursor().execute("INSERT INTO ISO_DIRTY VALUES (1)")
        reader = pyodbc.connect(dsn_less(), autocommit=True)
        self.addCleanup(reader.close)
        reader.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_READ_UNCOMMITTED)
        # No lock wait: the row the writer has not committed is read.
        self.assertEqual(1, reader.cursor().execute("SELECT COUNT(*) FROM ISO_DIRTY").fetchone()[0])
        writer.rollback()
        self.assertEqual(0, reader.cursor().execute("SELECT COUNT(*) FROM ISO_DIRTY").fetchone()[0])

    def test_not_while_a_transaction_is_open(self):
        cn = pyodbc.connect(dsn_less(), autocommit=False)
        self.addCleanup(cn.close)
        cn.cursor().execute("VALUES 1").fetchall()
        with self.assertRaises(pyodbc.Error) as ctx:
            cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_SERIALIZABLE)
        self.assertEqual("HY011", ctx.exception.args[0])
        cn.rollback()
        cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_SERIALIZABLE)
        self.assertEqual("RR", server_level(cn))


if __name__ == "__main__":
    unittest.main()
