#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session whose Secret Service is gnome-keyring,
# keeping its keyrings in the test's private XDG data directory (run it under run-isolated.sh).
#   with-keyring.sh unlocked -- program [args...]   keyring created and unlocked with a known password
#   with-keyring.sh locked -- program [args...]     the service starts on demand with no keyring it
#                                                   can unlock (no prompt without a display)
# The program learns the outcome from VESK_KEYRING: "unlocked", "locked", or
# "unavailable: <reason>" when the provider cannot run here (the test then skips visibly).
set -u
mode="$1"
shift
[ "${1:-}" = "--" ] && shift

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        VESK_KEYRING="unavailable: $tool is not installed" exec "$@"
    fi
done

export VESK_KEYRING_MODE="$mode"
exec dbus-run-session -- bash -c '
    if [ "$VESK_KEYRING_MODE" = unlocked ]; then
        if ! out=$(printf %s vesk-test-keyring | gnome-keyring-daemon --unlock --components=secrets 2>&1); then
            VESK_KEYRING="unavailable: gnome-keyring-daemon --unlock failed: $out" exec "$@"
        fi
    fi
    VESK_KEYRING="$VESK_KEYRING_MODE" exec "$@"
' with-keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
