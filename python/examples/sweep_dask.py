#!/usr/bin/env python3
"""A parameter sweep of the model on a Dask cluster.

The sets of the sweep go to the workers in chunks of consecutive sets, each
solved there by ccmodel.sweep (the library's own sets, quantities and
statuses); the chunks come back in order and make the rows that
ccmodel.sweep gives for the whole sweep, written as CSV, one column per
field of its array.

    # a LocalCluster on this machine, one single-threaded worker per core
    python3 sweep_dask.py --sweep gam=1:4:31 --sweep sig=0.002:0.01:9 --csv grid.csv
    # a running scheduler (dask-scheduler; dask-worker ADDRESS on each machine)
    python3 sweep_dask.py --scheduler tcp://10.0.0.1:8786 --sweep gam=1:4:31 ...
    # the same sets in this process, without Dask
    python3 sweep_dask.py --serial --sweep gam=1:4:31
    # the truncated system's U3 instead of u* of the equation
    python3 sweep_dask.py --route truncated --quantity U3 --sweep bet=0.97:1.01:41

Every worker needs ccmodel importable (pip install on each machine, or
PYTHONPATH to a build of it).
"""

from __future__ import annotations

import argparse
import csv
import io
import os
import sys
import tempfile
import time
from typing import Any

import numpy as np
import numpy.typing as npt

import ccmodel

Rows = npt.NDArray[np.void]

# The module's arguments as this script's options, for its messages.
OPTIONS = {"axes": "--sweep", "quantity": "--quantity", "route": "--route", "digits": "--digits",
           "order": "--order", "terms": "--terms", "max_degree": "--max-degree",
           "max_seconds": "--max-seconds"}


def request_of(args: argparse.Namespace) -> dict[str, Any]:
    """The keywords of ccmodel.sweep that the options give."""
    request: dict[str, Any] = dict(route=args.route, digits=args.digits,
                                   max_seconds=args.max_seconds)
    for name in ("order", "terms", "max_degree"):
        if getattr(args, name) is not None:
            request[name] = getattr(args, name)
    return request


def solve_sets(sets: range, model: ccmodel.Model, axes: list[str], quantity: str,
               request: dict[str, Any]) -> Rows:
    """The rows of the sets `sets` of the sweep, solved where this runs."""
    return ccmodel.sweep(model, axes, quantity, sets=sets, jobs=1, **request)


def csv_text(rows: Rows) -> str:
    """The rows as CSV: a header of the fields, a float as the shortest text
    that reads back as it."""
    names = rows.dtype.names or ()
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(names)
    for row in rows:
        writer.writerow([repr(float(row[n])) if rows.dtype[n].kind == "f" else str(row[n])
                         for n in names])
    return out.getvalue()


def output_error(path: str) -> str | None:
    """What keeps the CSV from being written at `path`, looked at before the
    sweep: its folder missing or not writable, or a folder of that name."""
    folder = os.path.dirname(path) or "."
    if not os.path.isdir(folder):
        return "--csv: no folder %s" % folder
    if os.path.isdir(path):
        return "--csv: %s is a folder" % path
    if not os.access(folder, os.W_OK | os.X_OK):
        return "--csv: cannot write in %s" % folder
    return None


def write_output(path: str, text: str) -> None:
    """Writes the file whole or not at all: a new file beside it, synced,
    then renamed over it; on a failure the new file goes and the old stays."""
    folder = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "w", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def chunks(size: int, count: int) -> list[range]:
    return [range(i, min(i + count, size)) for i in range(0, size, count)]


def run(args: argparse.Namespace, model: ccmodel.Model, size: int) -> Rows:
    request = request_of(args)
    if args.serial:
        return ccmodel.sweep(model, args.sweep, args.quantity, jobs=1, **request)
    from dask.distributed import Client, LocalCluster
    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0")
        client = Client(cluster)
    try:
        args.workers = len(client.scheduler_info()["workers"])
        futures = client.map(solve_sets, chunks(size, args.chunk), model=model, axes=args.sweep,
                             quantity=args.quantity, request=request, pure=False)
        parts = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return np.concatenate(parts)


def main(argv: list[str] | None = None) -> int:
    p = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    p.add_argument("--sweep", action="append", required=True, metavar="NAME=FROM:TO:COUNT",
                   help="a swept parameter, as cc_model_exact takes it; twice for a grid")
    p.add_argument("--quantity", default="ustar0",
                   help="ustar0 (u*(0)), sup_bound, phi, c, K0..K3, or the truncated system's "
                   "uN0 and U1.. (default ustar0)")
    p.add_argument("--route", default=None, choices=("equation", "truncated"),
                   help="u* of the functional equation, or the truncated system (default: "
                   "the quantity's, u* but for uN0 and U1..)")
    p.add_argument("--digits", type=int, default=20)
    p.add_argument("--max-degree", type=int, help="the degree cap of the equation's route")
    p.add_argument("--order", type=int, help="the truncated system's order (default 50)")
    p.add_argument("--terms", type=int,
                   help="its last series term (default: the program's for the order)")
    p.add_argument("--max-seconds", type=float, help="each set's time limit")
    p.add_argument("--pi", default="single", choices=("single", "exact"))
    p.add_argument("--csv", help="write the table here instead of standard output")
    p.add_argument("--chunk", type=int, default=1, help="sets per task (default 1)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=None,
                       help="workers of the LocalCluster (default: one per core)")
    where.add_argument("--serial", action="store_true", help="no Dask: the sets in this process")
    args = p.parse_args(argv)
    if args.chunk < 1:
        p.error("--chunk: must be at least 1")
    if args.workers is not None and args.workers < 1:
        p.error("--workers: must be at least 1")
    if args.csv and (error := output_error(args.csv)):
        p.error(error)
    model = ccmodel.Model(pi=args.pi)
    try:
        # The whole request checked before any set is solved.
        size = ccmodel.sweep_size(args.sweep)
        ccmodel.sweep(model, args.sweep, args.quantity, sets=range(0), **request_of(args))
    except (ValueError, TypeError) as e:
        message = str(e)
        name, colon, rest = message.partition(":")
        p.error(OPTIONS[name] + colon + rest if colon and name in OPTIONS else message)
    if args.workers is None:
        args.workers = len(os.sched_getaffinity(0))

    start = time.perf_counter()
    rows = run(args, model, size)
    elapsed = time.perf_counter() - start
    text = csv_text(rows)
    if args.csv:
        try:
            write_output(args.csv, text)
        except OSError as e:
            print("sweep_dask.py: --csv: %s: %s" % (args.csv, e.strerror or e), file=sys.stderr)
            return 3
    else:
        sys.stdout.write(text)
    failed = int(np.count_nonzero(rows["status"] != "ok"))
    place = "in this process" if args.serial else "on %d workers" % args.workers
    print("%d sets %s in %.2f s%s" % (len(rows), place, elapsed,
                                      ", %d failed" % failed if failed else ""), file=sys.stderr)
    return 4 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
