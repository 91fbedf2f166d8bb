#!/bin/sh
# The manual page keeps up with the tool: every option `vemo-eq --help`
# names, every command of its usage lines and every environment variable
# the tool's sources read is described in vemo-eq(1); and the page names no
# option the tool does not take.
#
#   man_page_test.sh VEMO_EQ MAN_PAGE TOOL_SOURCE_DIR
set -eu
tool=$1 page=$2 sources=$3

[ -s "$page" ] || { echo "no manual page at $page" >&2; exit 1; }
# The page's text without troff's font changes and escapes.
text=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\&//g' -e 's/\\(aq/'"'"'/g' "$page")
help=$("$tool" --help)

# Options: --long and -x words, wherever they stand.
options_in() {
  printf '%s\n' "$1" | grep -oE '(^|[^[:alnum:]-])--?[a-z][a-z0-9-]*' |
    sed 's/^[^-]*//' | sort -u
}
fail=0
help_options=$(options_in "$help")
page_options=$(options_in "$text")
[ -n "$help_options" ] || { echo "found no option in vemo-eq --help" >&2; exit 1; }
for option in $help_options; do
  printf '%s\n' "$page_options" | grep -qxF -- "$option" ||
    { echo "vemo-eq --help has $option, the manual page does not" >&2; fail=1; }
done
for option in $page_options; do
  printf '%s\n' "$help_options" | grep -qxF -- "$option" ||
    { echo "the manual page has $option, vemo-eq --help does not" >&2; fail=1; }
done

# Commands: the words after "vemo-eq" in the usage lines.
commands=$(printf '%s\n' "$help" | sed -n 's/^ *\(Usage: \)\{0,1\}vemo-eq \([a-z][a-z]*\).*/\2/p' |
           sort -u)
for command in $commands; do
  printf '%s\n' "$text" | grep -q "vemo-eq $command" ||
    { echo "the manual page does not describe 'vemo-eq $command'" >&2; fail=1; }
done

# Environment variables the tool reads.
variables=$(grep -rhoE --include='*.cpp' --include='*.h' 'getenv\("[A-Za-z0-9_]+"\)' "$sources" |
            sed 's/getenv("\(.*\)")/\1/' | sort -u)
for variable in $variables; do
  printf '%s\n' "$text" | grep -qF -- "$variable" ||
    { echo "the tool reads \$$variable; the manual page's ENVIRONMENT does not say so" >&2
      fail=1; }
done

[ $fail -eq 0 ] || exit 1
echo "manual page: $(printf '%s\n' "$help_options" | wc -l) options, commands:" \
     $commands", environment:" $variables
