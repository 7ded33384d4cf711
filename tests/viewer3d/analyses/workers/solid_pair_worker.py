#!/usr/bin/python3
"""A solid/solid relation worker for tests: two axis-aligned box solids.

    solid_pair_worker.py A.json B.json --output R --failure-output F

Writes a "vantrel.solid-pair-relation/1" result (exit 0), or a failure
report naming the input that is no box (exit 2). Modes: see solid_box.py.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solid_box  # noqa: E402


def meet(a, b):
    """Dimension of the intersection of two closed boxes (either may be flat), or -1."""
    dimension = 0
    for axis in range(3):
        low = max(a[0][axis], b[0][axis])
        high = min(a[1][axis], b[1][axis])
        if high < low:
            return -1
        if high > low:
            dimension += 1
    return dimension


def faces(box):
    for axis in range(3):
        for side in (0, 1):
            low = list(box[0])
            high = list(box[1])
            low[axis] = high[axis] = box[side][axis]
            yield [low, high]


def relation(a, b):
    dimension = meet(a, b)
    boundary = max(meet(f, g) for f in faces(a) for g in faces(b))
    intersects = dimension >= 0
    a_in_b = all(b[0][k] <= a[0][k] and a[1][k] <= b[1][k] for k in range(3))
    b_in_a = all(a[0][k] <= b[0][k] and b[1][k] <= a[1][k] for k in range(3))
    touches = intersects and dimension < 3
    contains = not touches and intersects and b_in_a
    within = not touches and intersects and a_in_b
    result = {
        "contains": contains, "within": within, "touches": touches,
        "overlaps": intersects and not contains and not within and not touches,
        "disjoint": not intersects, "equals": contains and within, "intersects": intersects,
    }
    if boundary < 0:
        status = "resolved-disjoint-boundaries"
    elif touches:
        status = "resolved-separated-boundaries"
        result["intersectionDimension"] = dimension
    else:
        status = "resolved-orthogonal-boundaries"
        result["intersectionDimension"] = 3
    return status, result, boundary


def answer(datas, hashes, options):
    boxes = [solid_box.box_of(data, n) for n, data in enumerate(datas)]
    status, result, boundary = relation(boxes[0], boxes[1])
    document = {"schema": "vantrel.solid-pair-relation/1", "inputSha256": hashes, "status": status}
    document.update(result)
    document["boundary"] = {
        "schema": "vantrel.solid-boundary-relation/1",
        "validation": [{"status": "oriented-solid-boundary"}, {"status": "oriented-solid-boundary"}],
        "boundaryIntersects": boundary >= 0,
        "coordinatePolicy": "exact-rational-of-binary64; shared Cartesian frame",
        "boundaryIntersectionDimension": boundary,
    }
    return document


solid_box.run(sys.argv, 2, answer)
