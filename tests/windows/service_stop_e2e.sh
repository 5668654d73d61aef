#!/usr/bin/env bash
# The Windows service stopped by its manager while the Orvanta service holds a request and never
# answers: the deliverable installed as a service under Wine, against the build machine's stand-in
# started with --hang on the upload, on the CT-e list and on the version check in turn. In each
# case the manager shows the service STOPPED within two seconds of the stop, the run under way
# says it was interrupted, and nothing the abandoned request did not finish is recorded: no row
# in the state database, no counter, no CT-e file, no day's update check stamped. Each case
# prints one line; any failure ends the run.
#
#   service_stop_e2e.sh AGENT_EXE STANDIN PREFIX STOP_TIMER_EXE
set -euo pipefail
# shellcheck source=tests/windows/standin_url.sh
source "$(dirname "$0")/standin_url.sh"
agent="$1" standin="$2" prefix="$3" timer="$4"
limit_ms=2000

fail() {
  echo "service stop under Wine: FAILED: $*" >&2
  exit 1
}
passed() { echo "service stop under Wine: $*"; }
[ -x "$standin" ] || fail "no Linux stand-in at $standin (build the default preset's orvanta-standin)"
[ -s "$agent" ] || fail "no agent at $agent"
[ -s "$timer" ] || fail "no service_stop_timer at $timer"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=BRT3
[ -d "$prefix/drive_c" ] || fail "no Wine prefix at $prefix"
# A session of its own, as host_modes_e2e.sh has: its service manager is fresh, and Wine's
# background programs, started here, hold no pipe of the script's. It is kept alive between the
# script's commands: otherwise Wine ends it a few seconds after a command, the service with it,
# and the next command's session starts the service afresh (it is registered to start with the
# system), so the stop would meet a new service rather than the one whose request hangs.
wineserver -k 2> /dev/null || true
wineserver -w
wineserver -p > /dev/null 2>&1
wineboot > /dev/null 2>&1 || fail "Wine does not start in $prefix"

root="$prefix/drive_c/orvanta-service-stop"
rm -rf "$root"
bin="$root/Programa"
mkdir -p "$bin"
exe="$bin/$(basename "$agent")"
cp "$agent" "$exe"
# A run killed half-way may have left its service registered in the prefix.
wine "$exe" --uninstall-service > /dev/null 2>&1 || true

# An account, one pending CT-e a delivery that went on would write and confirm, and no published
# version (a check that went on downloads nothing).
cat > "$root/standin.json" << 'JSON'
{"accounts": [{"username": "e2e", "password": "senha e2e"}],
 "gfe_pendentes": [{"chave_acesso": "35240312345678000195570010000050011910265060",
                    "nome_arquivo": "cte1.xml", "xml": "<cteProc>1</cteProc>"}]}
JSON

standin_pid=""
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    wine sc stop OrvantaSync > /dev/null 2>&1 || true
    wine "$exe" --uninstall-service > /dev/null 2>&1 || true
  fi
  if [ -n "$standin_pid" ]; then kill "$standin_pid" 2> /dev/null || true; fi
  wineserver -k 2> /dev/null || true
}
trap cleanup EXIT

# Runs a Windows program with its output in a file: Wine's own background programs inherit the
# output, so a pipe read by $(...) would wait for them to end.
run_wine() {
  local status=0
  wine "$@" > "$root/wine.out" 2>&1 || status=$?
  output="$(tr -d '\r' < "$root/wine.out")"
  return "$status"
}
log_text() { cat "$work"/logs/orvanta-*.log 2> /dev/null | tr -d '\r' || true; }
wait_for_log() {
  for _ in $(seq 300); do
    log_text | grep -qF "$1" && return 0
    sleep 0.1
  done
  return 1
}
counter() {
  local value
  value="$(tr -d '\r' < "$work/sync_config.json" | grep -o "\"$1\": *[0-9]*" | grep -o '[0-9]*$' || true)"
  echo "${value:-0}"
}
sent_rows() {
  [ -f "$work/sync_state.db" ] || { echo 0; return; }
  sqlite3 -readonly "$work/sync_state.db" "SELECT COUNT(*) FROM arquivos_sincronizados" 2> /dev/null || echo 0
}

# stop_case NAME HUNG_PATH UPLOAD(0|1) GFE(true|false) READY_LINE INTERRUPTED_LINE
#   READY_LINE: the log line after which the hung request is the next thing the cycle does.
stop_case() {
  local name="$1" hung="$2" upload="$3" gfe="$4" ready="$5" interrupted="$6"
  "$standin" --data "$root/standin.json" --port 0 --hang "$hung" \
    > "$root/standin-$name.out" 2>&1 &
  standin_pid=$!
  local base
  base="$(standin_url "$root/standin-$name.out")"
  [ -n "$base" ] || fail "$name: the stand-in did not start: $(cat "$root/standin-$name.out")"

  work="$root/$name"
  mkdir -p "$work/saida" "$work/gfe"
  local watch gfe_folder
  watch="$(winepath -w "$work/saida")"
  gfe_folder="$(winepath -w "$work/gfe")"
  # An hour between cycles: only the first cycle runs; its update step runs too, as the last
  # check was long ago.
  cat > "$work/sync_config.json" << JSON
{"api_url": "$base/api/upload-xml", "username": "e2e", "password": "senha e2e",
 "watch_folder": "${watch//\\/\\\\}", "interval_seconds": "3600",
 "gfe_ativo": $gfe, "gfe_pasta_destino": "${gfe_folder//\\/\\\\}",
 "ultima_verificacao_update": "2000-01-01 00:00:00"}
JSON
  if [ "$upload" = 1 ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe"><NFe><infNFe Id="NFe1"><ide><dhEmi>2026-11-03T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>\n' \
      > "$work/saida/nota_1.xml"
  fi

  run_wine "$exe" --install-service --workdir "$(winepath -w "$work")" || fail "$name: --install-service failed: $output"
  installed=1
  run_wine sc start OrvantaSync || fail "$name: the service manager could not start OrvantaSync: $output"
  wait_for_log "$ready" || fail "$name: the service never logged \"$ready\": $(log_text)"
  # The cycle's next request is the hung one: let it reach the stand-in and wait there.
  sleep 1.5
  ! log_text | grep -qF "$interrupted" || fail "$name: the run ended before the stop: $(log_text)"

  local timed=0
  run_wine "$timer" OrvantaSync 30000 || timed=$?
  local took
  took="$(grep -o '^STOPPED after [0-9]* ms' <<< "$output" | grep -o '[0-9]\+' || true)"
  if [ "$timed" != 0 ] || [ -z "$took" ]; then fail "$name: the service did not stop: $output"; fi
  run_wine sc query OrvantaSync || true
  grep -q 'STATE.*STOPPED' <<< "$output" || fail "$name: sc query does not show the service stopped: $output"
  [ "$took" -lt "$limit_ms" ] || fail "$name: the service took $took ms to stop (limit $limit_ms ms): $(log_text)"

  wait_for_log "$interrupted" || fail "$name: no \"$interrupted\" after the stop: $(log_text)"
  [ "$(log_text | grep -c 'Agente sem janela iniciado')" = 1 ] ||
    fail "$name: the service started more than once, the stop did not meet the run it was meant for: $(log_text)"
  log_text | grep -qF "Pedido de parada recebido." || fail "$name: the stop was not heard: $(log_text)"
  [ "$(sent_rows)" = 0 ] || fail "$name: the state database records $(sent_rows) file(s) as sent"
  for key in contador_geral contador_diario; do
    [ "$(counter "$key")" = 0 ] || fail "$name: $key is $(counter "$key") after the stop"
  done
  [ -z "$(find "$work/gfe" -type f)" ] || fail "$name: a CT-e file was written: $(find "$work/gfe" -type f)"
  grep -q '"ultima_verificacao_update": "2000-01-01 00:00:00"' "$work/sync_config.json" ||
    fail "$name: the day's update check was stamped: $(cat "$work/sync_config.json")"

  run_wine "$exe" --uninstall-service || fail "$name: --uninstall-service failed: $output"
  installed=0
  kill "$standin_pid" 2> /dev/null || true
  wait "$standin_pid" 2> /dev/null || true
  standin_pid=""
  passed "$name: STOPPED ${took} ms after the stop, the run interrupted, nothing recorded"
}

stop_case upload "/api/upload-xml" 1 true \
  "Analisando: nota_1.xml..." \
  "Varredura interrompida: o agente esta encerrando. Escaneados: 1 | Enviados: 0"
stop_case cte_list "/api/gfe/pendentes" 0 true \
  "Varredura finalizada. Escaneados: 0 | Enviados: 0" \
  "GFE: rodada interrompida, o agente esta encerrando."
stop_case update_check "/api/lumaro/version" 0 false \
  "Varredura finalizada. Escaneados: 0 | Enviados: 0" \
  "Atualizacao: verificacao interrompida, o agente esta encerrando."
