"""pyodbc through a loopback relay to the live server that the test cuts: a connection lost in the middle of
reading a result, before an execution or before a commit is reported as lost (08S01, or 08006 for an
unconfirmed commit), never as the end of the rows or as success, and every later call fails the same way
without hanging."""
import unittest

import odbc_env  # noqa: F401  (writes the private driver-manager configuration)
from odbc_env import SERVER, dsn_less, require_server
from relay import Relay

import pyodbc

MANY_ROWS = "SELECT a.TABLEID, b.TABLEID FROM SYS.SYSTABLES a, SYS.SYSTABLES b, SYS.SYSTABLES c"


@require_server
class LostConnectionTest(unittest.TestCase):
    def connect(self, autocommit):
        relay = Relay(SERVER["port"])
        self.addCleanup(relay.cut)
        cn = pyodbc.connect(dsn_less("127.0.0.1", relay.port, QRYBLKSZ=512), autocommit=autocommit, timeout=20)
        self.addCleanup(cn.close)
        return relay, cn

    def assertLost(self, call, states=("08S01",)):
        with self.assertRaises(pyodbc.Error) as ctx:
            call()
        self.assertIn(ctx.exception.args[0], states, ctx.exception.args)

    def test_lost_in_the_middle_of_a_result(self):
        relay, cn = self.connect(autocommit=True)
        cur = cn.cursor()
        cur.execute(MANY_ROWS)
        self.assertEqual(100, len(cur.fetchmany(100)))
        relay.cut()

        def read_rest():
            while cur.fetchmany(1000):
                pass

        # Rows read ahead may still come, but the result never just ends.
        self.assertLost(read_rest)
        self.assertLost(lambda: cur.execute("VALUES 1"))

    def test_lost_before_an_execution_and_before_a_commit(self):
        for autocommit in (True, False):
            with self.subTest(autocommit=autocommit):
                relay, cn = self.connect(autocommit)
                cur = cn.cursor()
                self.assertEqual([(1,)], [tuple(r) for r in cur.execute("VALUES 1").fetchall()])
                relay.cut()
                if autocommit:
                    self.assertLost(lambda: cur.execute("VALUES 2"))
                else:
                    # The transaction that VALUES 1 opened cannot be committed any more.
                    self.assertLost(cn.commit, states=("08S01", "08006"))
                    self.assertLost(lambda: cur.execute("VALUES 2"))


if __name__ == "__main__":
    unittest.main()
