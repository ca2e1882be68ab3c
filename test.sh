#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test;
# then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the unit
# tests there, and with ThreadSanitizer for the tests of the parts that share data between
# threads (the decoder and the store, the loads, the live link and the window reading what a
# live session decodes on its own thread, the archive's import and reads).
set -euo pipefail
cd "$(dirname "$0")"

# The checkers of the menu entry, the metainfo and the Debian package; direwolf is the real
# modem of the live tests; chromium, its driver and selenium drive the web view in a real browser,
# whose charts come from libjs-dygraphs.
scripts/install-deps.sh desktop-file-utils appstream lintian direwolf postgresql-15 \
    chromium chromium-driver python3-selenium libjs-dygraphs

# A locale with a decimal comma, for the tests of locale-dependent texts.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [[ $(id -u) -eq 0 ]] || command -v sudo >/dev/null; then
        sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
        "${sudo[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        "${sudo[@]}" locale-gen >/dev/null || echo "locale-gen failed: comma tests will be skipped"
    fi
fi

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTARA_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package installed into this system and removed again: only as root or with sudo.
if [[ $(id -u) -eq 0 ]] || sudo -n true 2>/dev/null; then
    scripts/package-test.sh build
else
    echo "Package install test skipped: it needs root or sudo."
fi

# Line tables only (-g1): enough for the sanitizers' stack traces, and much quicker to build
# than full debug information. -O1, as the sanitizers' own documentation advises: their reports
# stay exact and the build takes a quarter less time than at -O2.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 -DVELTARA_WERROR=ON -DVELTARA_BUILD_BENCH=OFF)
cmake -S . -B build-asan -G Ninja "${sanitizer_flags[@]}" -DVELTARA_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/cmake/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Only the test programs of the threaded parts: the window's own tests would spend minutes
# here for little more, except its live pass, whose session decodes while the window reads.
cmake -S . -B build-tsan -G Ninja "${sanitizer_flags[@]}" -DVELTARA_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target decoding_tests test_loading test_live archive_tests test_live_archive \
    test_ui_form1_live
# Qt itself is not built with ThreadSanitizer: what its own threads do inside it (QtTest's
# watchdog) is left out, while every access of the project's code is checked. The live tests
# start veltara-tlm through QProcess, after which the sanitizer would stop at the next thread
# started (die_after_fork); races are still reported.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 die_after_fork=0"
QT_QPA_PLATFORM=offscreen build-tsan/tests/decoding/decoding_tests --gtest_brief=1
QT_QPA_PLATFORM=offscreen build-tsan/tests/loading/test_loading -silent
QT_QPA_PLATFORM=offscreen build-tsan/tests/live/test_live -silent
build-tsan/tests/archive/archive_tests --gtest_brief=1
QT_QPA_PLATFORM=offscreen build-tsan/tests/live/test_live_archive -silent
QT_QPA_PLATFORM=offscreen build-tsan/tests/ui/test_ui_form1_live -silent
echo "All tests passed."
