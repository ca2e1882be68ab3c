// bench_serve: veltara-tlm serve over an archive of a million telemetry frames, in SQLite and
// in PostgreSQL: /api/series of four quantities over everything in 2000 points, /api/latest,
// and 100 live viewers while frames are archived at 50 per second (how long each new record
// takes to reach every viewer), with the server's memory while they are connected.
//
//   bench_serve [--frames N] [--viewers N] [--seconds S] [--no-postgres] [--dir DIR]
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "archive/archive.h"
#include "archive/importer.h"
#include "bench/bench_support.h"
#include "bench/capture_generator.h"
#include "tests/archive/pg_cluster.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Goals in milliseconds; Line counts a figure as met only when it is strictly below its goal.
constexpr double kSeriesGoalMs = 200;
constexpr double kLatestGoalMs = 20;
constexpr double kDeliveryGoalMs = 1000;

// Converts any clock duration to fractional milliseconds, so 1500 microseconds gives 1.5.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// veltara-tlm serve as a child process; its URL from its first line.
struct ServeProcess {
    // -1 while no child runs, which makes a second Stop do nothing.
    pid_t pid = -1;
    // Set by Start from the server's first output line; 0 until then.
    std::uint16_t port = 0;

    // Listening on port 0 lets the system pick a free port, so the port has to be read back: the
    // parent reads the child's standard output up to the first newline and takes the number after
    // the last colon, so a line ending in ":41234" gives 41234. If exec fails, the child exits
    // with 127, the read sees end of file with an empty line, and Start returns false.
    bool Start(const std::string& tlm, const std::string& url) {
        int out[2];
        if (pipe(out) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execl(tlm.c_str(), tlm.c_str(), "serve", "--archive", url.c_str(), "--listen",
                  "127.0.0.1:0", static_cast<char*>(nullptr));
            // _exit leaves the child without running atexit handlers or flushing stdio buffers
            // copied from the parent.
            _exit(127);
        }
        // The parent closes its write end so that read returns end of file once the child exits or
        // closes its output.
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line.push_back(c);
        }
        close(out[0]);
        const std::size_t colon = line.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
        return true;
    }
    // VmRSS and VmHWM in MB.
    std::pair<double, double> Memory() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        double rss = 0, hwm = 0;
        while (status >> key) {
            if (key == "VmRSS:") {
                status >> rss;
            } else if (key == "VmHWM:") {
                status >> hwm;
            }
        }
        return {rss / 1024, hwm / 1024};
    }
    // SIGTERM, then waitpid, so the child is reaped before Measure returns.
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Prints one aligned report row and returns whether value < goal; callers fold the results with
// &=, so one missed goal makes the engine's result false.
bool Line(const char* what, double value, const char* unit, double goal) {
    const bool met = value < goal;
    std::printf("  %-52s %10.1f %-3s (goal < %.0f) %s\n", what, value, unit, goal,
                met ? "met" : "NOT MET");
    return met;
}

// One live viewer: the "Time" (uptime) of every record event with the moment it arrived.
class Viewer {
  public:
    // Each viewer has its own connection and streams /api/live on its own thread; chunks arrive in
    // arbitrary sizes, so text_ keeps a partial event until its blank-line terminator "\n\n"
    // arrives.
    Viewer(std::uint16_t port, std::map<std::string, Clock::time_point>& arrivals,
           std::mutex& mutex)
        : client_("127.0.0.1", port), arrivals_(arrivals), mutex_(mutex) {
        // A long read timeout keeps the stream from being dropped while no event arrives for a
        // while.
        client_.set_read_timeout(120);
        thread_ = std::thread([this] {
            client_.Get("/api/live", [this](const char* data, std::size_t size) {
                // Set on the first chunk received, which Measure takes as the viewer being
                // connected.
                connected_ = true;
                text_.append(data, size);
                for (std::size_t end; (end = text_.find("\n\n")) != std::string::npos;) {
                    const std::string event = text_.substr(0, end);
                    text_.erase(0, end + 2);
                    const std::size_t at = event.find("\"Time\": ");
                    if (event.find("event: record") == std::string::npos ||
                        at == std::string::npos) {
                        continue;
                    }
                    // The key is the text between "Time": and the next comma, so an event holding
                    // "Time": 4711, gives "4711"; events that are not records, or that have no
                    // Time field, are skipped.
                    const std::string key = event.substr(at + 8, event.find(',', at) - at - 8);
                    const auto now = Clock::now();
                    // mutex_ is shared by every viewer and by Measure, which reads deliveries_
                    // under it; the arrival time is taken before locking, so waiting for other
                    // viewers does not add to it.
                    const std::lock_guard lock(mutex_);
                    deliveries_.emplace_back(key, now);
                }
                // Returning false makes httplib abort the stream, so a viewer stops at its next
                // chunk once stop_ is set.
                return !stop_;
            });
        });
    }
    // stop_ alone would only act at the next chunk; client_.stop() closes the connection so the
    // blocking read returns, and join does not wait for another record.
    ~Viewer() {
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    bool Connected() const { return connected_; }
    // Kept in arrival order; Measure matches the n-th entry with the n-th record committed.
    std::vector<std::pair<std::string, Clock::time_point>> deliveries_;  // under mutex_

  private:
    httplib::Client client_;
    std::map<std::string, Clock::time_point>& arrivals_;
    std::mutex& mutex_;
    std::string text_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The figures of one engine; false when a goal was missed.
bool Measure(const std::string& name, const std::string& tlm, const std::string& url,
             const std::string& capture, const std::string& live, int viewers, int seconds) {
    // Imports the large capture with the command-line tool, starts serve on the filled archive,
    // times /api/series and /api/latest, then runs the live phase, so every figure is taken on the
    // full archive.
    std::printf("\n%s\n", name.c_str());
    const auto importStart = Clock::now();
    // The URL is single-quoted for the shell and the import's output discarded; any nonzero exit
    // status ends this engine's run as not met.
    const std::string command =
        tlm + " import --archive '" + url + "' --station BENCH " + capture + " > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::printf("  import failed\n");
        return false;
    }
    std::printf("  %-52s %10.1f s\n", "import of the capture",
                Ms(Clock::now() - importStart) / 1000);
    ServeProcess server;
    if (!server.Start(tlm, url)) {
        std::printf("  serve did not start\n");
        return false;
    }
    bool met = true;
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(60);
    // Sends the same GET repeat times, keeping the first time, the fastest time and the size of
    // the last body; any failed or non-200 response returns false and that figure is not reported.
    // best starts at 1e300 so the first run always replaces it.
    const auto timed = [&](const std::string& path, int repeat, double& first, double& best,
                           std::size_t& bytes) {
        best = 1e300;
        for (int k = 0; k < repeat; ++k) {
            const auto start = Clock::now();
            const auto res = client.Get(path);
            const double ms = Ms(Clock::now() - start);
            if (!res || res->status != 200) {
                std::printf("  %s failed\n", path.c_str());
                return false;
            }
            bytes = res->body.size();
            first = k == 0 ? ms : first;
            best = std::min(best, ms);
        }
        return true;
    };
    double first = 0, best = 0;
    std::size_t bytes = 0;
    const std::string series =
        "/api/series?quantity=Batt%20Volt&quantity=Solar%20Curr&quantity=Temp%20OB&quantity=RSSI"
        "&points=2000";
    if (timed(series, 5, first, best, bytes)) {
        met &= Line("/api/series, 4 quantities, everything, 2000 points (best of 5)", best, "ms",
                    kSeriesGoalMs);
        std::printf("  %-52s %10.1f ms, %zu bytes\n", "  the first of them", first, bytes);
    }
    if (timed("/api/latest", 20, first, best, bytes)) {
        met &= Line("/api/latest (best of 20)", best, "ms", kLatestGoalMs);
        std::printf("  %-52s %10.1f ms\n", "  the first of them", first);
    }

    // Live: the viewers, then frames archived at 50 per second in commits of 5 every 100 ms.
    std::map<std::string, Clock::time_point> arrivals;
    std::mutex mutex;
    // Server memory before any viewer connects, the baseline for the figures printed at the end.
    const auto before = server.Memory();
    std::vector<std::unique_ptr<Viewer>> list;
    for (int k = 0; k < viewers; ++k) {
        list.push_back(std::make_unique<Viewer>(server.port, arrivals, mutex));
    }
    // Waits at most 200 × 50 ms = 10 s for every viewer's first chunk; the run goes on with those
    // connected, and the others count as missing deliveries.
    for (int k = 0; k < 200; ++k) {
        if (std::all_of(list.begin(), list.end(), [](const auto& v) { return v->Connected(); })) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto connected =
        std::count_if(list.begin(), list.end(), [](const auto& v) { return v->Connected(); });
    std::printf("  %-52s %10ld\n", "live viewers connected", static_cast<long>(connected));
    std::vector<std::uint8_t> stream;
    {
        std::ifstream in(live, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Telemetry frames end where a time-stamp frame begins: cut the stream there, 5 at a time.
    std::vector<std::size_t> cuts;
    // A match is FEND 0xC0 with command byte 9, taken only at the start of the stream or right
    // after another FEND, i.e. an opening FEND following the previous frame's closing one. The
    // live capture has no frames of another kind, so each cut begins one record: a time stamp plus
    // its telemetry frame.
    for (std::size_t k = 0; k + 1 < stream.size(); ++k) {
        if (stream[k] == 0xC0 && stream[k + 1] == 0x09 && (k == 0 || stream[k - 1] == 0xC0)) {
            cuts.push_back(k);
        }
    }
    // The end of the stream closes the last record, so record r spans cuts[r] to cuts[r + 1].
    cuts.push_back(stream.size());
    // Records are archived in this process, into the same archive the server reads, under the
    // station name LIVE.
    auto store = veltara::archive::OpenArchive(url);
    veltara::archive::ImportOptions options;
    options.station = "LIVE";
    veltara::archive::Importer importer(*store, options);
    std::vector<Clock::time_point> commits;
    std::size_t done = 0;
    const auto liveStart = Clock::now();
    std::size_t piece = 0;
    std::pair<double, double> during{0, 0};
    // Piece p imports records 5p to 5p+4, and the loop stops when fewer than five records remain
    // or the seconds are up; with 20 s the capture holds 1100 records, so the clock ends it after
    // about 200 pieces, or 1000 records.
    for (; piece * 5 + 5 < cuts.size() && Clock::now() - liveStart < std::chrono::seconds(seconds);
         ++piece) {
        const std::size_t from = cuts[piece * 5];
        const std::size_t to = cuts[piece * 5 + 5];
        const auto result =
            importer.ImportStream("live bench", from, std::span(stream).subspan(from, to - from));
        // Taken right after ImportStream returns; it starts the delivery delay of each record in
        // this piece.
        const auto committed = Clock::now();
        if (!result.error.empty()) {
            std::printf("  live import failed: %s\n", result.error.c_str());
            break;
        }
        done += result.records;
        commits.push_back(committed);
        // Piece 20 comes about 2 s in, after 21 commits, with the viewers attached; if fewer
        // pieces run, during stays at 0.
        if (piece == 20) {
            during = server.Memory();
        }
        // Sleeping until an absolute deadline of start plus 100 ms per piece keeps import time
        // from accumulating as drift; a piece that runs late is followed at once by the next.
        std::this_thread::sleep_until(liveStart + std::chrono::milliseconds(100) * (piece + 1));
    }
    // Gives the last records time to reach the viewers before anything is counted.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto after = server.Memory();
    // Each record's delivery time: from the commit of its piece to its arrival at a viewer.
    // The n-th record a viewer gets is the n-th record committed.
    std::vector<double> delays;
    std::size_t missing = 0;
    {
        const std::lock_guard lock(mutex);
        for (const auto& v : list) {
            // Record n was committed in piece n / 5, so record 12 is matched with commits[2]; a
            // viewer short of done entries adds one missing per absent record, and one that never
            // connected adds all of them.
            for (std::size_t n = 0; n < done; ++n) {
                if (n >= v->deliveries_.size()) {
                    ++missing;
                    continue;
                }
                delays.push_back(Ms(v->deliveries_[n].second - commits[n / 5]));
            }
        }
    }
    // Destroying a viewer joins its thread, which may be waiting for mutex inside its callback, so
    // this comes only after the lock above is released.
    list.clear();
    std::sort(delays.begin(), delays.end());
    std::printf("  %-52s %10zu in %zu commits\n", "records archived live", done, commits.size());
    if (!delays.empty()) {
        std::printf("  %-52s %10.1f ms\n", "delivery to a viewer, median",
                    delays[delays.size() / 2]);
        // The index is size × 99 / 100, so 100,000 delays give index 99,000.
        met &= Line("delivery to every viewer, p99", delays[delays.size() * 99 / 100], "ms",
                    kDeliveryGoalMs);
        std::printf("  %-52s %10.1f ms\n", "  the slowest", delays.back());
    }
    std::printf("  %-52s %10zu\n", "deliveries missing", missing);
    // Any missing delivery also makes the engine's result false.
    met &= missing == 0;
    std::printf("  %-52s %10.1f MB\n", "server memory (RSS) before the viewers", before.first);
    std::printf("  %-52s %10.1f MB\n", "  with the viewers, while archiving", during.first);
    // VmHWM read after the live phase: the server's peak resident size over its life so far.
    std::printf("  %-52s %10.1f MB\n", "  peak", after.second);
    server.Stop();
    return met;
}

}  // namespace

// Exits 2 on bad usage or a setup failure, otherwise 0 when every measured engine met every goal
// and 1 when any goal was missed.
int main(int argc, char** argv) {
    std::uint64_t frames = 1000000;
    int viewers = 100;
    int seconds = 20;
    bool postgres = true;
    std::string dir = fs::temp_directory_path().string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        // A --frames value that does not parse as a whole number falls through to the usage
        // message.
        if (a == "--frames" && value && veltara::bench::ParseNumber(argv[i + 1], frames)) {
            ++i;
        } else if (a == "--viewers" && value) {
            viewers = std::stoi(argv[++i]);
        } else if (a == "--seconds" && value) {
            seconds = std::stoi(argv[++i]);
        } else if (a == "--dir" && value) {
            dir = argv[++i];
        } else if (a == "--no-postgres") {
            postgres = false;
        } else {
            std::fprintf(stderr,
                         "usage: bench_serve [--frames N] [--viewers N] [--seconds S] "
                         "[--no-postgres] [--dir DIR]\n");
            return 2;
        }
    }
    std::string work = (fs::path(dir) / "veltara-bench-serve-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so work then names the directory it created.
    if (mkdtemp(work.data()) == nullptr) {
        std::perror("bench_serve: mkdtemp");
        return 2;
    }
    const std::string capture = work + "/capture.kss";
    const std::string live = work + "/live.kss";
    veltara::bench::CaptureOptions options;
    options.frames = frames;
    std::string error;
    veltara::bench::CaptureOptions liveOptions;
    // 50 records per second for the run plus 100 spare, so the live loop ends by its clock before
    // it runs out; seed 99 and othersEvery 0 give only time-stamp and telemetry pairs.
    liveOptions.frames = 50 * static_cast<std::uint64_t>(seconds) + 100;
    liveOptions.seed = 99;
    liveOptions.othersEvery = 0;
    if (!veltara::bench::WriteCapture(options, capture, error) ||
        !veltara::bench::WriteCapture(liveOptions, live, error)) {
        std::fprintf(stderr, "bench_serve: %s\n", error.c_str());
        fs::remove_all(work);
        return 2;
    }
    std::printf("bench_serve: %llu frames, %d live viewers, %d s of 50 frames/s\n",
                static_cast<unsigned long long>(frames), viewers, seconds);
    bool met = Measure("SQLite", veltara::bench::kDefaultTlm, work + "/archive.sqlite", capture,
                       live, viewers, seconds);
    if (postgres) {
        auto& cluster = veltara::testing::PgCluster::Get();
        // An unavailable cluster is reported and skipped without changing the exit status.
        if (!cluster.Available()) {
            std::printf("\nPostgreSQL: not measured: %s\n", cluster.Why().c_str());
        } else {
            met &= Measure("PostgreSQL", veltara::bench::kDefaultTlm, cluster.NewDatabase(),
                           capture, live, viewers, seconds);
        }
    }
    fs::remove_all(work);
    return met ? 0 : 1;
}
