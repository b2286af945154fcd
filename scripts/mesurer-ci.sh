#!/usr/bin/env bash
# mesurer-ci.sh [commit]: times CI as it runs on a two-core machine without a
# compiler cache: a fresh clone of the commit (HEAD by default), then
#   taskset -c 0,1 env CI=true QUORVANE_JOBS=2 CCACHE_DISABLE=1 bash .ci/run
# The packages must already be installed (install-deps.sh then does nothing).
# Prints the build time, the test time and the whole run's time; the run's
# output is kept in <clone>/mesure-ci.log.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse "${1:-HEAD}")
clone=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-ci.XXXXXX")
git clone --quiet --no-local . "$clone"
git -C "$clone" checkout --quiet "$commit"
cd "$clone"

debut=$(date +%s)
statut=0
taskset -c 0,1 env CI=true QUORVANE_JOBS=2 CCACHE_DISABLE=1 bash .ci/run >mesure-ci.log 2>&1 || statut=$?
fin=$(date +%s)

# ctest prints its own total; the rest of the run is the set-up and the build.
tests=$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' mesure-ci.log | tail -n 1)
total=$((fin - debut))
duree() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
echo "commit      $commit"
echo "clone       $clone (output in mesure-ci.log)"
echo "status      $statut"
if [ -n "$tests" ]; then
  secondes_tests=${tests%.*}
  echo "build       $(duree $((total - secondes_tests)))"
  echo "tests       $(duree "$secondes_tests")"
fi
echo "whole run   $(duree "$total")"
grep -E '^[0-9]+% tests passed' mesure-ci.log || true
exit "$statut"
