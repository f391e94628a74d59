#!/usr/bin/env bash
# Signs a release build for the self-update and prints its manifest entry.
#   scripts/sign-update.sh <build> <version> <secret-key-file> <download-url>
# The trusted comment names the version and platform, so that an old signed build cannot
# be announced as a newer one. The secret key never goes into the repository.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 <build> <version> <secret-key-file> <download-url>" >&2; exit 2; }
build=$1 version=$2 key=$3 url=$4
platform=linux-x86_64
sig=$(mktemp)
trap 'rm -f "$sig"' EXIT
minisign -S -s "$key" -m "$build" -x "$sig" -t "corvane-desktop $version $platform" >&2
printf '{"version": "%s", "notes": "", "pub_date": "%s",\n "platforms": {"%s": {"url": "%s", "signature": "%s"}}}\n' \
  "$version" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$platform" "$url" "$(base64 -w0 "$sig")"
