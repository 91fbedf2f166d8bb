#!/bin/sh
# Installs the browser tests' packages as package-lock.json pins them, in
# the current folder. Where the npm registry cannot be reached (no network,
# or a certificate this machine does not trust) the browser tests are
# skipped, saying why; VEMO_WEB_REQUIRED=1 makes that a failure. Any other
# failure of npm is one.
#   npm_ci.sh NPM
npm=$1
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
if "$npm" ci --no-audit --no-fund --ignore-scripts --loglevel=error >"$log" 2>&1; then
  exit 0
fi
cat "$log"
if [ "${VEMO_WEB_REQUIRED:-0}" != 1 ] &&
   grep -Eq 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|CERT|self.signed|UNABLE_TO' "$log"; then
  echo "npm_ci.sh: the npm registry cannot be reached: the browser tests are skipped (VEMO_WEB_REQUIRED=1 fails instead)"
  exit 77
fi
exit 1
