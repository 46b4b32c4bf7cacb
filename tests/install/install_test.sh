#!/usr/bin/env bash
# `cmake --install` of a build into a temporary prefix puts every file where it belongs, the
# installed daemon runs from there, its manual page formats without a warning, and its
# systemd unit, as installed (ExecStart pointing into the prefix), passes
# `systemd-analyze verify` where systemd is present.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/velkor-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(bin/velkord share/velkor/english.lng share/velkor/velkor.msg share/man/man1/velkord.1.gz
  share/doc/velkor/README.md lib/systemd/system/velkord.service lib/sysusers.d/velkor.conf lib/tmpfiles.d/velkor.conf)
if [[ -e "$build/velkor-load" ]]; then expected+=(bin/velkor-load); fi
if [[ -e "$build/velkor" ]]; then expected+=(bin/velkor); fi
for f in "${expected[@]}"; do
  [[ -f "$prefix/$f" ]] || fail "$f is not installed"
done
[[ -x "$prefix/bin/velkord" ]] || fail "bin/velkord is not executable"
"$prefix/bin/velkord" --version | grep -q '^velkord [0-9.]* (revision ' || fail "the installed velkord does not run"

unit="$prefix/lib/systemd/system/velkord.service"
grep -qx "ExecStart=$prefix/bin/velkord -dir /var/lib/velkor" "$unit" || fail "ExecStart does not name $prefix/bin/velkord"
grep -qE '@[A-Z_]+@' "$unit" && fail "the unit holds a placeholder: $(grep -E '@[A-Z_]+@' "$unit")"
for key in User=velkor StateDirectory=velkor ExecReload= Restart=on-failure NoNewPrivileges=yes \
  ProtectSystem=strict ProtectHome=yes PrivateTmp=yes; do
  grep -q "^$key" "$unit" || fail "the unit lacks $key"
done

if command -v groff >/dev/null 2>&1; then
  warnings=$(gzip -dc "$prefix/share/man/man1/velkord.1.gz" | groff -man -ww -z 2>&1)
  [[ -z "$warnings" ]] || fail "the manual page: $warnings"
else
  echo "install test: groff not found, the manual page is not formatted"
fi

if command -v systemd-analyze >/dev/null 2>&1; then
  # The unit's Documentation= names the manual page: the one installed here must be found.
  if ! out=$(MANPATH="$prefix/share/man:" systemd-analyze verify "$unit" 2>&1); then fail "systemd-analyze verify: $out"; fi
  [[ -z "$out" ]] || fail "systemd-analyze verify: $out"
else
  echo "install test: systemd-analyze not found, the unit is not verified"
fi
echo "install test: every file in place under $prefix"
