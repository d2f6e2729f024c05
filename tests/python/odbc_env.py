"""Private unixODBC configuration for the Python tests: the built driver registered as
"Tavlor" and DSNs for the live servers of scripts/test-server.sh, in a temporary folder that
ODBCSYSINI and ODBCINI point at. Import this module before pyodbc connects. Also the pieces the suites
share: connection strings, the skip without a server, a shared connection per test class."""
import atexit
import os
import shutil
import tempfile
import unittest

SERVER = None
if os.environ.get("TAVLOR_TEST_HOST") and os.environ.get("TAVLOR_TEST_PORT"):
    SERVER = {k[len("TAVLOR_TEST_"):].lower(): v for k, v in os.environ.items() if k.startswith("TAVLOR_TEST_")}

DRIVER = os.environ.get("TAVLOR_DRIVER_LIBRARY", "")
FOLDER = tempfile.mkdtemp(prefix="tavlor-pyodbc.")
atexit.register(shutil.rmtree, FOLDER, True)


def _write():
    with open(os.path.join(FOLDER, "odbcinst.ini"), "w") as f:
        f.write("[Tavlor]\nDescription=Tavlor ODBC driver\nDriver=%s\n" % DRIVER)
    with open(os.path.join(FOLDER, "odbc.ini"), "w") as f:
        if SERVER:
            f.write("[tavlor]\nDriver=Tavlor\nURL=%s\nPORT=%s\n\n" % (SERVER["host"], SERVER["port"]))
            f.write("[tavlor_ssl]\nDriver=Tavlor\nURL=%s\nPORT=%s\nSSL=basic\n\n"
                    % (SERVER["host"], SERVER["ssl_basic_port"]))
    os.environ["ODBCSYSINI"] = FOLDER
    os.environ["ODBCINI"] = os.path.join(FOLDER, "odbc.ini")


_write()


def require_server(test):
    """Skips a test without a live server, unless TAVLOR_TEST_REQUIRE_LIVE=1 demands one."""
    if SERVER is None:
        if os.environ.get("TAVLOR_TEST_REQUIRE_LIVE") == "1":
            raise RuntimeError("TAVLOR_TEST_REQUIRE_LIVE=1 but no server set")
        return unittest.skip("no live server")(test)
    return test


def credentials():
    return "UID=%s;PWD=%s" % (SERVER["uid"], SERVER["pwd"])


def dsn_less(host=None, port=None, **extra):
    """The DSN-less connection string of the plain server (or of `host` and `port`, e.g. a relay in
    front of it) with its user and password, then the settings `extra` (NAME=value)."""
    s = "DRIVER={Tavlor};URL=%s;PORT=%s;%s" % (host or SERVER["host"], port or SERVER["port"], credentials())
    for k, v in extra.items():
        s += ";%s=%s" % (k, v)
    return s


def drop(cur, table):
    """Drops `table` if there is one."""
    import pyodbc
    try:
        cur.execute("DROP TABLE " + table)
    except pyodbc.Error:
        pass


class SharedConnectionTest(unittest.TestCase):
    """One autocommit connection `cn` for all the tests of a class."""

    @classmethod
    def setUpClass(cls):
        import pyodbc
        cls.cn = pyodbc.connect(dsn_less(), autocommit=True)

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()


class SharedCursorTest(SharedConnectionTest):
    """SharedConnectionTest with a fresh cursor `cur` of that connection for each test."""

    def setUp(self):
        self.cur = self.cn.cursor()

    def tearDown(self):
        self.cur.close()
