#!/usr/bin/env python3
"""Turns streams with their call lists into seeds of the harness in fuzz/decode_calls.cpp.

make_seeds.py OUT FOLDER...  writes OUT/<codec>/<name> for every NAME.es beside a NAME.txt, and
for every .jpg, in the folders. A seed holds the first calls of its stream, within MAX_BYTES.
"""
import os
import struct
import sys

MARKER = bytes([0xF0, ord("Z"), ord("K"), 0x0F])
CODECS = {1: "type1", 2: "mpeg2", 3: "mpeg4", 4: "jpeg", 5: "hevc", 6: "type6", 256: "h264"}
INDEX = {name: i for i, name in enumerate(["type1", "mpeg2", "mpeg4", "jpeg", "hevc", "type6", "h264"])}
MAX_BYTES = 60000
DECODE, CONFIGURE = 0, 4


def header(codec, threads, crop, width, height):
    config = min(threads, 8) | (0x20 if crop else 0)
    return bytes([INDEX[codec], config]) + struct.pack("<HH", width, height)


def record(command, argument, payload=b""):
    return MARKER + bytes([command, argument]) + payload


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
                seeds = [(1, header("jpeg", 1, 1, 0, 0) + record(DECODE, 0, data))]
                codec = "jpeg"
            elif extension == ".es" and os.path.exists(os.path.join(folder, stem + ".txt")):
                codec, seeds = from_case(path, os.path.join(folder, stem + ".txt"))
            else:
                continue
            if codec is None:
                continue
            os.makedirs(os.path.join(out, codec), exist_ok=True)
            for threads, seed in seeds:
                target = os.path.join(out, codec, f"{group}-{stem}-t{threads}")
                with open(target, "wb") as f:
                    f.write(seed)
                count += 1
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()
