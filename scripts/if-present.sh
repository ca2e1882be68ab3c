#!/usr/bin/env bash
# Runs a checking tool when it is installed; otherwise says so and exits 77, which CTest
# reports as skipped. Usage: scripts/if-present.sh TOOL [ARGS...]
set -euo pipefail
if ! command -v "$1" >/dev/null; then
    echo "$1 is not installed: check skipped" >&2
    exit 77
fi
exec "$@"
