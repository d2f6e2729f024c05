# The pyodbc side of bench_workloads: one long-running interpreter that runs
# one workload per command read from stdin and answers "SECONDS COUNT".
#
#   /usr/bin/python3 pyodbc_bench.py DSN
#
# Workloads: "fetchall" (every row of the 1M-row table through
# cursor.fetchall()); "quit" ends.
import sys
import time

import pyodbc


def main():
    conn = pyodbc.connect("DSN=" + sys.argv[1], autocommit=True)
    for line in sys.stdin:
        cmd = line.strip()
        if cmd == "quit":
            break
        try:
            if cmd != "fetchall":
                raise ValueError("unknown workload " + cmd)
            start = time.perf_counter()
            cur = conn.cursor()
            cur.execute("SELECT ID, NAME, AMOUNT, TS, RATE FROM BENCH_FIVE")
            rows = cur.fetchall()
            seconds = time.perf_counter() - start
            count = len(rows)
            del rows
            cur.close()
            print(seconds, count, flush=True)
        except Exception as e:  # reported as a failed run
            print("pyodbc_bench", cmd, e, file=sys.stderr)
            print(-1, 0, flush=True)
    conn.close()


main()
