// veltara-tlm serve's API against both engines: an archive built in the test, the server in
// this process on a free port, and an HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive.h"
#include "archive/archive_stream.h"
#include "archive/importer.h"
#include "decoding/capture_decoder.h"
#include "decoding/field_table.h"
#include "decoding/limits.h"
#include "decoding/record_store.h"
#include "decoding/time_stamp.h"
#include "frame_builder.h"
#include "pg_cluster.h"
#include "serve/server.h"
#include "silent_port.h"

namespace veltara {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Kiss;
using testing::TelemetryFrame;

// Chooses the archive backend for each parameterised test. SetUp makes a SQLite file in the test's
// directory for Sqlite, or asks the shared cluster for a fresh database for Postgres.
enum class Engine { Sqlite, Postgres };

// Telemetry frame n: uptime n, Batt Volt 7000 + n * 37 % 900, Temp OB n % 50 - 20.
Bytes Telemetry(std::uint32_t n) {
    // Writes uptime at offset 19, Batt Volt at 32 and Temp OB at 42. Batt Volt for n = 100 is 7000
    // + 3700 % 900 = 7100. Temp OB is cast to int16 before the 20 is taken off, so it can go
    // negative: n = 7 gives -13, stored as the uint16 65523.
    return TelemetryFrame()
        .Put32(19, n)
        .Put16(32, static_cast<std::uint16_t>(7000 + n * 37 % 900))
        .Put16(42, static_cast<std::uint16_t>(static_cast<std::int16_t>(n % 50) - 20))
        .Kissed();
}

std::string StampAt(std::int64_t ms) {
    // The formatter's result is dereferenced without a check, so ms must be a time it can format.
    return *decoding::FormatUtcMilliseconds(static_cast<std::uint64_t>(ms));
}

// Every expected time in these tests is an offset from this. With no offset, frame n of Pass is
// stamped kStart + n * 10007.
constexpr std::int64_t kStart = 1773648570250;  // 2026-03-16T08:09:30.250Z

// Frames first..last, one every 10 s and 7 ms from kStart + offsetMs.
Bytes Pass(std::uint32_t first, std::uint32_t last, std::int64_t offsetMs = 0) {
    // Each telemetry frame is preceded by a KISS frame holding the time-stamp command byte and the
    // stamp's text, so the decoder gives that frame this time. For n = 1 the stamp is
    // 08:09:40.257Z, and for n = 30 it is 08:14:30.460Z.
    Bytes out;
    for (std::uint32_t n = first; n <= last; ++n) {
        const std::string stamp = StampAt(kStart + offsetMs + std::int64_t{n} * 10007);
        Bytes raw{decoding::kTimeStampCommand};
        raw.insert(raw.end(), stamp.begin(), stamp.end());
        const Bytes s = Kiss(raw);
        const Bytes t = Telemetry(n);
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// A default Response, with status 0 and empty texts, is what Get returns when no response came
// back at all.
struct Response {
    int status = 0;
    std::string body;
    std::string setCookie;
    std::string location;
};

class ServeTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // A parameterised test's name carries a '/' (as in "Name/Sqlite"). Replacing it keeps the
        // directory one path component, and each engine gets its own directory.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("veltara-serve-test-" + name);
        // Clears anything a previous run left under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (GetParam() == Engine::Postgres) {
            auto& cluster = testing::PgCluster::Get();
            if (!cluster.Available()) {
                // GTEST_SKIP in SetUp also skips the test body, so a test never runs without an
                // archive.
                GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.Why();
            }
            url_ = cluster.NewDatabase();
        } else {
            url_ = (dir_ / "archive.sqlite").string();
        }
        // Creates the archive before any import or server touches it.
        archive::OpenArchive(url_);  // creates it
    }
    void TearDown() override {
        // The server is stopped before the directory holding the captures and any SQLite archive
        // is removed.
        if (server_) {
            server_->Stop();
        }
        fs::remove_all(dir_);
    }

    void Import(const Bytes& capture, const std::string& name, const std::string& station) {
        // The capture is written to a file and imported through a store of its own, tagged with
        // the given station name. A failed ASSERT_TRUE here returns only from Import, not from the
        // calling test.
        const std::string path = (dir_ / name).string();
        testing::WriteFile(path, capture);
        auto store = archive::OpenArchive(url_);
        archive::ImportOptions options;
        options.station = station;
        archive::Importer importer(*store, options);
        const auto result = importer.ImportFile(path);
        ASSERT_TRUE(result.error.empty()) << result.error;
    }

    void Serve(serve::ServeOptions options = {}) {
        // The location and port always override what the caller set, while the limits, token and
        // webhooks the caller set are kept. Port 0 lets the server take a free port, which Port()
        // reports.
        options.location = archive::ParseLocation(url_);
        options.port = 0;
        server_ = std::make_unique<serve::Server>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->Start(error)) << error;
    }

    httplib::Client Client() const {
        // A new client per request, on the server's actual port, with a 30 s read timeout.
        httplib::Client c("127.0.0.1", server_->Port());
        c.set_read_timeout(30);
        return c;
    }

    Response Get(const std::string& path, const httplib::Headers& headers = {}) const {
        auto c = Client();
        // The response's headers come back as empty texts when the server did not send them.
        auto res = c.Get(path, headers);
        if (!res) {
            return {};
        }
        return {res->status, res->body, res->get_header_value("Set-Cookie"),
                res->get_header_value("Location")};
    }

    // What `veltara-tlm records --archive URL` and the words after it write.
    std::string Cli(const std::string& words) const {
        // VELTARA_TLM is the path of the built program. The URL is single-quoted for the shell,
        // but words is pasted in as it is, so callers quote their own arguments. Discarding stderr
        // means only stdout is compared.
        const std::string command = std::string(VELTARA_TLM) + " records --archive '" + url_ +
                                    "' " + words + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buf[65536];
        // Reads until fread returns 0, at end of output or on error, then closes the pipe.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
            out.append(buf, n);
        }
        pclose(pipe);
        return out;
    }

    // The records of the archive as the decoder gives them.
    decoding::RecordStore& ReadBack(decoding::RecordStore& records) const {
        // Opens its own store and decodes it with a default-built range into the caller's
        // RecordStore. The store is returned so the caller can use it at once.
        auto store = archive::OpenArchive(url_);
        decoding::CaptureDecoder decoder(records);
        archive::DecodeArchiveRange(*store, {}, decoder);
        return records;
    }

    fs::path dir_;
    std::string url_;
    std::unique_ptr<serve::Server> server_;
};

TEST_P(ServeTest, RecordsAreByteIdenticalToTheCommandLine) {
    // BRAVO hears frames 40 to 90, 3 ms later than ALPHA's stamps would put them, so the two
    // captures overlap on frames 40 to 60.
    Import(Pass(1, 60), "alpha.kss", "ALPHA");
    Import(Pass(40, 90, 3), "bravo.kss", "BRAVO");
    // The same limits text is written to a file for the command line and parsed for the server, so
    // both sides judge with the same limits.
    const std::string limits = (dir_ / "limits.ini").string();
    std::FILE* f = std::fopen(limits.c_str(), "w");
    std::fputs("Batt Volt = 0, 1, 7500, 7800\n", f);
    std::fclose(f);
    serve::ServeOptions options;
    options.limits = decoding::ParseLimits("Batt Volt = 0, 1, 7500, 7800\n");
    Serve(options);
    struct Case {
        std::string query;
        std::string words;
    };
    // Each query is matched with the same filter in command-line words. The cases cover a partial
    // time, a URL-encoded spaced "UTC" time, a station filter with an upper bound, and a lower
    // bound after every record.
    const Case cases[] = {
        {"", ""},
        {"?from=2026-03-16T08:12:00.250Z&to=2026-03-16T08:15",
         "--from 2026-03-16T08:12:00.250Z --to 2026-03-16T08:15"},
        {"?from=2026-03-16%2008:16:10.000%20UTC", "--from '2026-03-16 08:16:10.000 UTC'"},
        {"?station=BRAVO&to=2026-03-16T08:20:00Z", "--station BRAVO --to 2026-03-16T08:20:00Z"},
        {"?from=2030-01-01", "--from 2030-01-01"},
    };
    for (const Case& c : cases) {
        const Response r = Get("/api/records" + c.query);
        EXPECT_EQ(r.status, 200) << c.query;
        const std::string cli = Cli(c.words + " --limits " + limits);
        EXPECT_EQ(r.body, cli) << c.query;
        if (c.query.empty()) {
            // Batt Volt passes 7800 at n = 22 (7000 + 814 = 7814), so an unfiltered listing holds
            // a red-high record.
            EXPECT_NE(cli.find("\"limits\": {\"Batt Volt\": \"red-high\"}"), std::string::npos);
            // There are ninety lines for frames 1 to 90: each frame both stations heard is still
            // one record.
            EXPECT_EQ(std::count(cli.begin(), cli.end(), '\n'), 90);
        }
    }
}

TEST_P(ServeTest, LatestIsTheLastRecordWithItsStations) {
    Import(Pass(1, 30), "alpha.kss", "ALPHA");
    // Frames 20 to 30 heard again by BRAVO give no new records. The last record, frame 30, then
    // has two stations.
    Import(Pass(20, 30), "bravo.kss", "BRAVO");  // the same frames, heard later
    Serve();
    decoding::RecordStore records;
    ReadBack(records);
    // RecordStore indices start at 1, so RecordCount() is also the index of the last record.
    ASSERT_EQ(records.RecordCount(), 30u);
    const auto last = records.Values(records.RecordCount());
    const Response r = Get("/api/latest");
    ASSERT_EQ(r.status, 200) << r.body;
    // Frame 30 is stamped kStart + 30 * 10007, which is 08:14:30.460Z.
    EXPECT_NE(r.body.find("\"time\": \"" + decoding::IsoUtcText(kStart + 30 * 10007) + "\""),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("\"stations\": [\"ALPHA\", \"BRAVO\"]"), std::string::npos) << r.body;
    for (const auto& field : decoding::FieldTable) {
        char value[64];
        // Values with a divisor of 1 are printed with no decimals. The JSON is expected to show
        // each one the same way, followed by a comma.
        std::snprintf(value, sizeof value, "%.0f", last[static_cast<std::size_t>(field.number)]);
        if (field.divisor != 1.0) {
            continue;  // the uptime: checked by the records above
        }
        EXPECT_NE(r.body.find("\"caption\": \"" + std::string(field.caption) + "\""),
                  std::string::npos);
        const std::string item = "\"caption\": \"" + std::string(field.caption) + "\"";
        const std::size_t at = r.body.find(item);
        ASSERT_NE(at, std::string::npos) << field.caption;
        // The value searched for is the first one after this field's caption. The 9 skipped
        // characters are the length of "\"value\": ".
        const std::size_t v = r.body.find("\"value\": ", at);
        EXPECT_EQ(r.body.substr(v + 9, std::strlen(value) + 1), std::string(value) + ",")
            << field.caption;
    }
    // A station with no records gives a null record rather than an error.
    EXPECT_NE(Get("/api/latest?station=NOBODY").body.find("\"record\": null"), std::string::npos);
}

TEST_P(ServeTest, SeriesBucketsHoldTheMinimumAndMaximumOfTheirRecords) {
    Import(Pass(1, 120), "alpha.kss", "ALPHA");
    Serve();
    // Asked for again after each import: the server keeps the columns and takes in what is new,
    // later records and those of a capture imported late alike.
    const auto check = [this] {
        decoding::RecordStore records;
        ReadBack(records);
        // The window starts at kStart + 15000, so frame 1 (at +10007) is left out and frame 2 (at
        // +20014) is the first in. The window ends before frame 100 (at +1000700).
        const std::int64_t from = kStart + 15000;
        const std::int64_t to = kStart + 1000000;
        const std::int64_t points = 7;
        const std::string query =
            "/api/series?quantity=Batt%20Volt&quantity=Temp%20OB&points=7&from=" +
            decoding::IsoUtcText(from) + "&to=" + decoding::IsoUtcText(to);
        const Response r = Get(query);
        ASSERT_EQ(r.status, 200) << r.body;
        for (std::int64_t b = 0; b < points; ++b) {
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            std::uint64_t count = 0;
            std::int64_t start = 0, end = 0;
            // Redoes the server's bucketing: a record at t is in bucket floor((t - from) * 7 / (to
            // - from)), and to itself is excluded.
            for (std::size_t i = 1; i <= records.RecordCount(); ++i) {
                const auto t = *decoding::StampMilliseconds(records.TimeStamp(i));
                if (t < from || t >= to || (t - from) * points / (to - from) != b) {
                    continue;
                }
                const auto v = records.Values(i);
                // v[7] and v[12] are read as Batt Volt and Temp OB, in the order the query names
                // them. That is also the order of the min and max arrays.
                const double q[2] = {v[7], v[12]};
                for (int k = 0; k < 2; ++k) {
                    lo[k] = std::min(lo[k], q[k]);
                    hi[k] = std::max(hi[k], q[k]);
                }
                ++count;
            }
            // Each bucket runs from its first whole millisecond, the ceiling of b * (to - from) /
            // 7. With to - from = 985000, bucket 1 starts at from + 140715, since 985000 / 7 is
            // 140714.28. The last bucket ends exactly at to.
            start = from + (b * (to - from) + points - 1) / points;
            end = from + ((b + 1) * (to - from) + points - 1) / points;
            char expected[256];
            std::snprintf(
                expected, sizeof expected,
                "{\"start\": \"%s\", \"end\": \"%s\", \"count\": %llu, \"min\": [%.0f, %.0f], "
                "\"max\": [%.0f, %.0f]}",
                decoding::IsoUtcText(start).c_str(), decoding::IsoUtcText(end).c_str(),
                static_cast<unsigned long long>(count), lo[0], lo[1], hi[0], hi[1]);
            // Every bucket must hold records, so the ±1e300 starting values never stand as an
            // expected minimum or maximum.
            ASSERT_GT(count, 0u);
            EXPECT_NE(r.body.find(expected), std::string::npos) << expected << "\n" << r.body;
        }
    };
    check();
    // Frames 121 to 130 fall after to (121 * 10007 = 1210847). The buckets are still recomputed
    // from the decoded archive.
    Import(Pass(121, 130), "later.kss", "ALPHA");
    check();
    // BRAVO hears frames 1 to 100 about 5 s earlier than ALPHA. Each check rebuilds its
    // expectation from the archive as decoded at that moment.
    Import(Pass(1, 100, -5003), "earlier.kss", "BRAVO");
    check();
}

TEST_P(ServeTest, PassesEventsAndStationsFollowNewImports) {
    Import(Pass(1, 20), "first.kss", "ALPHA");
    serve::ServeOptions options;
    // Batt Volt passes 7500 from n = 14 (7000 + 518 = 7518), so the first twenty frames already
    // give limit events.
    options.limits = decoding::ParseLimits("Batt Volt = 0, 1, 7500, 7800\n");
    Serve(options);
    // Counts non-overlapping-or-not occurrences of item in the body, stepping one character past
    // each match.
    const auto count = [this](const std::string& path, const std::string& item) {
        const std::string body = Get(path).body;
        std::size_t n = 0;
        for (std::size_t at = body.find(item); at != std::string::npos;
             at = body.find(item, at + 1)) {
            ++n;
        }
        return n;
    };
    // Twenty frames about 10 s apart make one pass.
    EXPECT_EQ(count("/api/passes", "\"pass\": "), 1u);
    const std::size_t events = count("/api/events", "\"quantity\": ");
    EXPECT_GT(events, 0u);
    EXPECT_EQ(count("/api/stations", "\"name\": "), 1u);
    // Two hours later, by another station: a second pass.
    Import(Pass(1, 20, 2 * 3600 * 1000), "second.kss", "BRAVO");
    EXPECT_EQ(count("/api/passes", "\"pass\": "), 2u);
    EXPECT_GT(count("/api/events", "\"quantity\": "), events);
    EXPECT_EQ(count("/api/stations", "\"name\": "), 2u);
}

TEST_P(ServeTest, BadInputGetsA4xxWithAnErrorText) {
    Import(Pass(1, 5), "alpha.kss", "ALPHA");
    Serve();
    struct Case {
        std::string path;
        int status;
    };
    const Case cases[] = {
        {"/api/series?quantity=Warp%20Drive", 400},
        {"/api/series", 400},
        {"/api/series?quantity=RSSI&points=0", 400},
        {"/api/series?quantity=RSSI&points=10001", 400},
        {"/api/series?quantity=RSSI&points=12x", 400},
        {"/api/records?from=2026-02-30", 400},
        {"/api/records?from=yesterday", 400},
        {"/api/events?to=2026-03-16T08:09:30.250+01:00", 400},
        {"/api/records?from=2026-03-17&to=2026-03-16", 400},
        {"/api/series?quantity=RSSI&from=2026-03-16T09:00Z&to=2026-03-16T08:00:00Z", 400},
        {"/api/nothing", 404},
        {"/js/../../etc/passwd", 400},
        {"/api/records/../latest", 400},
        {"/" + std::string(1 << 20, 'a'), 414},
    };
    for (const Case& c : cases) {
        const Response r = Get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path.substr(0, 80);
        // Every rejection, 414 included, must have a body that starts as a JSON error object.
        EXPECT_EQ(r.body.rfind("{\"error\": \"", 0), 0u) << c.path.substr(0, 80) << ": " << r.body;
    }
    // The server still answers normally after all the rejected requests.
    EXPECT_EQ(Get("/api/latest").status, 200);  // still serving
}

TEST_P(ServeTest, ATokenIsNeededWhenOneIsSet) {
    Import(Pass(1, 5), "alpha.kss", "ALPHA");
    serve::ServeOptions options;
    options.token = "s3cret-token";
    Serve(options);
    EXPECT_EQ(Get("/api/latest").status, 401);
    EXPECT_EQ(Get("/").status, 401);
    // A token that differs only in case or has extra characters is refused. Only the exact text is
    // accepted.
    EXPECT_EQ(Get("/api/latest", {{"Authorization", "Bearer s3cret-tokeN"}}).status, 401);
    EXPECT_EQ(Get("/api/latest", {{"Authorization", "Bearer s3cret-token2"}}).status, 401);
    EXPECT_EQ(Get("/api/latest", {{"Authorization", "Bearer s3cret-token"}}).status, 200);
    EXPECT_EQ(Get("/api/latest?token=wrong").status, 401);
    // The token in the query is accepted on "/" only as a link: the answer is a 303 to "/" that
    // sets the token cookie. On the API the query token is refused.
    const Response link = Get("/?token=s3cret-token");
    EXPECT_EQ(link.status, 303);
    EXPECT_EQ(link.location, "/");
    EXPECT_EQ(link.setCookie.rfind("veltara_token=s3cret-token;", 0), 0u) << link.setCookie;
    EXPECT_NE(link.setCookie.find("HttpOnly"), std::string::npos);
    // The cookie is marked Secure only when X-Forwarded-Proto says the request reached a proxy
    // over https.
    EXPECT_EQ(link.setCookie.find("Secure"), std::string::npos);
    EXPECT_NE(
        Get("/?token=s3cret-token", {{"X-Forwarded-Proto", "https"}}).setCookie.find("; Secure"),
        std::string::npos);
    // The token cookie is found among other cookies in the same header.
    EXPECT_EQ(Get("/api/latest", {{"Cookie", "a=b; veltara_token=s3cret-token"}}).status, 200);
    // A cookie holding only a prefix of the token is refused, on the live stream as on the other
    // API paths.
    EXPECT_EQ(Get("/api/live?x", {{"Cookie", "veltara_token=s3cret"}}).status, 401);
    // No response body echoes the token back.
    EXPECT_EQ(Get("/api/latest").body.find("s3cret"), std::string::npos);
}

TEST(SameSecret, ComparesWholeTexts) {
    EXPECT_TRUE(serve::SameSecret("abc", "abc"));
    EXPECT_FALSE(serve::SameSecret("abc", "abd"));
    EXPECT_FALSE(serve::SameSecret("abc", "abcd"));
    EXPECT_FALSE(serve::SameSecret("abc", ""));
    // The first text is three bytes long with a NUL inside. Comparing C strings would stop at the
    // NUL and match "a".
    EXPECT_FALSE(serve::SameSecret(std::string("a\0c", 3), "a"));
}

// A viewer of /api/live: the "record" events' data lines, gathered on a thread of its own.
class LiveViewer {
  public:
    // All members are built before the body starts the thread. The thread runs one streaming GET,
    // and each chunk is appended under the mutex. The receiver returns false, ending the request,
    // once stop_ is set.
    LiveViewer(const std::string& host, std::uint16_t port) : client_(host, port) {
        client_.set_read_timeout(60);
        thread_ = std::thread([this] {
            client_.Get("/api/live", [this](const char* data, std::size_t size) {
                const std::lock_guard lock(mutex_);
                text_.append(data, size);
                return !stop_;
            });
        });
    }
    ~LiveViewer() {
        // stop_ is set before the client is stopped. The receiver, if woken with more data, then
        // ends the request, and join does not wait on a blocking read.
        stop_ = true;
        client_.stop();
        thread_.join();
    }
    // The data of every event of this name so far.
    std::vector<std::string> Events(const std::string& name) {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        // Server-sent events are read as "event: NAME", a "data: " line, and a blank line. An
        // event whose blank line has not arrived yet ends the scan, so only complete events are
        // returned.
        const std::string head = "event: " + name + "\ndata: ";
        for (std::size_t at = text_.find(head); at != std::string::npos;
             at = text_.find(head, at + 1)) {
            const std::size_t start = at + head.size();
            const std::size_t end = text_.find("\n\n", start);
            if (end == std::string::npos) {
                break;
            }
            out.push_back(text_.substr(start, end - start));
        }
        return out;
    }
    // Polls every 20 ms until at least count events of that name have arrived, giving false once
    // limit has passed.
    bool WaitFor(const std::string& name, std::size_t count, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Events(name).size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Connected() {
        const std::lock_guard lock(mutex_);
        // Any byte received means the server has accepted the stream.
        return !text_.empty();
    }

  private:
    httplib::Client client_;
    std::mutex mutex_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How soon a record arrives is measured by bench_serve; here only that each arrives, in order.
TEST_P(ServeTest, TheLiveStreamDeliversAnImportsRecordsInOrder) {
    Import(Pass(1, 10), "first.kss", "ALPHA");
    Serve();
    LiveViewer viewer("127.0.0.1", server_->Port());
    // Waits up to 2 s for the stream to open, so the second import's records cannot slip past
    // before the viewer listens.
    for (int k = 0; k < 100 && !viewer.Connected(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(viewer.Connected());
    Import(Pass(11, 50), "second.kss", "ALPHA");
    ASSERT_TRUE(viewer.WaitFor("record", 40, std::chrono::seconds(30)));
    // The records of the second import, in order, as `records` writes them (but for the
    // number, which counts the stream's records).
    const std::string cli = Cli("--from " + decoding::IsoUtcText(kStart + 11 * 10007));
    const auto events = viewer.Events("record");
    ASSERT_EQ(events.size(), 40u);
    std::size_t at = 0;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const std::size_t end = cli.find('\n', at);
        std::string line = cli.substr(at, end - at);
        at = end + 1;
        // Each line is compared from its "file" key on, which skips the leading number.
        const auto tail = [](const std::string& s) { return s.substr(s.find(", \"file\"")); };
        EXPECT_EQ(tail(events[k]), tail(line)) << k;
    }
    // Nothing new, nothing sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(viewer.Events("record").size(), 40u);
}

TEST_P(ServeTest, AViewerStaysConnectedWhileTheArchiveIsAwayAndBack) {
    if (GetParam() != Engine::Postgres) {
        // A SQLite file made unreadable stands in for a server that went away.
        Import(Pass(1, 10), "first.kss", "ALPHA");
        Serve();
        LiveViewer viewer("127.0.0.1", server_->Port());
        // The SQLite URL is a plain file path, so renaming the file takes the archive away, and
        // renaming it back restores it.
        const fs::path file = url_;
        const fs::path moved = dir_ / "elsewhere.sqlite";
        fs::rename(file, moved);
        const Response away = Get("/api/latest");
        EXPECT_EQ(away.status, 503) << away.body;
        EXPECT_NE(away.body.find("cannot be read"), std::string::npos) << away.body;
        fs::rename(moved, file);
        EXPECT_EQ(Get("/api/latest").status, 200);
        return;
    }
    auto& cluster = testing::PgCluster::Get();
    Import(Pass(1, 10), "first.kss", "ALPHA");
    Serve();
    LiveViewer viewer("127.0.0.1", server_->Port());
    ASSERT_EQ(Get("/api/latest").status, 200);
    // Stopping the cluster while the viewer holds /api/live must turn requests into 503s and send
    // the viewer an "archive" event, without closing the stream.
    ASSERT_TRUE(cluster.Stop());
    const Response away = Get("/api/latest");
    EXPECT_EQ(away.status, 503) << away.body;
    EXPECT_NE(away.body.find("the archive cannot be read"), std::string::npos) << away.body;
    EXPECT_TRUE(viewer.WaitFor("archive", 1, std::chrono::seconds(10)));
    ASSERT_TRUE(cluster.Start());
    Response back;
    // Polls up to 5 s for the server to reach the restarted cluster again.
    for (int k = 0; k < 50 && back.status != 200; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        back = Get("/api/latest");
    }
    EXPECT_EQ(back.status, 200) << back.body;
    Import(Pass(11, 20), "second.kss", "ALPHA");
    EXPECT_TRUE(viewer.WaitFor("record", 10, std::chrono::seconds(10)));
    EXPECT_EQ(viewer.Events("record").size(), 10u);
    const auto archiveEvents = viewer.Events("archive");
    // At least two archive events are expected: one when the archive goes away and one when it
    // comes back. The last must say the archive is available.
    ASSERT_GE(archiveEvents.size(), 2u);
    EXPECT_NE(archiveEvents.back().find("\"available\": true"), std::string::npos);
}

TEST_P(ServeTest, PostgresImportsNotifyTheNewFrameIdsOnCommit) {
    if (GetParam() != Engine::Postgres) {
        GTEST_SKIP() << "SQLite readers look at PRAGMA data_version instead";
    }
    PGconn* listener = PQconnectdb(url_.c_str());
    ASSERT_EQ(PQstatus(listener), CONNECTION_OK);
    // The listener subscribes before any import, so each import's commit notification is queued on
    // this connection.
    PQclear(PQexec(listener, (std::string("LISTEN ") + archive::kNewFramesChannel).c_str()));
    Import(Pass(1, 30), "first.kss", "ALPHA");
    // Notifications come in commit order. A payload from this import of already-archived frames
    // would stand second in the list and break the match below.
    Import(Pass(1, 30), "again.kss", "BRAVO");  // the same frames: nothing new to say
    Import(Pass(31, 35), "second.kss", "ALPHA");
    std::vector<std::string> payloads;
    // Polls for up to about 1 s, draining every queued notification each time, until two payloads
    // have come.
    for (int k = 0; k < 50 && payloads.size() < 2; ++k) {
        PQconsumeInput(listener);
        while (PGnotify* n = PQnotifies(listener)) {
            payloads.emplace_back(n->extra);
            PQfreemem(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    PQfinish(listener);
    // Each payload is expected to read "MIN-MAX" of the frame ids that import added: ids up to 30
    // from the first import, and those above 30 from the third.
    const std::string first = "SELECT MIN(id) || '-' || MAX(id) FROM frames WHERE id <= 30";
    EXPECT_EQ(payloads,
              (std::vector<std::string>{
                  testing::PgCluster::Exec(url_, first),
                  testing::PgCluster::Exec(
                      url_, "SELECT MIN(id) || '-' || MAX(id) FROM frames WHERE id > 30")}));
}

// A PostgreSQL archive whose server takes connections and never answers (the kernel queues
// them; nobody reads): a request ends with a 503 once the connection's default timeout has
// passed, instead of holding its viewer for as long as the server stays silent.
TEST(ServeSilentServer, ARequestEndsWithA503AfterTheDefaultConnectTimeout) {
    const testing::SilentPort silent;
    // A zero port means the silent listener could not bind.
    ASSERT_NE(silent.Port(), 0);
    serve::ServeOptions options;
    options.location = archive::ParseLocation(silent.Conninfo());
    options.port = 0;
    serve::Server server(std::move(options));
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    httplib::Client client("127.0.0.1", server.Port());
    // The 120 s read timeout outlasts the connection timeout, so the 503 comes from the server and
    // not from the client giving up.
    client.set_read_timeout(120);
    const auto res = client.Get("/api/latest");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503) << res->body;
    EXPECT_NE(res->body.find("timeout"), std::string::npos) << res->body;
}

// The command line of serve: its usage errors, the address it prints, and SIGTERM.
TEST(ServeCommand, SaysWhatIsWrongPrintsItsAddressAndEndsCleanlyOnSigterm) {
    const fs::path dir = fs::temp_directory_path() / "veltara-serve-command-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Runs the program through the shell with all output discarded. Gives the exit code, or -1 if
    // the program did not exit normally (for example, if a signal killed it).
    const auto status = [](const std::string& args) {
        const int rc =
            std::system((std::string(VELTARA_TLM) + " serve " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    // a.sqlite does not exist yet. Since a missing archive alone gives 1, the 2 here shows that
    // the bad --listen usage error is reported first.
    EXPECT_EQ(status("--listen nowhere --archive " + (dir / "a.sqlite").string()), 2);
    EXPECT_EQ(status("--archive " + (dir / "missing.sqlite").string()), 1);
    EXPECT_EQ(status("--archive " + (dir / "a.sqlite").string() + " --webhook http://h/x"), 2);
    EXPECT_EQ(status("--archive x.sqlite --token-file " + (dir / "no-token").string()), 1);
    EXPECT_EQ(status("--from 2026-03-16 --archive x.sqlite"), 2);

    archive::OpenArchive((dir / "a.sqlite").string());
    const std::string out = (dir / "out.txt").string();
    // The child sends stdout to a file and runs the server on a free port, exiting with 127 only
    // if execl fails.
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        execl(VELTARA_TLM, VELTARA_TLM, "serve", "--archive", (dir / "a.sqlite").c_str(),
              "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string text;
    // Polls the file every 50 ms, for up to 5 s, until its first line is complete.
    for (int k = 0; k < 100 && text.find('\n') == std::string::npos; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::FILE* f = std::fopen(out.c_str(), "r");
        char buf[512] = {};
        if (f != nullptr) {
            text = std::fgets(buf, sizeof buf, f) != nullptr ? buf : "";
            std::fclose(f);
        }
    }
    EXPECT_EQ(text.rfind("serving " + (dir / "a.sqlite").string() + " on http://127.0.0.1:", 0), 0u)
        << text;
    // The port is the text after the last ':'. std::stoi stops at the trailing newline.
    const std::string port = text.substr(text.rfind(':') + 1);
    httplib::Client client("127.0.0.1", std::stoi(port));
    const auto res = client.Get("/api/latest");
    ASSERT_TRUE(res);
    // A freshly created, empty archive has no latest record.
    EXPECT_EQ(res->body, "{\"record\": null}\n");
    kill(pid, SIGTERM);
    int rc = -1;
    waitpid(pid, &rc, 0);
    // SIGTERM must end the server with exit code 0, not by the signal.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    fs::remove_all(dir);
}

// The names become the "/Sqlite" and "/Postgres" suffixes of the test names, which SetUp turns
// into directory names.
INSTANTIATE_TEST_SUITE_P(Engines, ServeTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& c) {
                             return c.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace veltara
