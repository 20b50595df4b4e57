"""python3 -m sandbox [--port N] [--state DIR] [--env-file FILE] ...: runs the sandbox in the
foreground (scripts/sandbox runs it from any folder)."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading

from .server import Sandbox

READY_LINE = "sandbox ready on 127.0.0.1:{port}"


def main(argv=None):
    parser = argparse.ArgumentParser(prog="scripts/sandbox",
                                     description="Local stand-in of the Ostrel platform.")
    parser.add_argument("--port", type=int, default=0, help="proxy port (0 picks a free one)")
    parser.add_argument("--state", help="state folder: CA, uploads, request log "
                                        "(default: a new temporary folder)")
    parser.add_argument("--env-file", help="also write the client environment to this file "
                                           "as shell export lines; the file appears once the "
                                           "sandbox is ready (load it with '. FILE')")
    parser.add_argument("--app", action="append", default=[], metavar="NAME",
                        help="register an app with this short name (repeatable)")
    parser.add_argument("--latency", type=float, default=0, metavar="MS",
                        help="hold back every new connection, CONNECT, TLS handshake flight and "
                             "request by MS milliseconds (a simulated round trip)")
    parser.add_argument("--steps", help="comma-separated publication steps "
                                        "(default: VALIDATING,BUILDING,PUBLISHING)")
    args = parser.parse_args(argv)
    if args.env_file:
        # A file left by an earlier run must not pass for this run's readiness.
        try:
            os.unlink(args.env_file)
        except FileNotFoundError:
            pass
    state = args.state or tempfile.mkdtemp(prefix="ostrel-sandbox-")
    try:
        return serve(args, state)
    finally:
        # A folder of its own (it holds the CA key) goes with the sandbox; --state stays.
        if not args.state:
            shutil.rmtree(state, ignore_errors=True)


def serve(args, state):
    sandbox = Sandbox(state, args.port)
    for name in args.app:
        sandbox.add_app(name)
    sandbox.set_latency(args.latency)
    if args.steps:
        sandbox.set_publish_steps([s.strip() for s in args.steps.split(",") if s.strip()])
    try:
        sandbox.start()
    except OSError as e:  # e.g. the port is taken
        print(f"scripts/sandbox: cannot start: {e}", file=sys.stderr)
        return 1
    lines = [f"export {k}={v}" for k, v in sandbox.env.items()]
    lines += [f"export OSTREL_SANDBOX_HOST={sandbox.host}",
              f"export OSTREL_SANDBOX_EMAIL={sandbox.email}",
              f"export OSTREL_SANDBOX_TOKEN={sandbox.token}",
              f"export OSTREL_SANDBOX_INDEX={sandbox.index_url}"]
    if args.env_file:
        # Written whole under another name first: a reader never sees half of it.
        partial = args.env_file + ".partial"
        fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(partial, args.env_file)
    print("\n".join(lines))
    print(f"# state folder: {sandbox.state_dir}")
    print(READY_LINE.format(port=sandbox.port), flush=True)

    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    stop.wait()
    sandbox.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
