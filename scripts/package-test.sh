#!/usr/bin/env bash
# Builds the Debian package as the README says, installs it with apt-get as a user would,
# checks the installed programs and that every file lies where the menu entry and the
# metainfo say, and removes the package again. It installs into the system, so it needs root
# or sudo; test.sh calls it only then.
# Usage: scripts/package-test.sh [BUILD_DIR]   (a built tree, as test.sh leaves it; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

if dpkg-query -W -f='${Status}' veltara-decoder 2>/dev/null | grep -q "ok installed"; then
    echo "package test: veltara-decoder is installed on this machine already; it is left" \
        "alone and the test is not run" >&2
    exit 1
fi

rm -f "$build"/veltara-decoder_*.deb
# What `cmake --build build --target package` does once the tree is built.
(cd "$build" && cpack >/dev/null)
debs=("$build"/veltara-decoder_*_amd64.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "expected one package: ${debs[*]}" >&2; exit 1; }
deb=$(realpath "${debs[0]}")

failures=0
fail() {
    echo "package test: $*" >&2
    failures=$((failures + 1))
}
remove() { "${sudo[@]}" apt-get purge -y -q veltara-decoder >/dev/null || true; }
trap remove EXIT

"${sudo[@]}" apt-get install -y -q --no-install-recommends "$deb" >/dev/null

# The programs from their installed place, with a home of their own and no conf.ini.
home=$(mktemp -d)
run() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"; }
summary=$(run /usr/bin/veltara-tlm summary samples/pass-sample.kss) || fail "veltara-tlm summary failed"
grep -Eq '^  records: +200$' <<<"$summary" || fail "summary of the sample: $summary"
version=$(run /usr/bin/veltara-decoder --version) || fail "veltara-decoder --version failed"
[[ $version == "veltara-decoder "* ]] || fail "veltara-decoder --version said: $version"
# Installed, it reads the user's conf.ini and puts pictures into the user's folders.
help=$(run /usr/bin/veltara-decoder --help)
grep -qF "$home/.config/veltara/conf.ini" <<<"$help" || fail "--help names no user conf.ini"
grep -qE "^  /usr/bin/?$" <<<"$help" && fail "installed, pictures or logs would go to /usr/bin"

# The window itself starts from the package installed without its recommendations: its
# platform plug-ins (xcb for a desktop, offscreen without one) must come with a package that
# it depends on. Qt's GUI library only recommends qt6-qpa-plugins; in Debian 12 the xcb and
# offscreen plug-ins are part of the library itself.
depends=$(dpkg-query -W -f='${Depends}' veltara-decoder)
for plugin in xcb offscreen; do
    file=$(find /usr/lib -path "*/qt6/plugins/platforms/libq$plugin.so" -print -quit)
    owner=$(dpkg -S "$file" 2>/dev/null | cut -d: -f1 | head -n1)
    if [[ -z $owner ]]; then
        fail "no $plugin platform plug-in is installed with the package"
    elif ! grep -qE "(^|[ ,|])$owner( |,|$)" <<<"$depends"; then
        fail "the $plugin platform plug-in comes with $owner, which the package does not depend on"
    fi
done
# Started with the sample, the window keeps running until it is stopped (timeout's 124).
starts() {
    local status=0
    "$@" /usr/bin/veltara-decoder samples/pass-sample.kss >"$home/window.log" 2>&1 || status=$?
    ((status == 124)) || fail "the window ended with $status: $(head -c 300 "$home/window.log")"
}
starts run timeout 5
if command -v xvfb-run >/dev/null; then
    starts env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
        xvfb-run -a timeout 5
fi

# Files where the menu entry says.
desktop=$(dpkg -L veltara-decoder | grep '^/usr/share/applications/.*\.desktop$') ||
    fail "no .desktop file installed"
key() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
exec_program=$(key Exec | cut -d' ' -f1)
[[ -x /usr/bin/$exec_program ]] || fail "Exec=$exec_program is not in /usr/bin"
icon=$(key Icon)
[[ -f /usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "icon $icon is not installed"
mime=$(key MimeType)
mime=${mime%;}
grep -q "type=\"$mime\"" /usr/share/mime/packages/veltara-decoder.xml ||
    fail "MimeType $mime is not declared by the installed shared-mime-info entry"
if command -v update-mime-database >/dev/null; then
    # dpkg's trigger has run: the system's database knows the type by name and content.
    grep -q "^[0-9]*:$mime:\*\.kss$" /usr/share/mime/globs2 || fail "*.kss is not $mime"
    [[ -f /usr/share/mime/${mime}.xml ]] || fail "the mime database has no $mime"
    grep -aqF ":$mime]" /usr/share/mime/magic || fail "no magic of $mime (FEND at offset 0)"
fi

# Files where the metainfo says.
metainfo=$(dpkg -L veltara-decoder | grep '^/usr/share/metainfo/.*\.metainfo\.xml$') ||
    fail "no metainfo installed"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ /usr/share/applications/$launchable == "$desktop" ]] ||
    fail "metainfo launches $launchable, installed is $desktop"
while read -r binary; do
    [[ -x /usr/bin/$binary ]] || fail "metainfo provides $binary, which is not in /usr/bin"
done < <(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo")
grep -q "<mediatype>$mime</mediatype>" "$metainfo" || fail "metainfo does not provide $mime"
[[ $(basename "$metainfo" .metainfo.xml) == "$icon" ]] || fail "metainfo id differs from icon"

for page in veltara-tlm veltara-decoder; do
    [[ -f /usr/share/man/man1/$page.1.gz ]] || fail "man page $page.1 is not installed"
done
[[ -f /usr/share/doc/veltara-decoder/copyright ]] || fail "no copyright file"

remove
trap - EXIT
for file in /usr/bin/veltara-tlm /usr/bin/veltara-decoder "$desktop" "$metainfo"; do
    [[ ! -e $file ]] || fail "$file is left after removing the package"
done
rm -rf "$home"

if ((failures > 0)); then
    echo "package test: $failures failure(s)" >&2
    exit 1
fi
echo "package test: $(basename "$deb") installs, runs, has its files in place and removes cleanly"
