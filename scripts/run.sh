#!/usr/bin/env bash
# Installs the dependencies, builds the suite, then opens Trel on the local
# sandbox operator:
#   - the sandbox operator starts in the background on 127.0.0.1 (its frames
#     go to <sandbox>/operateur.log), with the test PKI the build generates;
#   - <build>/bac-a-sable becomes a program folder of its own (Trel, the
#     crypto engine, the development security material, the test authorities,
#     the sandbox as the only front-end server), and Trel's per-user settings
#     stay in it too: nothing of the user's own installation is touched;
#   - Trel starts there; quitting Trel stops the operator.
#
#   ./scripts/run.sh [--port N] [other options of operateur-test-serveur]
#   ./scripts/run.sh --operateur-seul [--port N] [options]   the operator alone, in the foreground
#
# BUILD_DIR (default build) and QUORVANE_JOBS (default: every core) as for
# scripts/test.sh; SANS_INSTALLATION=1 skips install-deps.sh (no sudo needed).
set -euo pipefail
cd "$(dirname "$0")/.."

seul=
if [ "${1:-}" = "--operateur-seul" ]; then
  seul=1
  shift
fi

if [ -z "${SANS_INSTALLATION:-}" ]; then
  ./scripts/install-deps.sh
fi

build_dir=${BUILD_DIR:-build}
jobs=${QUORVANE_JOBS:-$(nproc)}

./scripts/configure.sh "$build_dir"
cmake --build "$build_dir" --parallel "$jobs"

port=47500
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done

comptes="abonne@exemple.fr / secret (code a usage unique 123456), destinataire@exemple.fr / secret (424242), depassement@exemple.fr / secret (123456), invites: 654321"

if [ -n "$seul" ]; then
  echo "Operateur de bac a sable sur 127.0.0.1:$port (Ctrl-C pour l'arreter)"
  echo "  comptes: $comptes"
  echo "  autorite des clients: $build_dir/pki/donnees/certs"
  exec ./scripts/operateur-bac-a-sable.sh "$build_dir" --port "$port" ${arguments[@]+"${arguments[@]}"}
fi

bac="$build_dir/bac-a-sable"
./scripts/preparer-bac-a-sable.sh "$build_dir" "$bac" "$port"
bac=$(cd "$bac" && pwd)

journal="$bac/operateur.log"
./scripts/operateur-bac-a-sable.sh "$build_dir" --port "$port" ${arguments[@]+"${arguments[@]}"} >"$journal" 2>&1 &
operateur=$!
arreter() {
  kill "$operateur" 2>/dev/null || true
  wait "$operateur" 2>/dev/null || true
}
trap arreter EXIT

# Up to ten seconds for the operator to listen.
for _ in $(seq 100); do
  if grep -q "a l'ecoute" "$journal" 2>/dev/null; then
    break
  fi
  if ! kill -0 "$operateur" 2>/dev/null; then
    echo "run.sh: l'operateur de bac a sable n'a pas demarre :" >&2
    cat "$journal" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "a l'ecoute" "$journal"; then
  echo "run.sh: l'operateur de bac a sable n'ecoute pas sur 127.0.0.1:$port" >&2
  exit 1
fi

echo "Trel sur l'operateur de bac a sable 127.0.0.1:$port (trames recues: $journal)"
echo "  comptes: $comptes"
set +e
XDG_CONFIG_HOME="$bac/utilisateur" "$bac/Trel"
statut=$?
set -e
exit "$statut"
