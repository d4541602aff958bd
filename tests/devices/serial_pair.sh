#!/bin/bash
# Starts (start) or stops (stop) a pair of connected pseudo-terminals that the
# test prefix sees as COM7 and COM8, so serial port tests talk to a real
# port with the other end in their own hands.
set -u
prefix="${WINEPREFIX:?the tests run with a private WINEPREFIX}"
pidfile="$prefix/serial-pair.pid"
case "${1:-}" in
  start)
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    mkdir -p "$prefix/dosdevices"
    rm -f "$prefix/dosdevices/com7" "$prefix/dosdevices/com8"
    setsid socat "pty,raw,echo=0,link=$prefix/dosdevices/com7" "pty,raw,echo=0,link=$prefix/dosdevices/com8" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 100); do
      [ -e "$prefix/dosdevices/com7" ] && [ -e "$prefix/dosdevices/com8" ] && exit 0
      sleep 0.05
    done
    echo "socat did not make the port pair" >&2
    exit 1
    ;;
  stop)
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    rm -f "$pidfile" "$prefix/dosdevices/com7" "$prefix/dosdevices/com8"
    exit 0
    ;;
esac
echo "usage: serial_pair.sh start|stop" >&2
exit 2
