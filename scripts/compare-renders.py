#!/usr/bin/env python3
"""Compares two sets of full reference renders sample by sample.

Each folder holds the .f64 files that
    VELTRANE_DUMP_REFERENCE=DIR build/bin/veltrane-engine-tests --gtest_filter='*ReferenceRender*'
writes (interleaved L/R doubles, little-endian). Prints, per render, the
largest absolute sample difference, where it is, and how many samples differ
at all; exits 1 if a render is missing or has another length.

    python3 scripts/compare-renders.py /tmp/renders-old /tmp/renders-new
"""
import array
import pathlib
import sys


def samples(path):
    a = array.array("d")
    a.frombytes(path.read_bytes())
    if sys.byteorder != "little":
        a.byteswap()
    return a


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_dir, new_dir = (pathlib.Path(p) for p in sys.argv[1:])
    status, largest = 0, 0.0
    print(f"{'render':<16} {'largest |difference|':>22} {'at (frame, side)':>18} {'samples differing':>20}")
    for old_path in sorted(old_dir.glob("*.f64")):
        new_path = new_dir / old_path.name
        if not new_path.exists():
            print(f"{old_path.stem:<16} missing in {new_dir}")
            status = 1
            continue
        a, b = samples(old_path), samples(new_path)
        if len(a) != len(b):
            print(f"{old_path.stem:<16} lengths differ: {len(a)} and {len(b)}")
            status = 1
            continue
        worst, where, differing = 0.0, 0, 0
        for i, (x, y) in enumerate(zip(a, b)):
            if x != y:
                differing += 1
                d = abs(x - y)
                if d > worst:
                    worst, where = d, i
        largest = max(largest, worst)
        side = "LR"[where % 2]
        print(f"{old_path.stem:<16} {worst:>22.3e} {where // 2:>12}, {side:<5} {differing:>9} of {len(a)}")
    print(f"largest difference over every render: {largest:.3e}")
    return status


if __name__ == "__main__":
    sys.exit(main())
