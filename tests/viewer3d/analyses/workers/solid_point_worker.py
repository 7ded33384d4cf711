#!/usr/bin/python3
"""A solid/point worker for tests: a point against an axis-aligned box solid.

    solid_point_worker.py MESH.json --point-json [x,y,z] --output R --failure-output F

Writes a "vantrel.solid-point-relation/1" result echoing the point (exit 0),
or a failure report when the solid is no box (exit 2). Modes: see
solid_box.py.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import solid_box  # noqa: E402


def locate(box, point):
    if any(point[k] < box[0][k] or point[k] > box[1][k] for k in range(3)):
        return "outside"
    if all(box[0][k] < point[k] < box[1][k] for k in range(3)):
        return "inside"
    return "boundary"


def answer(datas, hashes, options):
    box = solid_box.box_of(datas[0], 0)
    point = [float(c) for c in json.loads(options["--point-json"])]
    location = locate(box, point)
    return {
        "schema": "vantrel.solid-point-relation/1",
        "inputSha256": hashes[0],
        "point": point,
        "location": location,
        "contains": location == "inside",
        "within": location == "inside",
        "intersects": location != "outside",
        "boundaryExcludedFromContainment": True,
        "coordinatePolicy": "exact-rational-of-binary64; shared Cartesian frame",
        "shellRule": "even-odd-outward-material",
        "validation": {"status": "oriented-solid-boundary"},
    }


solid_box.run(sys.argv, 1, answer)
