#!/usr/bin/env bash
# Installs what is missing, builds (Release) and opens the bundled sample capture in the
# window; without a display it prints the sample's summary instead.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target veltara-tlm $( [[ -f app/CMakeLists.txt ]] && echo veltara-decoder )

sample=samples/pass-sample.kss
if [[ -x build/app/veltara-decoder && -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec build/app/veltara-decoder "$sample" "$@"
fi
if [[ -x build/app/veltara-decoder ]]; then
    echo "No display (DISPLAY is not set): the window cannot open here." >&2
    echo "Summary of $sample from veltara-tlm instead:" >&2
fi
build/cli/veltara-tlm summary "$sample"
