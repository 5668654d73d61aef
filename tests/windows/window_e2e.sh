#!/usr/bin/env bash
# The window of the deliverable under Wine, on a virtual screen, against the build machine's
# stand-in: it starts in its working folder, "Sincronizar Agora" is clicked where it is drawn,
# and the stand-in must hold the watch folder's file, byte for byte. Then --close-running ends the
# window through its one-instance channel. Screenshots before and after the click are left in
# SHOTS for people to look at.
#
#   window_e2e.sh AGENT_EXE STANDIN PREFIX SHOTS
#
# Exit status: 0 passed, 1 failed, 2 the window crashed.
set -euo pipefail
# shellcheck source=tests/windows/standin_url.sh
source "$(dirname "$0")/standin_url.sh"
agent="$1" standin="$2" prefix="$3" shots="$4"

# Exit status 1: the try failed; 2: the window crashed, which no second try may hide.
fail() {
  echo "window under Wine: FAILED: $*" >&2
  local status=1
  if [ -s "${root:-}/window.out" ]; then
    echo "--- what the window printed:" >&2
    tr -d '\r' < "$root/window.out" | tail -n 40 >&2
    grep -q "Unhandled" "$root/window.out" && status=2
  fi
  exit "$status"
}
[ -x "$standin" ] || fail "no Linux stand-in at $standin"
[ -s "$agent" ] || fail "no agent at $agent"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps --windows)"
done
# ImageMagick's own convert: the one in the system folder.
convert=/usr/bin/convert

export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" TZ=BRT3
[ -d "$prefix/drive_c" ] || fail "no Wine prefix at $prefix"
mkdir -p "$shots"

root="$prefix/drive_c/orvanta-window"
rm -rf "$root"
mkdir -p "$root/trabalho/saida" "$root/recebidos"
cp "$agent" "$root/OrvantaSync.exe"

# A display of its own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp > "$root/xvfb.out" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

cat > "$root/standin.json" <<'JSON'
{"accounts": [{"username": "e2e", "password": "senha e2e"}]}
JSON
"$standin" --data "$root/standin.json" --port 0 --uploads "$root/recebidos" > "$root/standin.out" 2>&1 &
standin_pid=$!
window_pid=""
cleanup() {
  if [ -n "$window_pid" ]; then kill -9 "$window_pid" 2>/dev/null || true; fi
  # Whatever the window left running (a crashed program's debugger among them) goes too, and the
  # session tied to this display with it.
  pkill -9 -f "$root/OrvantaSync.exe" 2>/dev/null || true
  wineserver -k 2> /dev/null || true
  kill "$standin_pid" "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
base="$(standin_url "$root/standin.out")"
[ -n "$base" ] || fail "the stand-in did not start: $(cat "$root/standin.out")"

# Wine's desktop program belongs to the prefix's running session and keeps the display that
# session started with (none, after the modes without a window): a session of our own, on this
# display. Its background programs start here, holding no pipe of the script's.
wineserver -k 2> /dev/null || true
wineserver -w
wineboot > /dev/null 2>&1 || fail "Wine does not start in $prefix"
# A program that crashes is ended at once, its fault printed, rather than kept alive behind a
# dialog nobody can close (it would hold the window's one-instance channel for the next try).
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f > /dev/null 2>&1 ||
  fail "cannot turn Wine's crash dialog off"
watch="$(winepath -w "$root/trabalho/saida")"
cat > "$root/trabalho/sync_config.json" <<JSON
{"api_url": "$base/api/upload-xml", "username": "e2e", "password": "senha e2e",
 "watch_folder": "${watch//\\/\\\\}"}
JSON
printf '<?xml version="1.0" encoding="UTF-8"?>\n<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe"><NFe><infNFe Id="NFe88"><ide><dhEmi>2026-11-03T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ></emit></infNFe></NFe></nfeProc>\n' \
  > "$root/trabalho/saida/nota_88.xml"

(cd "$root/trabalho" && exec wine "$root/OrvantaSync.exe" > "$root/window.out" 2>&1) &
window_pid=$!

# The button is found by its colour (#4CAF50, the one green button), small specks of that colour
# in text eroded away first.
button=""
for _ in $(seq 60); do
  sleep 1
  import -window root "$shots/window-before.png" 2> /dev/null || continue
  box="$("$convert" "$shots/window-before.png" -fill black +opaque '#4CAF50' -morphology Erode Square:2 \
    -format '%@' info: 2> /dev/null || true)"
  # WxH+X+Y; a button is wider than tall and at least 40 pixels wide.
  if [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 40 ] &&
    [ "${BASH_REMATCH[1]}" -gt "${BASH_REMATCH[2]}" ]; then
    button="$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))"
    break
  fi
done
[ -n "$button" ] || fail "no \"Sincronizar Agora\" button on the screen (see $shots/window-before.png)"
# shellcheck disable=SC2086
xdotool mousemove $button click 1

sent=""
for _ in $(seq 300); do
  sent="$(find "$root/recebidos" -name nota_88.xml -type f)"
  [ -n "$sent" ] && break
  sleep 0.1
done
sleep 1
import -window root "$shots/window-after.png" 2> /dev/null || true
[ -n "$sent" ] || fail "the click at ($button) sent nothing (see $shots/window-after.png)"
cmp -s "$sent" "$root/trabalho/saida/nota_88.xml" || fail "the stand-in holds other bytes than the file"
[ -s "$root/trabalho/sync_state.db" ] || fail "no state database in the working folder"

status=0
wine "$root/OrvantaSync.exe" --close-running --workdir "$(winepath -w "$root/trabalho")" > "$root/close.out" 2>&1 ||
  status=$?
[ "$status" = 0 ] || fail "--close-running ended with $status: $(tr -d '\r' < "$root/close.out")"
wait "$window_pid" || fail "the window ended with an error after --close-running"
window_pid=""
echo "window under Wine: \"Sincronizar Agora\" at ($button) sent nota_88.xml; --close-running closed the window (screenshots in $shots)"
