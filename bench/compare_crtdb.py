#!/usr/bin/env python3
"""Compares the setup tool crtdb with the mariadb command-line client.

Both run the same generated script - a CREATE TABLE and 20,000 single-row
INSERT statements - against the private server (scripts/local-server.sh
start), into the database torvikstore prepared the same way: crtdb runs its
own six statements first (drop, create, two grants, flush, use), the client
gets the same six in front of the script. crtdb runs in console mode (no
display) in a temporary directory holding the script.

crtdb starts its run from a one-second timer; the table shows its wall time
as measured and with that second taken off, and the ratio of each to the
client's time (crtdb uses the compressed protocol whenever the server
offers it, so the client's time with --compress is shown as well). Every run is checked: exit status 0, nothing on standard
error, all rows present.

This replaces whatever torvikstore holds.

    bench/compare_crtdb.py [--build build] [--rows 20000] [--runs 3]
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 28647
TIMER_SECONDS = 1.0
SETUP = [
    "DROP DATABASE IF EXISTS torvikstore;",
    "CREATE DATABASE torvikstore;",
    "GRANT ALL PRIVILEGES on torvikstore.* to torvikuser@'%' IDENTIFIED BY 'tessaline' with GRANT OPTION;",
    "GRANT ALL PRIVILEGES on torvikstore.* to torvikuser@localhost IDENTIFIED BY 'tessaline' with GRANT OPTION;",
    "FLUSH PRIVILEGES;",
    "USE torvikstore;",
]
CLIENT = ["mariadb", "--no-defaults", "-h127.0.0.1", "-P%d" % PORT, "-uroot"]


def generate(rows):
    lines = [
        "-- generated: %d single-row inserts" % rows,
        "CREATE TABLE bench_rows (",
        "  id INT NOT NULL PRIMARY KEY,",
        "  name VARCHAR(64) NOT NULL,",
        "  amount DECIMAL(10,2) NOT NULL,",
        "  created DATETIME NOT NULL",
        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;",
    ]
    for i in range(1, rows + 1):
        lines.append(
            "INSERT INTO bench_rows (id, name, amount, created) VALUES "
            "(%d, 'Customer %d; Müller', %d.%02d, '2024-%02d-%02d %02d:%02d:00');"
            % (i, i, i % 1000, i % 100, i % 12 + 1, i % 28 + 1, i % 24, i % 60))
    return "\r\n".join(lines) + "\r\n"


def count_rows():
    out = subprocess.run(CLIENT + ["--batch", "--skip-column-names", "-e",
                                   "SELECT COUNT(*) FROM torvikstore.bench_rows"],
                         check=True, capture_output=True, text=True).stdout
    return int(out.strip())


def timed(command, cwd, stdin, env, rows):
    start = time.monotonic()
    done = subprocess.run(command, cwd=cwd, stdin=stdin, env=env, capture_output=True)
    seconds = time.monotonic() - start
    if done.returncode != 0 or done.stderr:
        raise SystemExit("%s failed with %d: %s" % (command[0], done.returncode, done.stderr.decode(errors="replace")))
    if count_rows() != rows:
        raise SystemExit("%s left %d rows instead of %d" % (command[0], count_rows(), rows))
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rows", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    crtdb = os.path.abspath(os.path.join(args.build, "app", "crtdb"))
    if not os.access(crtdb, os.X_OK):
        raise SystemExit("%s not found; build first" % crtdb)

    console = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    script = generate(args.rows)
    work = tempfile.mkdtemp(prefix="compare-crtdb-")
    try:
        with open(os.path.join(work, "database-initialize.sql"), "w", encoding="utf-8", newline="") as f:
            f.write(script)
        client_input = os.path.join(work, "client-input.sql")
        with open(client_input, "w", encoding="utf-8", newline="") as f:
            f.write("\r\n".join(SETUP) + "\r\n" + script)

        tool, client, compressed = [], [], []
        for _ in range(args.runs):
            tool.append(timed([crtdb], work, subprocess.DEVNULL, console, args.rows))
            with open(client_input, "rb") as stdin:
                client.append(timed(CLIENT + ["--batch"], work, stdin, console, args.rows))
            with open(client_input, "rb") as stdin:
                compressed.append(timed(CLIENT + ["--batch", "--compress"], work, stdin, console, args.rows))
    finally:
        shutil.rmtree(work)

    best_tool, best_client = min(tool), min(client)
    print("%d single-row INSERT statements (%.1f MB script), best of %d runs"
          % (args.rows, len(script.encode()) / 1e6, args.runs))
    print("  %-44s %7.3f s" % ("crtdb, console mode (wall)", best_tool))
    print("  %-44s %7.3f s" % ("crtdb without its %.0f s start timer" % TIMER_SECONDS, best_tool - TIMER_SECONDS))
    print("  %-44s %7.3f s" % ("mariadb --batch", best_client))
    print("  %-44s %7.3f s" % ("mariadb --batch --compress", min(compressed)))
    print("  ratio crtdb / mariadb, wall:            %.2f" % (best_tool / best_client))
    print("  ratio crtdb / mariadb, without timer:   %.2f" % ((best_tool - TIMER_SECONDS) / best_client))


if __name__ == "__main__":
    main()
