#!/usr/bin/env bash
# The test LAN from a shell script: a broadcast from the box reaches a receiver
# started with socat, wrong arguments are refused, a LAN made by hand outlives the
# shell that made it while one owned by a process goes with it, and nothing is left
# behind.
set -euo pipefail
testlan=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root for network namespaces"; exit 77; }

lan="s$$"
kept="k$$"
owned="o$$"
trap '"$testlan" destroy "$lan"; "$testlan" destroy "$kept"; "$testlan" destroy "$owned"' EXIT
"$testlan" create --owner $$ "$lan" box rx
bcast=$("$testlan" bcast "$lan")
out=$(mktemp)
trap '"$testlan" destroy "$lan"; "$testlan" destroy "$kept"; "$testlan" destroy "$owned"; rm -f "$out"' EXIT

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
           "exec $lan nohost true" "link $lan box sideways" "rate $lan box fast" "rate $lan box 0mbit" \
           "addr nolan box"; do
  # shellcheck disable=SC2086
  if "$testlan" $bad 2>/dev/null; then echo "accepted: testlan $bad"; exit 1; fi
done

grep -q "^usage: testlan create" <<<"$("$testlan" --help)" || { echo "no usage on --help"; exit 1; }
if "$testlan" sideways 2>"$out"; then echo "accepted: testlan sideways"; exit 1; fi
grep -q "unknown command 'sideways'" "$out" || { echo "the unknown command is not named"; exit 1; }

# Made by hand from a shell that has ended: kept through gc and others' creates.
bash -c '"$1" create "$2" box >/dev/null' sh "$testlan" "$kept"
# Owned by a process that has ended: removed by the next gc.
sleep 30 &
sleeper=$!
"$testlan" create --owner "$sleeper" "$owned" box >/dev/null
kill "$sleeper"
wait "$sleeper" 2>/dev/null || true
"$testlan" gc
lans=$("$testlan" list)
grep -q "^$kept - " <<<"$lans" || { echo "LAN $kept made by hand was removed"; exit 1; }
! grep -q "^$owned " <<<"$lans" || { echo "LAN $owned outlived its owner"; exit 1; }
"$testlan" destroy "$kept"
! grep -q "^$kept " <<<"$("$testlan" list)" || { echo "LAN $kept still listed after destroy"; exit 1; }

ns=$("$testlan" ns "$lan" box)
"$testlan" destroy "$lan"
[ ! -e "/run/netns/$ns" ] || { echo "namespace $ns left behind"; exit 1; }
! "$testlan" list | grep -q "^$lan " || { echo "LAN $lan still listed"; exit 1; }
echo "ok"
