#!/usr/bin/env python3
"""Writes the seed inputs of the protocol fuzzers (packets, net_frames,
session) into corpus/<name>/. Run it again after changing a seed here."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def le(value, n):
    return value.to_bytes(n, "little")


def lc(value):
    if value < 251:
        return bytes([value])
    if value < 0x10000:
        return b"\xfc" + le(value, 2)
    if value < 0x1000000:
        return b"\xfd" + le(value, 3)
    return b"\xfe" + le(value, 8)


def lcs(text):
    return lc(len(text)) + text


def packet(seq, payload):
    return le(len(payload), 3) + bytes([seq & 0xFF]) + payload


def frame(seq, body, deflate):
    if deflate:
        packed = zlib.compress(body)
        return le(len(packed), 3) + bytes([seq]) + le(len(body), 3) + packed
    return le(len(body), 3) + bytes([seq]) + le(0, 3) + body


def greeting(caps):
    version = b"5.5.5-10.11.6-MariaDB"
    seed = b"@I6%xG.f2A)pZ!k^<9Yq"
    return (b"\x0a" + version + b"\x00" + le(7, 4) + seed[:8] + b"\x00" + le(caps, 2) + b"\x08" +
            le(2, 2) + b"\x00" * 13 + seed[8:] + b"\x00")


def ok(affected=0, insert_id=0, message=b""):
    body = b"\x00" + lc(affected) + lc(insert_id) + le(2, 2)
    return body + (lcs(message) if message else b"")


def error(number, text):
    return b"\xff" + le(number, 2) + text


def descriptor(table, name, length, ftype, flags):
    return lcs(table) + lcs(name) + lcs(le(length, 3)) + lcs(bytes([ftype])) + lcs(flags)


def row(values):
    return b"".join(b"\xfb" if v is None else lcs(v) for v in values)


def result_set(columns, rows, seq=1):
    out = [(seq, lc(len(columns)))]
    seq += 1
    for c in columns:
        out.append((seq, c))
        seq += 1
    out.append((seq, b"\xfe"))
    seq += 1
    for r in rows:
        out.append((seq, row(r)))
        seq += 1
    out.append((seq, b"\xfe"))
    return out


def write(name, file, data):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file), "wb") as f:
        f.write(data)


ID_NAME = [descriptor(b"t", b"id", 11, 3, b"\x03\x42\x00"), descriptor(b"t", b"name", 60, 253, b"\x00\x00\x00")]
ROWS = [[b"1", b"Anna"], [b"2", None], [b"10", b""]]
ONE = [descriptor(b"", b"1", 1, 8, b"\x81\x00\x00")]

# packets: selector byte, then one payload.
write("packets", "greeting", b"\x00" + greeting(0xF7FE))
write("packets", "ok-with-message", b"\x09" + ok(3, 4, b"Rows matched: 3"))
write("packets", "result-header", b"\x01" + lc(2) + lc(7))
write("packets", "file-request", b"\x01\xfbdata.txt")
write("packets", "error", b"\x02" + error(1146, b"Table 't.x' doesn't exist"))
write("packets", "descriptor-long-flags", b"\x0b" + ID_NAME[0])
write("packets", "descriptor-short-flags", b"\x03" + descriptor(b"t", b"id", 11, 3, b"\x03\x00"))
write("packets", "row-of-two", bytes([4 | (2 << 3)]) + row([b"1", None]))
write("packets", "row-of-three", bytes([4 | (3 << 3)]) + row([b"x" * 300, b"", b"abc"]))

# net_frames: flag byte, then the stream.
plain = b"".join(packet(i, p) for i, p in enumerate([b"\x00\x00\x00\x02\x00", b"abc", b"x" * 300]))
write("net_frames", "plain-packets", b"\x00" + plain)
write("net_frames", "one-deflated-frame", b"\x01" + frame(0, plain, True))
write("net_frames", "packet-split-over-frames",
      b"\x01" + frame(0, plain[:7], False) + frame(1, plain[7:200], True) + frame(2, plain[200:], False))

# session: flag byte, then everything the server says.
for compressed in (False, True):
    caps = 0xF7FE if compressed else 0xF7FE & ~0x20
    login = packet(0, greeting(caps)) + packet(2, ok())
    answers = [[(1, ok())],
               result_set(ID_NAME, ROWS),
               result_set(ONE, [[b"1"]])]
    if compressed:
        stream = b"".join(frame(1, b"".join(packet(s, p) for s, p in a), True) for a in answers)
    else:
        stream = b"".join(packet(s, p) for a in answers for s, p in a)
    flag = 1 if compressed else 0
    write("session", "compressed" if compressed else "plain", bytes([flag]) + login + stream)
write("session", "row-by-row-then-error",
      b"\x02" + packet(0, greeting(0xF7FE & ~0x20)) + packet(2, ok()) + packet(1, ok()) +
      b"".join(packet(s, p) for s, p in result_set(ID_NAME, ROWS)[:5]) + packet(6, error(1242, b"Subquery returns more than 1 row")))
write("session", "refused-login", b"\x04" + packet(0, greeting(0xF7FE & ~0x20)) + packet(2, error(1045, b"Access denied")))
