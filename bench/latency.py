"""Driver of bench/latency.sh: runs each command against the sandbox at a simulated round trip.

Lower bound of a command = (requests, which this client sends one after another, + the round
trips of one connection set-up per host) x round trip + the command's own fixed waits. In the
sandbox's model a new HTTPS connection costs a round trip for TCP, one for the proxy's CONNECT and
one per server flight of the TLS handshake (one with TLS 1.3, two with 1.2), a plain proxy
connection one (TCP); the sandbox records what each connection's set-up cost.

Besides the times at the round trip, each command is timed at 0 ms: what the machine itself adds
(start-up, TLS and JSON work of the client and of the sandbox, child processes). The network
ratio, (after - local) / bound, is how close the client's round trips come to the bound."""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO))
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from fixtures.helpers import write_config  # noqa: E402
from sandbox import Sandbox  # noqa: E402

SYSTEM_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")
POLL_PAUSE = 1.0  # the deployment monitor waits this long between polls

# python3 of the benchmark: answers the version probe and "creates" a venv by copying one whose
# pip notes the time it was started; builtins only, so that the stub adds no process of its own.
STUB_PYTHON = """#!/bin/sh
if [ "$1" = "-m" ] && [ "$2" = "venv" ]; then
  exec cp -R "$STUB_VENV" "$3"
fi
echo 3.10
"""
STUB_PIP = """#!/bin/bash
echo "$EPOCHREALTIME" > "$PIP_MARK"
"""


class Bench:
    def __init__(self, binary, rtt_ms, root):
        self.binary = os.path.abspath(binary)
        self.rtt = rtt_ms / 1000.0
        self.root = Path(root)
        self.sandbox = Sandbox(self.root / "state").start()
        self.home = self.root / "home"
        self.tmp = self.root / "tmp"
        for folder in (self.home, self.tmp):
            folder.mkdir()
        self.pip_mark = self.root / "pip-called"
        self.stub_venv = self.root / "stub-venv"
        self.runs = 0
        # A trust store of real size: parsing it is part of what a new TLS connection costs.
        self.trust = self.root / "trust.pem"
        bundle = SYSTEM_BUNDLE.read_bytes() if SYSTEM_BUNDLE.exists() else b""
        self.trust.write_bytes(bundle + Path(self.sandbox.ca_path).read_bytes())
        self.trusted = self.trust.read_text().count("BEGIN CERTIFICATE")

    def env(self, reuse):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "TMPDIR": str(self.tmp), "PIP_MARK": str(self.pip_mark),
               "STUB_VENV": str(self.stub_venv), "NO_COLOR": "1"}
        env.update(self.sandbox.env)
        env["SSL_CERT_FILE"] = env["CURL_CA_BUNDLE"] = str(self.trust)
        if not reuse:
            env["OSTREL_HTTP_REUSE"] = "0"
        return env

    def account(self, mode, python_path="/usr/bin"):
        write_config(self.home, {"default": {
            "isolation_mode": mode, "python_path": python_path, "ostrel_env": self.sandbox.host,
            "ostrel_dev": self.sandbox.email, "ostrel_token": self.sandbox.token}})

    def run(self, args, reuse, rtt, cwd=None, until_pip=False):
        """One run; returns (seconds, requests, https hosts, plain hosts, set-up round trips of
        one connection per host, fixed waits)."""
        self.sandbox.faults.clear()
        with self.sandbox._log_lock:  # fresh counts for this run
            self.sandbox._log.clear()
            self.sandbox._connections.clear()
        self.sandbox.set_latency(rtt * 1000)
        if self.pip_mark.exists():
            self.pip_mark.unlink()
        started = time.time()
        result = subprocess.run([self.binary, *args], env=self.env(reuse), cwd=cwd or self.home,
                                capture_output=True, text=True, timeout=120)
        ended = time.time()
        if until_pip:
            if not self.pip_mark.exists():
                raise SystemExit(f"pip was not called:\n{result.stdout}")
            ended = float(self.pip_mark.read_text().replace(",", "."))
        elif result.returncode != 0:
            raise SystemExit(f"{' '.join(args)} failed:\n{result.stdout}")
        self.sandbox.set_latency(0)
        requests = self.sandbox.requests()
        https = {r["host"] for r in requests if r["scheme"] == "https"}
        plain = {r["host"] for r in requests if r["scheme"] == "http"}
        polls = len([r for r in requests if "/api/app_versions/" in r["path"]])
        waits = max(0, polls - 1) * POLL_PAUSE
        setups = {}
        for connection in self.sandbox.connections():
            setups.setdefault((connection["scheme"], connection["host"]),
                              connection["round_trips"])
        return ended - started, len(requests), len(https), len(plain), sum(setups.values()), waits

    def measure(self, name, args_for, runs, **kwargs):
        times = {"before": [], "after": [], "local": []}
        shape = None
        for _ in range(runs):
            # Interleaved, so that a change of the machine's load touches all three alike.
            for key, reuse, rtt in (("before", False, self.rtt), ("after", True, self.rtt),
                                    ("local", True, 0.0)):
                self.runs += 1
                seconds, *counts = self.run(args_for(self.runs), reuse, rtt, **kwargs)
                times[key].append(seconds)
                if key == "after":
                    shape = counts
        requests, https, plain, setup, waits = shape
        bound = (requests + setup) * self.rtt + waits
        before, after, local = (statistics.median(times[k]) for k in ("before", "after", "local"))
        local -= waits  # the fixed waits happen at 0 ms too: local is the machine's own time
        print(f"| {name} | {requests} | {https}+{plain} | {bound * 1000:.0f} | "
              f"{before * 1000:.0f} | {before / bound:.2f} | {after * 1000:.0f} | "
              f"{after / bound:.2f} | {local * 1000:.0f} | {(after - local) / bound:.2f} |",
              flush=True)


def load():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main():
    binary, rtt_ms, runs = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="ostrel-latency-") as root:
        bench = Bench(binary, rtt_ms, root)
        sandbox = bench.sandbox
        sandbox.add_app("my-app", versions=[f"0.{i}" for i in range(10)])
        sandbox.add_app("demo")
        sandbox.set_publish_steps(["BUILDING"])  # one step: one poll pause
        app = bench.root / "app"
        app.mkdir()
        (app / "app.py").write_text("print('hello')\n")
        (app / "requirements.txt").write_text("# ostrel==14.1.0\n")
        stub = bench.root / "python"
        stub.mkdir()
        (stub / "python3").write_text(STUB_PYTHON)
        (stub / "python3").chmod(0o755)
        (bench.stub_venv / "bin").mkdir(parents=True)
        (bench.stub_venv / "bin" / "pip").write_text(STUB_PIP)
        (bench.stub_venv / "bin" / "pip").chmod(0o755)

        print(f"{binary}; round trip {rtt_ms:.0f} ms; median of {runs} runs; times in ms; "
              f"{os.cpu_count()} CPUs, load average at start {load()}\n"
              f"trust store: SSL_CERT_FILE of {bench.trusted} certificates (the system bundle "
              "and the sandbox CA)\n"
              "before = OSTREL_HTTP_REUSE=0 (a connection per request), after = reuse within the "
              "run,\nlocal = after at 0 ms less the fixed waits, "
              "network ratio = (after - local) / lower bound\n")
        print("| command | requests | hosts (https+http) | lower bound | before | ratio | "
              "after | ratio | local | network ratio |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        bench.account("venv")
        bench.measure("apps", lambda n: ["apps"], runs)
        bench.measure("describe", lambda n: ["describe", "my-app"], runs)
        bench.account("docker")
        bench.measure("publish (one step)",
                      lambda n: ["publish", "--registered-name", "demo", "--tag", f"1.{n}"],
                      runs, cwd=app)
        bench.account("venv", python_path=str(stub))
        bench.measure("install (venv, to pip)", lambda n: ["install"], runs, cwd=app,
                      until_pip=True)
        print(f"\nload average at end {load()}. The publication request has a connection of "
              "its own (never resent once sent): publish pays one HTTPS set-up more than its "
              "bound counts.")
        sandbox.stop()


if __name__ == "__main__":
    main()
