#!/usr/bin/env python3
"""A parameter sweep of the model on a Dask cluster.

The sets of the grid go to the workers one task each, through the module
ccmodel (the library's own sweep: the same sets, quantities and statuses);
the rows come back in set order, as the CSV of cc_model_exact --sweep
writes them (the same columns, the same strings).

    # a LocalCluster on this machine, one single-threaded worker per core
    python3 sweep_dask.py --sweep gam=1:4:31 --sweep sig=0.002:0.01:9 --csv grid.csv
    # a running scheduler (dask-scheduler; dask-worker ADDRESS on each machine)
    python3 sweep_dask.py --scheduler tcp://10.0.0.1:8786 --sweep gam=1:4:31 ...
    # the same sets one after the other in this process, without Dask
    python3 sweep_dask.py --serial --sweep gam=1:4:31
    # u* of the functional equation and its proven bound
    python3 sweep_dask.py --equation --quantity sup_bound --sweep bet=0.97:1.01:41

Every worker needs ccmodel importable (cmake --install on each machine, or
PYTHONPATH to a build of it).
"""

import argparse
import os
import sys
import time

import ccmodel


def sweep_of(args):
    """The sweep's request as ccmodel.sweep_plan and sweep_row take it."""
    return dict(sweep=args.sweep, quantity=args.quantity, equation=args.equation,
                order=args.order, terms=args.terms, digits=args.digits,
                max_degree=args.max_degree, pi=args.pi)


def solve_set(index, request):
    """Set `index` of the sweep, solved where this runs: its row as a dict."""
    return ccmodel.sweep_row(index, **request)


def run(args, plan):
    request = sweep_of(args)
    sets = range(plan["size"])
    start = time.perf_counter()
    if args.serial:
        rows = [solve_set(i, request) for i in sets]
        where = "serially in this process"
    else:
        from dask.distributed import Client, LocalCluster
        if args.scheduler:
            client, cluster = Client(args.scheduler), None
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                   processes=True, dashboard_address=":0")
            client = Client(cluster)
        try:
            workers = len(client.scheduler_info()["workers"])
            futures = client.map(solve_set, list(sets), request=request, pure=False)
            rows = client.gather(futures)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
        where = "on %d workers" % workers
    elapsed = time.perf_counter() - start
    text = plan["csv_header"] + "".join(row["csv"] for row in rows)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    failed = sum(row["status"] != "ok" for row in rows)
    solve = sum(row["seconds"] for row in rows)
    print("%d sets %s in %.2f s (%.3f s of solving a set on average)%s" %
          (len(rows), where, elapsed, solve / max(len(rows), 1),
           ", %d failed" % failed if failed else ""), file=sys.stderr)
    return 4 if failed else 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--sweep", action="append", required=True, metavar="NAME=FROM:TO:COUNT",
                   help="a swept parameter, as cc_model_exact takes it; repeat for a grid")
    p.add_argument("--quantity", default="u0",
                   help="u0, U1.., phi, c, K0..K3; with --equation u0, sup_bound or a scalar "
                   "(default u0)")
    p.add_argument("--equation", action="store_true",
                   help="u* of the functional equation instead of the truncated system")
    p.add_argument("--max-degree", type=int, default=400, help="the degree cap of --equation")
    p.add_argument("--order", type=int, default=50)
    p.add_argument("--terms", type=int, default=-1,
                   help="the last series term (default: the program's for the order)")
    p.add_argument("--digits", type=int, default=20)
    p.add_argument("--pi", default="single", choices=("single", "exact"))
    p.add_argument("--csv", help="write the table here instead of standard output")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=None,
                       help="workers of the LocalCluster (default: one per core)")
    where.add_argument("--serial", action="store_true", help="no Dask: one set after the other")
    args = p.parse_args(argv)
    try:
        plan = ccmodel.sweep_plan(**sweep_of(args))
    except ValueError as e:
        p.error(str(e))
    if args.workers is None:
        args.workers = len(os.sched_getaffinity(0))
    return run(args, plan)


if __name__ == "__main__":
    sys.exit(main())
