#!/usr/bin/env python3
"""Writes the driver's message file for the build tree: the driver's own keys (messages/TavlorMessages.xml)
followed by the server's message ids with their English texts, read from the message files inside the Apache
Derby engine jar installed on the build machine (Debian libderby-java). The build runs it; the repository never
holds its output.

  python3 scripts/server-messages.py OWN_XML OUTPUT_XML [DERBY_JAR]

Without a readable jar the output holds the driver's own keys only, and server errors show their message id,
SQLSTATE and arguments. Derby's {0}, {1}, ... become %1, %2, ...; a doubled quote '' becomes one quote.
"""
import os
import re
import sys
import zipfile
from xml.sax.saxutils import escape

END = "</Messages>"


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


def server_messages(jar_path):
    messages = {}
    if not jar_path or not os.path.isfile(jar_path):
        return messages
    try:
        with zipfile.ZipFile(jar_path) as jar:
            for name in sorted(jar.namelist()):
                if re.fullmatch(r"org/apache/derby/loc/m\d+_en\.properties", name):
                    for key, value in properties(jar.read(name).decode("iso-8859-1")):
                        messages[key] = to_driver_text(value)
    except (OSError, zipfile.BadZipFile) as e:
        print("server-messages: %s unreadable (%s); no server texts" % (jar_path, e), file=sys.stderr)
        return {}
    return messages


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    own_path, out_path = sys.argv[1], sys.argv[2]
    jar_path = sys.argv[3] if len(sys.argv) > 3 else ""
    with open(own_path, encoding="utf-8") as f:
        own = f.read()
    head = own[: own.rindex(END)]
    messages = server_messages(jar_path)
    body = ""
    if messages:
        body = "\n  <!-- Server message ids, from %s -->\n" % escape(os.path.basename(jar_path))
        body += "".join('  <Message Key="%s">%s</Message>\n' % (escape(k, {'"': "&quot;"}), escape(v))
                        for k, v in sorted(messages.items()))
    text = head + body + END + "\n"
    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
