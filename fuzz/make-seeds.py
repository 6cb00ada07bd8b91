#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/). Run it again after
changing a seed; inputs kept from crashes live beside them under names of their own."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    if n < 0x100:
        return bytes([major << 5 | 24, n])
    if n < 0x10000:
        return bytes([major << 5 | 25]) + struct.pack(">H", n)
    if n < 0x100000000:
        return bytes([major << 5 | 26]) + struct.pack(">I", n)
    return bytes([major << 5 | 27]) + struct.pack(">Q", n)


def enc(v):
    if v is None:
        return b"\xf6"
    if v is True:
        return b"\xf5"
    if v is False:
        return b"\xf4"
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float):
        return b"\xfb" + struct.pack(">d", v)
    if isinstance(v, str):
        b = v.encode()
        return head(3, len(b)) + b
    if isinstance(v, bytes):
        return head(2, len(v)) + v
    if isinstance(v, list):
        return head(4, len(v)) + b"".join(enc(x) for x in v)
    if isinstance(v, dict):
        return head(5, len(v)) + b"".join(enc(k) + enc(x) for k, x in v.items())
    raise TypeError(v)


def pairs(*kv):
    """A map from raw (key, value) byte pairs, in order."""
    return head(5, len(kv)) + b"".join(k + v for k, v in kv)


FIELDS = [["NAME", "string", 10], ["VALUE", "float", 0], ["DAY", "datetime", 0]]
ROWS = [["a1", 1.5, 45000.0], ["a2", 2.5, None], ["a3", None, 45001.0]]
PACKET = enc({"fields": FIELDS, "rows": ROWS})
WITH_LOG = enc({"fields": FIELDS, "rows": ROWS + [["n", 3, 45002]],
                "log": [["modify", 0, ["a0", 1.0, 45000.0]], ["insert", 3],
                        ["delete", 1, ["gone", 0.5, None]]]})
ROWS_FIRST = enc({"rows": ROWS, "fields": FIELDS})
CHUNKED = (b"\xbf" + enc("fields") + enc(FIELDS[:1]) + enc("rows") +
           b"\x9f\x9f\x7f" + enc("a") + enc("bc") + b"\xff\xff\xff\xff")
# A key that is not a text between the fields and the rows.
ODD_KEY = pairs((enc("fields"), enc(FIELDS)), (enc(1), enc([1, "x"])), (enc("rows"), enc(ROWS)))
ODD_KEYS = pairs((enc([1, "rows"]), enc(2)), (enc("fields"), enc(FIELDS)),
                 (b"\xc1" + enc("rows"), enc({})), (enc("rows"), enc(ROWS)), (enc(b"k"), enc(0)))
# "fields" twice, the first not a list: the two packet readers once took different ones.
REPEATED_KEY = pairs((enc("fields"), enc(0)), (enc("fields"), enc(FIELDS)), (enc("rows"), enc([])))

CLIENT_FIELDS = [["NRINSJURCLIE", "string", 20], ["IDTPIJURCLIE", "string", 1],
                 ["CDFILIAL", "string", 4], ["NRLANCTONF", "string", 10],
                 ["NRSEQVENPAG", "string", 2], ["NRPARCELAPAG", "string", 2],
                 ["CDCLIENTE", "string", 20], ["CDFIRATCTPAG", "string", 4],
                 ["VRRATCCCTPAG", "float", 0], ["NMRAZSOCCLIE", "string", 100]]
LINE = ["71651061000167", "J", "0001", "1001", "01", "01", "000001", "0001", 300.0, "Cliente A"]
LINE2 = ["", "F", "0001", "1001", "01", "01", "000002", "0001", 200.0, None]
DELTA = enc({"fields": CLIENT_FIELDS, "changes": [
    ["insert", None, LINE],
    ["modify", LINE2, [None] * 8 + [150.0, None]],
    ["delete", LINE, None]]})


def request(method, params, id_=1):
    return enc({"id": id_, "method": method, "params": params})


def frame(body):
    return struct.pack(">I", len(body)) + body


# Well-formed and odd packets, seeds of both packet readers.
PACKETS = {
    "packet": PACKET,
    "with-log": WITH_LOG,
    "rows-first": ROWS_FIRST,
    "chunked": CHUNKED,
    "odd-key": ODD_KEY,
    "odd-keys": ODD_KEYS,
    "repeated-key": REPEATED_KEY,
}

SEEDS = {
    "cbor": {
        "packet": PACKET,
        "answer": enc({"id": 7, "result": [0, "", {"fields": FIELDS, "rows": ROWS}]}),
        "scalars": enc([0, 23, 24, 255, 65536, 2**40, -1, -300, 1.5, "é", b"\x00", True, None]),
        "floats": b"\x83\xf9\x3e\x00\xfa\x3f\xc0\x00\x00\xfb\x7f\xf8\0\0\0\0\0\0",
        "indefinite": b"\x9f\x7f\x61a\x61b\xff\x5f\x41x\xff\xbf\x01\x02\xff\xff",
        "tagged": b"\xc1\x1a\x5f\x00\x00\x00",
        "int-keys": enc({1: 2, "a": [3]}),
        "nested": b"\x81" * 64 + b"\x00",
        "chunked-packet": CHUNKED,
        "odd-key-packet": ODD_KEY,
        "repeated-key": REPEATED_KEY,
        # -2^64 (refused: Qt's value tree reads it as 0) and -2^63
        "big-negative": b"\x82\x3b" + b"\xff" * 8 + b"\x3b\x7f" + b"\xff" * 7,
    },
    "frame": {
        "login": b"\x07" + frame(request("Login", ["PAG20000.rdmControlaCentCust", "DEMO", "x"])),
        "two-requests": b"\x01" + frame(request("GetCliente", ["000001"], 2)) +
                        frame(request("GetGeralPag", ["0001"], 3)),
        "answer-packet": b"\x10" + frame(enc({"id": 2, "result": [0, "", {"fields": FIELDS,
                                                                           "rows": ROWS}]})),
        "error": b"\x03" + frame(enc({"id": None, "error": {"code": 1, "message": "x"}})),
        "empty-frame": b"\x02" + frame(b""),
        "oversized": b"\x05" + struct.pack(">I", 1 << 20) + b"\x00",
    },
    "packet": {**PACKETS, "empty": enc({"fields": FIELDS, "rows": []})},
    "rows": {**PACKETS,
             "odd-cells": enc({"fields": FIELDS, "rows": [[b"x", [1, {}], {"a": 1}]]})},
    "delta": {
        "delta": DELTA,
        "core-delta": enc({"fields": FIELDS, "changes": [["insert", None, ROWS[0]],
                                                         ["modify", ROWS[1], ROWS[2]],
                                                         ["delete", ROWS[2], None]]}),
        "no-changes": enc({"fields": CLIENT_FIELDS, "changes": []}),
    },
    "liststring": {
        "one": b"_123_",
        "two": b"_0001_,_0003_",
        "many": b",".join(b"_%d_" % i for i in range(6)),
        "empty-key": b"__",
        "trailing-comma": b"_1_,",
        "accent": "_ação_".encode(),
    },
    "csv": {
        "header-and-rows": b"codigo;nome;cnpj\r\n10;Comercial Exemplo Ltda;34.567.890/0001-30\r\n",
        "quotes": b'"a;b";"diz ""oi""";"duas\r\nlinhas"\r\n',
        "bom-lf": b"\xef\xbb\xbfvalor;data\n1.234,56;25/01/2024\n",
        "windows-1252": b"Raz\xe3o;Pre\xe7o \x80\r\n",
        "unclosed": b'a\r\n"b;c\r\n',
        "after-quote": b'"a"b;c\r\n',
        "trailing-semicolon": b"a;b;\r\n1;2;\r\n\r\n",
        "bom-in-field": b'-;\xef\xbb\xbf\xef\xbb\xbf"',
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
