#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree into a folder of its own and runs
# lintian on it: no errors and no warnings (info tags are printed, not fatal).
# Usage: scripts/lint-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v lintian >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "lintian or dpkg-shlibdeps is not installed: check skipped" >&2
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; exit 1; }
deb=$(echo "$out"/veltara-decoder_*_amd64.deb)
[[ -f $deb ]] || { echo "no package in $out" >&2; ls "$out" >&2; exit 1; }
# lintian dislikes root but works; its complaint about that is not about the package.
lintian --info --fail-on error,warning "$deb" 2> >(grep -v 'root privileges' >&2)
echo "lintian: $(basename "$deb") has no errors or warnings"
