#!/usr/bin/env bash
# Installs a built tree into a folder of its own and lets appstreamcli check it as a whole:
# the metainfo, and that the menu entry it launches is installed beside it.
# Usage: scripts/validate-install-tree.sh BUILD_DIR
set -euo pipefail
if ! command -v appstreamcli >/dev/null; then
    echo "appstreamcli is not installed: check skipped" >&2
    exit 77
fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$1" --prefix /usr >/dev/null
appstreamcli validate-tree --no-net "$root"
