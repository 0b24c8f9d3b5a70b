#!/usr/bin/env python3
"""Writes the small seed corpus of each fuzz target under fuzz/corpus/<target>/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u16(text):
    return text.encode("utf-16-le")


def frame(marker, body):
    block = u16(marker) + body
    return struct.pack("<i", len(block)) + block


def chunks(stream, size=256):
    """The frame target's input: a length byte k, then k + 1 bytes, repeated."""
    out = b""
    for i in range(0, len(stream), size):
        part = stream[i:i + size]
        out += bytes([len(part) - 1]) + part
    return out


def packet(target_app, payload):
    header = bytearray(230)
    name = u16(target_app)[:32]
    header[198:198 + len(name)] = name
    return bytes(header) + payload


# Frames as agents send them.
reg = frame("vmqst", u16("CNT_REGCLIENT(pc1,agent,vmqsvr,vmqsvr)pc1"))
ping = frame("vmqst", u16("PINGPONG(pc1,agent,vmqsvr,vmqsvr)1111"))
fw = frame("vmqst", u16("SEND(pc1,agent,server,VXServer)안녕 hello"))
put("fuzz_frame_reader", "text_frames", chunks(reg + ping + fw))
put("fuzz_frame_reader", "split_frame", chunks(fw, 7))
put("fuzz_frame_reader", "byte_packet", chunks(frame("vmqbn", packet("Reflector", b"\x01\x02\x03"))))
put("fuzz_frame_reader", "resync", chunks(b"garbage-bytes-here") + chunks(ping))
put("fuzz_frame_reader", "bad_length", chunks(struct.pack("<i", 0) + u16("vmqst") + u16("x")))
put("fuzz_frame_reader", "nine_byte_block",
    chunks(struct.pack("<i", 6) + u16("vmq") + struct.pack("<i", 9) + u16("vmqst")[:9]))

# Texts as the router sees them.
put("fuzz_router", "register", b"CNT_REGCLIENT(pc1,agent,vmqsvr,VMQSVR)#relay")
put("fuzz_router", "pingpong", b"PINGPONG(pc1,agent,vmqsvr,vmqsvr)1111")
put("fuzz_router", "forward", "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,pc1 안녕".encode())
put("fuzz_router", "parens_in_fields", b"X(a(b,c),d,e,f)g)h,i")
put("fuzz_router", "utf16", b"\xff\xfe" + u16("CNT_ERROR(pc\U0001F600,a,b,vmqsvr)오류"))
put("fuzz_router", "numbers", b"-12;+7.5; 2147483648,=abc(1,2,3,4)")

# Streams of the local IPC transport; the first byte sets the chunk size.
def record(kind, payload):
    return bytes([kind]) + struct.pack("<I", len(payload)) + payload


put("fuzz_ipc_records", "text_and_bytes",
    b"\x04" + record(1, u16("PINGPONG(?,?,?,vmqcnt)2222")) + record(2, b"\x00\x01\x02"))
put("fuzz_ipc_records", "empty_records", b"\x00" + record(2, b"") + record(1, b""))
put("fuzz_ipc_records", "odd_text", b"\x02" + record(1, b"abc"))
put("fuzz_ipc_records", "unknown_kind", b"\x03" + record(1, u16("ok")) + record(7, b"x"))
put("fuzz_ipc_records", "too_long", b"\x01" + b"\x02" + struct.pack("<I", 0x04000001))
put("fuzz_ipc_records", "partial", b"\x1f" + record(2, b"0123456789")[:9])

# Settings files.
put("fuzz_ini", "server", b"""; relay settings
[SETUP]
PORT=63001
THREAD = -2
VMQNAME="vmqsvr"
RELAYALLOW=127.0.0.1;10.0.0.2

[BLOCK]
BLOCK=1
ALLOW=LAN
LAN=x;192.168.10;
""")
put("fuzz_ini", "crlf_bom", b"\xef\xbb\xbf[Setup]\r\nPort=1\r\n[setup]\r\nport=2\r\n[BYPASS]\r\nCOUNT=2\r\n0=secret\r\n1='x'")
put("fuzz_ini", "utf16", b"\xff\xfe" + u16("[SETUP]\r\nDEBUGPATH=C:\\VXS\\VmqLog\r\n이름=값\r\n"))
put("fuzz_ini", "odd_lines", b"[a]b]\n=no key\n  key  =  \n[ ]\n[unclosed\nk=v=w\n\x80\xff=bad\n")

# Small bitmaps of every bit count.
def bmp(width, height, bits, rows, colors=(), compression=0, masks=(), colors_used=0, header=40):
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(rows),
                       2835, 2835, colors_used, 0) + bytes(header - 40)
    extra = b"".join(struct.pack("<I", m) for m in masks)
    table = b"".join(struct.pack("<I", c) for c in colors)
    offset = 14 + len(info) + extra.__len__() + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + extra + table + rows


put("fuzz_bmp_reader", "1bit", bmp(3, 2, 1, b"\xe0\0\0\0\x40\0\0\0", (0xFFFFFF, 0xFF0000)))
put("fuzz_bmp_reader", "4bit_used5", bmp(3, -2, 4, b"\x40\x10\0\0\x12\x30\0\0",
                                         (0, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF), colors_used=5))
put("fuzz_bmp_reader", "8bit", bmp(2, 2, 8, b"\x01\x02\0\0\x00\x03\0\0", tuple(range(0, 256 * 0x10101, 0x10101))))
put("fuzz_bmp_reader", "16bit_fields", bmp(2, 1, 16, b"\x00\xf8\xe0\x07", compression=3,
                                           masks=(0xF800, 0x07E0, 0x001F)))
put("fuzz_bmp_reader", "24bit", bmp(3, 1, 24, b"\xff\0\0\0\xff\0\0\0\xff\0\0\0"))
put("fuzz_bmp_reader", "32bit_v5", bmp(1, 1, 32, b"\x10\x20\x30\x00", compression=3, header=124))


def core_bmp(width, height, bits, rows, colors=()):
    """A bitmap with the 12-byte core header and 3-byte colour entries."""
    info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    table = b"".join(struct.pack("<I", c)[:3] for c in colors)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + table + rows


# Run-length data: every escape (end of line, end of bitmap, delta, absolute runs of odd
# length with their padding) and runs that pass the row and the image.
grey16 = tuple(range(0, 16 * 0x111111, 0x111111))
grey256 = tuple(range(0, 256 * 0x10101, 0x10101))
put("fuzz_bmp_reader", "rle8_escapes",
    bmp(6, 4, 8, b"\x03\x01\x00\x03\x07\x08\x09\x00\x00\x00\x00\x02\x02\x01\x02\x05"
        b"\x00\x00\x06\x04\x00\x01", grey256, compression=1))
put("fuzz_bmp_reader", "rle8_overruns",
    bmp(4, 2, 8, b"\x04\x01\x00\x00\x02\x02\x03\x03\x00\x02\x05\x09", grey256, compression=1))
put("fuzz_bmp_reader", "rle4_escapes",
    bmp(7, 3, 4, b"\x05\x12\x00\x00\x00\x05\x12\x34\x50\x00\x00\x02\x01\x01\x02\xab"
        b"\x00\x00\x00\x03\x78\x90\x00\x01", grey16, compression=2))
put("fuzz_bmp_reader", "rle4_cut", bmp(5, 2, 4, b"\x04\x11\x00\x05\x12", grey16, compression=2,
                                       colors_used=16))
put("fuzz_bmp_reader", "core_8bit", core_bmp(2, 2, 8, b"\x01\x02\0\0\x00\x03\0\0", grey256))
put("fuzz_bmp_reader", "core_1bit", core_bmp(3, 2, 1, b"\xe0\0\0\0\x40\0\0\0", (0xFFFFFF, 0xFF0000)))
put("fuzz_bmp_reader", "core_24bit", core_bmp(3, 1, 24, b"\xff\0\0\0\xff\0\0\0\xff\0\0\0"))

# The tray launcher's bitmap: the same files, and the forms it treats on its own (masks beside a
# colour table, 8-bit images that it writes and maps).
for name in os.listdir(os.path.join(here, "corpus", "fuzz_bmp_reader")):
    with open(os.path.join(here, "corpus", "fuzz_bmp_reader", name), "rb") as f:
        put("fuzz_tray_dib", name, f.read())
put("fuzz_tray_dib", "8bit_topdown_used3", bmp(5, -2, 8, b"\0\1\2\1\0\0\0\0\2\2\1\0\0\0\0\0",
                                            (0x102030, 0xFFFFFF, 0x0000FF), colors_used=3))
put("fuzz_tray_dib", "16bit_fields_table", bmp(1, 1, 16, b"\x1f\0\0\0", compression=3,
                                              masks=(0xF800, 0x07E0, 0x001F),
                                              colors=tuple(range(253)), colors_used=253))


# Data files.
def xvd(*records):
    return b"XVD1" + b"".join(struct.pack("<III", i, x, len(d)) + d for i, x, d in records)


put("fuzz_xv_data", "host_items", xvd((45, 0, struct.pack("<i", 1)), (1, 0, struct.pack("<i", 1)),
                                      (44, 0, u16("C:\\Desktop\0")), (51, 0, struct.pack("<i", 15))))
put("fuzz_xv_data", "duplicates", xvd((5, 0, b"ab"), (5, 0, b"xyz"), (6, 1, b"")))
put("fuzz_xv_data", "empty", b"XVD1")
put("fuzz_xv_data", "cut", xvd((1, 0, b"abcd"))[:-1])
