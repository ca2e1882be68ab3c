// veltara-gen-capture: writes a synthetic pass of the satellite as a KISS capture file.
//
//   veltara-gen-capture [--frames N] [--seed S] [--others K] [--mix MIX] -o FILE
//
// The same arguments always give the same file. samples/pass-sample.kss is
//   veltara-gen-capture --frames 200 --seed 1 --others 20 -o samples/pass-sample.kss
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/bench_support.h"
#include "bench/capture_generator.h"

namespace {

using veltara::bench::ParseNumber;

// Printed on standard output for -h or --help, and appended to every argument error on standard
// error.
constexpr const char* kUsage =
    "Usage: veltara-gen-capture [--frames N] [--seed S] [--others K] [--mix MIX] -o FILE\n"
    "\n"
    "Writes a synthetic capture: N telemetry frames from NOCALL (default 200), each after its\n"
    "time-stamp frame, and on average one frame of another station or packet type per K\n"
    "telemetry frames (default 20, 0 for none). The same seed (default 1) gives the same\n"
    "bytes. FILE \"-\" writes to standard output.\n"
    "\n"
    "MIX is station (the default: frames of other kinds as --others says) or telemetry-only\n"
    "(two frames per record: each telemetry frame after its time stamp, nothing else).\n";

}  // namespace

int main(int argc, char** argv) {
    veltara::bench::CaptureOptions options;
    std::string output;
    // Every option except -h and --help takes the next argument as its value, so the loop consumes
    // pairs: with "--frames 5 -o out.kss" it handles --frames at i = 1 and -o at i = 3.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option given as the last argument has no value. Exit code 2 marks every usage error
        // here, and 1 a failed write.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "veltara-gen-capture: %s needs a value\n%s", argv[i], kUsage);
            return 2;
        }
        // After ++i, argv[i] is the value and argv[i - 1] the option, which is why the error
        // messages below print argv[i - 1].
        const std::string_view value = argv[++i];
        // Stays true for --mix and -o, because --mix reports its own error and -o takes any text.
        bool ok = true;
        if (arg == "--frames") {
            ok = ParseNumber(value, options.frames);
        } else if (arg == "--seed") {
            ok = ParseNumber(value, options.seed);
        } else if (arg == "--others") {
            ok = ParseNumber(value, options.othersEvery);
        } else if (arg == "--mix") {
            if (!veltara::bench::ParseCaptureMix(value, options.mix)) {
                std::fprintf(stderr,
                             "veltara-gen-capture: --mix is station or telemetry-only, not "
                             "\"%s\"\n",
                             argv[i]);
                return 2;
            }
        } else if (arg == "-o" || arg == "--output") {
            // A repeated option overwrites the earlier one, so the last one counts.
            output = value;
        } else {
            std::fprintf(stderr, "veltara-gen-capture: unknown option %s\n%s", argv[i - 1], kUsage);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "veltara-gen-capture: %s wants a whole number, not \"%s\"\n",
                         argv[i - 1], argv[i]);
            return 2;
        }
    }
    // Also catches "-o" given an empty string as its value.
    if (output.empty()) {
        std::fprintf(stderr, "veltara-gen-capture: no output file (-o FILE)\n%s", kUsage);
        return 2;
    }

    veltara::bench::CaptureStats stats;
    std::string error;
    // On failure WriteCapture leaves its reason in error. The exit code is then 1, not the 2 of a
    // usage error.
    if (!veltara::bench::WriteCapture(options, output, error, &stats)) {
        std::fprintf(stderr, "veltara-gen-capture: %s\n", error.c_str());
        return 1;
    }
    // Printed on standard error, so with FILE "-" standard output holds only the capture bytes.
    std::fprintf(stderr,
                 "%s: %llu telemetry frames, %llu time stamps, %llu other frames, %llu bytes\n",
                 output.c_str(), static_cast<unsigned long long>(stats.telemetryFrames),
                 static_cast<unsigned long long>(stats.timeStampFrames),
                 static_cast<unsigned long long>(stats.otherFrames),
                 static_cast<unsigned long long>(stats.bytes));
    return 0;
}
