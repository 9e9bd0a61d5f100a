#!/usr/bin/env bash
# The outputs of one notebook after a day of git: stash and pop after a source edit, checkout away
# and back, and an outputs-only edit then rebase --autostash; with the outputs store off and on.
# Usage: bench/git_ostrel_scenarios.sh GIT_OSTREL_BINARY   (after bench/git_ostrel_store.py has
# made its notebooks in bench/data/git-store)
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
data=$(cd "$(dirname "$0")" && pwd)/data/git-store
export HOME=$(mktemp -d) GIT_CONFIG_NOSYSTEM=1 PATH="$(dirname "$bin"):$PATH"
export GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@x GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@x
trap 'rm -rf "$HOME"' EXIT
count() { grep -c '"output_type"' "$1" || true; }
for restore in false true; do
  repo=$(mktemp -d) && cd "$repo"
  cp -r "$data"/project0[0-2] . && git init -q -b main . && git ostrel install >/dev/null
  git config ostrel.restore $restore
  git add -A && git commit -qm notebooks
  nb="project01/analysis 011.ipynb"
  # stash and pop after a source edit
  sed -i '0,/"source": \[/s//"source": [\n    "# edited\\n",/' "$nb"
  had=$(count "$nb"); git stash -q && git stash pop -q; stash="$had -> $(count "$nb")"
  git checkout -q -- "$nb" && cp "$data/$nb" "$nb" && git add "$nb"
  # checkout away and back, the notebook differing between the branches
  git checkout -qb other && sed -i '0,/"source": \[/s//"source": [\n    "# other\\n",/' "$nb"
  git commit -qam other && git checkout -q main && cp "$data/$nb" "$nb" && git add "$nb"
  had=$(count "$nb"); git checkout -q other && git checkout -q -; away="$had -> $(count "$nb")"
  # an outputs-only edit, then rebase --autostash onto a main that moved on
  git checkout -qb feature && echo x >f.txt && git add f.txt && git commit -qm f
  git checkout -q main && echo y >g.txt && git add g.txt && git commit -qm g && git checkout -q feature
  cp "$data/$nb" "$nb" && git add "$nb"
  sed -i 's/"epoch 1: /"epoch 1 again: /g' "$nb"
  had=$(count "$nb"); git rebase -q --autostash main >/dev/null 2>&1; rebase="$had -> $(count "$nb")"
  echo "restore=$restore | stash/pop: $stash | checkout away and back: $away | rebase --autostash: $rebase"
  cd / && rm -rf "$repo"
done
