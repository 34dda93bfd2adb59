#!/bin/sh
# Runs a test program beside a mock-services of its own on loopback, whose
# address the program finds in ZUV_TEST_MOCK_SERVICES. Used for both builds:
# the Windows test programs run under Wine, which cannot hand a Linux child
# its standard output.
#
#   with_mock_services.sh MOCK_SERVICES RELAY_HEADER PROGRAM [ARGS...]
set -u
mock="$1" relay_header="$2"
shift 2
out="$(mktemp)"
"$mock" --relay-header "$relay_header" >"$out" &
pid=$!
i=0
until grep -q '^mock-services listening ' "$out" 2>/dev/null; do
  i=$((i + 1))
  if [ "$i" -gt 600 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "with_mock_services: mock-services did not start" >&2
    kill "$pid" 2>/dev/null
    rm -f "$out"
    exit 1
  fi
  sleep 0.05
done
ZUV_TEST_MOCK_SERVICES="$(sed -n 's/^mock-services listening //p' "$out" | head -n 1)"
export ZUV_TEST_MOCK_SERVICES
"$@"
rc=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
rm -f "$out"
exit "$rc"
