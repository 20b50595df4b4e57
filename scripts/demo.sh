#!/usr/bin/env bash
# Walks through ostrel-cli as a newcomer would, against the local sandbox platform.
# Everything happens in a temporary folder (HOME included); the sandbox is stopped at the end.
# Usage: scripts/demo.sh   (OSTREL_CLI selects the binary; default build/ostrel-cli)
set -uo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${OSTREL_CLI:-$REPO/build/ostrel-cli}"
PY=/usr/bin/python3
APP=my-demo

if [ ! -x "$BIN" ]; then
  echo "demo: $BIN not found; run 'make build' first" >&2
  exit 1
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-demo.XXXXXX")"
DEMO_HOME="$WORK/home"
DEMO_TMP="$WORK/tmp"
APPS="$WORK/apps"
mkdir -p "$DEMO_HOME" "$DEMO_TMP" "$APPS"
SANDBOX_PID=""

cleanup() {
  if [ -n "$SANDBOX_PID" ] && kill -0 "$SANDBOX_PID" 2>/dev/null; then
    kill "$SANDBOX_PID" 2>/dev/null
    wait "$SANDBOX_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -t 1 ] && [ -z "${NO_COLOR:-}" ]; then
  say() { printf '\n\033[1m%s\033[0m\n' "$*"; }
else
  say() { printf '\n%s\n' "$*"; }
fi

# --- the sandbox ---------------------------------------------------------------------------
say "Starting the sandbox platform"
(cd "$REPO" && exec "$PY" -m sandbox --port 0 --state "$WORK/sandbox" --env-file "$WORK/sandbox.env" \
  --app "$APP" >"$WORK/sandbox.log" 2>&1) &
SANDBOX_PID=$!
for _ in $(seq 300); do
  grep -q '^sandbox ready on' "$WORK/sandbox.log" 2>/dev/null && break
  if ! kill -0 "$SANDBOX_PID" 2>/dev/null; then
    cat "$WORK/sandbox.log" >&2
    echo "demo: the sandbox did not start" >&2
    exit 1
  fi
  sleep 0.2
done
grep '^sandbox ready on' "$WORK/sandbox.log" || { echo "demo: the sandbox did not start" >&2; exit 1; }
# shellcheck disable=SC1091
. "$WORK/sandbox.env"

# The client runs with a clean environment: the demo HOME, the sandbox's proxy and CA, no
# variables of the calling shell (CI markers, CA bundles, pip settings) that could change it.
client_env=(
  HOME="$DEMO_HOME" TMPDIR="$DEMO_TMP" PATH="/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8
  TERM="${TERM:-dumb}"
  http_proxy="$http_proxy" https_proxy="$https_proxy" HTTP_PROXY="$HTTP_PROXY" HTTPS_PROXY="$HTTPS_PROXY"
  SSL_CERT_FILE="$SSL_CERT_FILE" PIP_CERT="$PIP_CERT" REQUESTS_CA_BUNDLE="$REQUESTS_CA_BUNDLE"
  CURL_CA_BUNDLE="$CURL_CA_BUNDLE"
  GIT_AUTHOR_NAME="Demo Developer" GIT_AUTHOR_EMAIL="$OSTREL_SANDBOX_EMAIL"
  GIT_COMMITTER_NAME="Demo Developer" GIT_COMMITTER_EMAIL="$OSTREL_SANDBOX_EMAIL"
  GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
)
ostrel() { env -i "${client_env[@]}" "$BIN" "$@"; }

FAILED=()

# step INPUT DIR ARGS...: runs one client command in DIR with INPUT on stdin, shows its output as
# it comes, and records a failure.
step() {
  local input="$1" dir="$2"; shift 2
  say "\$ ostrel-cli $*"
  local out="$WORK/step.out"
  (cd "$dir" && printf '%b' "$input" | ostrel "$@") 2>&1 | tee "$out"
  local status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    echo "--- 'ostrel-cli $*' failed with exit status $status"
    FAILED+=("$1")
    return 1
  fi
  return 0
}

# --- the walk-through ------------------------------------------------------------------------
step "" "$APPS" version

# configure reads one answer per line when its input is not a terminal: environment, e-mail,
# token, isolation mode, Python folder.
step "$OSTREL_SANDBOX_HOST\n$OSTREL_SANDBOX_EMAIL\n$OSTREL_SANDBOX_TOKEN\nvenv\n/usr/bin\n" \
  "$APPS" configure

step "" "$APPS" create-app "$APP" --demo
APP_DIR="$APPS/$APP"

step "" "$APP_DIR" install
step "" "$APP_DIR" test
step "" "$APP_DIR" start --echo-command

say "Committing the app and tagging the commit 0.1.0 (git)"
printf 'venv/\n__pycache__/\n' >"$APP_DIR/.gitignore"
env -i "${client_env[@]}" bash -c "cd '$APP_DIR' && git init -q -b main && git add -A \
  && git commit -q -m 'First version' && git tag -a 0.1.0 -m 'First version'" \
  && echo "tagged 0.1.0"

# publish asks whether to continue when the local Python differs from the app's; answer yes.
step "y\n" "$APP_DIR" publish --registered-name "$APP"
step "" "$APPS" apps
step "" "$APPS" describe "$APP"

say "Demo finished"
if [ ${#FAILED[@]} -ne 0 ]; then
  echo "failed: ${FAILED[*]}"
  exit 1
fi
exit 0
