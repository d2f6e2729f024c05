"""Diagnostics read as text wherever the driver library lies: copied alone into an empty folder it still
shows its own messages (built into the library), and a server error without a message file shows the
server's message id, SQLSTATE and arguments; beside the message file of the build the server's own text."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import odbc_env
from odbc_env import SERVER, require_server

PROBE = textwrap.dedent("""
    import json, os, sys, pyodbc
    out = {}
    base = "DRIVER={Tavlor};URL=%s;PORT=%s;UID=%s" % (sys.argv[1], sys.argv[2], sys.argv[3])
    try:
        pyodbc.connect(base)            # no PWD
    except pyodbc.Error as e:
        out["nopwd"] = list(e.args)
    cn = pyodbc.connect(base + ";PWD=" + sys.argv[4])
    try:
        cn.execute("SELECT * FROM APP.NO_SUCH_TABLE_M")
    except pyodbc.Error as e:
        out["missing"] = list(e.args)
    print(json.dumps(out))
""")


@require_server
class MessagesTest(unittest.TestCase):
    def run_probe(self, library):
        folder = tempfile.mkdtemp(prefix="tavlor-msg.")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
            f.write("[Tavlor]\nDriver=%s\n" % library)
        open(os.path.join(folder, "odbc.ini"), "w").close()
        env = dict(os.environ, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"),
                   SIMBAINI=os.path.join(folder, "none.ini"))
        done = subprocess.run([sys.executable, "-c", PROBE, SERVER["host"], SERVER["port"], SERVER["uid"],
                               SERVER["pwd"]], env=env, check=True, timeout=120, capture_output=True, text=True)
        import json
        return json.loads(done.stdout)

    def test_library_copied_alone_shows_texts(self):
        alone = tempfile.mkdtemp(prefix="tavlor-alone.")
        self.addCleanup(shutil.rmtree, alone, True)
        library = os.path.join(alone, "libtavlor_odbc.so")
        shutil.copy(odbc_env.DRIVER, library)
        out = self.run_probe(library)

        state, text = out["nopwd"]
        self.assertEqual("28000", state)
        self.assertIn("Unable to establish a connection", text)
        self.assertIn("PWD", text)
        self.assertNotIn("UnableToEstConn", text)

        state, text = out["missing"]
        self.assertEqual("42X05", state)
        self.assertIn('Message 42X05 (SQLSTATE 42X05) with the argument "APP.NO_SUCH_TABLE_M"', text)

    @unittest.skipUnless(os.path.exists(os.path.join(os.path.dirname(odbc_env.DRIVER), "TavlorMessages.xml")),
                         "no message file beside the built library")
    def test_message_file_beside_the_library_gives_the_server_text(self):
        out = self.run_probe(odbc_env.DRIVER)
        state, text = out["missing"]
        self.assertEqual("42X05", state)
        self.assertIn("NO_SUCH_TABLE_M", text)
        self.assertNotIn("Message 42X05", text)


if __name__ == "__main__":
    unittest.main()
