#!/usr/bin/python3
"""A stand-in for the Boolean geometry worker, for tests only.

It honours the worker's command line, snapshot files and result contract for
axis-aligned box solids that are disjoint or strictly nested:

    boolean_worker.py a.json b.json --operation OP --output result.json
                      --internal-worker --error-output error.json

Union, intersection and difference are built from whole operand shells (a
difference keeps A and adds a nested B turned inside out), positions are
written relative to the local origin, and every triangle names its source.
An inward-facing operand is rejected with a "shell-orientation-mismatch"
report, overlapping boxes with "extra-triangle-contact" (exit code 1).

When VANTREL_TEST_BOOLEAN_LOG is set, the run is logged there as JSON (the
raw command line, the argument vector, the front of the module search path,
the process id) and the result bytes are copied to that path + ".result".
"""

import json
import math
import os
import sys

SCHEMA = "vantrel.validated-mesh-boolean/2"
BACKEND = "Manifold 3.5.3"


class Rejected(Exception):
    def __init__(self, stage, reason):
        super().__init__(reason)
        self.stage = stage
        self.reason = reason


def parse_arguments(argv):
    inputs = argv[1:3]
    options = {}
    i = 3
    while i < len(argv):
        name = argv[i]
        if name == "--internal-worker":
            options[name] = True
            i += 1
        else:
            options[name] = argv[i + 1]
            i += 2
    return inputs, options


def read_snapshot(path):
    with open(path, "rb") as handle:
        snapshot = json.loads(handle.read().decode("utf-8"))
    positions = [[float(c) for c in p] for p in snapshot["positions"]]
    return {"positions": positions, "triangles": snapshot["triangles"],
            "sources": snapshot.get("triangleSources", [])}


def exact_difference(c, o):
    d = c - o
    c2 = c - d
    values = [d, c2, c2 + d, c2 - o]
    residue = c - (c2 + d)
    error = residue + (c2 - o)
    return all(math.isfinite(v) for v in values + [residue, error]) and error == 0.0


def local_origin(a, b):
    """A's first position when every coordinate of both operands is exact
    relative to it, otherwise (0, 0, 0)."""
    candidate = a["positions"][0]
    for snapshot in (a, b):
        for p in snapshot["positions"]:
            if len(p) != 3:
                return [0.0, 0.0, 0.0]
            for c, o in zip(p, candidate):
                if not exact_difference(c, o):
                    return [0.0, 0.0, 0.0]
    return list(candidate)


def signed_volume(positions, triangles):
    terms = []
    for i, j, k in triangles:
        a, b, c = positions[i], positions[j], positions[k]
        terms.append((a[0] * (b[1] * c[2] - b[2] * c[1])
                      - a[1] * (b[0] * c[2] - b[2] * c[0])
                      + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0)
    return math.fsum(terms)


def box(snapshot):
    low = [min(p[axis] for p in snapshot["positions"]) for axis in range(3)]
    high = [max(p[axis] for p in snapshot["positions"]) for axis in range(3)]
    return low, high


def strictly_inside(inner, outer):
    return all(outer[0][k] < inner[0][k] and inner[1][k] < outer[1][k] for k in range(3))


def disjoint(a, b):
    return any(a[1][k] < b[0][k] or b[1][k] < a[0][k] for k in range(3))


def compute(a, b, operation):
    """The result document for two box snapshots."""
    for stage, snapshot in (("A", a), ("B", b)):
        if signed_volume(snapshot["positions"], snapshot["triangles"]) <= 0.0:
            raise Rejected(stage, "shell-orientation-mismatch")
    box_a, box_b = box(a), box(b)
    # Which operand shells the result is made of: (operand, reversed).
    if disjoint(box_a, box_b):
        parts = {"union": [("A", False), ("B", False)], "intersection": [],
                 "difference": [("A", False)]}[operation]
    elif strictly_inside(box_b, box_a):
        parts = {"union": [("A", False)], "intersection": [("B", False)],
                 "difference": [("A", False), ("B", True)]}[operation]
    elif strictly_inside(box_a, box_b):
        parts = {"union": [("B", False)], "intersection": [("A", False)],
                 "difference": []}[operation]
    else:
        raise Rejected("output", "extra-triangle-contact")

    origin = local_origin(a, b)
    positions, triangles, provenance = [], [], []
    for operand, reversed_shell in parts:
        snapshot = a if operand == "A" else b
        index = {}
        for t, triangle in enumerate(snapshot["triangles"]):
            corners = []
            for v in triangle:
                if v not in index:
                    index[v] = len(positions)
                    p = snapshot["positions"][v]
                    positions.append([p[k] - origin[k] for k in range(3)])
                corners.append(index[v])
            if reversed_shell:
                corners = [corners[0], corners[2], corners[1]]
            triangles.append(corners)
            entry = {"operand": operand, "sourceTriangle": t,
                     "reversed": operation == "difference" and operand == "B"}
            if t < len(snapshot["sources"]):
                source = snapshot["sources"][t]
                entry["sourceFeature"] = {"layerId": source["layerId"], "featureId": source["featureId"]}
            provenance.append(entry)

    empty = not triangles
    result = {"schema": SCHEMA, "backend": BACKEND, "operation": operation, "origin": origin,
              "sources": [{"operand": "A", "sha256": a["sha256"]}, {"operand": "B", "sha256": b["sha256"]}],
              "empty": empty, "volumeCubicMetres": 0 if empty else signed_volume(positions, triangles),
              "geometry": {"positions": positions, "triangles": triangles},
              "triangleProvenance": provenance}
    if empty:
        result["outputValidation"] = {"status": "empty-solid"}
    else:
        result["outputValidation"] = {"status": "oriented-solid-boundary",
                                      "shellRule": "even-odd-outward-material", "shellRolesValidated": True}
    return result


def load_operands(inputs):
    import hashlib
    operands = []
    for path in inputs:
        snapshot = read_snapshot(path)
        with open(path, "rb") as handle:
            snapshot["sha256"] = hashlib.sha256(handle.read()).hexdigest()
        operands.append(snapshot)
    return operands


def result_bytes(argv):
    inputs, options = parse_arguments(argv)
    a, b = load_operands(inputs)
    return json.dumps(compute(a, b, options["--operation"]), separators=(",", ":")).encode("utf-8")


def log_run(argv):
    log = os.environ.get("VANTREL_TEST_BOOLEAN_LOG", "")
    if not log:
        return ""
    with open("/proc/self/cmdline", "rb") as handle:
        cmdline = handle.read().decode("utf-8").split("\0")[:-1]
    record = {"argv": argv, "cmdline": cmdline, "path": sys.path[:4], "pid": os.getpid(), "pgid": os.getpgid(0)}
    with open(log, "w") as handle:
        json.dump(record, handle)
    return log


def main():
    log = log_run(sys.argv)
    inputs, options = parse_arguments(sys.argv)
    try:
        data = result_bytes(sys.argv)
    except Rejected as rejection:
        with open(options["--error-output"], "w") as handle:
            json.dump({"schema": "vantrel.boolean-failure/1", "stage": rejection.stage,
                       "reason": rejection.reason}, handle)
        sys.exit(1)
    with open(options["--output"], "wb") as handle:
        handle.write(data)
    if log:
        with open(log + ".result", "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
