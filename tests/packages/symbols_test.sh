#!/bin/sh
# The Debian symbols files list exactly what the shared libraries export,
# under their SONAMEs: a function added to or removed from a library must
# be added to or removed from its symbols file (with the version that first
# has it), or the package build fails.
#
#   symbols_test.sh LIBRARY SYMBOLS_FILE [LIBRARY SYMBOLS_FILE ...]
set -eu
command -v nm >/dev/null 2>&1 && command -v objdump >/dev/null 2>&1 ||
  { echo "nm or objdump not found: skipped"; exit 77; }
fail=0
while [ $# -ge 2 ]; do
  lib=$1 symbols=$2
  shift 2
  soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
  listed_soname=$(sed -n '1s/^\([^ ]*\) .*/\1/p' "$symbols")
  [ "$soname" = "$listed_soname" ] ||
    { echo "$symbols is for $listed_soname, the library's SONAME is $soname" >&2; fail=1; }
  exported=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort | tr '\n' ' ')
  listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$symbols" | sort | tr '\n' ' ')
  if [ "$exported" = "$listed" ]; then
    echo "$soname: $exported"
  else
    echo "$soname exports '$exported'; $symbols lists '$listed'" >&2
    fail=1
  fi
done
exit $fail
