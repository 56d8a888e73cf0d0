#!/usr/bin/env bash
# FISCORA's printer when it stalls: a printer device that never opens (a FIFO nobody
# reads at /dev/lp0, in a mount namespace of its own, so the machine's /dev is never
# touched) and a print server that answers one byte a second. Either way the report is
# ended within seconds by its fatal error report, never held for good.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" printer_stalls
fiscora=$(e2e_binary fiscora/fiscora)

# FISCORA's keys to its printout: the title, a salary, no expense, Y.
keys=$'\n500\n\nY\n'
# print_report NAME [COMMAND_PREFIX...]: FISCORA printing with redirected input and output;
# fails when it has not ended within the limit. NAME.out and NAME.err hold its output.
print_report() {
  local name=$1 status=0 started=$SECONDS
  shift
  printf '%s' "$keys" | timeout 60 "$@" "$fiscora" >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" ||
    status=$?
  [ "$status" -ne 124 ] || e2e_fail "$name: FISCORA was still printing after 60 s"
  e2e_expect_eq "$status" 0 "$name: exit status"
  echo "$name: ended after $((SECONDS - started)) s"
  [ $((SECONDS - started)) -lt 30 ] || e2e_fail "$name: took $((SECONDS - started)) s"
}
# expect_report NAME MESSAGE: the report's message line, on the output and on stderr.
expect_report() {
  local line="$2 in module FISCORA  at address [0-9A-F]{4}:[0-9A-F]{4}"
  grep -Eqx "$line" "$E2E_DIR/$1.out" || e2e_fail "$1: no '$2' report: $(tail -n 3 "$E2E_DIR/$1.out")"
  grep -Eqx "$line" "$E2E_DIR/$1.err" || e2e_fail "$1: stderr: $(cat "$E2E_DIR/$1.err")"
}

# The FIFO is passed over as no printer; no print server is there either.
cat >"$E2E_DIR/fifo-dev.sh" <<'SH'
set -e
mount --make-rprivate /
mount -t tmpfs -o mode=755 e2e-dev /dev
mknod -m 666 /dev/null c 1 3
mkfifo -m 666 /dev/lp0
exec "$@"
SH
if unshare -m true 2>/dev/null; then
  print_report fifo env CUPS_SERVER="$E2E_DIR/no-spooler" unshare -m sh "$E2E_DIR/fifo-dev.sh"
  expect_report fifo "Device unavailable"
else
  echo "printer_stalls: no private mount namespace here (not root?); the FIFO printer skipped"
fi

# A server that takes the connection and drips its answer, for as long as it is let.
cat >"$E2E_DIR/drip.pl" <<'PERL'
use strict;
use IO::Socket::INET;
my $listener = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 16)
  or die "listen: $!";
$| = 1;
print $listener->sockport(), "\n";
$SIG{CHLD} = 'IGNORE';
while (my $client = $listener->accept()) {
  next if fork();
  $SIG{PIPE} = 'IGNORE';
  for my $byte (split //, "HTTP/1.1 200 OK\r\n" . ("X-Drip: " . ("d" x 60) . "\r\n") x 100) {
    sleep 1;
    syswrite($client, $byte) or exit 0;
  }
  exit 0;
}
PERL
perl "$E2E_DIR/drip.pl" >"$E2E_DIR/drip.port" &
drip=$!
# Each connection's own process ends once FISCORA has closed it.
trap 'kill "$drip" 2>/dev/null; e2e_cleanup' EXIT
e2e_until 10 "the dripping server did not start" '[ -s "$E2E_DIR/drip.port" ]'
print_report drip env CUPS_SERVER="127.0.0.1:$(cat "$E2E_DIR/drip.port")" PRINTER=report
expect_report drip "Device timeout"

echo "printer_stalls: ok"
