#!/usr/bin/python3
"""A misbehaving Boolean worker, for tests only.

Same command line as boolean_worker.py. VANTREL_TEST_HOSTILE_MODE picks the
misbehaviour; VANTREL_TEST_BOOLEAN_LOG (required) receives the run log with
the process id (and a forked child's); VANTREL_TEST_HOSTILE_OUTSIDE is a
folder outside the job's folder; VANTREL_TEST_HOSTILE_ERROR is the text
written as "error.json" in mode "error".

    hang        fork a sleeping child, then sleep
    crash       SIGSEGV without writing anything
    error       write VANTREL_TEST_HOSTILE_ERROR as "error.json", exit 1
    errorfifo   "error.json" is a FIFO, exit 1
    garbage     "result.json" of random bytes, exit 0
    big         a valid result padded to 64 MiB, exit 0
    fifo        "result.json" is a FIFO, exit 0
    resultlink  "result.json" links to a valid result outside, exit 0
    devzero     "result.json" links to /dev/zero, exit 0
    fork        fork a sleeping child, write a valid result, exit 0
    linkfolder  link to the outside folder and a read-only sub-folder, exit 1
    slowexit    sleep 1.5 s, then write a valid result, exit 0
"""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boolean_worker  # noqa: E402


def fork_sleeper():
    child = os.fork()
    if child == 0:
        time.sleep(3600)
        os._exit(0)
    return child


def main():
    mode = os.environ.get("VANTREL_TEST_HOSTILE_MODE", "")
    inputs, options = boolean_worker.parse_arguments(sys.argv)
    output = options["--output"]
    error = options["--error-output"]
    outside = os.environ.get("VANTREL_TEST_HOSTILE_OUTSIDE", "")
    log = {"argv": sys.argv, "pid": os.getpid()}
    if mode in ("hang", "fork"):
        log["child"] = fork_sleeper()
    with open(os.environ["VANTREL_TEST_BOOLEAN_LOG"], "w") as handle:
        json.dump(log, handle)

    if mode == "hang":
        time.sleep(3600)
    elif mode == "crash":
        os.kill(os.getpid(), signal.SIGSEGV)
    elif mode == "error":
        with open(error, "w") as handle:
            handle.write(os.environ.get("VANTREL_TEST_HOSTILE_ERROR", ""))
        sys.exit(1)
    elif mode == "errorfifo":
        os.mkfifo(error)
        sys.exit(1)
    elif mode == "garbage":
        with open(output, "wb") as handle:
            handle.write(os.urandom(4096))
    elif mode == "big":
        data = boolean_worker.result_bytes(sys.argv)
        with open(output, "wb") as handle:
            handle.write(b" " * (64 * 1024 * 1024 - len(data)))
            handle.write(data)
    elif mode == "fifo":
        os.mkfifo(output)
    elif mode == "resultlink":
        placed = os.path.join(outside, "result.json")
        with open(placed, "wb") as handle:
            handle.write(boolean_worker.result_bytes(sys.argv))
        os.symlink(placed, output)
    elif mode == "devzero":
        os.symlink("/dev/zero", output)
    elif mode == "fork":
        with open(output, "wb") as handle:
            handle.write(boolean_worker.result_bytes(sys.argv))
    elif mode == "linkfolder":
        folder = os.path.dirname(output)
        os.symlink(outside, os.path.join(folder, "outside"))
        readonly = os.path.join(folder, "readonly", "inner")
        os.makedirs(readonly)
        with open(os.path.join(readonly, "kept.txt"), "w") as handle:
            handle.write("kept")
        os.chmod(readonly, 0o500)
        os.chmod(os.path.dirname(readonly), 0o500)
        sys.exit(1)
    elif mode == "slowexit":
        time.sleep(1.5)
        with open(output, "wb") as handle:
            handle.write(boolean_worker.result_bytes(sys.argv))
    else:
        sys.exit(7)


main()
