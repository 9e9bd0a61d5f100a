# Sourced by the end-to-end scripts of git-ostrel with the program under test as $1: puts it first
# on the PATH, makes a scratch folder $work (removed at exit) with a scratch home in it, so that
# neither the user's nor the system's git configuration takes part, and gives the checks the
# scripts share. A script that cannot run here exits with 77, reported as skipped. When
# OSTREL_TEST_AT_EXIT names a command, it is given the scratch folder before its removal (the
# Windows runner reads what a scenario left behind).
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v git >/dev/null || { echo "git is missing: skipped"; exit 77; }

work=$(mktemp -d)
trap '[ -z "${OSTREL_TEST_AT_EXIT:-}" ] || "$OSTREL_TEST_AT_EXIT" "$work" || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.invalid GIT_EDITOR=true
export PATH="$(dirname "$bin"):$PATH"
mkdir -p "$HOME"

failures=0
# The python3 that has nbformat (the notebook application's reader and writer), or nothing.
python_with_nbformat() {
  local candidate
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import nbformat' 2>/dev/null; then echo "$candidate" && return; fi
  done
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_status WANT COMMAND...: runs it, keeping its output in $work/out and $work/err.
expect_status() {
  local want=$1 got=0
  shift
  "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "$* ended with $got, not $want; stderr: $(cat "$work/err")"
}
expect_in() { grep -qF -- "$2" "$1" || fail "$1 does not hold: $2 ($(head -c 600 "$1"))"; }
expect_not_in() { ! grep -qF -- "$2" "$1" || fail "$1 holds: $2"; }
