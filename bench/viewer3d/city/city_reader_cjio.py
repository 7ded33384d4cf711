#!/usr/bin/env python3
"""Times cjio loading (and, with --triangulate, triangulating, or with
--subset ID, cutting the subset of one city object) a CityJSON file: the peer
of bench_viewer3d_city_reader, bench_viewer3d_city_placement and
bench_viewer3d_city_scope.

Usage: city_reader_cjio.py <build folder> <file.city.json> [repeats] [--triangulate] [--subset ID]
cjio is installed with pip into <build folder>/cjio-venv on first use, at
bench time only. Write the file with VANTREL_BENCH_CITY_OUT=<file> when
running the C++ benchmark, so both read the same bytes.
"""
import os
import subprocess
import sys
import time

raw = sys.argv[1:]
subset = None
if "--subset" in raw:
    at = raw.index("--subset")
    subset = raw[at + 1]
    raw = raw[:at] + raw[at + 2:]
arguments = [a for a in raw if a != "--triangulate"]
triangulate = "--triangulate" in raw
build, path = arguments[0], arguments[1]
repeats = int(arguments[2]) if len(arguments) > 2 else 3
venv = os.path.join(build, "cjio-venv")
python = os.path.join(venv, "bin", "python")
if not os.path.exists(python):
    subprocess.check_call([sys.executable, "-m", "venv", venv])
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", "cjio"])
if os.path.realpath(sys.executable) != os.path.realpath(python):
    os.execv(python, [python, __file__] + sys.argv[1:])

from cjio import cityjson  # noqa: E402

best_load = None
best_triangulate = None
best_subset = None
for _ in range(repeats):
    start = time.perf_counter()
    with open(path, "r", encoding="utf-8") as f:
        model = cityjson.load(f, transform=True)
    loaded = time.perf_counter()
    best_load = loaded - start if best_load is None else min(best_load, loaded - start)
    if triangulate:
        model.triangulate()
        done = time.perf_counter()
        best_triangulate = done - loaded if best_triangulate is None else min(best_triangulate, done - loaded)
    if subset is not None:
        cut_start = time.perf_counter()
        model.get_subset_ids([subset])
        cut = time.perf_counter() - cut_start
        best_subset = cut if best_subset is None else min(best_subset, cut)
print(f"cjio load {path}: {best_load * 1000:.1f} ms (best of {repeats})")
if triangulate:
    print(f"cjio triangulate: {best_triangulate * 1000:.1f} ms (best of {repeats})")
if subset is not None:
    print(f"cjio subset {subset}: {best_subset * 1000:.1f} ms (best of {repeats})")
