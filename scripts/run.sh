#!/usr/bin/env bash
# Installs the dependencies, builds the suite, then opens Trel on the local
# sandbox operator:
#   - the sandbox operator starts in the background on 127.0.0.1 (its frames
#     go to <sandbox>/operateur.log), with the test PKI the build generates;
#   - <build>/bac-a-sable becomes a program folder of its own (Trel, the
#     crypto engine, the development security material, the test authorities,
#     the sandbox as the only front-end server), and Trel's per-user settings
#     stay in it too: nothing of the user's own installation is touched;
#   - beside the operator, the sandbox notarial document service
#     (serveur-genapi-test) on https://localhost:47510, its requests logged to
#     <sandbox>/genapi.log; the program folder's system settings select it
#     (PREPROD) with a credential drawn once for this folder, and the office's
#     tenant folder 00123 lies in <sandbox>/xdg-data, Trel's XDG_DATA_HOME;
#   - Trel starts there on a D-Bus session bus of the sandbox's own with an
#     unlocked test keyring (its files in <sandbox>/trousseau), so "Se
#     souvenir de moi" neither prompts nor touches the user's keyring;
#   - quitting Trel stops the operator, the service, the bus and the keyring:
#     nothing the script started outlives it.
#
#   ./scripts/run.sh [--port N] [--port-genapi N] [other options of operateur-test-serveur]
#   ./scripts/run.sh --operateur-seul [--port N] [options]   the operator alone, in the foreground
#
# It prints the sandbox's accounts and where its logs are; Trel's own trace
# goes to <sandbox>/traces.log only, and what Trel writes on its error output
# to <sandbox>/trel-erreurs.log.
#
# BUILD_DIR (default build) and QUORVANE_JOBS (default: every core) as for
# scripts/test.sh; SANS_INSTALLATION=1 skips install-deps.sh (no sudo needed),
# SANS_CONSTRUCTION=1 the build (a build already made); BAC_A_SABLE names
# another program folder than <build>/bac-a-sable.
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

if [ -z "${SANS_CONSTRUCTION:-}" ]; then
  ./scripts/configure.sh "$build_dir"
  cmake --build "$build_dir" --parallel "$jobs"
fi

port=47500
port_genapi=47510
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --port-genapi) port_genapi=$2; shift 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done

comptes() {
  echo "Comptes (mot de passe, code a usage unique) :"
  echo "  abonne@exemple.fr        secret  123456  envoie, 100 credits"
  echo "  destinataire@exemple.fr  secret  424242  recoit (Eloise Martin, 75011)"
  echo "  depassement@exemple.fr   secret  123456  envoie sans credits"
  echo "  Invite                           654321  releve un pli par son numero"
}

if [ -n "$seul" ]; then
  echo "Operateur de bac a sable sur 127.0.0.1:$port (Ctrl-C pour l'arreter)"
  comptes
  echo "Autorites des clients : $build_dir/pki/donnees/certs"
  exec ./scripts/operateur-bac-a-sable.sh "$build_dir" --port "$port" \
    --dossier-bureau "${BAC_A_SABLE:-$build_dir/bac-a-sable}/bureau" ${arguments[@]+"${arguments[@]}"}
fi

bac=${BAC_A_SABLE:-$build_dir/bac-a-sable}
./scripts/preparer-bac-a-sable.sh "$build_dir" "$bac" "$port"
bac=$(cd "$bac" && pwd)

journal="$bac/operateur.log"
# The operator's post office keeps its numbering in the program folder: a
# number it gave in an earlier run is never given again, as the user's
# record stays in that folder too.
./scripts/operateur-bac-a-sable.sh "$build_dir" --port "$port" --dossier-bureau "$bac/bureau" \
  ${arguments[@]+"${arguments[@]}"} >"$journal" 2>&1 &
operateur=$!
genapi=
trousseau=
arreter() {
  kill "$operateur" 2>/dev/null || true
  wait "$operateur" 2>/dev/null || true
  if [ -n "$genapi" ]; then
    kill "$genapi" 2>/dev/null || true
    wait "$genapi" 2>/dev/null || true
  fi
  if [ -n "$trousseau" ]; then
    ./scripts/trousseau-test.sh arreter "$trousseau" >/dev/null 2>&1 || true
  fi
}
trap arreter EXIT

# The notarial service: its Basic credential is drawn once for this program
# folder and kept readable by its owner only, in the settings and in a file
# beside them; it reaches the service through the environment, never the
# command line.
identifiants_fichier="$bac/config/genapi-identifiants"
if [ ! -s "$identifiants_fichier" ]; then
  (umask 077 && openssl rand -base64 99 | tr -d '\n' > "$identifiants_fichier")
fi
systeme="$bac/config/ConfigurationSystemQV.ini"
chmod 600 "$systeme"
cp "$build_dir/pki/ac/racine.crt" "$bac/config/autorites-bac-a-sable.pem"
if ! grep -q '^Fichier_Autorites_HTTPS=' "$systeme"; then
  sed -i '/^\[Reseau\]$/a Fichier_Autorites_HTTPS=autorites-bac-a-sable.pem' "$systeme"
fi
if ! grep -q '^\[GenAPI\]$' "$systeme"; then
  cat >> "$systeme" <<INI

[GenAPI]
Config=PREPROD
PREPROD\\Url_Token=https://localhost:$port_genapi/Authorization/OAuth/Token
PREPROD\\Url_Api=https://localhost:$port_genapi/actes/
PREPROD\\Identifiants_Client=$(cat "$identifiants_fichier")
INI
else
  sed -i "s#^PREPROD\\\\Url_Token=.*#PREPROD\\\\Url_Token=https://localhost:$port_genapi/Authorization/OAuth/Token#;s#^PREPROD\\\\Url_Api=.*#PREPROD\\\\Url_Api=https://localhost:$port_genapi/actes/#" "$systeme"
fi
export XDG_DATA_HOME="$bac/xdg-data"
mkdir -p "$XDG_DATA_HOME/GenApi/Authentification/00123"
journal_genapi="$bac/genapi.log"
QUORVANE_GENAPI_IDENTIFIANTS=$(cat "$identifiants_fichier") \
  "$build_dir/bin/serveur-genapi-test" --port "$port_genapi" \
  --certificat "$build_dir/pki/serveur/chaine.pem" --cle "$build_dir/pki/serveur/serveur.key" \
  >"$journal_genapi" 2>&1 &
genapi=$!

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

# The sandbox's own session bus and keyring: the test keyring is unlocked
# with a fixed pass phrase, and only ever holds the sandbox's passwords.
trousseau=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bac-a-sable.XXXXXX")
bus=
if TROUSSEAU_DONNEES="$bac/trousseau" ./scripts/trousseau-test.sh demarrer "$trousseau" | grep -q "coffre pret"; then
  bus="unix:path=$trousseau/bus"
else
  echo "run.sh: pas de coffre d'identifiants pour le bac a sable : \"Se souvenir de moi\" ne memorisera rien" >&2
  bus="unix:path=$trousseau/aucun-bus"
fi

echo "Trel sur l'operateur de bac a sable 127.0.0.1:$port et le service notarial https://localhost:$port_genapi (etude 00123)"
comptes
echo "Journaux :"
echo "  trace de Trel            $bac/traces.log"
echo "  erreurs de Trel          $bac/trel-erreurs.log"
echo "  trames de l'operateur    $journal"
echo "  requetes notariales      $journal_genapi"
echo "Bus de session du bac a sable (pour l'assistant et Zomek) : DBUS_SESSION_BUS_ADDRESS=$bus"
set +e
# Trel writes its trace to its file only; what else it prints is not for the terminal.
DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CONFIG_HOME="$bac/utilisateur" "$bac/Trel" >/dev/null 2>"$bac/trel-erreurs.log"
statut=$?
set -e
exit "$statut"
