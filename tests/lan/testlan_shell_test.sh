#!/usr/bin/env bash
# The test LAN from a shell script: a broadcast from the box reaches a receiver
# started with socat, wrong arguments are refused, and nothing is left behind.
set -euo pipefail
testlan=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces"; exit 77; }

lan="s$$"
trap '"$testlan" destroy "$lan"' EXIT
"$testlan" create "$lan" box rx
bcast=$("$testlan" bcast "$lan")
out=$(mktemp)
trap '"$testlan" destroy "$lan"; rm -f "$out"' EXIT

"$testlan" exec "$lan" rx timeout 5 socat -u UDP4-RECV:47002 "OPEN:$out,creat,append" &
receiver=$!
sleep 0.3
"$testlan" exec "$lan" box socat -u - "UDP4-DATAGRAM:$bcast:47002,broadcast" <<<"hello from the box"
for _ in $(seq 50); do
  [ -s "$out" ] && break
  sleep 0.1
done
kill "$receiver" 2>/dev/null || true
wait "$receiver" 2>/dev/null || true
grep -qx "hello from the box" "$out" || { echo "broadcast not received"; exit 1; }

for bad in "create BAD box" "create $lan box" "create x${lan} box box" "create y${lan} box=255" \
           "exec $lan nohost true" "link $lan box sideways" "addr nolan box"; do
  # shellcheck disable=SC2086
  if "$testlan" $bad 2>/dev/null; then echo "accepted: testlan $bad"; exit 1; fi
done

ns=$("$testlan" ns "$lan" box)
"$testlan" destroy "$lan"
[ ! -e "/run/netns/$ns" ] || { echo "namespace $ns left behind"; exit 1; }
! "$testlan" list | grep -q "^$lan " || { echo "LAN $lan still listed"; exit 1; }
echo "ok"
