#!/bin/sh
# A private print spooler for tests: its own configuration, spool and unix socket under
# DIR, never the system one. Its queues append their jobs to DIR/out/QUEUE.out:
#   report   a raw queue (the default destination)
#   pdf      a queue with the generic PDF printer description, so its filters make pages
#            (only where cups-filters is installed)
#   text     a queue with a driver whose printer takes plain text: the text a job sends
#            reaches the backend as it was sent, not as a raw queue's bytes
# While DIR/out/QUEUE.out.fail holds "REASON EXITCODE", that queue's backend fails: it
# reports the printer-state reason REASON (none for "-") and exits with EXITCODE. While
# DIR/out/QUEUE.out.slow holds a number of seconds, the backend takes that long to print.
#   cups_server.sh start DIR [PID]   start it (stopped by itself once process PID is gone)
#   cups_server.sh stop DIR          stop it
set -eu
command=${1:?start or stop}
T=${2:?folder (absolute path)}

# Process numbers are soon used again (pid_max may be 32768) and cupsd may have died,
# killed by a test: a number is signalled only while it still names the cupsd that was
# started, told by its start time (field 22 of /proc/PID/stat) kept in DIR/cupsd.start.
started() {
  s=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  s=${s##*) }
  set -- $s
  echo "${20}"
}
ours() { [ -n "$1" ] && [ "$(started "$1")" = "$(cat "$T/cupsd.start" 2>/dev/null)" ]; }

stop() {
  [ -f "$T/cupsd.pid" ] || return 0
  pid=$(cat "$T/cupsd.pid")
  rm -f "$T/cupsd.pid"
  ours "$pid" || return 0
  kill -CONT "$pid" 2>/dev/null || true  # a stopped server takes TERM only once continued
  kill "$pid" 2>/dev/null || return 0
  i=0
  while ours "$pid"; do
    i=$((i + 1))
    # Its orderly shutdown takes over a second; the folder is thrown away anyway.
    if [ $i -gt 10 ]; then kill -9 "$pid" 2>/dev/null || true; break; fi
    sleep 0.05
  done
}

case "$command" in
  stop) stop; exit 0 ;;
  start) ;;
  *) echo "usage: $0 start|stop DIR [PID]" >&2; exit 2 ;;
esac

cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || { echo "cupsd not found (package cups-daemon)" >&2; exit 3; }
command -v lpadmin >/dev/null || { echo "lpadmin not found (package cups-client)" >&2; exit 3; }

mkdir -p "$T/etc/ppd" "$T/spool/tmp" "$T/cache" "$T/run" "$T/log" "$T/out" "$T/lib/backend"
for d in cgi-bin daemon driver filter monitor notifier; do ln -sfn "/usr/lib/cups/$d" "$T/lib/$d"; done
chmod 755 "$T" "$T/lib" "$T/lib/backend"
cat > "$T/etc/cups-files.conf" <<CONF
ServerRoot $T/etc
RequestRoot $T/spool
TempDir $T/spool/tmp
CacheDir $T/cache
StateDir $T/run
ServerBin $T/lib
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
AccessLog $T/log/access_log
ErrorLog $T/log/error_log
PageLog $T/log/page_log
SystemGroup root
CONF
cat > "$T/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $T/cups.sock
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
# The backend appends each job to the file named by its device URI.
cat > "$T/lib/backend/tofile" <<'BE'
#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct tofile "Unknown" "Test file backend"'; exit 0; fi
out="${DEVICE_URI#tofile:}"
if [ -f "$out.fail" ]; then
  read -r reason code < "$out.fail"
  [ "$reason" = - ] || echo "STATE: +$reason" >&2
  echo "ERROR: failing as asked" >&2
  exit "${code:-1}"
fi
if [ -f "$out.slow" ]; then sleep "$(cat "$out.slow")"; fi
# Reasons are sticky: clear those an earlier failure may have left.
echo "STATE: -media-empty-error,media-jam-error,offline-report,door-open-error,other-error" >&2
if [ -n "${6:-}" ]; then cat "$6" >> "$out"; else cat >> "$out"; fi
BE
chmod 700 "$T/lib/backend/tofile"

"$cupsd" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" </dev/null >"$T/log/cupsd.stdout" 2>&1 &
cupsdPid=$!
started "$cupsdPid" > "$T/cupsd.start"
echo "$cupsdPid" > "$T/cupsd.pid"
if [ -n "${3:-}" ]; then
  # Stops the spooler if the test process ends without stopping it.
  owner=$3
  (while kill -0 "$owner" 2>/dev/null && ours "$cupsdPid"; do sleep 0.5; done
   if ours "$cupsdPid"; then kill "$cupsdPid" 2>/dev/null; fi) </dev/null >/dev/null 2>&1 &
fi
i=0
until [ -S "$T/cups.sock" ]; do
  i=$((i + 1))
  if [ $i -gt 200 ] || ! kill -0 "$(cat "$T/cupsd.pid")" 2>/dev/null; then
    echo "cupsd did not start:" >&2; cat "$T/log/cupsd.stdout" "$T/log/error_log" >&2 2>/dev/null || true
    stop; exit 4
  fi
  sleep 0.05
done
export CUPS_SERVER="$T/cups.sock"
lpadmin -p report -E -v "tofile:$T/out/report.out" -o printer-error-policy=stop-printer
pdf=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
if [ -f "$pdf" ]; then
  # Drivers are deprecated but still work; only other complaints are worth showing.
  lpadmin -p pdf -E -v "tofile:$T/out/pdf.out" -P "$pdf" -o printer-error-policy=stop-printer 2>&1 |
    grep -v 'drivers are deprecated' >&2 || true
  lpstat -p pdf >/dev/null 2>&1 || { echo "the PDF queue was not made" >&2; stop; exit 4; }
fi
# A printer description of our own whose one filter passes plain text through.
cat > "$T/etc/text.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZOLTEXT.PPD"
*Manufacturer: "ZOL"
*Product: "(Text printer)"
*ModelName: "ZOL Text printer"
*ShortNickName: "ZOL Text printer"
*NickName: "ZOL Text printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter: "text/plain 0 -"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
PPD
lpadmin -p text -E -v "tofile:$T/out/text.out" -P "$T/etc/text.ppd" -o printer-error-policy=stop-printer 2>&1 |
  grep -v 'drivers are deprecated' >&2 || true
lpstat -p text >/dev/null 2>&1 || { echo "the text queue was not made" >&2; stop; exit 4; }
lpadmin -d report
