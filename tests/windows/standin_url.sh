# Sourced by the scripts that run Windows programs against the build machine's stand-in.
# shellcheck shell=bash

# standin_url OUTPUT [SCHEME]: the base address the stand-in prints in OUTPUT once it serves
# (http unless SCHEME says https); nothing when it has not within ten seconds.
standin_url() {
  local out="$1" scheme="${2:-http}" url=""
  for _ in $(seq 100); do
    url="$(grep -o "$scheme://127\.0\.0\.1:[0-9]*" "$out" 2> /dev/null | head -n 1 || true)"
    [ -n "$url" ] && break
    sleep 0.1
  done
  echo "$url"
}
