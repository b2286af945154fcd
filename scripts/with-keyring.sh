#!/usr/bin/env bash
# with-keyring.sh <command...>: runs the command inside a private D-Bus session
# whose Secret Service is a fresh, unlocked gnome-keyring under a temporary HOME.
set -euo pipefail
if [ -z "${QUORVANE_KEYRING_INNER:-}" ]; then
  tmp_home=$(mktemp -d)
  trap 'rm -rf "$tmp_home"' EXIT
  export HOME="$tmp_home" XDG_DATA_HOME="$tmp_home/.local/share" \
         XDG_CONFIG_HOME="$tmp_home/.config" XDG_RUNTIME_DIR="$tmp_home/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  QUORVANE_KEYRING_INNER=1 dbus-run-session -- "$0" "$@"
  exit $?
fi
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  eval "$(printf 'quorvane-tests' | gnome-keyring-daemon --unlock --replace --daemonize --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
"$@"
