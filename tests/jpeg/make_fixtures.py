#!/usr/bin/env python3
"""Writes the test pictures of tests/data/jpeg with cjpeg, from the pattern that the tests redraw."""
import math
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data", "jpeg")

# name, width, height, cjpeg options
PICTURES = [
    ("420", 48, 32, ["-sample", "2x2", "-optimize"]),
    ("420-odd", 41, 33, ["-sample", "2x2"]),
    ("422", 41, 33, ["-sample", "2x1"]),
    ("440", 41, 33, ["-sample", "1x2"]),
    ("444", 41, 33, ["-sample", "1x1"]),
    ("grey", 40, 24, ["-grayscale"]),
    ("grey-odd", 41, 33, ["-grayscale"]),
    ("422-doubled", 41, 40, ["-sample", "2x2,1x2,1x2"]),
    ("444-doubled", 41, 40, ["-sample", "1x2,1x2,1x2"]),
    ("mixed", 41, 33, ["-sample", "2x2,1x2,2x1"]),
    ("mixed-swapped", 41, 33, ["-sample", "2x2,2x1,1x2"]),
    ("restarts", 41, 33, ["-sample", "2x2", "-restart", "1B"]),
    ("progressive", 41, 33, ["-sample", "2x2", "-progressive"]),
    ("progressive-444-restarts", 41, 33, ["-sample", "1x1", "-progressive", "-restart", "1B"]),
    ("progressive-grey", 41, 33, ["-grayscale", "-progressive"]),
    # A one-position band refined, and the DC refined after the last AC scan.
    ("progressive-script", 41, 33, ["-sample", "2x2", "-scans", "SCRIPT"]),
    # The same coefficients in three scripts, coarse enough that every refinement bit shows.
    ("coarse", 41, 33, ["-quality", "40", "-sample", "2x2"]),
    ("coarse-progressive", 41, 33, ["-quality", "40", "-sample", "2x2", "-progressive"]),
    ("coarse-script", 41, 33, ["-quality", "40", "-sample", "2x2", "-scans", "SCRIPT"]),
    ("coarse-separate", 41, 33, ["-quality", "40", "-sample", "2x2", "-scans", "SEPARATE"]),
]

# Sequential, one scan a component.
SEPARATE = """0: 0-63, 0, 0;
1: 0-63, 0, 0;
2: 0-63, 0, 0;
"""

SCRIPT = """0,1,2: 0-0, 0, 1;
0: 1-1, 0, 1;
0: 1-1, 1, 0;
0: 2-63, 0, 0;
1: 1-63, 0, 0;
2: 1-63, 0, 0;
0,1,2: 0-0, 1, 0;
"""


def pattern(x, y):
    """The same as Pattern() in decode_test.cpp."""
    def wave(a, b, phase):
        return max(0, min(255, round(128 + 100 * math.sin(a * x + b * y + phase))))
    return wave(0.31, 0.11, 0.0), wave(0.13, -0.27, 1.0), wave(0.21, 0.19, 2.0)


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, width, height, options in PICTURES:
            source = os.path.join(work, "source.ppm")
            with open(source, "wb") as ppm:
                ppm.write(b"P6 %d %d 255\n" % (width, height))
                ppm.write(bytes(v for y in range(height) for x in range(width) for v in pattern(x, y)))
            scripts = {}
            for key, text in (("SCRIPT", SCRIPT), ("SEPARATE", SEPARATE)):
                scripts[key] = os.path.join(work, key + ".txt")
                with open(scripts[key], "w") as script:
                    script.write(text)
            options = [scripts.get(option, option) for option in options]
            subprocess.run(["cjpeg", "-quality", "100", *options, "-outfile",
                            os.path.join(DATA, name + ".jpg"), source], check=True)


if __name__ == "__main__":
    main()
