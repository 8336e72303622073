#!/usr/bin/env python3
"""Another program on the database file, for bench/held_file_user_runs.sh.

Usage: held_file_other.py DB --at T --hold S [--until-file F] [--brief S] [--read]
  at the epoch time T takes the file (BEGIN EXCLUSIVE; with --read only reads it in an open
  transaction, as a backup does, which keeps every commit from ending) and holds it S seconds, or with
  --until-file until the epoch time written into F once it is there (S at the most); with
  --brief, then commits 100 ms every 150 ms for that many seconds (BEGIN IMMEDIATE, an insert
  into a table of its own, 0.1 s, COMMIT, 0.05 s). Prints what it did with epoch times:
    held T / free T / brief T <commits> <refused>
"""
import argparse
import sqlite3
import time


def say(what, *rest):
    print(what, f"{time.time():.6f}", *rest, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("db")
    parser.add_argument("--at", type=float, required=True)
    parser.add_argument("--hold", type=float, required=True)
    parser.add_argument("--until-file")
    parser.add_argument("--brief", type=float, default=0)
    parser.add_argument("--read", action="store_true")
    args = parser.parse_args()

    db = sqlite3.connect(args.db, isolation_level=None, timeout=5)
    time.sleep(max(0.0, args.at - time.time()))
    if args.read:
        db.execute("BEGIN")
        db.execute("SELECT count(*) FROM sqlite_master").fetchall()
    else:
        db.execute("BEGIN EXCLUSIVE")
    say("held")
    if args.brief:
        # Made inside the hold, so the program never sees the schema change while it works.
        db.execute("CREATE TABLE IF NOT EXISTS bench_other_program(n INTEGER)")
    end = time.time() + args.hold
    while time.time() < end:
        time.sleep(0.01)
        try:
            with open(args.until_file or "", encoding="ascii") as until:
                end = min(end, float(until.read()))
        except (OSError, ValueError):
            pass
    db.execute("COMMIT")
    say("free")
    if not args.brief:
        return
    db.execute("PRAGMA busy_timeout = 5000")
    commits = refused = 0
    end = time.time() + args.brief
    while time.time() < end:
        try:
            db.execute("BEGIN IMMEDIATE")
            db.execute("INSERT INTO bench_other_program(n) VALUES(?)", (commits,))
            time.sleep(0.1)
            db.execute("COMMIT")
            commits += 1
        except sqlite3.OperationalError:
            refused += 1
            if db.in_transaction:
                db.execute("ROLLBACK")
        time.sleep(0.05)
    say("brief", commits, refused)


if __name__ == "__main__":
    main()
