#!/usr/bin/env python3
"""Regenerates the server-message group of messages/TavlorMessages.xml from the English message files in
Apache Derby's engine jar (Debian libderby-java), so that a server error shows the server's own text.

  python3 scripts/server-messages.py [/usr/share/java/derby.jar]

The driver's own keys (the group before "<!-- Server message identifiers -->") are kept as they are.
Derby's {0}, {1}, ... become %1, %2, ...; a doubled quote '' becomes one quote.
"""
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

JAR = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/java/derby.jar"
XML = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "messages", "TavlorMessages.xml")
MARK = "  <!-- Server message identifiers -->\n"


def properties(text):
    """Key-value pairs of a Java properties file (comments, continuation lines, escapes)."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i].lstrip()
        i += 1
        if not line or line[0] in "#!":
            continue
        while line.endswith("\\") and not line.endswith("\\\\") and i < len(lines):
            line = line[:-1] + lines[i].lstrip()
            i += 1
        m = re.match(r"((?:\\.|[^=:\s\\])+)\s*[=:\s]\s*(.*)$", line)
        if not m:
            continue
        yield unescape(m.group(1)), unescape(m.group(2))


def unescape(s):
    s = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), s)
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def to_driver_text(s):
    s = re.sub(r"\{(\d+)\}", lambda m: "%" + str(int(m.group(1)) + 1), s)
    return s.replace("''", "'").replace("\n", " ")


def main():
    messages = {}
    with zipfile.ZipFile(JAR) as jar:
        for name in sorted(jar.namelist()):
            if re.fullmatch(r"org/apache/derby/loc/m\d+_en\.properties", name):
                for key, value in properties(jar.read(name).decode("iso-8859-1")):
                    messages[key] = to_driver_text(value)
    with open(XML, encoding="utf-8") as f:
        current = f.read()
    head = current[: current.index(MARK) + len(MARK)]
    body = "".join('  <Message Key="%s">%s</Message>\n' % (escape(k, {'"': "&quot;"}), escape(v))
                   for k, v in sorted(messages.items()))
    with open(XML, "w", encoding="utf-8") as f:
        f.write(head + body + "</Messages>\n")
    print("%d server messages written to %s" % (len(messages), os.path.normpath(XML)))


if __name__ == "__main__":
    main()
