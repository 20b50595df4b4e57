"""Connector stand-in: loads the app, announces readiness and reloads it on the reload signal.

start() prints "connector: app is ready", writes the file named by READY_PATH, then watches the
file named by RELOAD_PATH and prints "connector: app reloaded (N)" each time it is created or
changed, unless CONNECTOR_AUTORELOAD is "false". It runs until interrupted; for tests,
SANDBOX_CONNECTOR_EXIT_AFTER (seconds), SANDBOX_CONNECTOR_MAX_RELOADS and
SANDBOX_CONNECTOR_STOP_FILE (a path: it ends once that file exists) end it early.
"""

import importlib
import os
import sys
import time
import traceback

__version__ = "0.0.0"  # replaced when the wheel is built

POLL_SECONDS = 0.05


def _say(text):
    print("connector: " + text, flush=True)


def _file_state(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_ino, st.st_mtime_ns, st.st_size)


def _app_modules():
    return [name for name in sys.modules if name == "app" or name.startswith("app.")]


def _load_app():
    for name in _app_modules():
        del sys.modules[name]
    importlib.invalidate_caches()
    try:
        importlib.import_module("app")
        return True
    except Exception:  # the developer's code: show the fault and keep watching
        traceback.print_exc()
        _say("app failed to load")
        return False


def start():
    env = os.environ
    _say(f"version {__version__}, environment {env.get('OSTREL_ENV', '')}, "
         f"developer {env.get('OSTREL_DEV', '')}")
    _load_app()
    reload_path = env.get("RELOAD_PATH", "")
    # The reload file is looked at before readiness is announced: a change made right after the
    # announcement must count as a change.
    last = _file_state(reload_path) if reload_path else None
    ready_path = env.get("READY_PATH")
    if ready_path:
        with open(ready_path, "w") as f:
            f.write("ready\n")
    _say("app is ready")
    autoreload = env.get("CONNECTOR_AUTORELOAD", "true") != "false"
    if not autoreload:
        _say("autoreload is off")
    exit_after = float(env.get("SANDBOX_CONNECTOR_EXIT_AFTER", "0") or 0)
    max_reloads = int(env.get("SANDBOX_CONNECTOR_MAX_RELOADS", "0") or 0)
    stop_file = env.get("SANDBOX_CONNECTOR_STOP_FILE", "")
    started = time.monotonic()
    reloads = 0
    try:
        while True:
            if exit_after and time.monotonic() - started >= exit_after:
                break
            if stop_file and os.path.exists(stop_file):
                break
            time.sleep(POLL_SECONDS)
            if not reload_path or not autoreload:
                continue
            state = _file_state(reload_path)
            if state is not None and state != last:
                reloads += 1
                _load_app()
                _say(f"app reloaded ({reloads})")
                if max_reloads and reloads >= max_reloads:
                    break
            last = state
    except KeyboardInterrupt:
        pass
    _say("stopped")
