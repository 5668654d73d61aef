#!/usr/bin/env bash
# The agent's modes without a window, with the deliverable itself under Wine, against the build
# machine's stand-in on 127.0.0.1: --version, --once upload (a success and an unusable
# configuration, a server whose certificate is not trusted), --headless until it is asked to
# stop, and the Windows service (install, start through the service manager, an upload, stop,
# uninstall). Each case prints one line; any failure ends the run.
#
#   host_modes_e2e.sh AGENT_EXE STANDIN PREFIX
set -euo pipefail
# shellcheck source=tests/windows/standin_url.sh
source "$(dirname "$0")/standin_url.sh"
agent="$1" standin="$2" prefix="$3"

fail() {
  echo "agent modes under Wine: FAILED: $*" >&2
  exit 1
}
passed() { echo "agent modes under Wine: $*"; }
[ -x "$standin" ] || fail "no Linux stand-in at $standin (build the default preset's orvanta-standin)"
[ -s "$agent" ] || fail "no agent at $agent"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=BRT3
[ -d "$prefix/drive_c" ] || fail "no Wine prefix at $prefix"
# A session of its own (one left behind by an interrupted run may have lost its service
# manager). Wine's background programs start with the first program of a session and keep its
# output open; started here, they hold no pipe of the script's.
wineserver -k 2> /dev/null || true
wineserver -w
wineboot > /dev/null 2>&1 || fail "Wine does not start in $prefix"

root="$prefix/drive_c/orvanta-modes"
rm -rf "$root"
bin="$root/Programa"
mkdir -p "$bin" "$root/recebidos"
exe_name="$(basename "$agent")"
cp "$agent" "$bin/$exe_name"
exe="$bin/$exe_name"

cat > "$root/standin.json" <<'JSON'
{"accounts": [{"username": "e2e", "password": "senha e2e"}]}
JSON
"$standin" --data "$root/standin.json" --port 0 --uploads "$root/recebidos" > "$root/standin.out" 2>&1 &
standin_pid=$!
cleanup() {
  kill "$standin_pid" 2>/dev/null || true
  [ -n "${headless_pid:-}" ] && kill -9 "$headless_pid" 2>/dev/null || true
}
trap cleanup EXIT
base="$(standin_url "$root/standin.out")"
[ -n "$base" ] || fail "the stand-in did not start: $(cat "$root/standin.out")"

# A working folder with its watch folder and the password in plain text (sealed at first save).
new_workdir() {
  local work="$root/$1"
  mkdir -p "$work/saida"
  local watch
  watch="$(winepath -w "$work/saida")"
  cat > "$work/sync_config.json" <<JSON
{"api_url": "$base/api/upload-xml", "username": "e2e", "password": "senha e2e",
 "watch_folder": "${watch//\\/\\\\}", "interval_seconds": "2"}
JSON
  echo "$work"
}
nfe() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe"><NFe><infNFe Id="NFe%s"><ide><dhEmi>2026-11-03T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>\n' "$1" > "$2"
}
# Asks the agent of a working folder to end, as the installer does. (Wine gives a program with no
# console of its own no Ctrl+C, so this is the one request that reaches a headless agent here.)
stop_agent_in() {
  run_agent --close-running --workdir "$(winepath -w "$1")" || fail "--close-running failed: $output"
}
# Runs the agent with its output in a file: Wine's own background programs inherit the output,
# so a pipe read by $(...) would wait for them to end.
run_agent() {
  local status=0
  wine "$exe" "$@" > "$root/agent.out" 2>&1 || status=$?
  output="$(tr -d '\r' < "$root/agent.out")"
  return "$status"
}
received() { find "$root/recebidos" -type f | wc -l; }
wait_for_received() {
  local want="$1"
  for _ in $(seq 300); do
    [ "$(received)" -ge "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

# --- --version --------------------------------------------------------------------------------
run_agent --version || fail "--version failed: $output"
grep -qE '^OrvantaSync(Earlier)? [0-9]+\.[0-9]+\.[0-9]+$' <<<"$output" || fail "--version printed \"$output\""
passed "--version printed \"$output\""

# --- --once upload ----------------------------------------------------------------------------
work="$(new_workdir once)"
nfe 1 "$work/saida/nota_1.xml"
nfe 2 "$work/saida/nota_2.xml"
status=0
(cd "$root" && run_agent --once upload --workdir "$(winepath -w "$work")") || status=$?
output="$(tr -d '\r' < "$root/agent.out")"
[ "$status" = 0 ] || fail "--once upload ended with $status: $output"
[ "$(received)" = 2 ] || fail "--once upload: the stand-in holds $(received) upload(s), want 2: $output"
[ -s "$work/sync_state.db" ] || fail "--once upload left no state database in the working folder"
ls "$work"/logs/orvanta-*.log >/dev/null 2>&1 || fail "--once upload wrote no log file in $work/logs"
grep -q "nota_1.xml" <<<"$output" || fail "--once upload printed no line naming the file: $output"
passed "--once upload sent 2 files, exit 0, log file $(basename "$(ls "$work"/logs/orvanta-*.log)")"

status=0
(cd "$work" && run_agent --once upload) || status=$?
output="$(tr -d '\r' < "$root/agent.out")"
[ "$status" = 0 ] || fail "--once upload again ended with $status: $output"
[ "$(received)" = 2 ] || fail "--once upload sent files it had already sent"
passed "--once upload run again sent nothing new, exit 0"

rm -rf "$work/saida"
status=0
run_agent --once upload --workdir "$(winepath -w "$work")" || status=$?
[ "$status" = 2 ] || fail "--once upload without its watch folder ended with $status, want 2: $output"
passed "--once upload without its watch folder: exit 2"

# --- TLS through the system's own (Schannel) --------------------------------------------------
# On Windows the system refuses the stand-in's self-signed certificate ("certificado ..." line,
# exit 1). Wine's Schannel does not check a certificate chain by itself, so there the upload goes
# through: what is checked then is that it arrived whole over HTTPS.
mkdir -p "$root/recebidos-tls"
"$standin" --data "$root/standin.json" --port 0 --tls --uploads "$root/recebidos-tls" > "$root/standin-tls.out" 2>&1 &
tls_pid=$!
tls_base="$(standin_url "$root/standin-tls.out" https)"
[ -n "$tls_base" ] || fail "the TLS stand-in did not start: $(cat "$root/standin-tls.out")"
work="$(new_workdir tls)"
sed -i "s|$base|$tls_base|" "$work/sync_config.json"
nfe 6 "$work/saida/nota_6.xml"
status=0
run_agent --once upload --workdir "$(winepath -w "$work")" || status=$?
kill "$tls_pid" 2>/dev/null || true
case "$status" in
  1)
    grep -q "certificado" <<<"$output" || fail "an HTTPS upload failed without a line about the certificate: $output"
    passed "a server with a self-signed certificate was refused: $(grep -m1 certificado <<<"$output")"
    ;;
  0)
    sent="$(find "$root/recebidos-tls" -name nota_6.xml -type f)"
    [ -n "$sent" ] && cmp -s "$sent" "$work/saida/nota_6.xml" ||
      fail "the agent reported an HTTPS upload the stand-in does not hold whole: $output"
    passed "an upload went whole over HTTPS through Schannel; NOT CHECKED under Wine: refusing a self-signed certificate (Wine's Schannel checks no chain)"
    ;;
  *) fail "an HTTPS upload ended with $status: $output" ;;
esac

# --- --headless --------------------------------------------------------------------------------
work="$(new_workdir headless)"
# An hour between cycles: a file written while it runs can only go through the folder watcher.
sed -i 's|"interval_seconds": "2"|"interval_seconds": "3600"|' "$work/sync_config.json"
before="$(received)"
nfe 3 "$work/saida/nota_3.xml"
(cd "$root" && exec wine "$exe" --headless --workdir "$(winepath -w "$work")" > "$root/headless.out" 2>&1) &
headless_pid=$!
wait_for_received $((before + 1)) || fail "--headless sent nothing: $(cat "$root/headless.out")"
# The first cycle's scan has ended (and the watch is in place) before the next file is written.
for _ in $(seq 100); do
  cat "$work"/logs/orvanta-*.log 2>/dev/null | grep -q "Varredura finalizada" && break
  sleep 0.1
done
written_at=$(date +%s)
mkdir -p "$work/saida/2026/11"
nfe 4 "$work/saida/2026/11/nota_4.xml"
wait_for_received $((before + 2)) ||
  fail "--headless did not send a file written into a new folder while it ran: $(cat "$root/headless.out")"
took=$(($(date +%s) - written_at))
cat "$work"/logs/orvanta-*.log | grep -q "Envio imediato: 1 enviado(s)" ||
  fail "--headless sent the new file without its pass's line: $(cat "$work"/logs/orvanta-*.log)"
# A second agent in the same folder is refused while this one runs.
status=0
run_agent --once upload --workdir "$(winepath -w "$work")" || status=$?
[ "$status" = 3 ] || fail "a second agent in the headless agent's folder ended with $status, want 3: $output"
stop_agent_in "$work"
status=0
wait "$headless_pid" || status=$?
headless_pid=""
[ "$status" = 0 ] || fail "--headless ended with $status after the stop: $(cat "$root/headless.out")"
passed "--headless sent at start and a file written into a new folder ${took} s after (cycle: 1 h), refused a second agent, ended with 0 when --close-running asked"

# --- the service --------------------------------------------------------------------------------
work="$(new_workdir service)"
before="$(received)"
nfe 5 "$work/saida/nota_5.xml"
run_agent --install-service --workdir "$(winepath -w "$work")" || fail "--install-service failed: $output"
wine sc start OrvantaSync >/dev/null 2>&1 || fail "the service manager could not start OrvantaSync"
wait_for_received $((before + 1)) || fail "the service sent nothing (log: $(cat "$work"/logs/*.log 2>/dev/null))"
wine sc stop OrvantaSync >/dev/null 2>&1 || fail "the service manager could not stop OrvantaSync"
state=""
for _ in $(seq 100); do
  wine sc query OrvantaSync > "$root/sc.out" 2>&1 || true
  state="$(tr -d '\r' < "$root/sc.out" | grep -o 'STATE.*' || true)"
  grep -q STOPPED <<<"$state" && break
  sleep 0.1
done
grep -q STOPPED <<<"$state" || fail "the service did not stop: $state"
run_agent --uninstall-service || fail "--uninstall-service failed: $output"
if wine sc query OrvantaSync >/dev/null 2>&1; then fail "the service is still registered"; fi
passed "the service was installed, started, sent a file, stopped and removed"
