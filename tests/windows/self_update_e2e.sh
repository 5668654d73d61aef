#!/usr/bin/env bash
# The self-update end to end under Wine. The Linux stand-in publishes version 9.9.9 (the bytes of
# update_e2e_new.exe); a packaged agent copied as OrvantaSync.exe into a folder of the given name
# runs its update check from a separate working folder. It must download and verify the new
# executable, write lumaro_update.bat and start it through the prefix's real cmd.exe; the script
# must wait, move the new executable over the old one, start it in the agent's working folder
# and delete itself.
#
#   self_update_e2e.sh STANDIN PREFIX AGENT_EXE NEW_EXE TIMEOUT_EXE FOLDER_NAME
set -euo pipefail
# shellcheck source=tests/windows/standin_url.sh
source "$(dirname "$0")/standin_url.sh"
standin="$1" prefix="$2" agent="$3" new="$4" timeout_exe="$5" folder_name="$6"

fail() {
  echo "self-update under Wine: FAILED: $*" >&2
  exit 1
}
[ -x "$standin" ] || fail "no Linux stand-in at $standin (build the default preset's orvanta-standin)"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=BRT3

# Wine's programs lack `timeout`, the script's first step; the prefix gets a stand-in for it.
system32="$prefix/drive_c/windows/system32"
[ -d "$system32" ] || fail "no Wine prefix at $prefix"
[ -f "$system32/timeout.exe" ] || cp "$timeout_exe" "$system32/timeout.exe"

root="$prefix/drive_c/orvanta-self-update/$(echo "$folder_name" | tr -c 'A-Za-z0-9\n' '_')"
rm -rf "$root"
exe_dir="$root/$folder_name"
work="$root/trabalho"
mkdir -p "$exe_dir" "$work"
cp "$agent" "$exe_dir/OrvantaSync.exe"

cat > "$root/standin.json" <<JSON
{"accounts": [{"username": "e2e", "password": "senha e2e"}],
 "release": {"version": "9.9.9", "executable_file": "$new"}}
JSON
"$standin" --data "$root/standin.json" --port 0 > "$root/standin.out" 2>&1 &
standin_pid=$!
trap 'kill "$standin_pid" 2>/dev/null || true' EXIT
base="$(standin_url "$root/standin.out")"
[ -n "$base" ] || fail "the stand-in did not start: $(cat "$root/standin.out")"

# The password in plain text: the agent protects it at its first save.
cat > "$work/sync_config.json" <<JSON
{"api_url": "$base/api/upload-xml", "username": "e2e", "password": "senha e2e"}
JSON

status=0
(cd "$work" && wine "$exe_dir/OrvantaSync.exe" > "$root/agent.out" 2>&1) || status=$?
cat "$root/agent.out"
[ "$status" = 0 ] || fail "the agent did not launch the replacement (status $status)"
grep -q "Atualizacao: v9.9.9 baixada e verificada. Reiniciando para aplicar..." "$root/agent.out" ||
  fail "no line of the verified download"

# The script waits two seconds before it moves and starts anything.
for _ in $(seq 600); do
  [ -s "$work/started.txt" ] && break
  sleep 0.1
done
[ -s "$work/started.txt" ] || fail "the new executable never started in the working folder; folder holds: $(ls "$exe_dir")"
cmp -s "$new" "$exe_dir/OrvantaSync.exe" || fail "OrvantaSync.exe was not replaced by the new version"
[ ! -e "$exe_dir/OrvantaSync_novo_9.9.9.exe" ] || fail "the new executable was copied, not moved"

work_windows="$(winepath -w "$work")"
exe_windows="$(winepath -w "$exe_dir/OrvantaSync.exe")"
expected="$(printf '%s\n%s\n0' "$work_windows" "$exe_windows")"
started="$(tr -d '\r' < "$work/started.txt")"
[ "$started" = "$expected" ] || fail "the new program started elsewhere: got [$started], want [$expected]"

# The script deletes itself a moment after starting the new program.
for _ in $(seq 50); do
  [ -e "$exe_dir/lumaro_update.bat" ] || break
  sleep 0.1
done
if [ -e "$exe_dir/lumaro_update.bat" ]; then
  case "$folder_name" in
    *%*)
      # Windows' cmd expands %~f0 once; Wine's expands the "%" of the path it gave back again,
      # so `del "%~f0"` names a file that does not exist. Not a fault of the script.
      echo "self-update under Wine: NOT CHECKED: the script's self-deletion in a folder holding '%' (Wine's cmd re-expands %~f0)"
      ;;
    *) fail "lumaro_update.bat is still there" ;;
  esac
fi
echo "self-update under Wine: passed in '$folder_name'"
