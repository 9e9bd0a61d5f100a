#!/usr/bin/env bash
# git-ostrel on Windows with the real git: runs the end-to-end scenarios of tests/git twice, once
# with this machine's git and git-ostrel and once with git.exe and git-ostrel.exe under wine, and
# compares the two runs: each scenario's result, the exit status and standard output of every
# git and git-ostrel command the scenario ran, and what each scenario left behind (the bytes of
# every file in its work trees, and every commit, tree and blob of its repositories).
#   run_scenarios.sh GIT_EXE GIT_OSTREL_EXE GIT_OSTREL [SCENARIO...]
# GIT_OSTREL is the native build; the scenarios default to the day of git, the merge driver and
# line ends. Needs wine and the mingw-w64 C compiler (for the stand-in sh.exe, sh.c).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: run_scenarios.sh GIT_EXE GIT_OSTREL_EXE GIT_OSTREL [SCENARIO...]"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
git_exe=$(absolute "$1")
git_ostrel_exe=$(absolute "$2")
git_ostrel=$(absolute "$3")
shift 3
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(day merge line_ends)
native_git=$(command -v git)

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
# Windows programs: git.exe finds sh.exe and git-ostrel.exe on its PATH, git-ostrel.exe finds
# git.exe there. Copies, so that each program's folder is this one.
mkdir -p "$run/windows"
# git.exe is also git-upload-pack.exe and git-receive-pack.exe, which a local clone or push runs.
for name in git git-upload-pack git-receive-pack; do cp "$git_exe" "$run/windows/$name.exe"; done
cp "$git_ostrel_exe" "$run/windows/git-ostrel.exe"
x86_64-w64-mingw32-gcc -municode -O2 -static -o "$run/windows/sh.exe" "$here/sh.c"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:${run//\//\\}\\windows"
export WINEPREFIX=${WINEPREFIX:-$run/wine-prefix}
wine "$run/windows/git.exe" version >/dev/null 2>&1 || true  # makes the prefix, once

# side NAME REAL_GIT REAL_GIT_OSTREL [SETUP]: a folder of two commands, git and git-ostrel, that
# run the real ones (after the shell line SETUP) and add each call the scenario makes to
# $run/NAME.calls: the arguments, the exit status and the standard output (a call from inside git
# or git-ostrel is not added). Standard output reaches the caller once the command has ended.
side() {
  mkdir -p "$run/$1"
  for program in git git-ostrel; do
    local real=$2
    [ $program = git-ostrel ] && real=$3
    cat >"$run/$1/$program" <<EOF
#!/usr/bin/env bash
${4:-}
if [ -n "\${OSTREL_CALL_INSIDE:-}" ]; then exec $real "\$@"; fi
export OSTREL_CALL_INSIDE=1
out=\$(mktemp)
status=0
$real "\$@" >"\$out" || status=\$?
{ printf '$ %s' "$program"; printf ' %q' "\$@"; printf '\n'; cat "\$out"
  printf '[exit %s]\n' "\$status"; } >>"$run/$1.calls"
cat "\$out" || status=\$?
rm -f "\$out"
exit "\$status"
EOF
    chmod +x "$run/$1/$program"
  done
}
side linux "'$native_git'" "'$git_ostrel'"
# wine hands Windows programs no HOME: git is told where the scratch home's configuration is.
side windows "wine '$run/windows/git.exe'" "wine '$run/windows/git-ostrel.exe'" \
  'export GIT_CONFIG_GLOBAL="$HOME/.gitconfig"'

# leftovers WORK: what a scenario left in its scratch folder WORK, read with this machine's git,
# into the file $OSTREL_TEST_LEFTOVERS.
cat >"$run/leftovers" <<EOF
#!/usr/bin/env bash
exec >"\$OSTREL_TEST_LEFTOVERS"
cd "\$1"
find . -name .git -prune -o -type f ! -path ./out ! -path ./err -print0 | sort -z |
  xargs -0 -r sha256sum
find . -name .git -print | sort | while read -r dot_git; do
  echo "repository \${dot_git%/.git}"
  '$native_git' -C "\${dot_git%/.git}" for-each-ref --format='%(tree) %(refname)'
  '$native_git' -C "\${dot_git%/.git}" rev-list --all --objects --no-object-names |
    '$native_git' -C "\${dot_git%/.git}" cat-file --batch-check | grep -v ' commit '
  '$native_git' -C "\${dot_git%/.git}" ls-files --stage
done
EOF
chmod +x "$run/leftovers"

# The same moment for every commit of both runs. Commit ids are not compared: a merge's message
# names the scratch folder it fetched from. Trees and blobs are, and the scratch folders' names
# are replaced in what is compared.
export GIT_AUTHOR_DATE="2026-01-01T12:00:00Z" GIT_COMMITTER_DATE="2026-01-01T12:00:00Z"
export OSTREL_TEST_WINDOWS_RUNNER=1
failed=0
for scenario in "${scenarios[@]}"; do
  script=$here/../git/${scenario}_test.sh
  for way in linux windows; do
    mkdir -p "$run/tmp-$way"
    rm -f "$run/$way.calls"
    status=0
    started=$SECONDS
    TMPDIR="$run/tmp-$way" OSTREL_TEST_AT_EXIT="$run/leftovers" OSTREL_TEST_LEFTOVERS="$run/$way.left" \
      bash "$script" "$run/$way/git-ostrel" >"$run/$way.log" 2>&1 || status=$?
    echo "$scenario on $way: exit $status in $((SECONDS - started)) s"
    [ "$status" = 0 ] || { failed=1; sed 's/^/    /' "$run/$way.log" | tail -n 40; }
    # Paths as Windows writes them, then the scratch folders and the programs' folder (and the
    # native git-ostrel's own path, which the Linux run records where Windows records BIN's).
    sed -E -e 's#[A-Za-z]:[/\\]#/#g' -e 's#\\#/#g' -e "s#$git_ostrel#BIN/git-ostrel#g" \
      -e "s#$run/tmp-$way#TMP#g" \
      -e "s#$run/$way#BIN#g" -e 's#tmp\.[A-Za-z0-9]{10}#WORK#g' -e 's#(git|git-ostrel)\.exe#\1#g' \
      -e 's#^commit [0-9a-f]{40}#commit ID#' \
      "$run/$way.calls" >"$run/$way.calls.compared" 2>/dev/null || true
    sed -E "s#$run/tmp-$way#TMP#g" "$run/$way.left" >"$run/$way.left.compared" 2>/dev/null || true
  done
  for what in calls left; do
    if ! diff -u "$run/linux.$what.compared" "$run/windows.$what.compared" >"$run/diff"; then
      failed=1
      echo "$scenario: the runs differ in their $what (linux -, windows +):"
      head -n 60 "$run/diff" | sed 's/^/    /'
    fi
  done
  echo "$scenario: $(grep -c '^\[exit' "$run/windows.calls" || true) calls compared"
done
[ "$failed" = 0 ] || exit 1
echo "windows scenarios: all the same as on linux"
