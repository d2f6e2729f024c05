"""pyodbc connects through the driver manager: by DSN and by connection string, over TLS,
with the server's error for a wrong password, and with a driver log that holds the entrance
records at TRACE, none below, and never the password."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import odbc_env
from odbc_env import SERVER, credentials, dsn_less, require_server

import pyodbc


@require_server
class ConnectTest(unittest.TestCase):
    def test_dsn_and_connection_string(self):
        for cs in ("DSN=tavlor;" + credentials(), dsn_less(), "DSN=tavlor_ssl;" + credentials()):
            with self.subTest(cs=cs):
                cn = pyodbc.connect(cs)
                self.assertEqual("Corvane", cn.getinfo(pyodbc.SQL_DBMS_NAME))
                self.assertEqual("libtavlor_odbc.so", cn.getinfo(pyodbc.SQL_DRIVER_NAME))
                cn.close()

    def test_wrong_password_raises_the_authorization_error(self):
        with self.assertRaises(pyodbc.Error) as ctx:
            pyodbc.connect("DSN=tavlor;UID=%s;PWD=not-the-password" % SERVER["uid"])
        self.assertEqual("28000", ctx.exception.args[0])
        self.assertIn("[Corvane][Tavlor]", ctx.exception.args[1])

    def test_the_shipped_sample_data_source_connects_with_every_default(self):
        sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "odbc.ini.sample")
        settings = {}
        with open(sample) as f:
            for line in f:
                line = line.strip()
                if line and line[0] not in ";[" and "=" in line:
                    key, value = line.split("=", 1)
                    settings[key] = value
        for key in ("URL", "PORT", "SSL", "SSL_CA", "SSL_PKEY_PASSWORD", "QRYBLKSZ", "INCLUDE_CATALOG"):
            self.assertIn(key, settings)
        settings.pop("Driver")
        settings.pop("Description")
        settings.update(URL=SERVER["host"], PORT=SERVER["port"])
        cs = "DRIVER={Tavlor};" + ";".join("%s=%s" % kv for kv in settings.items()) + ";" + credentials()
        cn = pyodbc.connect(cs)
        self.assertEqual(1, cn.execute("VALUES 1").fetchone()[0])
        cn.close()

    def test_autocommit_switch_and_end_of_transaction(self):
        cn = pyodbc.connect(dsn_less(), autocommit=False)
        cn.commit()
        cn.rollback()
        cn.autocommit = True
        cn.close()


LOG_PROBE = textwrap.dedent("""
    import sys
    sys.path.insert(0, %r)
    import odbc_env, pyodbc
    cn = pyodbc.connect(odbc_env.dsn_less() + %r)
    cn.close()
""")


@require_server
class DriverLogTest(unittest.TestCase):
    def run_with_level(self, level, extra=""):
        folder = tempfile.mkdtemp(prefix="tavlor-log.")
        self.addCleanup(shutil.rmtree, folder, True)
        ini = os.path.join(folder, "tavlor.odbcdriver.ini")
        with open(ini, "w") as f:
            f.write("[Driver]\nLogLevel=%s\nLogPath=%s\n" % (level, folder))
        env = dict(os.environ, SIMBAINI=ini)
        probe = LOG_PROBE % (os.path.dirname(os.path.abspath(__file__)), extra)
        subprocess.run([sys.executable, "-c", probe], env=env, check=True, timeout=120)
        path = os.path.join(folder, "tavlor_driver.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_trace_level_has_entrance_records_and_no_password(self):
        log = self.run_with_level("TRACE")
        self.assertIn("Tavlor.Connection.Connect", log)
        self.assertIn("Entering function", log)
        self.assertNotIn(SERVER["pwd"], log)

    def test_keys_the_driver_does_not_use_are_logged(self):
        log = self.run_with_level("WARNING", ";DATABASE=other;Server=elsewhere;PROT=1527")
        for key in ("DATABASE", "Server", "PROT"):
            self.assertIn('setting "%s" is not used by the driver' % key, log)
        for key in ("URL", "PORT", "UID", "PWD", "Driver"):
            self.assertNotIn('setting "%s" is not used' % key, log)
        # Below WARNING nothing is written.
        self.assertNotIn("not used by the driver", self.run_with_level("ERROR", ";DATABASE=other"))

    def test_below_trace_has_no_entrance_records(self):
        log = self.run_with_level("DEBUG")
        self.assertNotIn("Entering function", log)
        self.assertNotIn(SERVER["pwd"], log)


if __name__ == "__main__":
    unittest.main()
