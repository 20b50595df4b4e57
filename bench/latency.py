"""Driver of bench/latency.sh: runs each command against the sandbox at a simulated round trip.

Lower bound of a command = (requests, which this client sends one after another, + the round
trips of one connection set-up per host) x round trip + the command's own fixed waits. In the
sandbox's model a new HTTPS connection costs three round trips (TCP, proxy CONNECT, one TLS 1.3
flight) and a plain proxy connection one (TCP)."""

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

POLL_PAUSE = 1.0  # the deployment monitor waits this long between polls

STUB_PYTHON = """#!/bin/sh
# python3 of the benchmark: answers the version probe, "creates" a venv whose pip notes the time.
if [ "$1" = "-m" ] && [ "$2" = "venv" ]; then
  mkdir -p "$3/bin"
  printf '#!/bin/sh\\ndate +%%s.%%N > "%s"\\n' "$PIP_MARK" > "$3/bin/pip"
  chmod +x "$3/bin/pip"
  exit 0
fi
echo 3.10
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
        self.runs = 0

    def env(self, reuse):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "TMPDIR": str(self.tmp), "PIP_MARK": str(self.pip_mark), "NO_COLOR": "1"}
        env.update(self.sandbox.env)
        if not reuse:
            env["OSTREL_HTTP_REUSE"] = "0"
        return env

    def account(self, mode, python_path="/usr/bin"):
        write_config(self.home, {"default": {
            "isolation_mode": mode, "python_path": python_path, "ostrel_env": self.sandbox.host,
            "ostrel_dev": self.sandbox.email, "ostrel_token": self.sandbox.token}})

    def run(self, args, reuse, cwd=None, until_pip=False):
        """One run; returns (seconds, requests, https hosts, plain hosts, fixed waits)."""
        self.sandbox.faults.clear()
        with self.sandbox._log_lock:  # fresh counts for this run
            self.sandbox._log.clear()
            self.sandbox._connections.clear()
        self.sandbox.set_latency(self.rtt * 1000)
        if self.pip_mark.exists():
            self.pip_mark.unlink()
        started = time.time()
        result = subprocess.run([self.binary, *args], env=self.env(reuse), cwd=cwd or self.home,
                                capture_output=True, text=True, timeout=120)
        ended = time.time()
        if until_pip:
            if not self.pip_mark.exists():
                raise SystemExit(f"pip was not called:\n{result.stdout}")
            ended = float(self.pip_mark.read_text())
        elif result.returncode != 0:
            raise SystemExit(f"{' '.join(args)} failed:\n{result.stdout}")
        self.sandbox.set_latency(0)
        requests = self.sandbox.requests()
        https = {r["host"] for r in requests if r["scheme"] == "https"}
        plain = {r["host"] for r in requests if r["scheme"] == "http"}
        polls = len([r for r in requests if "/api/app_versions/" in r["path"]])
        waits = max(0, polls - 1) * POLL_PAUSE
        return ended - started, len(requests), len(https), len(plain), waits

    def measure(self, name, args_for, runs, **kwargs):
        times = {True: [], False: []}
        shape = None
        for i in range(runs):
            for reuse in (False, True):
                self.runs += 1
                seconds, *counts = self.run(args_for(self.runs), reuse, **kwargs)
                times[reuse].append(seconds)
                shape = counts
        requests, https, plain, waits = shape
        bound = (requests + 3 * https + plain) * self.rtt + waits
        before, after = statistics.median(times[False]), statistics.median(times[True])
        print(f"| {name} | {requests} | {https}+{plain} | {bound * 1000:.0f} | "
              f"{before * 1000:.0f} | {before / bound:.2f} | {after * 1000:.0f} | "
              f"{after / bound:.2f} |", flush=True)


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

        print(f"round trip {rtt_ms:.0f} ms, median of {runs} runs; times in ms; before = "
              "OSTREL_HTTP_REUSE=0 (a connection per request), after = reuse within the run\n")
        print("| command | requests | hosts (https+http) | lower bound | before | ratio | "
              "after | ratio |")
        print("|---|---|---|---|---|---|---|---|")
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
        sandbox.stop()


if __name__ == "__main__":
    main()
