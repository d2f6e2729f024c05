"""pyodbc through the driver manager against peers that stop answering: a listener that never answers, a
loopback relay to the live server that stalls, and statements that run too long. Every call returns within
its timeout with a timeout SQLSTATE; a connection whose wait ran out is closed, and later calls on it fail
at once with 08S01."""
import socket
import threading
import time
import unittest

import odbc_env  # noqa: F401  (writes the private driver-manager configuration)
from odbc_env import SERVER, dsn_less, require_server
from relay import Relay

import pyodbc

SQL_ATTR_CONNECTION_TIMEOUT = 113
MANY_ROWS = "SELECT a.TABLEID, b.TABLEID FROM SYS.SYSTABLES a, SYS.SYSTABLES b, SYS.SYSTABLES c"
# Runs for minutes; the server checks its statement timeout while it joins.
HEAVY = "SELECT COUNT(*) FROM SYS.SYSCOLUMNS a, SYS.SYSCOLUMNS b, SYS.SYSCOLUMNS c, SYS.SYSCOLUMNS d"


class SilentListener:
    """Accepts connections on a free loopback port and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return

    def close(self):
        self.listener.close()
        for s in self.accepted:
            s.close()


def timed(call):
    """Runs `call`; returns (the pyodbc.Error it raised or None, seconds taken)."""
    start = time.monotonic()
    try:
        call()
        error = None
    except pyodbc.Error as e:
        error = e
    return error, time.monotonic() - start


class LoginTimeoutTest(unittest.TestCase):
    def test_a_silent_listener_fails_the_connect_within_the_login_timeout(self):
        listener = SilentListener()
        self.addCleanup(listener.close)
        base = "DRIVER={Tavlor};URL=127.0.0.1;PORT=%d;UID=u;PWD=p" % listener.port
        # pyodbc tries SQLDriverConnect again when SQLDriverConnectW fails: two connects, each bounded.
        cases = [
            ("pyodbc timeout (SQL_ATTR_LOGIN_TIMEOUT)", lambda: pyodbc.connect(base, timeout=3, ansi=True), 1),
            ("LOGIN_TIMEOUT setting", lambda: pyodbc.connect(base + ";LOGIN_TIMEOUT=3", ansi=True), 1),
            ("TLS handshake", lambda: pyodbc.connect(base + ";SSL=basic;LOGIN_TIMEOUT=3", ansi=True), 1),
            ("pyodbc timeout, wide then narrow connect", lambda: pyodbc.connect(base, timeout=3), 2),
        ]
        for name, connect, attempts in cases:
            with self.subTest(name):
                error, seconds = timed(connect)
                self.assertIsNotNone(error)
                self.assertEqual("HYT00", error.args[0], error.args)
                self.assertGreater(seconds, 2.5 * attempts)
                self.assertLess(seconds, 5.0 * attempts)

    def test_an_invalid_timeout_setting_is_refused(self):
        listener = SilentListener()
        self.addCleanup(listener.close)
        error, _ = timed(lambda: pyodbc.connect(
            "DRIVER={Tavlor};URL=127.0.0.1;PORT=%d;UID=u;PWD=p;LOGIN_TIMEOUT=soon" % listener.port))
        self.assertIsNotNone(error)
        self.assertEqual("HY024", error.args[0], error.args)
        self.assertIn("LOGIN_TIMEOUT", error.args[1])


@require_server
class ConnectionTimeoutTest(unittest.TestCase):
    def connect(self, how):
        relay = Relay(SERVER["port"])
        self.addCleanup(relay.close)
        text = dsn_less("127.0.0.1", relay.port, QRYBLKSZ=512)
        if how == "setting":
            cn = pyodbc.connect(text + ";CONNECTION_TIMEOUT=2", autocommit=True)
        else:
            cn = pyodbc.connect(text, autocommit=True, attrs_before={SQL_ATTR_CONNECTION_TIMEOUT: 2})
        self.addCleanup(cn.close)
        return relay, cn

    def assertTimedOutThenBroken(self, call, cur):
        error, seconds = timed(call)
        self.assertIsNotNone(error)
        self.assertEqual("HYT01", error.args[0], error.args)
        self.assertLess(seconds, 6.0)
        # The connection was closed: the next call fails at once.
        error, seconds = timed(lambda: cur.execute("VALUES 3"))
        self.assertIsNotNone(error)
        self.assertEqual("08S01", error.args[0], error.args)
        self.assertLess(seconds, 1.0)

    def test_a_stalled_server_fails_an_execution_within_the_connection_timeout(self):
        for how in ("setting", "attribute"):
            with self.subTest(how):
                relay, cn = self.connect(how)
                cur = cn.cursor()
                self.assertEqual([(1,)], [tuple(r) for r in cur.execute("VALUES 1").fetchall()])
                relay.stall()
                self.assertTimedOutThenBroken(lambda: cur.execute("VALUES 2"), cur)

    def test_a_server_stalled_mid_result_fails_the_fetch_within_the_connection_timeout(self):
        relay, cn = self.connect("setting")
        cur = cn.cursor()
        cur.execute(MANY_ROWS)
        self.assertEqual(10, len(cur.fetchmany(10)))
        relay.stall()

        def read_rest():
            while cur.fetchmany(1000):
                pass

        self.assertTimedOutThenBroken(read_rest, cur)

    def test_closing_the_connection_from_another_thread_ends_a_fetch_waiting_on_a_stalled_server(self):
        relay = Relay(SERVER["port"])
        self.addCleanup(relay.close)
        cn = pyodbc.connect(dsn_less("127.0.0.1", relay.port, QRYBLKSZ=512), autocommit=True)
        cur = cn.cursor()
        cur.execute(MANY_ROWS)
        self.assertEqual(10, len(cur.fetchmany(10)))
        relay.stall()
        outcome = {}

        def read_rest():
            try:
                while cur.fetchmany(1000):
                    pass
                outcome["rows ended"] = True
            except pyodbc.Error as e:
                outcome["error"] = e

        reader = threading.Thread(target=read_rest, daemon=True)
        reader.start()
        time.sleep(0.5)  # the fetch is waiting for the server by now
        _, seconds = timed(cn.close)  # SQLDisconnect
        self.assertLess(seconds, 5.0)
        reader.join(5.0)
        self.assertFalse(reader.is_alive(), "the fetch still waits after SQLDisconnect")
        self.assertIn("error", outcome)


@require_server
class QueryTimeoutTest(unittest.TestCase):
    def setUp(self):
        self.cn = pyodbc.connect(odbc_env.dsn_less(), autocommit=True)
        self.addCleanup(self.cn.close)

    def test_the_server_cancels_a_heavy_query_and_the_connection_stays_usable(self):
        # pyodbc gives a cursor the connection's timeout as its query timeout when it is created.
        self.cn.timeout = 1
        cur = self.cn.cursor()
        error, seconds = timed(lambda: cur.execute(HEAVY).fetchall())
        self.assertIsNotNone(error)
        self.assertEqual("HYT00", error.args[0], error.args)
        self.assertLess(seconds, 5.0)
        # The server's own cancel: no socket was shut down.
        self.assertEqual([(1,)], [tuple(r) for r in cur.execute("VALUES 1").fetchall()])
        # Back to no timeout: the server forgets the one it was given.
        self.cn.timeout = 0
        cur = self.cn.cursor()
        start = time.monotonic()
        self.assertEqual(1, len(cur.execute(
            "SELECT COUNT(*) FROM SYS.SYSCOLUMNS a, SYS.SYSCOLUMNS b, SYS.SYSTABLES c").fetchall()))
        self.assertLess(time.monotonic() - start, 60)

    def test_a_procedure_the_server_cannot_cancel_ends_within_the_timeout(self):
        cur = self.cn.cursor()
        try:
            cur.execute("DROP PROCEDURE TAVLOR_SLEEP")
        except pyodbc.Error:
            pass
        cur.execute("CREATE PROCEDURE TAVLOR_SLEEP(S INT) LANGUAGE JAVA PARAMETER STYLE JAVA NO SQL "
                    "EXTERNAL NAME 'TavlorProcs.sleepSeconds'")
        cur.execute("{CALL TAVLOR_SLEEP(1)}")  # within no timeout: runs to its end
        self.cn.timeout = 2
        cur = self.cn.cursor()
        error, seconds = timed(lambda: cur.execute("{CALL TAVLOR_SLEEP(30)}"))
        self.assertIsNotNone(error)
        self.assertEqual("HYT00", error.args[0], error.args)
        self.assertLess(seconds, 5.0)
        # The server was still busy: the connection was closed, later calls fail at once.
        error, seconds = timed(lambda: cur.execute("VALUES 1"))
        self.assertIsNotNone(error)
        self.assertEqual("08S01", error.args[0], error.args)
        self.assertLess(seconds, 1.0)


if __name__ == "__main__":
    unittest.main()
