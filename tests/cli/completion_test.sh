#!/usr/bin/env bash
# The bash completion of radioset-cli: commands, the values of each place, options by command.
set -euo pipefail
source "$1"
failed=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _radioset_cli
  if [ "${COMPREPLY[*]}" != "$want" ]; then
    echo "completion of '$*': '${COMPREPLY[*]}', expected '$want'" >&2
    failed=1
  fi
}
expect "ports detect get set read-table write-table diff-table read-profile write-profile diff-profile test trim air-change provision records help" \
  radioset-cli ""
expect "set" radioset-cli -p COM1 s
expect "serial-rate air-rate channel power mode frame-head" radioset-cli --json set ""
expect "1 2 3 4 0DB 5DB 10DB 15DB" radioset-cli set power ""
expect "none odd even" radioset-cli -b 9600 set serial-rate 19200 ""
expect "" radioset-cli set channel ""
expect "fine coarse" radioset-cli trim up ""
expect "air-rate" radioset-cli get air
expect "--no-verify" radioset-cli write-table t.ini --no
expect "--set" radioset-cli --timeout 300 provision t.ini --se
expect "--profile" radioset-cli provision --pro
expect "--out" radioset-cli read-profile --o
expect "summary sync" radioset-cli records s
expect "strict" radioset-cli provision t.ini --label-check st
expect "--again" radioset-cli provision t.ini --ag
expect "1200 2400 4800 9600 19200 38400" radioset-cli -b ""
expect "rfc2217:// rfc2217+tls://" radioset-cli -p rfc
exit $failed
