#!/usr/bin/env bash
# preparer-bac-a-sable.sh <build-dir> <program-folder> <port>
#
# Makes <program-folder> a complete installation of Trel (and Zomek and the
# pickup assistant Trel_relever_recus, when built) that talks to the
# sandbox operator on 127.0.0.1:<port> only: the program and the crypto engine
# copied from <build-dir>/bin with the installation data (config/, rsc/), the
# development security material made for this folder alone (materiel-securite),
# the test PKI's authorities and the engine's store (certs/), and the system
# settings pointing at the sandbox as the one front-end server. Run again, it
# brings the folder up to date and keeps what the program wrote there.
# Never touches the build's own bin/ or the user's folders.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <build-dir> <program-folder> <port>" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
dossier=$2
port=$3
bin="$build_dir/bin"
pki="$build_dir/pki"

for f in "$bin/Trel" "$bin/capieay32-Quorvane.so" "$bin/materiel-securite" \
         "$pki/client/identite.pem" "$pki/quorvane/signature.pem" "$pki/donnees/certs" "$pki/magasin"; do
  if [ ! -e "$f" ]; then
    echo "preparer-bac-a-sable: $f manque (construire d'abord: cmake --build $1)" >&2
    exit 1
  fi
done

mkdir -p "$dossier"
dossier=$(cd "$dossier" && pwd)
# The programs read everything from their own folder: a copy, not a link
# (a link would lead them back to the build's bin/).
cp -f "$bin/Trel" "$bin/capieay32-Quorvane.so" "$dossier/"
# Zomek, the mail-merge program, and the pickup assistant share the folder
# when they are built.
for programme in Zomek Trel_relever_recus; do
  if [ -e "$bin/$programme" ]; then
    cp -f "$bin/$programme" "$dossier/"
  fi
done
mkdir -p "$dossier/config" "$dossier/rsc" "$dossier/certs"
cp -rf "$bin/config/." "$dossier/config/"
cp -rf "$bin/rsc/." "$dossier/rsc/"
cp -rf "$pki/donnees/certs/." "$dossier/certs/"
mkdir -p "$dossier/certs/magasin"
cp -rf "$pki/magasin/." "$dossier/certs/magasin/"

# The material tool may be built with the sanitizers: no leak report at its exit.
systeme="$dossier/config/ConfigurationSystemQV.ini"
ASAN_OPTIONS=detect_leaks=0 "$bin/materiel-securite" "$dossier" \
  "$pki/client/identite.pem" "$pki/quorvane/signature.pem"

printf '[Serveurs_Frontaux]\nAdresse_IP\\1=127.0.0.1:%s\n' "$port" > "$dossier/config/serveurs.ini"
# The sandbox's own settings, once (the program keeps its own writes here).
if ! grep -q '^Fichier_IP=serveurs.ini' "$systeme" 2>/dev/null; then
  cat >> "$systeme" <<'INI'

[Serveurs]
Fichier_IP=serveurs.ini

[Enveloppes]
Path_Releve=releve
TempsSessionMinutes=30

[Extensions]
Enveloppe=.qvdoc

[Transfert]
Depot\Nbr_Essais=3

[Reseau]
Timeout=30
INI
fi
echo "preparer-bac-a-sable: Trel pret dans $dossier (operateur 127.0.0.1:$port)"
