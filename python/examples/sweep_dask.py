#!/usr/bin/env python3
"""A parameter sweep of the model on a Dask cluster.

The sets of the grid go to the workers one task each, through the module
ccmodel; the rows come back in set order, as the CSV of
cc_model_exact --sweep writes them (the same columns, the same strings).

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
import itertools
import os
import re
import sys
import time

import ccmodel

SCALARS = ("phi", "c", "K0", "K1", "K2", "K3")


def solve_set(params, quantity, order, terms, digits, pi, equation, max_degree):
    """One parameter set: its row as the sweep's CSV has it, without the parameters."""
    start = time.perf_counter()
    try:
        if equation:
            r = ccmodel.equation(digits=digits, max_degree=max_degree, pi=pi, **params)
        else:
            r = ccmodel.truncated(order=order, terms=terms, digits=digits, pi=pi, **params)
    except ccmodel.NotContractionError as e:
        status, reason = "not_contraction", str(e)
    except ccmodel.DomainError as e:
        status, reason = "outside_domain", str(e)
    except ccmodel.NotCertifiedError as e:
        status, reason = "not_certified", str(e)
    else:
        if quantity in SCALARS:
            value, radius = r["scalars"][quantity]
        elif quantity == "sup_bound":
            value, radius = r["sup_bound"], ""
        else:
            k = 0 if quantity == "u0" else int(quantity[1:]) - 1
            value, radius = r["values"][k], r["radii"][k]
        return dict(value=value, radius=radius, prec=str(r["prec"]),
                    degree=str(r.get("degree", "")), seconds=time.perf_counter() - start,
                    status="ok", reason="")
    return dict(value="", radius="", prec="", degree="", seconds=time.perf_counter() - start,
                status=status, reason=reason)


def grid(axes):
    """The sets in the sweep's order (the last axis fastest): labels and exact values."""
    names = [a.split("=", 1)[0] for a in axes]
    values = [ccmodel.sweep_values(a) for a in axes]
    for combination in itertools.product(*values):
        labels = [label for label, _ in combination]
        params = {name: exact for name, (_, exact) in zip(names, combination)}
        yield labels, params


def csv_field(s):
    if any(ch in s for ch in ',"\r\n'):
        return '"' + s.replace('"', '""') + '"'
    return s


def csv_text(args, sets, rows):
    names = [a.split("=", 1)[0] for a in args.sweep]
    used = "degree" if args.equation else "order,terms"
    out = ",".join(names) + ",quantity,value,radius,prec," + used + ",seconds,status,reason\n"
    for (labels, _), row in zip(sets, rows):
        used = [row["degree"]] if args.equation else [str(args.order), str(args.terms)]
        out += ",".join(labels + [args.quantity, row["value"], row["radius"], row["prec"]] + used +
                        ["%.3f" % row["seconds"], row["status"], csv_field(row["reason"])]) + "\n"
    return out


def run(args):
    sets = list(grid(args.sweep))
    solve_args = (args.quantity, args.order, args.terms, args.digits, args.pi, args.equation,
                  args.max_degree)
    start = time.perf_counter()
    if args.serial:
        rows = [solve_set(params, *solve_args) for _, params in sets]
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
            futures = client.map(solve_set, [params for _, params in sets],
                                 *[[a] * len(sets) for a in solve_args], pure=False)
            rows = client.gather(futures)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
        where = "on %d workers" % workers
    elapsed = time.perf_counter() - start
    text = csv_text(args, sets, rows)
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
    p.add_argument("--terms", type=int, default=80)
    p.add_argument("--digits", type=int, default=20)
    p.add_argument("--pi", default="single", choices=("single", "exact"))
    p.add_argument("--csv", help="write the table here instead of standard output")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running Dask scheduler")
    where.add_argument("--workers", type=int, default=None,
                       help="workers of the LocalCluster (default: one per core)")
    where.add_argument("--serial", action="store_true", help="no Dask: one set after the other")
    args = p.parse_args(argv)
    for axis in args.sweep:
        try:
            ccmodel.sweep_values(axis)
        except ValueError as e:
            p.error(str(e))
    q = args.quantity
    if args.equation:
        if q not in SCALARS + ("u0", "sup_bound"):
            p.error("--quantity: with --equation must be u0, sup_bound, phi, c, K0, K1, K2 "
                    "or K3: " + q)
    elif q not in SCALARS + ("u0",) and not (
            re.fullmatch(r"U[1-9][0-9]*", q) and int(q[1:]) <= args.order + 1):
        p.error("--quantity: must be u0, U1 to U%d, phi, c, K0, K1, K2 or K3: %s" %
                (args.order + 1, q))
    if args.workers is None:
        args.workers = len(os.sched_getaffinity(0))
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
