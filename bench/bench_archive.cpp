// bench_archive: the mission archive against `veltara-tlm summary` on one big capture.
//
// summary reads and decodes the capture once and writes almost nothing: the floor for any
// command that reads it. Each figure is measured in the same run as that floor, so the ratios
// hold from one machine to the next far better than seconds do:
//   - import into a new SQLite archive, and into PostgreSQL with COPY (frames per second);
//   - the same import again of the unchanged file (recognised and skipped);
//   - a 7-day range read back into records, as a load of the window would (in this process);
//   - the archive's size per million frames.
// Beside the seconds, the processor time of each (the import's, and for PostgreSQL the
// server's too): on a machine shared with other work it tells what the program costs, where
// the clock also counts the waits for a processor.
//
//   bench_archive [--tlm PATH] [--capture FILE] [--frames N] [--dir DIR] [--no-postgres]
//
// Without --capture a capture of N telemetry frames (default 1,000,000) is generated in the
// temporary folder. PostgreSQL runs in a private cluster (initdb and pg_ctl of
// /usr/lib/postgresql/15/bin, or VELTARA_PG_BIN) that is removed at the end. The exit status is
// 0 when every goal is met, 1 when one is missed, 2 when something could not be run.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_stream.h"
#include "bench/bench_support.h"
#include "bench/capture_generator.h"
#include "decoding/record_store.h"
#include "tests/archive/pg_cluster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kSqliteFramesPerSecond = 250000;
constexpr double kPostgresFramesPerSecond = 100000;
constexpr double kReimportMaxRatio = 2.0;
constexpr double kRangeReadMaxSeconds = 0.100;
constexpr std::int64_t kWeekMs = 7LL * 24 * 3600 * 1000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time (user and system) of the last command that Run ran: on a machine shared
// with other work the wall clock says more about the others than about the command.
double lastCpuSeconds = 0;

// Runs argv with its standard output in outPath; seconds taken, or a negative number.
double Run(const std::vector<std::string>& argv, const std::string& outPath) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double start = Now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "bench_archive: %s: %s\n", args[0], std::strerror(error));
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double seconds = Now() - start;
    lastCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_archive: %s %s failed\n", argv[0].c_str(), argv[1].c_str());
        return -1;
    }
    return seconds;
}

// The number after "label:" in a file, or 0.
std::uint64_t NumberAfter(const std::string& path, const std::string& label) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return 0;
    }
    char line[512];
    std::uint64_t value = 0;
    std::string key = label;
    key.push_back(':');
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const char* at = std::strstr(line, key.c_str());
        if (at != nullptr && value == 0) {
            value = std::strtoull(at + label.size() + 1, nullptr, 10);
        }
    }
    std::fclose(f);
    return value;
}

struct RangeRead {
    std::size_t records = 0;
    double seconds = 0;       // the best of three
    double cpuSeconds = 0;    // the processor time of this process in the best of three
    double firstSeconds = 0;  // the first, with the archive's caches cold
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The first 7 days of the archive read into a record store, as a load of the window reads them.
RangeRead ReadWeek(const std::string& url) {
    RangeRead result;
    try {
        auto store = veltara::archive::OpenArchive(url);
        std::optional<std::int64_t> first;
        veltara::archive::Range any;
        store->ReadFrames(any, [&](const veltara::archive::StoredFrame& f) {
            first = f.time.ms;
            return !first.has_value();
        });
        veltara::archive::Range week;
        week.fromMs = first.value_or(0);
        week.toMs = first.value_or(0) + kWeekMs;
        for (int k = 0; k < 3; ++k) {
            const double start = Now();
            const double cpuStart = ProcessCpuSeconds();
            veltara::decoding::RecordStore records;
            veltara::decoding::CaptureDecoder decoder(records);
            veltara::archive::DecodeArchiveRange(*store, week, decoder);
            const double seconds = Now() - start;
            const double cpu = ProcessCpuSeconds() - cpuStart;
            result.records = records.RecordCount();
            result.firstSeconds = k == 0 ? seconds : result.firstSeconds;
            if (k == 0 || seconds < result.seconds) {
                result.seconds = seconds;
                result.cpuSeconds = cpu;
            }
        }
    } catch (const veltara::archive::ArchiveError& e) {
        std::fprintf(stderr, "bench_archive: %s\n", e.what());
    }
    return result;
}

// The processor time of a PostgreSQL server so far: its postmaster and the processes under it,
// those that have ended (each connection's backend) counted through the postmaster, which
// waited for them. Negative where /proc does not tell.
double ServerCpuSeconds(const std::string& dataDir) {
    std::ifstream pidFile(dataDir + "/postmaster.pid");
    long postmaster = 0;
    if (!(pidFile >> postmaster)) {
        return -1;
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    bool found = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // The fields after the command name in parentheses: state, ppid, ... utime (14),
        // stime, cutime, cstime.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::vector<std::string> f;
        for (std::string v; fields >> v && f.size() < 15;) {
            f.push_back(v);
        }
        if (f.size() < 15) {
            continue;
        }
        const long pid = std::stol(name);
        const long ppid = std::stol(f[1]);
        const double own = std::stod(f[11]) + std::stod(f[12]);
        if (pid == postmaster) {
            total += own + std::stod(f[13]) + std::stod(f[14]);
            found = true;
        } else if (ppid == postmaster) {
            total += own;
        }
    }
    return found ? total / tick : -1;
}

bool Line(const char* what, double value, const char* unit, bool met, const char* goal) {
    std::printf("  %-44s %12.3f %-10s %s  (goal %s)\n", what, value, unit,
                met ? "met   " : "MISSED", goal);
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tlm = veltara::bench::kDefaultTlm;
    std::string capture;
    std::string dir = fs::temp_directory_path().string();
    std::uint64_t frames = 1000000;
    bool postgres = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--tlm" && value) {
            tlm = argv[++i];
        } else if (a == "--capture" && value) {
            capture = argv[++i];
        } else if (a == "--dir" && value) {
            dir = argv[++i];
        } else if (a == "--frames" && value && veltara::bench::ParseNumber(argv[i + 1], frames)) {
            ++i;
        } else if (a == "--no-postgres") {
            postgres = false;
        } else {
            std::fprintf(stderr,
                         "usage: bench_archive [--tlm PATH] [--capture FILE] [--frames N] "
                         "[--dir DIR] [--no-postgres]\n");
            return 2;
        }
    }
    std::string work = (fs::path(dir) / "veltara-bench-archive-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("bench_archive: mkdtemp");
        return 2;
    }
    const auto cleanUp = [&] { fs::remove_all(work); };
    if (capture.empty()) {
        capture = work + "/capture.kss";
        veltara::bench::CaptureOptions options;
        options.frames = frames;
        std::string error;
        if (!veltara::bench::WriteCapture(options, capture, error)) {
            std::fprintf(stderr, "bench_archive: %s\n", error.c_str());
            cleanUp();
            return 2;
        }
    }
    const std::string out = work + "/out.txt";
    const std::string sqlite = work + "/archive.sqlite";
    std::printf("capture %s (%.1f MB)\n", capture.c_str(),
                static_cast<double>(fs::file_size(capture)) / 1e6);

    // The floor: summary, the best of three with the capture in the page cache.
    Run({tlm, "summary", capture}, out);
    double summary = 1e9;
    double summaryCpu = 1e9;
    for (int k = 0; k < 3; ++k) {
        const double s = Run({tlm, "summary", capture}, out);
        if (s < 0) {
            cleanUp();
            return 2;
        }
        summary = std::min(summary, s);
        summaryCpu = std::min(summaryCpu, lastCpuSeconds);
    }

    const double import =
        Run({tlm, "import", "--archive", sqlite, "--station", "BENCH", capture}, out);
    const double importCpu = lastCpuSeconds;
    const std::uint64_t archived = NumberAfter(out, "frames");
    const double reimport =
        Run({tlm, "import", "--archive", sqlite, "--station", "BENCH", capture}, out);
    const double reimportCpu = lastCpuSeconds;
    if (import < 0 || reimport < 0 || archived == 0) {
        cleanUp();
        return 2;
    }
    std::uint64_t bytes = fs::file_size(sqlite);
    std::error_code ec;
    if (fs::exists(sqlite + "-wal", ec)) {
        bytes += fs::file_size(sqlite + "-wal");
    }
    const RangeRead week = ReadWeek(sqlite);

    std::printf("summary: %.3f s (processor %.3f s); frames archived per import: %llu\n\nSQLite\n",
                summary, summaryCpu, static_cast<unsigned long long>(archived));
    bool met = true;
    const double rate = static_cast<double>(archived) / import;
    met &= Line("import, frames/s", rate, "frames/s", rate >= kSqliteFramesPerSecond, ">= 250000");
    std::printf("  %-44s %12.3f\n", "import / summary", import / summary);
    std::printf("  %-44s %12.0f frames/s\n", "  by the import's processor time",
                static_cast<double>(archived) / importCpu);
    met &= Line("re-import of the unchanged file / summary", reimport / summary, "",
                reimport / summary < kReimportMaxRatio, "< 2");
    std::printf("  %-44s %12.3f\n", "  by processor time", reimportCpu / summaryCpu);
    met &= Line("7-day range read into records (best of 3), s", week.seconds, "s",
                week.seconds < kRangeReadMaxSeconds, "< 0.1");
    std::printf("  %-44s %12.3f s\n", "  processor time of that read", week.cpuSeconds);
    std::printf("  %-44s %12.3f s\n", "  the first of three", week.firstSeconds);
    std::printf("  %-44s %12zu\n", "  records in that range", week.records);
    std::printf("  %-44s %12.1f MB\n", "archive size per million frames",
                static_cast<double>(bytes) / 1e6 * 1e6 / static_cast<double>(archived));

    if (postgres) {
        auto& cluster = veltara::testing::PgCluster::Get();
        if (!cluster.Available()) {
            std::printf("\nPostgreSQL: not measured: %s\n", cluster.Why().c_str());
        } else {
            const std::string url = cluster.NewDatabase();
            const double serverBefore = ServerCpuSeconds(cluster.DataDir());
            const double pgImport =
                Run({tlm, "import", "--archive", url, "--station", "BENCH", capture}, out);
            const double pgImportCpu = lastCpuSeconds;
            // The import's backend has ended; give the postmaster a moment to count it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double serverCpu = ServerCpuSeconds(cluster.DataDir()) - serverBefore;
            const double pgReimport =
                Run({tlm, "import", "--archive", url, "--station", "BENCH", capture}, out);
            const RangeRead pgWeek = ReadWeek(url);
            const std::string size = veltara::testing::PgCluster::Exec(
                url, "SELECT pg_database_size(current_database())");
            std::printf("\nPostgreSQL (COPY)\n");
            if (pgImport < 0 || pgReimport < 0) {
                cleanUp();
                return 2;
            }
            const double pgRate = static_cast<double>(archived) / pgImport;
            met &= Line("import, frames/s", pgRate, "frames/s", pgRate >= kPostgresFramesPerSecond,
                        ">= 100000");
            std::printf("  %-44s %12.3f\n", "import / summary", pgImport / summary);
            std::printf("  %-44s %12.0f frames/s (the server's not counted)\n",
                        "  by the import's processor time",
                        static_cast<double>(archived) / pgImportCpu);
            if (serverBefore >= 0 && serverCpu > 0) {
                std::printf("  %-44s %12.0f frames/s (server %.2f s, import %.2f s)\n",
                            "  by the processor time of server and import",
                            static_cast<double>(archived) / (serverCpu + pgImportCpu), serverCpu,
                            pgImportCpu);
            }
            met &= Line("re-import of the unchanged file / summary", pgReimport / summary, "",
                        pgReimport / summary < kReimportMaxRatio, "< 2");
            met &= Line("7-day range read into records (best of 3), s", pgWeek.seconds, "s",
                        pgWeek.seconds < kRangeReadMaxSeconds, "< 0.1");
            std::printf("  %-44s %12.3f s (the server's not counted)\n",
                        "  processor time of that read", pgWeek.cpuSeconds);
            std::printf("  %-44s %12.3f s\n", "  the first of three", pgWeek.firstSeconds);
            std::printf("  %-44s %12zu\n", "  records in that range", pgWeek.records);
            std::printf("  %-44s %12.1f MB (the whole database)\n",
                        "archive size per million frames",
                        std::stod(size.empty() ? "0" : size) / static_cast<double>(archived));
        }
    }
    std::printf("\npeak memory of this process: %.0f MB\n", veltara::bench::PeakRssMB());
    cleanUp();
    return met ? 0 : 1;
}
