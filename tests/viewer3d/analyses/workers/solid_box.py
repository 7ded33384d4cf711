"""Shared parts of the solid-relation test workers: axis-aligned box solids.

Both workers take the same options ("--output", "--failure-output", and
"--point-json" for the point worker). VANTREL_TEST_HOSTILE_MODE picks a
misbehaviour (names as in hostile_worker.py); VANTREL_TEST_SOLID_LOG, when
set, receives the run log (argv, pid, a forked child's pid).

    hang      fork a sleeping child, then sleep
    crash     SIGSEGV without writing anything
    fifo      "result.json" is a FIFO, exit 0
    fork      fork a sleeping child, write a valid result, exit 0
    slowexit  sleep 1.5 s, then write a valid result, exit 0
    noresult  exit 0 without writing anything
    budget    a "budget" failure report, exit 2
    foreign   a geometry failure report for other inputs, exit 2
    exit3     exit 3 without writing anything
"""

import hashlib
import json
import os
import signal
import sys
import time


class NotABox(Exception):
    def __init__(self, operand, reason):
        super().__init__(reason)
        self.operand = operand
        self.reason = reason


def parse_arguments(argv, count):
    inputs = argv[1:1 + count]
    options = {}
    i = 1 + count
    while i + 1 < len(argv):
        options[argv[i]] = argv[i + 1]
        i += 2
    return inputs, options


def read_input(path):
    with open(path, "rb") as handle:
        data = handle.read()
    return data, hashlib.sha256(data).hexdigest()


def cross(u, v):
    return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]


def box_of(data, operand):
    """The box [[x0, y0, z0], [x1, y1, z1]] a snapshot describes."""
    try:
        snapshot = json.loads(data.decode("utf-8"))
        positions = [[float(c) for c in p] for p in snapshot["positions"]]
        triangles = [[int(i) for i in t] for t in snapshot["triangles"]]
    except (ValueError, KeyError, TypeError):
        raise NotABox(operand, "empty-or-missing-geometry")
    if any(i < 0 or i >= len(positions) for t in triangles for i in t):
        raise NotABox(operand, "invalid-index")
    low = [min(p[a] for p in positions) for a in range(3)]
    high = [max(p[a] for p in positions) for a in range(3)]
    corners = {(x, y, z) for x in (low[0], high[0]) for y in (low[1], high[1]) for z in (low[2], high[2])}
    if len(triangles) != 12 or len(positions) != 8 or {tuple(p) for p in positions} != corners \
            or any(low[a] >= high[a] for a in range(3)):
        raise NotABox(operand, "not-edge-closed-manifold")
    for t in triangles:
        a, b, c = (positions[i] for i in t)
        normal = cross([b[k] - a[k] for k in range(3)], [c[k] - a[k] for k in range(3)])
        faces = [(axis, side) for axis in range(3) for side in (0, 1)
                 if all(v[axis] == (low, high)[side][axis] for v in (a, b, c))]
        if len(faces) != 1:
            raise NotABox(operand, "not-edge-closed-manifold")
        axis, side = faces[0]
        if normal[axis] * (1 if side else -1) <= 0:
            raise NotABox(operand, "shell-orientation-mismatch")
    return [low, high]


def write_json(path, document):
    with open(path, "w") as handle:
        json.dump(document, handle, separators=(",", ":"))


def write_failure(path, hashes, operand, reason):
    write_json(path, {"schema": "vantrel.solid-query-failure/1", "inputSha256": hashes,
                      "kind": "geometry", "operand": operand, "reason": reason})


def fork_sleeper():
    child = os.fork()
    if child == 0:
        time.sleep(3600)
        os._exit(0)
    return child


def run(argv, count, answer):
    """Runs a worker: `answer(datas, hashes, options)` returns the result
    document or raises NotABox."""
    inputs, options = parse_arguments(argv, count)
    output = options["--output"]
    failure = options["--failure-output"]
    mode = os.environ.get("VANTREL_TEST_HOSTILE_MODE", "")
    log = {"argv": argv, "pid": os.getpid(), "path": sys.path}
    if mode in ("hang", "fork"):
        log["child"] = fork_sleeper()
    if os.environ.get("VANTREL_TEST_SOLID_LOG"):
        with open(os.environ["VANTREL_TEST_SOLID_LOG"], "w") as handle:
            json.dump(log, handle)

    datas = []
    hashes = []
    for path in inputs:
        data, digest = read_input(path)
        datas.append(data)
        hashes.append(digest)

    if mode == "hang":
        time.sleep(3600)
    elif mode == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    elif mode == "fifo":
        os.mkfifo(output)
        sys.exit(0)
    elif mode == "noresult":
        sys.exit(0)
    elif mode == "exit3":
        sys.exit(3)
    elif mode == "budget":
        write_json(failure, {"schema": "vantrel.solid-query-failure/1", "inputSha256": hashes,
                             "kind": "budget", "operand": None})
        sys.exit(2)
    elif mode == "foreign":
        write_failure(failure, ["0" * 64] * len(hashes), 0, "duplicate-triangle")
        sys.exit(2)
    elif mode == "slowexit":
        time.sleep(1.5)

    try:
        document = answer(datas, hashes, options)
    except NotABox as error:
        write_failure(failure, hashes, error.operand, error.reason)
        sys.exit(2)
    write_json(output, document)
    sys.exit(0)
