#!/usr/bin/env bash
# The Windows installers under Wine, in a prefix of their own: a silent install (files, shortcut,
# logon start, the installed program's --version), an install over an installation whose working
# folder holds a configuration and a state database (both unchanged byte for byte), an install
# over a running agent (closed by the installer's request), and a silent uninstall (program,
# shortcut and logon start gone, working folder kept).
#
# With STANDIN, NEW_EXE and TIMEOUT_EXE, the installed agent also updates itself in place: the
# build machine's stand-in publishes NEW_EXE as version 9.9.9, `--once update` in the installed
# folder downloads and verifies it and hands over to cmd.exe, which swaps the program and starts
# the new one in the working folder.
#
#   tests/windows/installer_test.sh PACKAGES_DIR WINE_PREFIX [STANDIN NEW_EXE TIMEOUT_EXE]
set -euo pipefail
# shellcheck source=tests/windows/standin_url.sh
source "$(dirname "$0")/standin_url.sh"
packages="$(cd "$1" && pwd)"
standin="${3:-}" new_exe="${4:-}" timeout_exe="${5:-}"
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
version="$(ls "$packages" | sed -n 's/^OrvantaSync-Setup-\(.*\)\.exe$/\1/p')"
[ -n "$version" ] || { echo "installer_test: no OrvantaSync installer in $packages" >&2; exit 1; }

passed=0
failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "installer_test: FAILED: $what" >&2
  fi
}
contains() { grep -qF -- "$2" <<<"$1"; }
# A .lnk keeps its paths in UTF-16; read them as plain text.
lnk_text() { iconv -f UTF-16LE -t UTF-8 -c "$1" 2>/dev/null | tr -d '\0'; }
# Windows path of a folder the shell knows, and its place on this machine.
win_env() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
# What a program answers to --version. Now and then Wine starts a program without running it (no
# output at all, as test-windows notes for the test executables); a second try tells that apart
# from a program that does not answer.
version_of() {
  local out
  out="$(wine "$1" --version 2>/dev/null | tr -d '\r')"
  [ -n "$out" ] || out="$(wine "$1" --version 2>/dev/null | tr -d '\r')"
  printf '%s\n' "$out"
}

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

# The stand-in publishing the new version, and a `timeout` for the replacement script (Wine has none).
update_base=""
if [ -n "$standin" ]; then
  cp "$timeout_exe" "$WINEPREFIX/drive_c/windows/system32/timeout.exe"
  printf '{"accounts": [{"username": "e2e", "password": "senha e2e"}],\n "release": {"version": "9.9.9", "executable_file": "%s"}}\n' \
    "$new_exe" > "$WINEPREFIX/standin.json"
  "$standin" --data "$WINEPREFIX/standin.json" --port 0 > "$WINEPREFIX/standin.out" 2>&1 &
  standin_pid=$!
  trap 'kill "$standin_pid" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
  update_base="$(standin_url "$WINEPREFIX/standin.out")"
  [ -n "$update_base" ] || { echo "installer_test: the stand-in did not start" >&2; exit 1; }
fi

local_win="$(win_env LOCALAPPDATA)"
appdata_win="$(win_env APPDATA)"
for exe in OrvantaSync OrvantaSyncEarlier; do
  setup="$packages/$exe-Setup-$version.exe"
  folder_win="$local_win\\Programs\\$exe"
  program_win="$folder_win\\$exe.exe"
  program="$(unix_path "$program_win")"
  workdir_win="$local_win\\$exe"
  workdir="$(unix_path "$workdir_win")"
  case "$exe" in
    OrvantaSync) shortcut_name="Orvanta Sync" ;;
    OrvantaSyncEarlier) shortcut_name="Orvanta Sync (versao anterior)" ;;
  esac
  shortcut="$(unix_path "$appdata_win\\Microsoft\\Windows\\Start Menu\\Programs\\$shortcut_name.lnk")"
  # The value's line of "reg query" (Wine's reg prints its "not found" on standard output).
  run_value() {
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "$exe" 2>/dev/null |
      tr -d '\r' | grep -F "REG_SZ" || true
  }

  # --- silent install
  wine "$setup" /S
  wineserver -w
  check "$exe: program installed" test -f "$program"
  check "$exe: uninstaller installed" test -f "$(dirname "$program")/Desinstalar.exe"
  check "$exe: LEIA-ME installed" test -f "$(dirname "$program")/LEIA-ME.txt"
  check "$exe: working folder made" test -d "$workdir"
  check "$exe: shortcut made" test -f "$shortcut"
  lnk="$(lnk_text "$shortcut" 2>/dev/null || true)"
  check "$exe: shortcut names the program" contains "$lnk" "Programs\\$exe\\$exe.exe"
  check "$exe: shortcut starts in the working folder" contains "$lnk" "$workdir_win"
  check "$exe: logon start" contains "$(run_value)" "\"$program_win\" --workdir \"$workdir_win\""
  check "$exe: installed program answers --version" \
    contains "$(version_of "$program_win")" "$version"

  # --- the installed agent updates itself in place
  if [ -n "$update_base" ]; then
    printf '{"api_url": "%s/api/upload-xml", "username": "e2e", "password": "senha e2e"}\n' "$update_base" \
      > "$workdir/sync_config.json"
    status=0
    (cd "$WINEPREFIX" && wine "$program_win" --once update --workdir "$workdir_win" > "$WINEPREFIX/update.out" 2>&1) ||
      status=$?
    check "$exe: --once update hands over to the replacement" test "$status" = 0
    for _ in $(seq 300); do
      [ -s "$workdir/started.txt" ] && break
      sleep 0.1
    done
    check "$exe: the new version started in the working folder" \
      contains "$(tr -d '\r' < "$workdir/started.txt" 2>/dev/null | head -n 1)" "$workdir_win"
    check "$exe: the installed program was replaced in place" cmp -s "$new_exe" "$program"
    wineserver -w
    rm -f "$workdir/started.txt" "$workdir/sync_config.json"
  fi

  # --- install over an installation with a configuration and a state database
  printf '{\n    "api_url": "https://exemplo.invalid/api/upload-xml"\n}' > "$workdir/sync_config.json"
  head -c 65536 /dev/urandom > "$workdir/sync_state.db"
  sums_before="$(cd "$workdir" && sha256sum sync_config.json sync_state.db)"
  wine "$setup" /S
  wineserver -w
  check "$exe: reinstall keeps the working folder byte for byte" \
    test "$sums_before" = "$(cd "$workdir" && sha256sum sync_config.json sync_state.db)"
  check "$exe: program still there after reinstall" test -f "$program"

  # --- install over a running agent: the installer asks it to close (--close-running), and it
  # ends as its own exit would before its program is replaced
  wine "$program_win" --headless --workdir "$workdir_win" > "$WINEPREFIX/headless.out" 2>&1 &
  agent=$!
  for _ in $(seq 100); do
    [ -s "$workdir/orvanta-sync.lock" ] && break
    sleep 0.1
  done
  status=0
  timeout 180 wine "$setup" /S || status=$?
  check "$exe: install over a running agent succeeds" test "$status" = 0
  agent_status=0
  timeout 60 tail --pid="$agent" -f /dev/null || agent_status=timeout
  [ "$agent_status" = timeout ] || wait "$agent" || agent_status=$?
  check "$exe: the running agent was closed and ended with 0" test "$agent_status" = 0
  check "$exe: the agent saw a stop request" grep -q "Pedido de parada recebido" "$workdir"/logs/*.log
  kill -9 "$agent" 2>/dev/null || true
  wineserver -w

  # --- silent uninstall (the uninstaller runs from a copy of itself; wait for every process)
  wine "$folder_win\\Desinstalar.exe" /S
  wineserver -w
  check "$exe: program removed" test ! -e "$program"
  check "$exe: program folder removed" test ! -e "$(dirname "$program")"
  check "$exe: shortcut removed" test ! -e "$shortcut"
  check "$exe: logon start removed" test -z "$(run_value)"
  check "$exe: working folder kept" test -f "$workdir/sync_config.json"
  check "$exe: state database kept" test -f "$workdir/sync_state.db"

  # --- an install without the logon start, then an uninstall that removes the data too
  wine "$setup" /S /SEMINICIO
  wineserver -w
  check "$exe: /SEMINICIO leaves the logon start out" test -z "$(run_value)"
  wine "$folder_win\\Desinstalar.exe" /S /REMOVERDADOS
  wineserver -w
  check "$exe: /REMOVERDADOS removes the working folder" test ! -e "$workdir"
done

echo "installer_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
