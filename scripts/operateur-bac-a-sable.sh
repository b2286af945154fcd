#!/usr/bin/env bash
# operateur-bac-a-sable.sh <build-dir> [--port N] [other options of operateur-test-serveur]
#
# Starts the sandbox operator in the foreground on 127.0.0.1 (port 47500 by
# default) with the test PKI that the build generates into <build-dir>/pki and
# the sample accounts; it prints every frame it receives and stops on Ctrl-C
# or SIGTERM.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-dir> [--port N] [options]" >&2
  exit 2
fi
build_dir=$1
shift
pki="$build_dir/pki"
port=47500
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done

exec "$build_dir/bin/operateur-test-serveur" --port "$port" \
  --certificat "$pki/serveur/chaine.pem" --cle "$pki/serveur/serveur.key" \
  --certificat-expediteur "$pki/utilisateurs/clair.pem" ${arguments[@]+"${arguments[@]}"}
