#!/usr/bin/env python3
"""Compares the client session with the mariadb command-line client.

Needs the private server (scripts/local-server.sh start) and a build
(build/bench/client_fetch). Prints, for one query of 1,000,000 rows of three
columns: wall time and peak memory of our stored result (with compression,
as the session uses it whenever the server offers it, and without), of
`mariadb --batch --quick` into /dev/null (without and with --compress), and
the ratios; then the latency of SELECT 1 with the ping in front against the
single round trip.

    bench/compare_client.py [--port 28647] [--runs 3]
"""
import argparse
import os
import re
import subprocess
import time

QUERY = "SELECT seq, seq * 2, CONCAT('row-', seq) FROM seq_1_to_1000000"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def measure(command, env=None):
    """Wall seconds and peak RSS (KiB) of one run of command."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("%s failed with %d" % (command[0], child.returncode))
    return seconds, usage.ru_maxrss


def best(command, runs, env=None):
    results = [measure(command, env) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=28647)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    fetch = os.path.join(ROOT, "build", "bench", "client_fetch")
    ours = [fetch, "rows", str(args.port), QUERY]
    cli = ["mariadb", "-h127.0.0.1", "-P%d" % args.port, "-uroot", "--batch", "--quick", "mysql", "-e", QUERY]
    plain_env = dict(os.environ, CLIENT_FETCH_PLAIN="1")

    rows = [
        ("stored result, compressed", best(ours, args.runs)),
        ("stored result, uncompressed", best(ours, args.runs, plain_env)),
        ("mariadb --batch --quick", best(cli, args.runs)),
        ("mariadb --batch --quick --compress", best(cli + ["--compress"], args.runs)),
    ]
    print("1,000,000 rows x 3 columns, best of %d runs" % args.runs)
    for name, (seconds, peak) in rows:
        print("  %-36s %7.3f s  %8.1f MiB peak" % (name, seconds, peak / 1024.0))
    print("  ratio (ours / mariadb), uncompressed: %.2f" % (rows[1][1][0] / rows[2][1][0]))
    print("  ratio (ours / mariadb), compressed:   %.2f" % (rows[0][1][0] / rows[3][1][0]))

    out = subprocess.run([fetch, "ping", str(args.port), "5000"], check=True, capture_output=True, text=True).stdout
    with_ping = float(re.search(r"with_ping_us=([\d.]+)", out).group(1))
    single = float(re.search(r"single_round_trip_us=([\d.]+)", out).group(1))
    print("SELECT 1: %.1f us with the ping, %.1f us single round trip (ratio %.2f)"
          % (with_ping, single, with_ping / single))


if __name__ == "__main__":
    main()
