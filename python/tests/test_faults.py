"""The package in a process of its own: first calls from several threads at
once, and Ctrl-C during a long call."""

import os
import signal
import subprocess
import sys
import time

import pytest

FIRST_CALLS = {
    "faithful": "ccmodel.faithful()",
    "truncated": "ccmodel.truncated(order=4, terms=4, digits=5)",
    "solve": "ccmodel.solve(digits=5).bounds([0.0, 0.1])",
    "residual": "ccmodel.residual([1.0, 0.5], [0.0, 0.1])",
    "sweep": "ccmodel.sweep(None, {'gam': [1, 2]}, digits=5, jobs=1)",
}


@pytest.mark.parametrize("call", FIRST_CALLS.values(), ids=FIRST_CALLS.keys())
def test_first_calls_from_eight_threads_at_once(call):
    # The first calls of a process set numpy's interface up: made from
    # several threads at once, that once deadlocked.
    code = "\n".join([
        "import threading, ccmodel",
        "done = []",
        "threads = [threading.Thread(target=lambda: done.append(%s)) for _ in range(8)]" % call,
        "for t in threads: t.start()",
        "for t in threads: t.join()",
        "print(len(done))",
    ])
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["8"]


# Calls that take 10 s or more here, interrupted 0.5 s after they begin.
LONG_CALLS = {
    "truncated": "ccmodel.truncated(digits=1000)",
    "solve": "ccmodel.solve(digits=100)",
    "sweep": "ccmodel.sweep(None, {'gam': [1, 2, 3, 4]}, digits=100, jobs=2)",
    "bounds": "ccmodel.solve(digits=40).bounds(np.zeros(10**6))",
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_ctrl_c_ends_a_long_call(call):
    code = "\n".join([
        "import sys, numpy as np, ccmodel",
        "print('begun', flush=True)",
        "try:",
        "    %s" % call,
        "    print('finished')",
        "except KeyboardInterrupt:",
        "    print('interrupted', flush=True)",
        # The process goes on with its state whole.
        "print(ccmodel.truncated(order=2, terms=2, digits=5).values[0])",
    ])
    p = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline() == "begun\n"
        time.sleep(0.5)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=8)
    finally:
        p.kill()
        p.wait()
    assert p.returncode == 0, err
    lines = out.split()
    assert lines[0] == "interrupted"
    assert lines[1].startswith("8.")
