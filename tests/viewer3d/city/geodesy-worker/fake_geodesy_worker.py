#!/usr/bin/python3
"""A stand-in for the offline geodesy worker, for tests only.

It honours the command line and the two JSON files of the real worker but
computes fake, easily checked values instead of a quasigeoid:

    latitude  = 47.5 + (northing - 5262000) / 111200
    longitude = 9 + (easting - 500000) / (111200 * cos(latitude))
    anomaly   = 47 + (northing - 5262000) * 1e-5
    height    = normalHeight + anomaly

VANTREL_TEST_GEODESY_MODE selects a behaviour (default "good"); the run is
logged as JSON to VANTREL_TEST_GEODESY_LOG; VANTREL_TEST_GEODESY_OUTSIDE is a
folder outside the workspace for the modes that reach out of it.
"""

import json
import math
import os
import signal
import sys
import time


def argument(name):
    return sys.argv[sys.argv.index(name) + 1]


def convert(point):
    north = point["northing"] - 5262000.0
    latitude = 47.5 + north / 111200.0
    longitude = 9.0 + (point["easting"] - 500000.0) / (111200.0 * math.cos(math.radians(latitude)))
    anomaly = 47.0 + north * 1e-5
    return {"longitude": longitude, "latitude": latitude,
            "height": point["normalHeight"] + anomaly, "heightAnomaly": anomaly}


def main():
    mode = os.environ.get("VANTREL_TEST_GEODESY_MODE", "good")
    output = argument("--output")
    with open(argument("--input"), "rb") as handle:
        request_text = handle.read().decode("utf-8")
    log = {"argv": sys.argv, "cwd": os.getcwd(), "input": request_text, "pid": os.getpid()}
    if mode == "hang":
        child = os.fork()
        if child == 0:
            time.sleep(3600)
            os._exit(0)
        log["child"] = child
    with open(os.environ["VANTREL_TEST_GEODESY_LOG"], "w") as handle:
        json.dump(log, handle)
    if mode == "hang":
        time.sleep(3600)
    if mode == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    if mode == "exit3":
        sys.exit(3)

    request = json.loads(request_text)
    result = {"sourceCrs": request["sourceCrs"], "targetCrs": "EPSG:4937",
              "points": [convert(p) for p in request["points"]]}
    outside = os.environ.get("VANTREL_TEST_GEODESY_OUTSIDE", "")
    if mode == "wrongcrs":
        result["targetCrs"] = "EPSG:4258"
    elif mode == "short":
        result["points"].pop()
    elif mode == "lon1202":
        result["points"][0]["longitude"] = 12.02
    elif mode == "mismatch":
        result["points"][0]["height"] += 0.002
    elif mode == "badpoint":
        result["points"][0] = 5
    elif mode == "badordinate":
        result["points"][0]["height"] = "7"
    elif mode == "garbage":
        with open(output, "w") as handle:
            handle.write("{not json")
        return
    elif mode == "fifo":
        os.mkfifo(output)
        return
    elif mode == "devzero":
        os.symlink("/dev/zero", output)
        return
    elif mode == "big":
        with open(output, "w") as handle:
            handle.write(" " * (9 * 1024 * 1024))
            json.dump(result, handle)
        return
    elif mode == "outside":
        placed = os.path.join(outside, "output.json")
        with open(placed, "w") as handle:
            json.dump(result, handle)
        os.symlink(placed, output)
        return
    elif mode == "linkfolder":
        os.symlink(outside, os.path.join(os.getcwd(), "outside"))
    with open(output, "w") as handle:
        json.dump(result, handle)


main()
