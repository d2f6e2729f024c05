#!/usr/bin/env python3
"""Builds the seed corpus of the fuzz targets from real frames of the local Derby server.

Runs fuzz_capture (tests/fuzz/capture.cpp) against the server of the test-server env file, with the driver's
file logger at LOG_TRACE, then reads the frames back from the frame dumps of that trace log and writes:

  corpus/reply_frame/   single frames, a few of each code point the server sent; the client's SECCHK (its
                        masked password bytes written as 'x'); a SECCHKRM carrying a security token, also in
                        the form receive() gives a frame that arrived compressed (0xD1, content plain)
  corpus/frame_stream/  the server's bytes of some workloads as they travel on the socket, also with every
                        frame snappy-compressed (0xD1) and with every frame cut into short DSS segments
  corpus/query_rows/    per query: the column descriptions, the query descriptor and the data blocks and LOB
                        objects, each frame's bytes 0-1 holding its size
  corpus/session/       the server's bytes of the session target's session after the attribute exchange,
                        plain, compressed and segmented

Usage (test servers running, fuzz build done):
  source build/test-server.env
  tests/fuzz/capture-corpus.py [--tool build-fuzz/tests/fuzz/fuzz_capture] [--out tests/fuzz/corpus]
The corpus folders named above are emptied first; other files are left alone.
"""
import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

RECORD = re.compile(r"^\S+ \d+ [A-Z0-9]+ \S+: (.*)$")
HEADER = re.compile(r"^Network_(READ|WRITE)\((\d+) bytes\)\.\.\.$")
MARK = re.compile(r"^capture: (begin|end) (\S+)$")

CP_NAMES = {
    0x1443: "excsatrd", 0x14AC: "accsecrd", 0x1219: "secchkrm", 0x2201: "accrdbrm", 0xC000: "pbsd",
    0x1254: "cmdchkrm", 0x124C: "syntaxrm", 0x2219: "rslsetrm", 0x2213: "sqlerrrm", 0x220C: "enduowrm",
    0x2205: "opnqryrm", 0x2218: "rdbupdrm", 0x220D: "abnuowrm", 0x2408: "sqlcard", 0x2411: "sqldard",
    0x240B: "sqlcinrd", 0x240E: "sqlrslrd", 0x241A: "qrydsc", 0x241B: "qrydta", 0x146C: "extdta",
    0x2202: "qrynoprm", 0x106E: "secchk",
}
ROW_OBJECTS = {0x2411, 0x240B, 0x241A, 0x241B, 0x146C}
MAX_SEGMENT = 32767


def hex_line(message):
    """The bytes of one dump line (None for a masked byte), or None when it is no dump line."""
    if not message.startswith("  "):
        return None
    out, p = [], 2
    while p + 3 <= len(message) and message[p] != " ":
        tok = message[p:p + 2]
        if tok == "**":
            out.append(None)
        else:
            try:
                out.append(int(tok, 16))
            except ValueError:
                return None
        p += 3
    return out if 0 < len(out) <= 16 else None


def read_log(path):
    """Events of the trace log in order: ("mark", begin|end, name) and ("frame", READ|WRITE, [bytes])."""
    events, current = [], None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = RECORD.match(line.rstrip("\n"))
            if not m:
                continue
            msg = m.group(1)
            h = HEADER.match(msg)
            if h:
                current = {"rw": h.group(1), "size": int(h.group(2)), "bytes": []}
                events.append(("frame", current))
                continue
            k = MARK.match(msg)
            if k:
                events.append(("mark", k.group(1), k.group(2)))
                current = None
                continue
            if current is not None and len(current["bytes"]) < current["size"]:
                b = hex_line(msg)
                if b is not None:
                    current["bytes"].extend(b)
    for e in events:
        if e[0] == "frame" and len(e[1]["bytes"]) != e[1]["size"]:
            sys.exit("capture-corpus: a frame dump of %d bytes shows %d (is LogLimit set?)"
                     % (e[1]["size"], len(e[1]["bytes"])))
    return events


def workloads(events):
    """name -> the frames logged between "capture: begin name" and "capture: end name"."""
    out, name = {}, None
    for e in events:
        if e[0] == "mark":
            name = e[2] if e[1] == "begin" else None
            if name:
                out[name] = []
        elif name:
            out[name].append(e[1])
    return out


def plain(frame):
    """A frame's bytes with masked bytes as 'x' and bytes 0-1 holding its size (when it fits)."""
    b = bytearray(0x78 if v is None else v for v in frame["bytes"])
    if len(b) <= 0xFFFF:
        b[0:2] = len(b).to_bytes(2, "big")
    return bytes(b)


def code_point(b):
    return int.from_bytes(b[8:10], "big") if len(b) >= 10 else 0


def segments(frame, size):
    """The wire form of one frame cut into DSS segments of at most `size` bytes each, headers included."""
    body = frame[2:]
    out, first = bytearray(), True
    while True:
        take = min(len(body), size - 2)
        piece, body = body[:take], body[take:]
        header = (take + 2) | (0x8000 if body else 0)
        out += header.to_bytes(2, "big") + piece
        first = False
        if not body:
            return bytes(out)


def wire(frame):
    return frame if len(frame) <= MAX_SEGMENT else segments(frame, MAX_SEGMENT)


_snappy = None


def snappy_compress(data):
    global _snappy
    if _snappy is None:
        name = ctypes.util.find_library("snappy")
        if not name:
            sys.exit("capture-corpus: libsnappy not found")
        _snappy = ctypes.CDLL(name)
        _snappy.snappy_max_compressed_length.restype = ctypes.c_size_t
        _snappy.snappy_max_compressed_length.argtypes = [ctypes.c_size_t]
    n = _snappy.snappy_max_compressed_length(len(data))
    out = ctypes.create_string_buffer(n)
    out_len = ctypes.c_size_t(n)
    if _snappy.snappy_compress(data, ctypes.c_size_t(len(data)), out, ctypes.byref(out_len)) != 0:
        sys.exit("capture-corpus: snappy_compress failed")
    return out.raw[:out_len.value]


def compressed(frame):
    """The frame as a 0xD1 frame: its 6 header bytes, then its DDM object as one snappy block."""
    body = snappy_compress(frame[6:])
    b = bytearray(frame[:6]) + body
    b[2] = 0xD1
    b[0:2] = min(len(b), 0xFFFF).to_bytes(2, "big")
    return wire(bytes(b))


def stream(frames, form):
    if form == "plain":
        return b"".join(wire(f) for f in frames)
    if form == "compressed":
        return b"".join(compressed(f) for f in frames)
    return b"".join(segments(f, 40) for f in frames)


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool", default=os.path.join(ROOT, "build-fuzz", "tests", "fuzz", "fuzz_capture"))
    ap.add_argument("--out", default=os.path.join(HERE, "corpus"))
    ap.add_argument("--log", help="read this trace log instead of running the tool")
    args = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="tavlor-capture.")
    try:
        log = args.log
        if not log:
            log = os.path.join(tmp, "tavlor_driver.log")
            subprocess.run([args.tool, log], check=True, timeout=600)
        events = read_log(log)
    finally:
        if not args.log:
            shutil.rmtree(tmp, True)
    work = workloads(events)
    if "session" not in work:
        sys.exit("capture-corpus: the log holds no session")

    dirs = {}
    for t in ("reply_frame", "frame_stream", "query_rows", "session"):
        dirs[t] = os.path.join(args.out, t)
        shutil.rmtree(dirs[t], True)
        os.makedirs(dirs[t])

    reads = {name: [plain(f) for f in frames if f["rw"] == "READ"] for name, frames in work.items()}

    # Single frames of the whole log (logins included): up to three of each code point (smallest, largest,
    # one between), below 8 KiB.
    by_cp = {}
    for e in events:
        if e[0] == "frame" and e[1]["rw"] == "READ":
            b = plain(e[1])
            if len(b) <= 8192:
                by_cp.setdefault(code_point(b), {})[hashlib.sha1(b).hexdigest()] = b
    for cp, frames in sorted(by_cp.items()):
        pick = sorted(frames.values(), key=len)
        chosen = {pick[0], pick[-1], pick[len(pick) // 2]}
        for i, b in enumerate(sorted(chosen, key=len)):
            write(dirs["reply_frame"], "%s-%d" % (CP_NAMES.get(cp, "cp%04x" % cp), i), b)
    secchk = [plain(f) for f in work["session"] if f["rw"] == "WRITE" and code_point(plain(f)) == 0x106E]
    if secchk:
        write(dirs["reply_frame"], "secchk-0", secchk[0])
    secchkrm = [b for b in reads["session"] if code_point(b) == 0x1219]
    if secchkrm:
        token = bytes(range(0x41, 0x41 + 24))
        b = bytearray(secchkrm[0]) + (4 + len(token)).to_bytes(2, "big") + b"\x11\xdc" + token
        b[0:2] = len(b).to_bytes(2, "big")
        b[6:8] = (len(b) - 6).to_bytes(2, "big")
        write(dirs["reply_frame"], "secchkrm-token", bytes(b))
        b[2] = 0xD1
        write(dirs["reply_frame"], "secchkrm-token-arrived-compressed", bytes(b))

    # Socket streams.
    for name in ("session", "all-types", "lobs"):
        for form in ("plain", "compressed", "segmented"):
            write(dirs["frame_stream"], "%s-%s" % (name, form), stream(reads[name], form))

    # Query objects.
    for name, frames in sorted(reads.items()):
        rows = [b for b in frames if code_point(b) in ROW_OBJECTS and len(b) <= 0xFFFF]
        if any(code_point(b) == 0x241A for b in rows):
            write(dirs["query_rows"], name, b"".join(rows))

    # The session after the attribute exchange (the session target's client does not send EXCSAT).
    for form in ("plain", "compressed", "segmented"):
        write(dirs["session"], "session-" + form, stream(reads["session"], form))

    total = sum(os.path.getsize(os.path.join(d, f)) for d in dirs.values() for f in os.listdir(d))
    print("capture-corpus: %d files, %d bytes in %s" % (sum(len(os.listdir(d)) for d in dirs.values()),
                                                        total, args.out))


if __name__ == "__main__":
    main()
