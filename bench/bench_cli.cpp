// bench_cli: how veltara-tlm keeps up with `wc -l` on big captures of either mix of frames.
//
// `wc -l` reads the file once and does next to nothing per byte, so it is the floor for any
// tool that streams the same file; the ratios to it hold from one machine to the next far
// better than seconds do. Each command runs as its own process (posix_spawn) with standard
// output on /dev/null; wait4 gives its peak resident set and processor time. The file is read once
// before the first run so that every command finds it in the page cache, the commands take turns,
// and the median of the runs counts.
//
//   bench_cli [--tlm PATH] [--capture FILE]... [--frames N] [--seed S] [--repeat R] [--keep]
//
// Without --capture two captures of N telemetry frames (default 1,000,000) are generated in a
// temporary folder and removed at the end (unless --keep): the generator's station mix (other
// stations' frames now and then) and the telemetry-only mix (two frames per record). Every
// capture's commands take turns with those of the others in each round, so that the ratios of
// one run compare the mixes on the same machine load; so does veltara-tlm's start-up, timed on
// an empty file. The exit status is 0 when every target is met on every capture, 1 when one is
// missed, 2 when a command could not be run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/capture_generator.h"

extern char** environ;

namespace {

using veltara::bench::kDefaultTlm;
using veltara::bench::Median;
using veltara::bench::ParseNumber;

constexpr double kSummaryMaxRatio = 2.0;
constexpr double kCsvMaxRatio = 5.0;
constexpr double kMaxRssBytes = 50e6;

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of all its threads
    long maxRssKiB = 0;
    std::string failure;
};

struct Command {
    std::size_t capture = 0;  // index into the captures
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    long maxRssKiB = 0;
};

// argv as posix_spawn takes it: pointers into the strings, then a null pointer.
std::vector<char*> SpawnArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// Runs argv with standard output going to stdoutPath (stderr stays ours) and waits for it.
RunResult Run(const std::vector<std::string>& argv, const char* stdoutPath) {
    RunResult result;
    std::vector<char*> args = SpawnArguments(argv);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath, O_WRONLY | O_TRUNC, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        result.failure = argv[0] + ": " + std::strerror(spawnError);
        return result;
    }
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const auto stop = std::chrono::steady_clock::now();
    if (waited < 0) {
        result.failure = std::string("wait4: ") + std::strerror(errno);
        return result;
    }
    result.seconds = std::chrono::duration<double>(stop - start).count();
    result.maxRssKiB = usage.ru_maxrss;
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    result.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.ok = true;
    } else if (WIFEXITED(status)) {
        result.failure = argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status));
    } else {
        result.failure = argv[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

// Runs argv with standard output into a pipe: head gets the first 64 KiB of it, crlfLines the
// number of CR LF line ends in all of it.
bool RunPiped(const std::vector<std::string>& argv, std::string& head, std::uint64_t& crlfLines,
              std::string& failure) {
    constexpr std::size_t kKeepBytes = 1 << 16;
    int fds[2];
    if (pipe(fds) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> args = SpawnArguments(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawnError != 0) {
        close(fds[0]);
        failure = argv[0] + ": " + std::strerror(spawnError);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    crlfLines = 0;
    char previous = 0;
    for (;;) {
        const ssize_t n = read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const auto count = static_cast<std::size_t>(n);
        if (head.size() < kKeepBytes) {
            head.append(buffer.data(), std::min(count, kKeepBytes - head.size()));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (buffer[i] == '\n' && previous == '\r') {
                ++crlfLines;
            }
            previous = buffer[i];
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = argv[0] + " failed";
        return false;
    }
    return true;
}

bool WarmPageCache(const std::string& path, std::uint64_t& bytes) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bytes = 0;
    ssize_t n = 0;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
        bytes += static_cast<std::uint64_t>(n);
    }
    close(fd);
    return n == 0;
}

const char* Verdict(bool pass) {
    return pass ? "PASS" : "FAIL";
}

}  // namespace

struct Capture {
    std::string label;  // the mix, or the file's name
    std::string path;
    std::uint64_t bytes = 0;
};

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: bench_cli [--tlm PATH] [--capture FILE]... [--frames N] [--seed S] "
                 "[--repeat R] [--keep]\n");
}

int main(int argc, char** argv) {
    std::string tlm = kDefaultTlm;
    std::vector<Capture> captures;
    veltara::bench::CaptureOptions options;
    options.frames = 1'000'000;
    int repeat = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == "--keep") {
            keep = true;
        } else if (arg == "--tlm" && hasValue) {
            tlm = argv[++i];
        } else if (arg == "--capture" && hasValue) {
            const std::string_view path = argv[++i];
            captures.push_back(
                {std::string(path.substr(path.find_last_of('/') + 1)), std::string(path), 0});
        } else if (arg == "--frames" && hasValue) {
            ok = ParseNumber(argv[++i], options.frames);
        } else if (arg == "--seed" && hasValue) {
            ok = ParseNumber(argv[++i], options.seed);
        } else if (arg == "--repeat" && hasValue) {
            ok = ParseNumber(argv[++i], repeat) && repeat > 0;
        } else {
            PrintUsage();
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_cli: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return 2;
        }
    }
    if (tlm.empty()) {
        std::fprintf(stderr, "bench_cli: no veltara-tlm in this build; give --tlm PATH\n");
        return 2;
    }

    std::string tempDir;
    std::vector<std::string> generated;
    std::string emptyCapture;
    auto cleanUp = [&] {
        if (tempDir.empty()) {
            return;
        }
        if (!emptyCapture.empty()) {
            std::remove(emptyCapture.c_str());
        }
        if (!keep) {
            for (const auto& path : generated) {
                std::remove(path.c_str());
            }
        }
        rmdir(tempDir.c_str());  // fails, and may, while kept captures are in it
    };
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/veltara-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "bench_cli: mkdtemp %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return 2;
        }
        tempDir = pattern;
    }
    // An empty capture: what veltara-tlm costs before it reads a byte (loading its libraries).
    emptyCapture = tempDir + "/empty.kss";
    if (std::FILE* empty = std::fopen(emptyCapture.c_str(), "wb");
        empty == nullptr || std::fclose(empty) != 0) {
        std::fprintf(stderr, "bench_cli: %s: %s\n", emptyCapture.c_str(), std::strerror(errno));
        cleanUp();
        return 2;
    }
    if (captures.empty()) {
        for (const auto mix :
             {veltara::bench::CaptureMix::Station, veltara::bench::CaptureMix::TelemetryOnly}) {
            const std::string name(veltara::bench::CaptureMixName(mix));
            const std::string path = tempDir + "/" + name + ".kss";
            options.mix = mix;
            veltara::bench::CaptureStats stats;
            std::string error;
            const auto start = std::chrono::steady_clock::now();
            if (!veltara::bench::WriteCapture(options, path, error, &stats)) {
                std::fprintf(stderr, "bench_cli: %s\n", error.c_str());
                cleanUp();
                return 2;
            }
            generated.push_back(path);
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf(
                "generated %s (%s mix): %llu telemetry frames, %llu time stamps, %llu other "
                "frames, %llu bytes in %.2f s\n",
                path.c_str(), name.c_str(), static_cast<unsigned long long>(stats.telemetryFrames),
                static_cast<unsigned long long>(stats.timeStampFrames),
                static_cast<unsigned long long>(stats.otherFrames),
                static_cast<unsigned long long>(stats.bytes), took);
            captures.push_back({name, path, 0});
        }
    }

    std::printf("veltara-tlm: %s\n", tlm.c_str());
    std::vector<Command> commands;
    for (std::size_t k = 0; k < captures.size(); ++k) {
        Capture& capture = captures[k];
        if (!WarmPageCache(capture.path, capture.bytes)) {
            std::fprintf(stderr, "bench_cli: cannot read %s: %s\n", capture.path.c_str(),
                         std::strerror(errno));
            cleanUp();
            return 2;
        }
        // What the tool reports about the capture, so that the timed runs are known to do the
        // work.
        std::string summary;
        std::string csvHead;
        std::uint64_t summaryLines = 0;
        std::uint64_t csvLines = 0;
        std::string failure;
        if (!RunPiped({tlm, "summary", capture.path}, summary, summaryLines, failure) ||
            !RunPiped({tlm, "csv", capture.path}, csvHead, csvLines, failure)) {
            std::fprintf(stderr, "bench_cli: %s\n", failure.c_str());
            cleanUp();
            return 2;
        }
        std::printf("\n[%s] %llu bytes\n$ veltara-tlm summary %s\n%s\n", capture.label.c_str(),
                    static_cast<unsigned long long>(capture.bytes), capture.path.c_str(),
                    summary.c_str());
        std::printf("veltara-tlm csv wrote %llu CR LF lines (the header and one per record)\n",
                    static_cast<unsigned long long>(csvLines));
        commands.push_back({k, "wc -l FILE", {"wc", "-l", capture.path}, {}, {}, 0});
        commands.push_back(
            {k, "veltara-tlm summary FILE", {tlm, "summary", capture.path}, {}, {}, 0});
        commands.push_back({k,
                            "veltara-tlm csv -o /dev/null FILE",
                            {tlm, "csv", "-o", "/dev/null", capture.path},
                            {},
                            {},
                            0});
    }

    // After every capture's three, so that commands[3 * k] is capture k's wc -l.
    const std::size_t noCapture = captures.size();
    commands.push_back(
        {noCapture, "veltara-tlm summary EMPTY", {tlm, "summary", emptyCapture}, {}, {}, 0});

    for (int round = 0; round <= repeat; ++round) {
        for (auto& command : commands) {
            const RunResult r = Run(command.argv, "/dev/null");
            if (!r.ok) {
                std::fprintf(stderr, "bench_cli: %s\n", r.failure.c_str());
                cleanUp();
                return 2;
            }
            if (round == 0) {
                continue;  // warm-up: loads the programs and their libraries
            }
            command.seconds.push_back(r.seconds);
            command.cpuSeconds.push_back(r.cpuSeconds);
            command.maxRssKiB = std::max(command.maxRssKiB, r.maxRssKiB);
        }
    }
    cleanUp();

    // The wall time is what the targets hold; the processor time (all threads, user and
    // system) says how much work each command is when other programs share the machine.
    std::printf("\n%d timed runs each, median wall time:\n", repeat);
    std::printf("  %-16s %-36s %10s %10s %10s %10s %10s %12s\n", "capture", "command", "median s",
                "min s", "x wc -l", "cpu s", "cpu x wc", "peak RSS MB");
    bool allMet = true;
    std::string verdicts;
    for (std::size_t k = 0; k < captures.size(); ++k) {
        // Each capture's three commands, in the order they were added: wc, summary, csv.
        const Command& wcCommand = commands[3 * k];
        const double wc = Median(wcCommand.seconds);
        const double wcCpu = Median(wcCommand.cpuSeconds);
        for (const auto& command : commands) {
            if (command.capture != k) {
                continue;
            }
            const double median = Median(command.seconds);
            const double fastest =
                *std::min_element(command.seconds.begin(), command.seconds.end());
            const double cpu = Median(command.cpuSeconds);
            std::printf("  %-16s %-36s %10.3f %10.3f %10.2f %10.3f %10.2f %12.1f\n",
                        captures[k].label.c_str(), command.label.c_str(), median, fastest,
                        median / wc, cpu, wcCpu > 0 ? cpu / wcCpu : 0.0,
                        static_cast<double>(command.maxRssKiB) * 1024.0 / 1e6);
        }
        const Command& summary = commands[3 * k + 1];
        const Command& csv = commands[3 * k + 2];
        const double summaryRatio = Median(summary.seconds) / wc;
        const double csvRatio = Median(csv.seconds) / wc;
        const double summaryRss = static_cast<double>(summary.maxRssKiB) * 1024.0;
        const double csvRss = static_cast<double>(csv.maxRssKiB) * 1024.0;
        const bool summaryFast = summaryRatio <= kSummaryMaxRatio;
        const bool csvFast = csvRatio <= kCsvMaxRatio;
        const bool summarySmall = summaryRss < kMaxRssBytes;
        const bool csvSmall = csvRss < kMaxRssBytes;
        allMet = allMet && summaryFast && csvFast && summarySmall && csvSmall;
        char text[512];
        std::snprintf(text, sizeof text,
                      "[%s]\n"
                      "  summary <= %.0fx wc -l        %6.2fx    %s\n"
                      "  csv     <= %.0fx wc -l        %6.2fx    %s\n"
                      "  summary peak RSS < 50 MB   %6.1f MB  %s\n"
                      "  csv     peak RSS < 50 MB   %6.1f MB  %s\n",
                      captures[k].label.c_str(), kSummaryMaxRatio, summaryRatio,
                      Verdict(summaryFast), kCsvMaxRatio, csvRatio, Verdict(csvFast),
                      summaryRss / 1e6, Verdict(summarySmall), csvRss / 1e6, Verdict(csvSmall));
        verdicts += text;
    }
    const Command& startUp = commands.back();
    std::printf("  %-16s %-36s %10.3f %10.3f %10s %10.3f %10.2f\n", "(empty file)",
                startUp.label.c_str(), Median(startUp.seconds),
                *std::min_element(startUp.seconds.begin(), startUp.seconds.end()), "",
                Median(startUp.cpuSeconds),
                Median(commands[0].cpuSeconds) > 0
                    ? Median(startUp.cpuSeconds) / Median(commands[0].cpuSeconds)
                    : 0.0);
    std::printf(
        "\nveltara-tlm decodes a file on %u threads, wc -l reads it on one: where other work\n"
        "holds processors, the wall ratios move toward the processor-time ratios. The empty\n"
        "file's line is veltara-tlm's start-up (cpu x wc against the first capture's wc -l).\n",
        std::max(1u, std::thread::hardware_concurrency()));
    std::printf("\ntargets:\n%s", verdicts.c_str());
    return allMet ? 0 : 1;
}
