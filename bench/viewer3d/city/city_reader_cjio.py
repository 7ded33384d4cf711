#!/usr/bin/env python3
"""Times cjio loading a CityJSON file (the peer of bench_viewer3d_city_reader).

Usage: city_reader_cjio.py <build folder> <file.city.json> [repeats]
cjio is installed with pip into <build folder>/cjio-venv on first use, at
bench time only. Write the file with VANTREL_BENCH_CITY_OUT=<file> when
running the C++ benchmark, so both read the same bytes.
"""
import os
import subprocess
import sys
import time

build, path = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 3
venv = os.path.join(build, "cjio-venv")
python = os.path.join(venv, "bin", "python")
if not os.path.exists(python):
    subprocess.check_call([sys.executable, "-m", "venv", venv])
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", "cjio"])
if os.path.realpath(sys.executable) != os.path.realpath(python):
    os.execv(python, [python, __file__] + sys.argv[1:])

from cjio import cityjson  # noqa: E402

best = None
for _ in range(repeats):
    start = time.perf_counter()
    with open(path, "r", encoding="utf-8") as f:
        model = cityjson.load(f, transform=True)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"cjio load {path}: {best * 1000:.1f} ms (best of {repeats})")
