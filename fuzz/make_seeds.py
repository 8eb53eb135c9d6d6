#!/usr/bin/env python3
"""Turns streams with their call lists into seeds of the harness in fuzz/decode_calls.cpp.

make_seeds.py OUT FOLDER...  writes OUT/<codec>/<name> for every NAME.es beside a NAME.txt, and
for every .jpg, raw .hevc and raw .264 stream, in the folders. A seed holds the first calls of its
stream, within MAX_BYTES.
"""
import os
import re
import struct
import sys

MARKER = bytes([0xF0, ord("Z"), ord("K"), 0x0F])
CODECS = {1: "type1", 2: "mpeg2", 3: "mpeg4", 4: "jpeg", 5: "hevc", 6: "type6", 256: "h264"}
INDEX = {name: i for i, name in enumerate(["type1", "mpeg2", "mpeg4", "jpeg", "hevc", "type6", "h264"])}
MAX_BYTES = 60000
# The HEVC core's harness: its flags (8 bits, one thread, the smallest CTBs) and picture buffers.
HEVC_CORE = "hevc-core"
DECODE, CONFIGURE = 0, 4


def header(codec, threads, crop, width, height):
    config = min(threads, 8) | (0x20 if crop else 0)
    return bytes([INDEX[codec], config]) + struct.pack("<HH", width, height)


# The smallest record the front takes.
MIN_SIDE = 64


def jpeg_size(data):
    """The width and height of a JPEG picture's frame header, or None."""
    at = 2
    while at + 9 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2 : at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2, 0xC3):
            return int.from_bytes(data[at + 7 : at + 9], "big"), int.from_bytes(data[at + 5 : at + 7], "big")
        at += 2 + length
    return None


def jpeg_seed(data):
    """A record of the picture at the size its frame header gives (0 x 0), or, for a picture
    smaller than the front takes, at the smallest size it takes, so that the markers are read."""
    size = jpeg_size(data)
    width, height = 0, 0
    if size is None or min(size) < MIN_SIDE:
        width, height = MIN_SIDE, MIN_SIDE
    return header("jpeg", 1, 1, width, height) + record(DECODE, 0, data)


def record(command, argument, payload=b""):
    return MARKER + bytes([command, argument]) + payload


def hevc_core_header(high_bit_depth, width, height):
    return bytes([1 if high_bit_depth else 0, 6]) + struct.pack("<HH", width, height)


def access_units(stream):
    """Splits an HEVC stream with start codes into access units."""
    starts = [i for i in range(len(stream) - 3) if stream[i : i + 3] == b"\0\0\1"]
    units, begin, vcl_seen = [], 0, False
    for start in starts:
        if start + 4 >= len(stream):
            break
        kind = (stream[start + 3] >> 1) & 0x3F
        first_slice = kind < 32 and stream[start + 5] & 0x80
        opens = first_slice or kind in (32, 33, 34, 35, 39)
        begin_here = start - 1 if start > 0 and stream[start - 1] == 0 else start
        if opens and vcl_seen:
            units.append(stream[begin:begin_here])
            begin, vcl_seen = begin_here, False
        vcl_seen = vcl_seen or kind < 32
    units.append(stream[begin:])
    return units


def h264_access_units(stream):
    """Splits an H.264 stream with start codes into access units, each with whether it holds an
    IDR picture."""
    starts = [i for i in range(len(stream) - 3) if stream[i : i + 3] == b"\0\0\1"]
    units, begin, vcl_seen, idr = [], 0, False, False
    for start in starts:
        if start + 4 >= len(stream):
            break
        kind = stream[start + 3] & 0x1F
        # A slice whose first_mb_in_slice, the first ue(v), is 0 starts a picture.
        first_slice = kind in (1, 5) and stream[start + 4] & 0x80
        opens = first_slice or kind in (6, 7, 8, 9)
        begin_here = start - 1 if start > 0 and stream[start - 1] == 0 else start
        if opens and vcl_seen:
            units.append((stream[begin:begin_here], idr))
            begin, vcl_seen, idr = begin_here, False, False
        vcl_seen = vcl_seen or kind in (1, 5)
        idr = idr or kind == 5
    units.append((stream[begin:], idr))
    return units


def hevc_core_seed(units, high_bit_depth, width, height):
    body = b""
    for unit in units:
        if body and len(body) + len(unit) > MAX_BYTES:
            break
        body += record(DECODE, 0, unit)
    return hevc_core_header(high_bit_depth, width, height) + body


def decode_argument(frame_type, interlaced):
    return (0 if frame_type == 4097 else 1) | (2 if interlaced else 0)


def from_case(es_path, txt_path):
    fields, calls = {}, []
    for line in open(txt_path):
        words = line.split()
        if not words:
            continue
        if words[0] == "call":
            # Lists without frame types start with a key frame.
            frame_type = int(words[2]) if len(words) > 2 else (4098 if calls else 4097)
            calls.append((int(words[1]), frame_type))
        else:
            fields[words[0]] = words[1:]
    # Lists without a codec lie in the codec's own folder.
    folder = os.path.basename(os.path.dirname(es_path))
    codec = CODECS.get(int(fields["codec"][0])) if "codec" in fields else folder
    if codec not in INDEX:
        return None, []
    width, height = (int(v) for v in fields.get("size", ["0", "0"]))
    crop = int(fields.get("crop", ["0"])[0])
    interlaced = int(fields.get("interlaced", ["0"])[0])
    thread_counts = [int(v) for v in fields.get("threads", ["1"])]
    stream = open(es_path, "rb").read()
    body, offset = b"", 0
    for length, frame_type in calls:
        chunk = stream[offset : offset + length]
        offset += length
        if body and len(body) + len(chunk) > MAX_BYTES:
            break
        body += record(DECODE, decode_argument(frame_type, interlaced), chunk)
    # One seed a thread count; several threads only for the codecs that use them.
    seeds = []
    if codec == "hevc":
        units = [stream[sum(c[0] for c in calls[:i]) :][: calls[i][0]] for i in range(len(calls))]
        seeds.append((HEVC_CORE, hevc_core_seed(units, False, width, height)))
    for threads in sorted(set(thread_counts)):
        seeds.append((threads, header(codec, threads, crop, width, height) + body))
    return codec, seeds


def main():
    out, folders = sys.argv[1], sys.argv[2:]
    count = 0
    for folder in folders:
        group = os.path.basename(os.path.normpath(folder))
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            stem, extension = os.path.splitext(name)
            if extension == ".jpg":
                data = open(path, "rb").read()[:MAX_BYTES]
                seeds = [(1, jpeg_seed(data))]
                codec = "jpeg"
            elif extension == ".hevc":
                # A raw stream, with its size in its name, or of at most 256 x 256.
                size = re.search(r"(\d+)x(\d+)", stem)
                width, height = (int(size[1]), int(size[2])) if size else (256, 256)
                units = access_units(open(path, "rb").read())
                seeds = [(HEVC_CORE, hevc_core_seed(units, high, width, height)) for high in (0, 1)]
                codec = "hevc"
            elif extension == ".264":
                # A raw stream with its size in its name, played on one thread and on two.
                size = re.search(r"(\d+)x(\d+)", stem)
                width, height = int(size[1]), int(size[2])
                body = b""
                for unit, idr in h264_access_units(open(path, "rb").read()):
                    if body and len(body) + len(unit) > MAX_BYTES:
                        break
                    body += record(DECODE, decode_argument(4097 if idr else 4098, False), unit)
                seeds = [(t, header("h264", t, 1, width, height) + body) for t in (1, 2)]
                codec = "h264"
            elif extension == ".es" and os.path.exists(os.path.join(folder, stem + ".txt")):
                codec, seeds = from_case(path, os.path.join(folder, stem + ".txt"))
            else:
                continue
            if codec is None:
                continue
            for threads, seed in seeds:
                target_codec = HEVC_CORE if threads == HEVC_CORE else codec
                os.makedirs(os.path.join(out, target_codec), exist_ok=True)
                name = f"{group}-{stem}" + ("" if threads == HEVC_CORE else f"-t{threads}")
                target = os.path.join(out, target_codec, f"{name}-{count}")
                with open(target, "wb") as f:
                    f.write(seed)
                count += 1
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()
