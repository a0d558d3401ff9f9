#!/usr/bin/env python3
"""A profile of a million persons, built and used through the real server.

Writes the tree as PARTS generated GEDCOM files (each under the import's
50 MB limit; kept in --cache between runs), imports them one after the other
into one profile, restarts the server on the same data directory and then,
cold: opens the profile and reads the first page, searches, opens a person
page (then again, warm), edits the person and reads its page (then renames
it back and forth, each rename moving it far in the order), asks for the
overview, and asks for the whole graph (served, or refused with a French
message past its bound, never taking the process down). Reads the server's
VmHWM after each step; stops past --rss-limit-mb.

With --data the built profile is kept in that folder and reused by later
runs; each measured run starts from a fresh copy of it, so that every build
given with --build (measured in turn, --rounds times) starts from the same
files.

    million.py --build build [--build other/build] [--data DIR] [--rounds 2]
               [--cache /tmp/arborel-million] [--persons 1000000] [--parts 5]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from memory import Server, create_profile, import_file

PROFILE_FILE = "million-profile"
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def default_generator():
    """The shared generator beside the checkout (or beside its work-tree folder)."""
    for parent in (os.path.dirname(CHECKOUT), os.path.dirname(os.path.dirname(CHECKOUT))):
        path = os.path.join(parent, "shared", "tools", "gen_gedcom.py")
        if os.path.exists(path):
            return path
    return ""


def parts(cache, persons, count, generator):
    os.makedirs(cache, exist_ok=True)
    files = []
    for part in range(count):
        path = os.path.join(cache, f"part-{persons // count}-{part + 1}.ged")
        if not os.path.exists(path):
            subprocess.run([sys.executable, generator, str(persons // count), path + ".tmp", "--seed", str(part + 1)],
                           check=True, stdout=subprocess.DEVNULL)
            os.rename(path + ".tmp", path)
        files.append(path)
    return files


def load():
    with open("/proc/loadavg") as source:
        return " ".join(source.read().split()[:3])


def build_profile(build, data, files, report, rss_limit_mb):
    """Imports the parts into one new profile of DATA; returns its identifier."""
    server = Server(build, data, "")
    try:
        profile = create_profile(server, "Million")
        started = time.perf_counter()
        for number, path in enumerate(files, 1):
            elapsed = import_file(server, profile, path)
            memory = server.memory()
            report(f"import_part_{number}", f"{elapsed:.2f} s, peak {memory['VmHWM']} MB")
            if memory["VmRSS"] > rss_limit_mb:
                report("stopped", f"{memory['VmRSS']} MB")
                raise SystemExit(1)
        report("import_total_s", f"{time.perf_counter() - started:.1f}")
    finally:
        server.stop()
    with open(os.path.join(data, PROFILE_FILE), "w") as kept:
        kept.write(profile)
    return profile


def user_steps(build, data, profile, report):
    """Starts the server on DATA and runs the user's steps, cold."""
    server = Server(build, data, "")
    base = f"/api/profiles/{profile}"
    try:
        def step(name, method, path, body=None, expected=200):
            headers = {"content-type": "application/json"} if body is not None else None
            status, answer, elapsed = server.request(method, path, body, headers)
            memory = server.memory()
            report(name, f"{elapsed * 1000:.0f} ms, status {status}, peak {memory['VmHWM']} MB")
            if status != expected:
                report(f"{name}_answer", answer[:300].decode(errors="replace"))
            return answer

        step("open_and_first_page_cold", "GET", f"{base}/persons?limit=50")
        step("search", "GET", f"{base}/persons?query=Martin&limit=50")
        step("search_again", "GET", f"{base}/persons?query=Dupont&limit=50")
        page = json.loads(step("first_page_warm", "GET", f"{base}/persons?limit=50"))
        first = page["persons"][0]
        identifier = first["identifier"]
        step("person_page_cold", "GET", f"{base}/persons/{identifier}")
        step("person_page_warm", "GET", f"{base}/persons/{identifier}")
        change = json.dumps({"first_name": "Million", "last_name": "Mesure"}).encode()
        step("edit", "PUT", f"{base}/persons/{identifier}", change)
        step("edited_person_page", "GET", f"{base}/persons/{identifier}")
        # Each rename moves the person far along the display order: from the
        # first page to the M's and back again.
        for number in range(1, 4):
            step(f"edit_again_{number}", "PUT", f"{base}/persons/{identifier}",
                 json.dumps({"first_name": first["first_name"], "last_name": first["last_name"]}).encode())
            step(f"edit_page_{number}", "GET", f"{base}/persons/{identifier}")
            step(f"edit_far_{number}", "PUT", f"{base}/persons/{identifier}", change)
        step("overview_cold", "GET", f"{base}/overview")
        step("whole_graph", "GET", f"{base}/graph", expected=422)
        step("health_after", "GET", "/api/health")
        report("peak_mb", server.memory()["VmHWM"])
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append",
                        help="a build folder; several are measured in turn on copies of one profile")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "arborel-million"))
    parser.add_argument("--data", default="",
                        help="a data directory kept between runs: built by the first build if it holds no "
                             "profile yet, then copied before each measured run")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--persons", type=int, default=1000000)
    parser.add_argument("--parts", type=int, default=5)
    parser.add_argument("--generator", default=os.environ.get("GEN_GEDCOM", default_generator()))
    parser.add_argument("--rss-limit-mb", type=int, default=6000)
    options = parser.parse_args()
    builds = options.build or ["build"]

    def report(name, value):
        print(f"{name}\t{value}", flush=True)

    with tempfile.TemporaryDirectory(prefix="arborel-million-") as work:
        kept = options.data or os.path.join(work, "kept")
        if os.path.exists(os.path.join(kept, PROFILE_FILE)):
            with open(os.path.join(kept, PROFILE_FILE)) as source:
                profile = source.read().strip()
        else:
            files = parts(options.cache, options.persons, options.parts, options.generator)
            profile = build_profile(builds[0], kept, files, report, options.rss_limit_mb)
        for round_number in range(1, options.rounds + 1):
            for build in builds:
                report("run", f"{build}, round {round_number}, load {load()}")
                data = os.path.join(work, "data")
                shutil.rmtree(data, ignore_errors=True)
                shutil.copytree(kept, data)
                user_steps(build, data, profile, report)
                shutil.rmtree(data, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
