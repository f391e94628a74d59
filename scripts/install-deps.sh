#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps.txt (or in the list given as the
# argument) that are missing (through sudo when not root). Does nothing when everything is
# there. Without any node, Debian's nodejs and npm are installed; when that node is older
# than the page's tools need, the build fetches a pinned Node 20 into the build tree with
# that npm (cmake/Node.cmake).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/deps.txt}
mapfile -t wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ $# -eq 0 ] && ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
elif [ $# -eq 0 ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
