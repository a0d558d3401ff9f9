#!/usr/bin/env python3
"""Memory and speed of the real server on a large tree, driven through HTTP.

Starts BUILD/arborel-serve on a fresh data directory, imports a GEDCOM file,
asks every whole-tree view, then runs cycles of one edit followed by the
views. Reads the server's VmHWM (peak) and VmRSS from /proc after each step.
Stops the run (and says so) when the server's memory passes --rss-limit-mb,
so that a server that grows without bound cannot take the machine down.

    memory.py --build build --gedcom tree.ged [--cycles 10] [--rss-limit-mb 4000]
              [--preload /usr/lib/x86_64-linux-gnu/libjemalloc.so.2]
"""
import argparse
import gzip
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import uuid


def memory_of(pid):
    values = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in ("VmHWM", "VmRSS"):
                values[name] = int(rest.split()[0]) // 1024
    return values


class Server:
    def __init__(self, build, data, preload):
        environment = dict(os.environ)
        if preload:
            environment["LD_PRELOAD"] = preload
        self.process = subprocess.Popen([os.path.join(build, "arborel-serve"), data], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment, text=True)
        line = self.process.stdout.readline().strip()
        if not line:
            raise SystemExit("le serveur n'a pas démarré : " + self.process.stderr.read())
        self.port = int(line)
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=600)

    def request(self, method, path, body=None, headers=None, gzip_accepted=True):
        headers = dict(headers or {})
        headers["host"] = f"127.0.0.1:{self.port}"
        if gzip_accepted:
            headers["accept-encoding"] = "gzip"
        started = time.perf_counter()
        self.connection.request(method, path, body=body, headers=headers)
        answer = self.connection.getresponse()
        data = answer.read()
        elapsed = time.perf_counter() - started
        if answer.getheader("content-encoding") == "gzip":
            data = gzip.decompress(data)
        return answer.status, data, elapsed

    def timed_get(self, path, gzip_accepted):
        """Seconds from the request to the last byte, as curl measures them (a
        client of Python's own library reads a chunked body slowly)."""
        command = ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_total}",
                   f"http://127.0.0.1:{self.port}{path}"]
        if gzip_accepted:
            command[1:1] = ["-H", "accept-encoding: gzip"]
        status, seconds = subprocess.run(command, capture_output=True, text=True, check=True).stdout.split()
        if status != "200":
            raise SystemExit(f"{path} : {status}")
        return float(seconds)

    def memory(self):
        return memory_of(self.process.pid)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def multipart(field, file_name, content):
    boundary = uuid.uuid4().hex
    head = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{file_name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    return f"multipart/form-data; boundary={boundary}", head + content + f"\r\n--{boundary}--\r\n".encode()


def create_profile(server, name):
    status, data, _ = server.request("POST", "/api/profiles", json.dumps({"name": name}).encode(),
                                     {"content-type": "application/json"})
    if status not in (200, 201):
        raise SystemExit(f"profil refusé : {status} {data[:200]!r}")
    return json.loads(data)["identifier"]


def import_file(server, profile, path):
    with open(path, "rb") as source:
        content = source.read()
    kind, body = multipart("gedcom", os.path.basename(path), content)
    status, data, elapsed = server.request("POST", f"/api/profiles/{profile}/import/gedcom", body,
                                           {"content-type": kind})
    if status != 200:
        raise SystemExit(f"import refusé : {status} {data[:300]!r}")
    return elapsed


VIEWS = ["graph", "map", "overview", "anomalies", "completeness", "review", "persons?limit=50"]
CYCLE_VIEWS = ["graph", "map", "overview"]


class Limit(Exception):
    pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--gedcom", required=True)
    parser.add_argument("--cycles", type=int, default=10)
    parser.add_argument("--rss-limit-mb", type=int, default=4000)
    parser.add_argument("--preload", default="")
    parser.add_argument("--warm-rounds", type=int, default=5)
    options = parser.parse_args()

    results = []

    def report(name, value):
        results.append((name, value))
        print(f"{name}\t{value}", flush=True)

    def check(server):
        memory = server.memory()
        if memory["VmRSS"] > options.rss_limit_mb:
            raise Limit(f"arrêté : {memory['VmRSS']} MB > {options.rss_limit_mb} MB")
        return memory

    with tempfile.TemporaryDirectory(prefix="arborel-memory-") as work:
        server = Server(options.build, os.path.join(work, "data"), options.preload)
        try:
            profile = create_profile(server, "Mesure")
            base = f"/api/profiles/{profile}"
            report("start_rss_mb", server.memory()["VmRSS"])
            report("import_s", f"{import_file(server, profile, options.gedcom):.2f}")
            memory = check(server)
            report("import_peak_mb", memory["VmHWM"])
            for view in VIEWS:
                status, data, elapsed = server.request("GET", f"{base}/{view}")
                if status != 200:
                    raise SystemExit(f"{view} : {status} {data[:200]!r}")
                report(f"cold_{view.split('?')[0]}_s", f"{elapsed:.2f}")
                check(server)
            for view in ("graph", "map"):
                for accepted in (True, False):
                    times = [server.timed_get(f"{base}/{view}", accepted) for _ in range(options.warm_rounds)]
                    label = "gzip" if accepted else "plain"
                    report(f"warm_{view}_{label}_ms", f"{statistics.median(times) * 1000:.0f}")
                    check(server)
            memory = check(server)
            report("views_peak_mb", memory["VmHWM"])
            report("views_rss_mb", memory["VmRSS"])
            status, data, _ = server.request("GET", f"{base}/persons?limit=1")
            identifier = json.loads(data)["persons"][0]["identifier"]
            for cycle in range(1, options.cycles + 1):
                change = {"first_name": "Cycle", "last_name": f"Mesure{cycle}"}
                status, data, elapsed = server.request("PUT", f"{base}/persons/{identifier}",
                                                       json.dumps(change).encode(),
                                                       {"content-type": "application/json"})
                if status != 200:
                    raise SystemExit(f"modification refusée : {status} {data[:200]!r}")
                started = time.perf_counter()
                for view in CYCLE_VIEWS:
                    server.request("GET", f"{base}/{view}")
                memory = check(server)
                report(f"cycle_{cycle}",
                       f"rss {memory['VmRSS']} MB, peak {memory['VmHWM']} MB, edit {elapsed * 1000:.0f} ms, "
                       f"views {time.perf_counter() - started:.2f} s")
            memory = server.memory()
            report("final_peak_mb", memory["VmHWM"])
            report("final_rss_mb", memory["VmRSS"])
        except Limit as limit:
            report("stopped", str(limit))
        finally:
            server.stop()


if __name__ == "__main__":
    sys.exit(main())
