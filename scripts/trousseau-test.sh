#!/usr/bin/env bash
# trousseau-test.sh demarrer|arreter <folder>: a private credential store for
# the tests that need one, as a CTest fixture. "demarrer" starts a D-Bus
# session bus listening on <folder>/bus and an unlocked gnome-keyring (Secret
# Service) on it, under a HOME of its own in <folder>; "arreter" stops both
# and removes the folder. When dbus-daemon or gnome-keyring-daemon is missing
# nothing is started: the tests then find no store and skip what needs one.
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
    mkdir -p "$dossier/home" "$dossier/run"
    chmod 700 "$dossier/run"
    if ! command -v dbus-daemon >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
      echo "trousseau-test: dbus-daemon ou gnome-keyring-daemon absent, aucun coffre demarre"
      exit 0
    fi
    export HOME="$dossier/home" XDG_DATA_HOME="$dossier/home/.local/share" \
           XDG_CONFIG_HOME="$dossier/home/.config" XDG_RUNTIME_DIR="$dossier/run"
    if ! dbus-daemon --session --fork --nopidfile --address="unix:path=$dossier/bus" \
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
