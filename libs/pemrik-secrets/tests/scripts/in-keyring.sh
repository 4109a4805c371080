#!/usr/bin/env bash
# Runs a command against a real Secret Service of its own: a private D-Bus session with a
# fresh GNOME Keyring, unlocked with an empty password, in a temporary home folder.
#   in-keyring.sh <command> [arguments...]
set -euo pipefail
if [[ -z "${PEMRIK_KEYRING_SESSION:-}" ]]; then
  export PEMRIK_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
gdbus wait --session --timeout 20 org.freedesktop.secrets
export PEMRIK_SECRET_SERVICE=1
status=0
"$@" || status=$?
exit $status
