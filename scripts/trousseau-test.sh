#!/usr/bin/env bash
# trousseau-test.sh demarrer|arreter <folder>: a private credential store for
# the tests that need one, as a CTest fixture. "demarrer" starts a D-Bus
# session bus listening on <folder>/bus and an unlocked gnome-keyring (Secret
# Service) on it, under a HOME of its own in <folder>; "arreter" stops both
# and removes the folder. When dbus-daemon or gnome-keyring-daemon is missing
# nothing is started: the tests then find no store and skip what needs one.
# The bus activates no service: nothing but the keyring runs on it, so
# stopping the two leaves no process behind. TROUSSEAU_DONNEES names a folder
# kept across runs for the keyring's files (the sandbox's), instead of one
# removed with <folder>.
set -uo pipefail
action=${1:-}
dossier=${2:-}
if [ -z "$action" ] || [ -z "$dossier" ]; then
  echo "usage: $0 demarrer|arreter <dossier>" >&2
  exit 2
fi

arreter() {
  if [ -f "$dossier/keyring.pid" ]; then kill "$(cat "$dossier/keyring.pid")" 2>/dev/null; fi
  if [ -f "$dossier/bus.pid" ]; then kill "$(cat "$dossier/bus.pid")" 2>/dev/null; fi
  rm -rf "$dossier"
}

case "$action" in
  arreter)
    arreter
    exit 0
    ;;
  demarrer)
    arreter
    donnees=${TROUSSEAU_DONNEES:-$dossier/home}
    mkdir -p "$dossier/run" "$donnees"
    chmod 700 "$dossier/run" "$donnees"
    if ! command -v dbus-daemon >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
      echo "trousseau-test: dbus-daemon ou gnome-keyring-daemon absent, aucun coffre demarre"
      exit 0
    fi
    export HOME="$donnees" XDG_DATA_HOME="$donnees/.local/share" \
           XDG_CONFIG_HOME="$donnees/.config" XDG_RUNTIME_DIR="$dossier/run"
    # A session bus without service folders: nothing is started on demand
    # (accessibility buses, another keyring), which would outlive the stop.
    cat > "$dossier/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dossier/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    if ! dbus-daemon --config-file="$dossier/bus.conf" --fork --nopidfile \
         --print-pid=3 3>"$dossier/bus.pid" >/dev/null 2>"$dossier/bus.log"; then
      echo "trousseau-test: bus D-Bus non demarre: $(cat "$dossier/bus.log")"
      exit 0
    fi
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dossier/bus"
    # --foreground in the background keeps its process id ours to stop.
    printf 'quorvane-tests' | gnome-keyring-daemon --unlock --foreground --components=secrets \
      >"$dossier/keyring.log" 2>&1 &
    echo $! > "$dossier/keyring.pid"
    # Ready once the Secret Service name is owned on the bus.
    for _ in $(seq 1 50); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        echo "trousseau-test: coffre pret sur $DBUS_SESSION_BUS_ADDRESS"
        exit 0
      fi
      sleep 0.1
    done
    echo "trousseau-test: le coffre ne repond pas"
    exit 0
    ;;
  *)
    echo "usage: $0 demarrer|arreter <dossier>" >&2
    exit 2
    ;;
esac
