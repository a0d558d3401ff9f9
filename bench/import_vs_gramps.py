#!/usr/bin/env python3
"""Import time of Arborel against Gramps, on the same files, in one run.

Arborel: the real server (BUILD/arborel-serve; --build may be given several
times, to compare builds in the same run), a new profile per file, the
upload timed through HTTP from the request to the answer. Gramps: the whole
command `gramps -C tree -i FILE` in a home of its own (start included, as a
user would run it). Each tool imports each file ROUNDS times; the best time
counts.

    import_vs_gramps.py --build build [--build other/build] FILE.ged [FILE.ged ...] [--rounds 3]
"""
import argparse
import os
import subprocess
import tempfile
import time

from memory import Server, create_profile, import_file


def gramps_import(path, home, round_number):
    environment = dict(os.environ, GRAMPSHOME=home, LANG="C.UTF-8")
    name = f"mesure-{round_number}-{os.path.basename(path)}"
    started = time.perf_counter()
    subprocess.run(["gramps", "-y", "-q", "-C", name, "-i", path], env=environment, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    builds = options.build or ["build"]
    print(f"load before: {open('/proc/loadavg').read().split()[:3]}")
    with tempfile.TemporaryDirectory(prefix="arborel-gramps-") as work:
        servers = [Server(build, os.path.join(work, f"data-{number}"), "") for number, build in enumerate(builds)]
        try:
            for path in options.files:
                ours = [[] for _ in builds]
                theirs = []
                for round_number in range(options.rounds):
                    for server, times in zip(servers, ours):
                        profile = create_profile(server, f"Mesure {round_number} {os.path.basename(path)}")
                        times.append(import_file(server, profile, path))
                    theirs.append(gramps_import(path, os.path.join(work, "gramps"), round_number))
                for build, times in zip(builds, ours):
                    print(f"{os.path.basename(path)}\t{build}\tarborel {min(times):.3f} s\tgramps {min(theirs):.2f} s\t"
                          f"ratio {min(theirs) / min(times):.0f}x", flush=True)
        finally:
            for server in servers:
                server.stop()


if __name__ == "__main__":
    main()
