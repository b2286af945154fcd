#!/usr/bin/env bash
# generer-pki.sh <dossier>: builds, offline, the whole test PKI of the suite into <dossier>.
#
# Everything is made afresh on each run (new keys, new pass phrases), with fixed
# validity dates so that no test depends on the day it runs. Nothing produced here
# is ever committed or shipped: the folder lives in the build tree only.
#
# Layout of <dossier>:
#   ac/            authorities (test root, intermediate, unknown root, public-like roots, expired)
#   serveur/       TLS server certificate for 127.0.0.1 and localhost, its key and chain;
#                  the same names on an RSA-1024 key (faible), below security level 2
#   client/        TLS client identity (certificate then key), and an expired one
#   utilisateurs/  signing certificates of users (clear key, encrypted key + pass phrase file,
#                  unknown authority, expired, valid past 2050, revoked by the intermediate's
#                  list, issued by the root, which has no list)
#   quorvane/      the maker's signing certificate and key (clear: the material tool enciphers it)
#   magasin/       the local certificate store read by the crypto-engine stand-in
#   horodatage/    time-stamping authority, stamped data and RFC 3161 tokens
#   crl/           revocation list of the intermediate authority (revokes utilisateurs/revoque)
#   donnees/certs/ a data folder's "autorites", "crls" (hashed) and "serveur" (six files)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <dossier>" >&2
  exit 2
fi

out=$1
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
travail="$out/.travail"
mkdir -p "$travail" "$out"/{ac,serveur,client,utilisateurs,quorvane,magasin,horodatage,crl}
mkdir -p "$out/donnees/certs/autorites" "$out/donnees/certs/crls" "$out/donnees/certs/serveur"

export OPENSSL_CONF=/dev/null

# Validity windows. Everything valid stays in UTCTime (before 2050); the long-lived
# certificate crosses into GeneralizedTime on purpose.
DEBUT=20200101000000Z
FIN=20491231235959Z
FIN_APRES_2050=20550615120000Z
DEBUT_EXPIRE=20100101000000Z
FIN_EXPIRE=20150101000000Z

cat > "$travail/extensions.cnf" <<'EOF'
[ v3_racine ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash

[ v3_intermediaire ]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ v3_serveur ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ v3_client ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ v3_signature ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[ v3_horodatage ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
EOF

# One "openssl ca" database per issuing authority, so that fixed dates and chosen
# serial numbers can be given (the x509 command of this OpenSSL only knows -days).
preparer_ac() { # <nom>
  local d="$travail/$1"
  mkdir -p "$d/emis"
  : > "$d/index.txt"
  echo 01 > "$d/serial"
  echo 01 > "$d/crlnumber"
  cat > "$d/ca.cnf" <<EOF
[ ca ]
default_ca = ac

[ ac ]
dir = $d
database = \$dir/index.txt
serial = \$dir/serial
crlnumber = \$dir/crlnumber
new_certs_dir = \$dir/emis
default_md = sha256
policy = politique
unique_subject = no
copy_extensions = none

[ politique ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
serialNumber = optional
EOF
}

nouvelle_cle() { # <fichier> [bits]
  openssl genpkey -algorithm RSA -pkeyopt "rsa_keygen_bits:${2:-2048}" -out "$1" 2>/dev/null
}

demande() { # <cle> <sujet> <sortie csr>
  openssl req -new -utf8 -key "$1" -subj "$2" -out "$3"
}

# signer_par <ac> <csr> <sortie crt> <debut> <fin> <section> [options de "openssl ca"...]
signer_par() {
  local ac=$1 csr=$2 crt=$3 debut=$4 fin=$5 section=$6
  shift 6
  openssl ca -batch -utf8 -preserveDN -notext -config "$travail/$ac/ca.cnf" \
    -startdate "$debut" -enddate "$fin" \
    -extfile "$travail/extensions.cnf" -extensions "$section" \
    -in "$csr" -out "$crt" "$@" 2>/dev/null
}

# emettre <ac> <csr> <sortie crt> <debut> <fin> <section> [serie hexadecimale]
emettre() {
  local ac=$1 serie=${7:-}
  if [ -n "$serie" ]; then echo "$serie" > "$travail/$ac/serial"; fi
  signer_par "$1" "$2" "$3" "$4" "$5" "$6" -cert "$out/ac/$ac.crt" -keyfile "$out/ac/$ac.key"
}

# racine <nom> <sujet> <debut> <fin>: a self-signed authority
racine() {
  local nom=$1 sujet=$2 debut=$3 fin=$4
  preparer_ac "$nom"
  nouvelle_cle "$out/ac/$nom.key"
  demande "$out/ac/$nom.key" "$sujet" "$travail/$nom.csr"
  signer_par "$nom" "$travail/$nom.csr" "$out/ac/$nom.crt" "$debut" "$fin" v3_racine \
    -selfsign -keyfile "$out/ac/$nom.key"
}

# feuille <ac> <dossier/nom> <sujet> <debut> <fin> <section> [serie]: key, certificate,
# and the two together (certificate first, then the key) in <nom>.pem
feuille() {
  local ac=$1 chemin=$2 sujet=$3 debut=$4 fin=$5 section=$6 serie=${7:-}
  nouvelle_cle "$out/$chemin.key"
  demande "$out/$chemin.key" "$sujet" "$travail/$(basename "$chemin").csr"
  emettre "$ac" "$travail/$(basename "$chemin").csr" "$out/$chemin.crt" "$debut" "$fin" "$section" "$serie"
  cat "$out/$chemin.crt" "$out/$chemin.key" > "$out/$chemin.pem"
}

# --- Authorities --------------------------------------------------------------
racine racine "/C=FR/O=Quorvane/CN=Quorvane AC Racine" "$DEBUT" "$FIN"

preparer_ac intermediaire
nouvelle_cle "$out/ac/intermediaire.key"
demande "$out/ac/intermediaire.key" "/C=FR/O=Quorvane/CN=Quorvane AC 1 Service Postal" "$travail/intermediaire.csr"
emettre racine "$travail/intermediaire.csr" "$out/ac/intermediaire.crt" "$DEBUT" "$FIN" v3_intermediaire

racine inconnue "/C=FR/O=Autorite Inconnue/CN=Autorite Inconnue Racine" "$DEBUT" "$FIN"
for i in 1 2 3 4; do
  racine "publique$i" "/C=FR/O=Autorite Publique Test/CN=Autorite Publique Test $i" "$DEBUT" "$FIN"
done
racine expiree "/C=FR/O=Autorite Publique Test/CN=Autorite Test Expiree" "$DEBUT_EXPIRE" "$FIN_EXPIRE"

# --- TLS server and client ------------------------------------------------------
feuille intermediaire serveur/serveur "/C=FR/O=Quorvane/CN=127.0.0.1" "$DEBUT" "$FIN" v3_serveur
cat "$out/serveur/serveur.crt" "$out/ac/intermediaire.crt" > "$out/serveur/chaine.pem"

feuille intermediaire client/identite "/C=FR/O=Quorvane/CN=Client Quorvane Test" "$DEBUT" "$FIN" v3_client
feuille intermediaire client/identite-expiree "/C=FR/O=Quorvane/CN=Client Quorvane Expire" \
  "$DEBUT_EXPIRE" "$FIN_EXPIRE" v3_client

# --- Users' signing certificates -----------------------------------------------
# The serial 0A1B2C3D prints with one leading zero.
feuille intermediaire utilisateurs/clair "/C=FR/O=Étude Exemple/CN=Élodie Dupré" \
  "$DEBUT" "$FIN" v3_signature 0A1B2C3D
feuille intermediaire utilisateurs/chiffre "/C=FR/O=Cabinet Martin/CN=Jean Martin" "$DEBUT" "$FIN" v3_signature
openssl rand -hex 12 > "$out/utilisateurs/chiffre.motdepasse"
openssl pkey -in "$out/utilisateurs/chiffre.key" -aes256 \
  -passout "file:$out/utilisateurs/chiffre.motdepasse" -out "$travail/chiffre-cle.pem"
cat "$out/utilisateurs/chiffre.crt" "$travail/chiffre-cle.pem" > "$out/utilisateurs/chiffre.pem"
feuille inconnue utilisateurs/inconnu "/C=FR/CN=Paul Inconnu" "$DEBUT" "$FIN" v3_signature
feuille intermediaire utilisateurs/expire "/C=FR/CN=Marie Expiree" "$DEBUT_EXPIRE" "$FIN_EXPIRE" v3_signature
feuille intermediaire utilisateurs/apres-2050 "/C=FR/CN=Luc Durable" "$DEBUT" "$FIN_APRES_2050" v3_signature

# The maker's own signing certificate; the material tool stores it with its key
# enciphered under a pass phrase of its own.
feuille intermediaire quorvane/signature "/C=FR/O=Quorvane/CN=Quorvane Signature Service Postal" \
  "$DEBUT" "$FIN" v3_signature

# Local store of the crypto-engine stand-in: the first file in name order comes from
# an authority outside the authorities folder, so the engine must skip it.
cp "$out/utilisateurs/inconnu.pem" "$out/magasin/01-inconnu.pem"
cp "$out/utilisateurs/clair.pem" "$out/magasin/02-clair.pem"

# --- Time-stamping ----------------------------------------------------------------
feuille intermediaire horodatage/tsa "/C=FR/O=Quorvane/CN=Quorvane Horodatage Test" "$DEBUT" "$FIN" v3_horodatage
printf 'Lettre de test horodatee.\n' > "$out/horodatage/donnees.txt"
echo 01 > "$travail/tsa-serie"
jeton() { # <nom> <chiffres de precision>
  cat > "$travail/tsa-$1.cnf" <<EOF
[ tsa ]
default_tsa = tsa_defaut

[ tsa_defaut ]
serial = $travail/tsa-serie
signer_cert = $out/horodatage/tsa.crt
signer_key = $out/horodatage/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha512
accuracy = secs:1
clock_precision_digits = $2
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
  openssl ts -query -data "$out/horodatage/donnees.txt" -sha512 -cert -no_nonce \
    -out "$travail/$1.tsq" 2>/dev/null
  openssl ts -reply -config "$travail/tsa-$1.cnf" -queryfile "$travail/$1.tsq" \
    -token_out -out "$travail/$1.der" 2>/dev/null
  openssl pkcs7 -inform DER -in "$travail/$1.der" -outform PEM -out "$out/horodatage/$1.pem"
}
jeton jeton 3
jeton jeton-sans-fraction 0

# --- Certificates for the security level and the revocation list ---------------------
# A server key too short for security level 2 (112 bits): a client that relies on
# its platform's default level may accept it.
nouvelle_cle "$out/serveur/faible.key" 1024
demande "$out/serveur/faible.key" "/C=FR/O=Quorvane/CN=127.0.0.1" "$travail/faible.csr"
emettre intermediaire "$travail/faible.csr" "$out/serveur/faible.crt" "$DEBUT" "$FIN" v3_serveur
cat "$out/serveur/faible.crt" "$out/ac/intermediaire.crt" > "$out/serveur/faible-chaine.pem"

feuille intermediaire utilisateurs/revoque "/C=FR/CN=Claire Revoquee" "$DEBUT" "$FIN" v3_signature
openssl ca -batch -config "$travail/intermediaire/ca.cnf" -revoke "$out/utilisateurs/revoque.crt" \
  -cert "$out/ac/intermediaire.crt" -keyfile "$out/ac/intermediaire.key" -crl_reason keyCompromise 2>/dev/null
# The revocation date is the day of the run: fixed like every other date.
sed -i -E 's/^R\t([0-9]+Z)\t[0-9]+Z,/R\t\1\t200601000000Z,/' "$travail/intermediaire/index.txt"

# The root publishes no list: its signers are accepted without one.
feuille racine utilisateurs/sans-liste "/C=FR/CN=Hugo Sanslist" "$DEBUT" "$FIN" v3_signature

# --- Revocation list ---------------------------------------------------------------
openssl ca -batch -config "$travail/intermediaire/ca.cnf" -gencrl \
  -cert "$out/ac/intermediaire.crt" -keyfile "$out/ac/intermediaire.key" \
  -crl_lastupdate "$DEBUT" -crl_nextupdate "$FIN" -out "$out/crl/intermediaire.crl" 2>/dev/null

# --- A data folder's certificate folders ----------------------------------------------
cp "$out/ac/racine.crt" "$out/donnees/certs/autorites/racine.pem"
cp "$out/ac/intermediaire.crt" "$out/donnees/certs/autorites/intermediaire.pem"
cp "$out/crl/intermediaire.crl" "$out/donnees/certs/crls/intermediaire.pem"
openssl rehash "$out/donnees/certs/autorites" "$out/donnees/certs/crls" >/dev/null

s="$out/donnees/certs/serveur"
cp "$out/ac/publique1.crt" "$s/DigiCert_Global_Root_G2_2038.pem"
cp "$out/ac/publique2.crt" "$s/Thawte_TLS_RSA_CA_G1_2027.pem"
cp "$out/ac/publique3.crt" "$s/DigiCert_Global_Root_CA_2031.pem"
cp "$out/ac/publique4.crt" "$s/Thawte_RSA_CA_2018_2027.pem"
cp "$out/ac/racine.crt" "$s/Quorvane_AC_Racine_2021_2040.pem"
cp "$out/ac/intermediaire.crt" "$s/Quorvane_AC_1_Service_Postal_2021_2040.pem"

rm -rf "$travail"
chmod -R go-rwx "$out"
touch "$out/.genere"
