// The archive on both engines: one suite, run once on SQLite and once on a private PostgreSQL
// cluster.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "archive/archive.h"
#include "archive/archive_stream.h"
#include "archive/connection_text.h"
#include "archive/importer.h"
#include "archive/schema.h"
#include "cli/range_time.h"
#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "frame_builder.h"
#include "pg_cluster.h"
#include "run_unprivileged.h"
#include "silent_port.h"
#include "stamp_forms.h"

namespace veltara {
namespace {

namespace fs = std::filesystem;
using archive::FileOutcome;
using archive::ParseStampText;
using testing::Bytes;
using testing::Concat;
using testing::Kiss;
using testing::RunUnprivileged;
using testing::SilentPort;
using testing::TelemetryFrame;

enum class Engine { Sqlite, Postgres };

// A telemetry frame told apart from others by its uptime field.
Bytes Telemetry(std::uint32_t n) {
    return TelemetryFrame().Put32(19, n).Put16(32, static_cast<std::uint16_t>(7000 + n)).Kissed();
}

Bytes StampFrame(const std::string& text) {
    Bytes raw{0x09};
    raw.insert(raw.end(), text.begin(), text.end());
    return Kiss(raw);
}

Bytes Stamped(const std::string& stamp, std::uint32_t n) {
    return Concat({StampFrame(stamp), Telemetry(n)});
}

// "2026-03-16 08:MM:SS.mmm UTC" for second s of the pass (precise) or without milliseconds.
std::string StampAt(int seconds, bool precise = true, int ms = 250) {
    char text[64];
    std::snprintf(text, sizeof text, "2026-03-16 %02d:%02d:%02d%s UTC", 8 + seconds / 3600,
                  seconds / 60 % 60, seconds % 60,
                  precise ? (std::string(".") + std::to_string(1000 + ms).substr(1)).c_str() : "");
    return text;
}

// A pass of frames first..last, one every 10 s from second 10 * n.
Bytes Pass(std::uint32_t first, std::uint32_t last, bool precise = true) {
    Bytes out;
    for (std::uint32_t n = first; n <= last; ++n) {
        const Bytes part = Stamped(StampAt(static_cast<int>(10 * n), precise), n);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

using SteadyClock = std::chrono::steady_clock;

// Whether the process has a handler for SIGINT (SigCgt of /proc/PID/status).
bool CatchesSigint(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:")) {
            return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
        }
    }
    return false;
}

double SecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A stop request that comes after the given time.
std::function<bool()> StopAfter(std::chrono::milliseconds wait) {
    const auto at = SteadyClock::now() + wait;
    return [at] { return SteadyClock::now() >= at; };
}

// A SatNOGS DB export of the frames first..last of Pass (whole seconds), CR LF line ends.
std::string ExportOf(std::uint32_t first, std::uint32_t last) {
    std::string out;
    for (std::uint32_t n = first; n <= last; ++n) {
        const Bytes raw =
            TelemetryFrame().Put32(19, n).Put16(32, static_cast<std::uint16_t>(7000 + n)).Raw();
        out += StampAt(static_cast<int>(10 * n), false).substr(0, 19) + "|";
        for (std::size_t k = 1; k < raw.size(); ++k) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", raw[k]);
            out += hex;
        }
        out += "\r\n";
    }
    return out;
}

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Decoded {
    std::vector<std::string> stamps;
    std::vector<std::array<double, decoding::kFieldCount>> values;
};

Decoded Collect(const decoding::RecordStore& store) {
    Decoded d;
    for (std::size_t i = 1; i <= store.RecordCount(); ++i) {
        d.stamps.emplace_back(store.TimeStamp(i));
        d.values.push_back(store.Values(i));
    }
    return d;
}

Decoded DecodeFiles(const std::vector<std::string>& paths) {
    decoding::RecordStore store;
    decoding::CaptureDecoder decoder(store);
    for (const auto& p : paths) {
        decoder.DecodeCaptureFile(p);
    }
    return Collect(store);
}

class ArchiveTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("veltara-archive-test-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (GetParam() == Engine::Postgres) {
            auto& cluster = testing::PgCluster::Get();
            if (!cluster.Available()) {
                GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.Why();
            }
            url_ = cluster.NewDatabase();
        } else {
            url_ = (dir_ / "archive.sqlite").string();
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const auto path = (dir_ / name).string();
        testing::WriteFile(path, bytes);
        return path;
    }

    std::unique_ptr<archive::Archive> Open() { return archive::OpenArchive(url_); }

    archive::FileImport Import(const std::string& path, const std::string& station = "ALPHA",
                               archive::ImportOptions options = {}) {
        auto store = Open();
        options.station = station;
        archive::Importer importer(*store, options);
        return importer.ImportFile(path);
    }

    Decoded ReadBack(const archive::Range& range = {}) {
        auto store = Open();
        decoding::RecordStore records;
        decoding::CaptureDecoder decoder(records);
        const auto result = archive::DecodeArchiveRange(*store, range, decoder);
        EXPECT_TRUE(result.error.empty()) << result.error;
        return Collect(records);
    }

    archive::ArchiveCounts Counts(const archive::Range& range = {}) {
        return Open()->Counts(range);
    }

    // Runs one SQL statement on the archive, outside the program's interface.
    std::string Sql(const std::string& sql) {
        if (GetParam() == Engine::Postgres) {
            return testing::PgCluster::Exec(url_, sql);
        }
        sqlite3* db = nullptr;
        sqlite3_open(url_.c_str(), &db);
        std::string value;
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
                return 0;
            },
            &value, nullptr);
        sqlite3_close(db);
        return value;
    }

    std::uint64_t Receptions() { return std::stoull(Sql("SELECT COUNT(*) FROM receptions")); }

    fs::path dir_;
    std::string url_;
};

TEST_P(ArchiveTest, TheSampleImportedTwiceIsSkippedTheSecondTime) {
    const auto first = Import(VELTARA_SAMPLE);
    EXPECT_EQ(first.outcome, FileOutcome::Imported) << first.error;
    EXPECT_EQ(first.frames, 208u);
    EXPECT_EQ(first.newFrames, 208u);
    EXPECT_EQ(first.knownFrames, 0u);
    EXPECT_EQ(first.records, 200u);

    const auto second = Import(VELTARA_SAMPLE);
    EXPECT_EQ(second.outcome, FileOutcome::Unchanged);
    EXPECT_EQ(second.frames, 0u);
    EXPECT_EQ(Counts().frames, 208u);
    EXPECT_EQ(Receptions(), 208u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM records"), "200");
}

TEST_P(ArchiveTest, RecordsReadBackEqualTheRecordsOfTheFileValueForValue) {
    ASSERT_EQ(Import(VELTARA_SAMPLE).outcome, FileOutcome::Imported);
    const Decoded file = DecodeFiles({VELTARA_SAMPLE});
    const Decoded stored = ReadBack();
    ASSERT_EQ(stored.values.size(), 200u);
    EXPECT_EQ(stored.stamps, file.stamps);
    EXPECT_EQ(stored.values, file.values);
}

// Time-stamp texts of every kind come back as the decoder showed them in the file.
TEST_P(ArchiveTest, EveryKindOfTimeStampComesBackAsTheFileShowedIt) {
    const Bytes capture = Concat({
        Telemetry(1),  // before any time stamp: no time
        Stamped("2026-03-16 08:00:10.250 UTC;437.425 MHz", 2),
        Stamped("2026-03-16 08:00:20 UTC", 3),    // whole seconds
        Stamped("2026-03-16T08:00:30.5 UTC", 4),  // another spelling of a precise time
        Stamped("16.03.2026 08:00:40 UTC", 5),    // a date written day first
        Stamped("2026-03-16 08:00:50;UTC", 6),    // "UTC" only after the first field
        Concat({Kiss(testing::BinaryTimeStampFrame(1773648060125ull)), Telemetry(7)}),
    });
    const auto path = Write("stamps.kss", capture);
    ASSERT_EQ(Import(path).outcome, FileOutcome::Imported);
    const Decoded file = DecodeFiles({path});
    const Decoded stored = ReadBack();
    ASSERT_EQ(file.stamps.size(), 7u);
    // Frames without a time come first; the rest in time order, as in the file.
    EXPECT_EQ(std::multiset<std::string>(stored.stamps.begin(), stored.stamps.end()),
              std::multiset<std::string>(file.stamps.begin(), file.stamps.end()));
    EXPECT_EQ(std::multiset(stored.values.begin(), stored.values.end()),
              std::multiset(file.values.begin(), file.values.end()));
}

TEST_P(ArchiveTest, TwoStationsHearingTheSameFramesShareThemAndKeepEveryReception) {
    // ALPHA hears frames 1-6 with milliseconds; BRAVO frames 4-9 in whole seconds, 3 s
    // earlier for the shared ones, and frame 5 again 20 minutes later: a new frame.
    const auto alpha = Write("alpha.kss", Pass(1, 6));
    Bytes bravoBytes;
    for (std::uint32_t n = 4; n <= 9; ++n) {
        const Bytes part = Stamped(StampAt(static_cast<int>(10 * n) - 3, false), n);
        bravoBytes.insert(bravoBytes.end(), part.begin(), part.end());
    }
    const Bytes late = Stamped(StampAt(50 + 20 * 60, false), 5);
    bravoBytes.insert(bravoBytes.end(), late.begin(), late.end());
    const auto bravo = Write("bravo.kss", bravoBytes);

    const auto a = Import(alpha, "ALPHA");
    const auto b = Import(bravo, "BRAVO");
    EXPECT_EQ(a.newFrames, 6u);
    EXPECT_EQ(b.frames, 7u);
    EXPECT_EQ(b.newFrames, 4u);  // 7, 8, 9 and the late 5
    EXPECT_EQ(b.knownFrames, 3u);

    const auto counts = Counts();
    EXPECT_EQ(counts.frames, 10u);
    EXPECT_EQ(counts.sharedFrames, 3u);
    ASSERT_EQ(counts.stations.size(), 2u);
    EXPECT_EQ(counts.stations[0].name, "ALPHA");
    EXPECT_EQ(counts.stations[0].receptions, 6u);
    EXPECT_EQ(counts.stations[1].name, "BRAVO");
    EXPECT_EQ(counts.stations[1].receptions, 7u);
    EXPECT_EQ(Receptions(), 13u);

    // The shared frames keep ALPHA's times with milliseconds, though BRAVO's are earlier.
    const Decoded all = ReadBack();
    ASSERT_EQ(all.stamps.size(), 10u);
    EXPECT_EQ(all.stamps[3], StampAt(40));
    EXPECT_EQ(all.stamps[9], StampAt(50 + 20 * 60, false));
    // One station's view: its own times.
    archive::Range bravoOnly;
    bravoOnly.station = "BRAVO";
    const Decoded heard = ReadBack(bravoOnly);
    ASSERT_EQ(heard.stamps.size(), 7u);
    EXPECT_EQ(heard.stamps[0], StampAt(37, false));
}

TEST_P(ArchiveTest, RepeatsAreFoundInsideABatchAndAcrossBatchesAlike) {
    // Frames 1-20 every 10 s; 5-12 heard again 3 minutes later; frame 1 again exactly 15
    // minutes after its first hearing (the same frame), frame 2 a millisecond later than that
    // (a new one).
    Bytes bytes = Pass(1, 20);
    for (std::uint32_t n = 5; n <= 12; ++n) {
        const Bytes part = Stamped(StampAt(static_cast<int>(10 * n) + 180), n);
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    for (const Bytes& part :
         {Stamped(StampAt(10 + 900), 1), Stamped(StampAt(20 + 900, true, 251), 2)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    const auto path = Write("repeats.kss", bytes);
    const Decoded file = DecodeFiles({path});
    // One batch for the whole file, batches that split repeats from their first hearing,
    // and a batch per frame.
    for (const std::size_t batchFrames : {std::size_t{65536}, std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE("batches of " + std::to_string(batchFrames));
        url_ = GetParam() == Engine::Postgres
                   ? testing::PgCluster::Get().NewDatabase()
                   : (dir_ / ("batches-" + std::to_string(batchFrames) + ".sqlite")).string();
        archive::ImportOptions options;
        options.batchFrames = batchFrames;
        const auto result = Import(path, "ALPHA", options);
        ASSERT_EQ(result.outcome, FileOutcome::Imported) << result.error;
        EXPECT_EQ(result.frames, 30u);
        EXPECT_EQ(result.newFrames, 21u);
        EXPECT_EQ(result.knownFrames, 9u);
        EXPECT_EQ(result.records, 30u);
        EXPECT_EQ(Counts().frames, 21u);
        EXPECT_EQ(Receptions(), 30u);
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM records"), "21");
        // The frames read back: the file's records less the repeats, in time order.
        const Decoded stored = ReadBack();
        ASSERT_EQ(stored.stamps.size(), 21u);
        EXPECT_EQ(stored.values.front(), file.values.front());
        EXPECT_EQ(stored.stamps.back(), StampAt(20 + 900, true, 251));
        EXPECT_EQ(stored.values.back(), file.values.back());
    }
}

TEST_P(ArchiveTest, AReadStoppedEarlyLeavesTheArchiveReadyForTheNext) {
    ASSERT_EQ(Import(Write("pass.kss", Pass(1, 40))).outcome, FileOutcome::Imported);
    auto store = Open();
    const auto readSome = [&store](std::size_t wanted) {
        std::size_t seen = 0;
        store->ReadFrames({}, [&](const archive::StoredFrame&) { return ++seen < wanted; });
        return seen;
    };
    EXPECT_EQ(readSome(3), 3u);
    EXPECT_EQ(store->Counts({}).frames, 40u);
    EXPECT_EQ(readSome(1000), 40u);
    // Inside an import's transaction too, which a stopped read must not end.
    store->Begin();
    EXPECT_EQ(readSome(2), 2u);
    EXPECT_GT(store->StationId("BRAVO"), 0);
    store->Commit();
    EXPECT_EQ(Counts().stations.size(), 1u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM stations"), "2");
}

TEST_P(ArchiveTest, OfTwoPreciseReceptionsTheEarlierGivesTheFrameItsTime) {
    const auto late = Write("late.kss", Stamped(StampAt(100, true, 900), 1));
    const auto early = Write("early.kss", Stamped(StampAt(100, true, 100), 1));
    Import(late, "ALPHA");
    Import(early, "BRAVO");
    EXPECT_EQ(Counts().frames, 1u);
    EXPECT_EQ(ReadBack().stamps, std::vector<std::string>{StampAt(100, true, 100)});
}

// Hundreds of frames change their time in one batch: each gets its own, with a stamp text of
// any bytes.
TEST_P(ArchiveTest, ManyFrameTimesChangedInOneBatchGoEachToItsFrame) {
    Bytes late;
    Bytes early;
    for (std::uint32_t n = 1; n <= 600; ++n) {
        const int second = static_cast<int>(10 * n);
        const std::string odd = n % 2 == 0 ? ";it's {a,b} \"NULL\" \\x" : "";
        const Bytes heardLate = Stamped(StampAt(second, true, 900), n);
        const Bytes heardEarly = Stamped(StampAt(second, true, 100) + odd, n);
        late.insert(late.end(), heardLate.begin(), heardLate.end());
        early.insert(early.end(), heardEarly.begin(), heardEarly.end());
    }
    ASSERT_EQ(Import(Write("late.kss", late), "ALPHA").outcome, FileOutcome::Imported);
    const auto path = Write("early.kss", early);
    ASSERT_EQ(Import(path, "BRAVO").outcome, FileOutcome::Imported);
    EXPECT_EQ(Counts().frames, 600u);
    const Decoded file = DecodeFiles({path});
    const Decoded stored = ReadBack();
    EXPECT_EQ(stored.stamps, file.stamps);
    EXPECT_EQ(stored.values, file.values);
}

TEST_P(ArchiveTest, AGrownFileIsReadOnFromWhereTheLastImportStopped) {
    const Bytes whole = Pass(1, 40);
    const auto path = (dir_ / "growing.kss").string();
    // The first import ends in the middle of a frame: it is read whole the next time.
    const std::size_t cut = whole.size() / 2 + 60;  // after the stamp of frame 21
    testing::WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    const auto first = Import(path);
    ASSERT_EQ(first.outcome, FileOutcome::Imported);
    EXPECT_EQ(first.frames, 20u);

    testing::WriteFile(path, whole);
    const auto second = Import(path);
    ASSERT_EQ(second.outcome, FileOutcome::Continued) << second.error;
    EXPECT_GT(second.fromOffset, 0u);
    EXPECT_EQ(first.frames + second.frames, 40u);
    EXPECT_EQ(second.knownFrames, 0u);

    EXPECT_EQ(Counts().frames, 40u);
    EXPECT_EQ(Receptions(), 40u);
    const Decoded file = DecodeFiles({path});
    const Decoded stored = ReadBack();
    EXPECT_EQ(stored.stamps, file.stamps);
    EXPECT_EQ(stored.values, file.values);
    EXPECT_EQ(Import(path).outcome, FileOutcome::Unchanged);
}

TEST_P(ArchiveTest, AChangedFileIsImportedAgainWithoutDoublingAnything) {
    Bytes bytes = Pass(1, 30);
    const auto path = Write("changed.kss", bytes);
    ASSERT_EQ(Import(path).outcome, FileOutcome::Imported);
    // One byte of a frame's payload in the middle of the file changes, the length stays.
    const Bytes frame = Telemetry(15);
    const auto at = std::search(bytes.begin(), bytes.end(), frame.begin() + 60, frame.end());
    ASSERT_NE(at, bytes.end());
    *(at + 10) ^= 0x01;
    testing::WriteFile(path, bytes);

    const auto again = Import(path);
    EXPECT_EQ(again.outcome, FileOutcome::Imported);
    EXPECT_EQ(again.frames, 30u);
    EXPECT_EQ(again.newFrames, 1u);
    EXPECT_EQ(again.knownFrames, 29u);
    EXPECT_EQ(Counts().frames, 31u);
    EXPECT_EQ(Receptions(), 31u);
}

TEST_P(ArchiveTest, AStoppedImportLeavesTheArchiveAsItWasBeforeTheFile) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 400));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);

    archive::ImportOptions options;
    options.batchFrames = 50;
    int batches = 0;
    options.stopRequested = [&batches] { return ++batches == 3; };
    const auto stopped = Import(big, "ALPHA", options);
    EXPECT_EQ(stopped.outcome, FileOutcome::Failed);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Receptions(), 5u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM imports"), "1");

    const auto later = Import(big);
    EXPECT_EQ(later.outcome, FileOutcome::Imported);
    EXPECT_EQ(later.newFrames, 391u);
}

TEST_P(ArchiveTest, AKilledImportLeavesTheArchiveAsItWasBeforeTheFile) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 400));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        archive::ImportOptions options;
        options.batchFrames = 50;
        options.afterBatch = [](std::uint64_t frames) {
            if (frames >= 200) {
                raise(SIGKILL);
            }
        };
        Import(big, "ALPHA", options);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Receptions(), 5u);
    EXPECT_EQ(Import(big).newFrames, 391u);
}

TEST_P(ArchiveTest, AnArchiveOfANewerSchemaIsRefusedWithAClearMessage) {
    Open();
    Sql("UPDATE schema_version SET version = " + std::to_string(archive::kSchemaVersion + 1));
    try {
        Open();
        FAIL() << "a newer archive was opened";
    } catch (const archive::ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
        EXPECT_NE(
            std::string(e.what()).find("version " + std::to_string(archive::kSchemaVersion + 1)),
            std::string::npos)
            << e.what();
    }
}

// Another writer holds the archive's write lock (a SQLite write transaction; on PostgreSQL
// the import lock): a stop request ends the import's wait for it at once, not after the busy
// timeout, and the archive is as before the file.
TEST_P(ArchiveTest, AStopRequestEndsTheWaitForAnotherWritersLock) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 400));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);
    sqlite3* sqlite = nullptr;
    PGconn* pg = nullptr;
    if (GetParam() == Engine::Sqlite) {
        ASSERT_EQ(sqlite3_open(url_.c_str(), &sqlite), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(sqlite, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
        pg = PQconnectdb(url_.c_str());
        PGresult* r = PQexec(pg, "SELECT pg_advisory_lock(1986358388)");
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(pg);
        PQclear(r);
    }
    archive::OpenOptions open;
    open.stopRequested = StopAfter(std::chrono::milliseconds(300));
    const auto start = SteadyClock::now();
    archive::FileImport r;
    {
        auto store = archive::OpenArchive(url_, open);
        archive::ImportOptions options;
        options.station = "ALPHA";
        archive::Importer importer(*store, options);
        r = importer.ImportFile(big);
    }
    const double took = SecondsSince(start);
    if (sqlite != nullptr) {
        sqlite3_exec(sqlite, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(sqlite);
    }
    if (pg != nullptr) {
        PQfinish(pg);
    }
    EXPECT_EQ(r.outcome, FileOutcome::Failed);
    EXPECT_NE(r.error.find("stopped"), std::string::npos) << r.error;
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Receptions(), 5u);
    EXPECT_EQ(Import(big).newFrames, 391u);
}

// A read opens the archive read-only: a missing or empty archive is said as such and stays as
// it was (no file, no table), and nothing can be written through it.
TEST_P(ArchiveTest, AReadCreatesNothingAndSaysWhatIsMissing) {
    archive::OpenOptions read;
    read.readOnly = true;
    const auto refused = [&read](const std::string& where, const std::string& said) {
        try {
            archive::OpenArchive(where, read);
            ADD_FAILURE() << "opened " << where;
        } catch (const archive::ArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    };
    if (GetParam() == Engine::Sqlite) {
        const auto missing = (dir_ / "sub" / "none.sqlite").string();
        refused(missing, "no archive at");
        EXPECT_FALSE(fs::exists(dir_ / "sub"));
        const auto empty = Write("empty.sqlite", {});
        refused(empty, "is empty");
        EXPECT_EQ(fs::file_size(empty), 0u);
    } else {
        refused(url_, "is empty");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                      "current_schema()"),
                  "0");
    }
    ASSERT_EQ(Import(Write("pass.kss", Pass(1, 5))).outcome, FileOutcome::Imported);
    const auto store = archive::OpenArchive(url_, read);
    EXPECT_EQ(store->Counts({}).frames, 5u);
    EXPECT_THROW(
        {
            store->Begin();
            store->StationId("BRAVO");
            store->Commit();
        },
        archive::ArchiveError);
    store->Rollback();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM stations"), "1");
}

// Whatever the table schema_version holds besides one version from 1 on, the archive is
// refused in the same words on both engines, and nothing is created over it.
TEST_P(ArchiveTest, OddSchemaVersionsAreRefusedAsNotAnArchiveOfThisProgram) {
    Open();
    const bool pg = GetParam() == Engine::Postgres;
    const std::string current = std::to_string(archive::kSchemaVersion);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DELETE FROM schema_version", "(schema version missing: the table is empty)"},
        {"UPDATE schema_version SET version = 0", "(schema version \"0\")"},
        {"UPDATE schema_version SET version = -5", "(schema version \"-5\")"},
        {"INSERT INTO schema_version (version) VALUES (99)",
         "(schema version \"" + current + "\", \"99\")"},
        {"INSERT INTO schema_version (version) VALUES (" + current + ")",
         "(schema version \"" + current + "\", \"" + current + "\")"},
        {std::string(pg ? "ALTER TABLE schema_version ALTER COLUMN version TYPE text; " : "") +
             "UPDATE schema_version SET version = 'abc'",
         "(schema version \"abc\")"},
    };
    for (const auto& [change, shown] : cases) {
        SCOPED_TRACE(change);
        Sql("DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (" + current +
            ")");
        ASSERT_NO_THROW(Open());
        Sql(change);
        try {
            Open();
            ADD_FAILURE() << "opened";
        } catch (const archive::ArchiveError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(" is not an archive of this program " + shown), std::string::npos)
                << text;
        }
    }
}

// Station names are UTF-8 text of at most 64 bytes on both engines: others would be changed
// (and merged) by one engine and not by the other, or not fit its index.
TEST_P(ArchiveTest, StationNamesThatAreNotUtf8OrTooLongAreRefused) {
    const std::string path = Write("pass.kss", Pass(1, 3));
    for (const std::string& bad :
         {std::string("\xff"), std::string("\xfe"), std::string("Ro\xc3of"), std::string(65, 'a'),
          std::string(10000, 'b'), std::string("A\0B", 3)}) {
        const auto r = Import(path, bad);
        EXPECT_EQ(r.outcome, FileOutcome::Failed) << bad.size();
        EXPECT_NE(r.error.find(bad.size() > 64 && bad[0] != 'A' ? "is longer than 64 bytes"
                                                                : "is not UTF-8 text"),
                  std::string::npos)
            << r.error;
    }
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM stations"), "0");
    for (const std::string& good :
         {std::string(64, 'a'), std::string("Z\xc3\xbcrich \xe2\x9c\x93")}) {
        EXPECT_EQ(Import(path, good).outcome, FileOutcome::Imported) << good;
    }
    EXPECT_EQ(Open()->StationNames(),
              (std::vector<std::string>{"Z\xc3\xbcrich \xe2\x9c\x93", std::string(64, 'a')}));
}

// Frames longer than 512 positions are stored whole, from captures and exports alike: two that
// share their first 511 bytes stay two frames, and the export's copy is a repeat of the whole.
TEST_P(ArchiveTest, FramesOver512BytesAreStoredWhole) {
    Bytes a = TelemetryFrame(700).Put32(19, 1).Raw();
    for (std::size_t k = 148; k < a.size(); ++k) {
        a[k] = static_cast<std::uint8_t>(k * 7);
    }
    Bytes b = a;
    b.back() ^= 0xFF;
    const Bytes capture = Concat({StampFrame(StampAt(10)), Kiss(a), StampFrame(StampAt(20)),
                                  Kiss(b), Stamped(StampAt(30), 3)});
    const auto r = Import(Write("long.kss", capture));
    ASSERT_EQ(r.outcome, FileOutcome::Imported) << r.error;
    EXPECT_EQ(r.newFrames, 3u);
    std::vector<Bytes> stored;
    Open()->ReadFrames({}, [&stored](const archive::StoredFrame& f) {
        stored.push_back(f.bytes);
        return true;
    });
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], Bytes(a.begin() + 1, a.end()));
    EXPECT_EQ(stored[1], Bytes(b.begin() + 1, b.end()));

    std::string line = StampAt(10, false).substr(0, 19) + "|";
    for (std::size_t k = 1; k < a.size(); ++k) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", a[k]);
        line += hex;
    }
    const auto heard = Import(Write("long.csv", AsBytes(line + "\n")), "satnogs");
    ASSERT_EQ(heard.outcome, FileOutcome::Imported) << heard.error;
    EXPECT_EQ(heard.knownFrames, 1u);
    EXPECT_EQ(heard.newFrames, 0u);
    EXPECT_EQ(Counts().frames, 3u);
}

// An archive of version 1 (frames cut) is taken up as it is and marked as one of whole frames.
TEST_P(ArchiveTest, AnArchiveOfVersion1IsUpgradedInPlace) {
    ASSERT_EQ(Import(Write("pass.kss", Pass(1, 3))).outcome, FileOutcome::Imported);
    Sql("UPDATE schema_version SET version = 1");
    EXPECT_EQ(Counts().frames, 3u);
    EXPECT_EQ(Sql("SELECT version FROM schema_version"), std::to_string(archive::kSchemaVersion));
    EXPECT_EQ(Import(Write("more.kss", Pass(3, 5))).newFrames, 2u);
}

// The same frame heard by four stations at 08:00, 08:10, 08:20 and 08:28: in time order the
// first starts a frame that the second joins, the third is more than 15 minutes after that
// start and starts the next frame, which the fourth joins. Whatever the order of the imports,
// and whether they run one after the other or at once, the archive ends the same.
class ReceptionGroups : public ArchiveTest {
  protected:
    static constexpr int kMinutes[] = {0, 10, 20, 28};

    std::vector<std::string> Files() {
        std::vector<std::string> files;
        for (const int minute : kMinutes) {
            files.push_back(Write("heard-" + std::to_string(minute) + ".kss",
                                  Stamped(StampAt(60 * minute), 7)));
        }
        return files;
    }

    void FreshArchive(int n) {
        if (GetParam() == Engine::Postgres) {
            url_ = testing::PgCluster::Get().NewDatabase();
        } else {
            url_ = (dir_ / ("archive-" + std::to_string(n) + ".sqlite")).string();
        }
    }

    // The frames with their times and reception counts, and what must hold of every archive.
    std::string Frames() {
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM receptions r JOIN frames f ON f.id = r.frame_id "
                      "WHERE r.time_ms < f.time_ms OR r.time_ms > f.time_ms + 900000"),
                  "0");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM frames f WHERE NOT EXISTS (SELECT 1 FROM receptions "
                      "r WHERE r.frame_id = f.id)"),
                  "0");
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM records"), Sql("SELECT COUNT(*) FROM frames"));
        std::string out;
        for (const int minute : kMinutes) {
            const std::string at = std::to_string(*ParseStampText(StampAt(60 * minute)).ms);
            out += Sql("SELECT COUNT(*) FROM frames WHERE time_ms = " + at) + "/" +
                   Sql("SELECT COUNT(*) FROM receptions r JOIN frames f ON f.id = r.frame_id "
                       "WHERE f.time_ms = " +
                       at) +
                   " ";
        }
        return out;
    }

    static constexpr const char* kExpected = "1/2 0/0 1/2 0/0 ";
};

TEST_P(ReceptionGroups, AreTheSameForEveryOrderOfImports) {
    const std::vector<std::string> files = Files();
    std::vector<std::size_t> order = {0, 1, 2, 3};
    int n = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        FreshArchive(++n);
        for (const std::size_t k : order) {
            const auto r = Import(files[k], "S" + std::to_string(k));
            ASSERT_EQ(r.outcome, FileOutcome::Imported) << r.error;
        }
        EXPECT_EQ(Frames(), kExpected);
        EXPECT_EQ(Counts().frames, 2u);
        EXPECT_EQ(Receptions(), 4u);
        // Read again: nothing changes.
        EXPECT_EQ(Import(files[order[0]], "S" + std::to_string(order[0])).outcome,
                  FileOutcome::Unchanged);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_P(ReceptionGroups, AreTheSameWhenImportsRunAtOnce) {
    const std::vector<std::string> files = Files();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        FreshArchive(round);
        Open();  // the tables, before the imports race for them
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (std::size_t k = 0; k < files.size(); ++k) {
            const std::size_t which = round % 2 == 0 ? k : files.size() - 1 - k;
            threads.emplace_back([&, which] {
                if (Import(files[which], "S" + std::to_string(which)).outcome !=
                    FileOutcome::Imported) {
                    ++failed;
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(Frames(), kExpected);
        EXPECT_EQ(Receptions(), 4u);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ReceptionGroups,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), [](const auto& c) {
                             return c.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(ArchiveTest, ARangeAndAStationChooseTheFramesRead) {
    // Three passes a day apart.
    Bytes capture;
    for (int day = 0; day < 3; ++day) {
        for (std::uint32_t n = 1; n <= 4; ++n) {
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "2026-03-%02d 10:00:%02u.000 UTC", 16 + day, 10 * n);
            const Bytes part = Stamped(stamp, static_cast<std::uint32_t>(day * 10) + n);
            capture.insert(capture.end(), part.begin(), part.end());
        }
    }
    ASSERT_EQ(Import(Write("days.kss", capture)).outcome, FileOutcome::Imported);
    archive::Range day2;
    day2.fromMs = cli::ParseRangeTime("2026-03-17");
    day2.toMs = cli::ParseRangeTime("2026-03-18");
    const Decoded second = ReadBack(day2);
    ASSERT_EQ(second.stamps.size(), 4u);
    EXPECT_EQ(second.stamps.front(), "2026-03-17 10:00:10.000 UTC");
    EXPECT_EQ(second.stamps.back(), "2026-03-17 10:00:40.000 UTC");
    archive::Range within;
    within.fromMs = cli::ParseRangeTime("2026-03-18T10:00:20");
    EXPECT_EQ(ReadBack(within).stamps.size(), 3u);
    EXPECT_EQ(Counts(within).frames, 3u);
    archive::Range nobody;
    nobody.station = "ZULU";
    EXPECT_TRUE(ReadBack(nobody).stamps.empty());
}

// The same pass downloaded from the network as a SatNOGS DB export: every frame is one the
// team's station heard, now with a second reception, and keeps the station's precise time.
TEST_P(ArchiveTest, AnExportOfTheSamePassAddsReceptionsNotFrames) {
    ASSERT_EQ(Import(VELTARA_SAMPLE, "HOME").outcome, FileOutcome::Imported);
    const auto network = Import(VELTARA_SAMPLE_EXPORT, "satnogs");
    EXPECT_EQ(network.outcome, FileOutcome::Imported) << network.error;
    EXPECT_EQ(network.frames, 208u);
    EXPECT_EQ(network.newFrames, 0u);
    EXPECT_EQ(network.knownFrames, 208u);
    const auto counts = Counts();
    EXPECT_EQ(counts.frames, 208u);
    EXPECT_EQ(counts.sharedFrames, 208u);
    EXPECT_EQ(Receptions(), 416u);
    const Decoded file = DecodeFiles({VELTARA_SAMPLE});
    const Decoded stored = ReadBack();
    EXPECT_EQ(stored.stamps, file.stamps);
    EXPECT_EQ(stored.values, file.values);
}

// An export imported while it is still being downloaded, then whole: the line that the first
// import found without its end is read whole by the second, and no frame is lost or made up.
TEST_P(ArchiveTest, AnExportCutInTheMiddleOfALineGivesEveryFrameOnceItIsWhole) {
    const std::string whole = ExportOf(1, 1000);
    std::size_t cut = 0;
    for (int line = 0; line < 500; ++line) {
        cut = whole.find('\n', cut) + 1;
    }
    // 20 hex digits into the 501st frame: the part would pass for a frame of 10 bytes.
    cut += 20 + 20;
    const std::string path = Write("export.csv", AsBytes(whole.substr(0, cut)));
    const auto first = Import(path);
    ASSERT_EQ(first.outcome, FileOutcome::Imported) << first.error;
    EXPECT_EQ(first.frames, 500u);
    EXPECT_EQ(first.newFrames, 500u);
    EXPECT_EQ(first.badLines, 0u);
    EXPECT_TRUE(first.unfinishedLine);

    Write("export.csv", AsBytes(whole));
    const auto second = Import(path);
    ASSERT_EQ(second.outcome, FileOutcome::Continued) << second.error;
    EXPECT_EQ(second.fromOffset, cut - 40);
    EXPECT_EQ(second.newFrames, 500u);
    EXPECT_EQ(second.badLines, 0u);
    EXPECT_FALSE(second.unfinishedLine);
    EXPECT_EQ(Counts().frames, 1000u);
    EXPECT_EQ(Receptions(), 1000u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM records"), "1000");
    EXPECT_EQ(Import(path).outcome, FileOutcome::Unchanged);
    EXPECT_EQ(ReadBack().values.size(), 1000u);
}

// A header line, spaces in front and a first line of 64 KiB are bad lines of an export; a file
// that is neither an export nor a capture says so and stores nothing.
TEST_P(ArchiveTest, AnExportWithAHeaderOrAnOverlongFirstLineIsStillAnExport) {
    const std::string lines = ExportOf(1, 100);
    for (const std::string& head :
         {std::string("timestamp|frame\r\n"), std::string(70000, 'A') + "\n", std::string(" ")}) {
        SCOPED_TRACE(head.substr(0, 20));
        const std::string path = Write("head.csv", AsBytes(head + lines));
        const auto r = Import(path, "H" + std::to_string(head.size()));
        ASSERT_EQ(r.outcome, FileOutcome::Imported) << r.error;
        EXPECT_FALSE(r.unrecognised);
        EXPECT_EQ(r.frames, 100u);
        EXPECT_EQ(r.badLines, head.size() > 1 ? 1u : 0u);
    }
    EXPECT_EQ(Counts().frames, 100u);
    const auto text = Import(Write("notes.txt", AsBytes("not a capture\nnor an export\n")));
    EXPECT_TRUE(text.unrecognised);
    EXPECT_EQ(text.frames, 0u);
}

TEST_P(ArchiveTest, TheTelemetryViewHasOneRowPerRecordWithTypedColumns) {
    ASSERT_EQ(Import(VELTARA_SAMPLE).outcome, FileOutcome::Imported);
    ASSERT_EQ(Import(VELTARA_SAMPLE, "BRAVO").outcome, FileOutcome::Imported);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM telemetry"), "200");
    EXPECT_EQ(Sql("SELECT MIN(station_count) FROM telemetry"), "2");
    const Decoded file = DecodeFiles({VELTARA_SAMPLE});
    EXPECT_EQ(std::stod(Sql("SELECT onboard_time FROM telemetry ORDER BY time LIMIT 1")),
              file.values[0][0]);
    EXPECT_EQ(std::stod(Sql("SELECT batt_volt FROM telemetry ORDER BY time LIMIT 1")),
              file.values[0][7]);
    EXPECT_EQ(std::stod(Sql("SELECT msp430_temp FROM telemetry ORDER BY time LIMIT 1")),
              file.values[0][27]);
}

INSTANTIATE_TEST_SUITE_P(Engines, ArchiveTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& c) {
                             return c.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

// --- what only one engine has ---

class SqliteOnly : public ArchiveTest {};

TEST_P(SqliteOnly, AFullDiskLeavesTheArchiveAsItWasBeforeTheFile) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 2000));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);
    const auto sizeBefore = fs::file_size(url_);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file system is "full" 64 KiB beyond what the archive holds now.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(sizeBefore + 65536),
                     static_cast<rlim_t>(sizeBefore + 65536)};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto r = Import(big);
        const bool said = r.outcome == FileOutcome::Failed && !r.error.empty();
        _exit(said ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the full disk was not reported as a failure";
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Import(big).newFrames, 1991u);
}

// An archive in a folder that the reader cannot write (a read-only mount, another user's
// folder) can be read: SQLite's shared-memory file cannot be made beside it, and nothing else
// is written.
TEST_P(SqliteOnly, AnArchiveInAReadOnlyFolderCanBeRead) {
    ASSERT_EQ(Import(Write("pass.kss", Pass(1, 5))).outcome, FileOutcome::Imported);
    fs::remove(dir_ / "pass.kss");
    ASSERT_EQ(chmod(url_.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    const std::string url = url_;
    const bool read = RunUnprivileged([&url] {
        try {
            archive::OpenOptions options;
            options.readOnly = true;
            std::uint64_t frames = 0;
            archive::OpenArchive(url, options)->ReadFrames({}, [&frames](const auto&) {
                ++frames;
                return true;
            });
            return frames == 5;
        } catch (const archive::ArchiveError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return false;
        }
    });
    chmod(dir_.c_str(), 0755);
    EXPECT_TRUE(read);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"archive.sqlite"});
}

INSTANTIATE_TEST_SUITE_P(Engine, SqliteOnly, ::testing::Values(Engine::Sqlite),
                         [](const auto&) { return "Sqlite"; });

class PostgresOnly : public ArchiveTest {};

TEST_P(PostgresOnly, ADroppedConnectionLeavesTheArchiveAsItWasBeforeTheFile) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 400));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);
    archive::ImportOptions options;
    options.batchFrames = 50;
    const std::string url = url_;
    options.afterBatch = [url](std::uint64_t frames) {
        if (frames == 100) {
            testing::PgCluster::Exec(url,
                                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                     "WHERE pid <> pg_backend_pid() AND datname = "
                                     "current_database()");
        }
    };
    const auto r = Import(big, "ALPHA", options);
    EXPECT_EQ(r.outcome, FileOutcome::Failed);
    EXPECT_NE(r.error.find("connection"), std::string::npos) << r.error;
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Receptions(), 5u);
}

// The server stops answering in the middle of an import (its process stopped, the machine and
// the connection still there): a stop request ends the wait for its answer at once, and what
// the import had sent is never committed.
TEST_P(PostgresOnly, AServerThatStopsAnsweringMidImportIsLeftOnAStopRequest) {
    const auto before = Write("before.kss", Pass(1, 5));
    const auto big = Write("big.kss", Pass(10, 400));
    ASSERT_EQ(Import(before).outcome, FileOutcome::Imported);
    std::atomic<pid_t> backend{0};
    std::atomic<std::int64_t> stoppedAtMs{0};
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   SteadyClock::now().time_since_epoch())
            .count();
    };
    archive::OpenOptions open;
    open.stopRequested = [&] {
        return stoppedAtMs.load() != 0 && nowMs() - stoppedAtMs.load() >= 300;
    };
    archive::ImportOptions options;
    options.station = "ALPHA";
    options.batchFrames = 50;
    const std::string url = url_;
    options.afterBatch = [&](std::uint64_t frames) {
        if (frames == 100) {
            const std::string pid = testing::PgCluster::Exec(
                url,
                "SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND datname = "
                "current_database() AND backend_type = 'client backend'");
            backend = std::atoi(pid.c_str());
            if (backend > 0 && kill(backend, SIGSTOP) == 0) {
                stoppedAtMs = nowMs();
            }
        }
    };
    archive::FileImport r;
    {
        auto store = archive::OpenArchive(url_, open);
        archive::Importer importer(*store, options);
        r = importer.ImportFile(big);
    }
    const std::int64_t took = stoppedAtMs.load() != 0 ? nowMs() - stoppedAtMs.load() : -1;
    if (backend > 0) {
        kill(backend, SIGCONT);
    }
    ASSERT_NE(stoppedAtMs.load(), 0) << "the server's process was not stopped";
    EXPECT_EQ(r.outcome, FileOutcome::Failed);
    EXPECT_NE(r.error.find("stopped"), std::string::npos) << r.error;
    EXPECT_LT(took, 2000);
    EXPECT_EQ(Counts().frames, 5u);
    EXPECT_EQ(Receptions(), 5u);
    EXPECT_EQ(Import(big).newFrames, 391u);
}

TEST_P(PostgresOnly, TwoImportsAtOnceLoseNothingAndDuplicateNothing) {
    // Two stations hear overlapping stretches of one long pass and import at the same time, in
    // small batches so that their transactions overlap.
    const auto alpha = Write("alpha.kss", Pass(1, 1500));
    const auto bravo = Write("bravo.kss", Pass(1000, 2500));
    archive::ImportOptions options;
    options.batchFrames = 100;
    archive::FileImport a;
    archive::FileImport b;
    std::thread first([&] { a = Import(alpha, "ALPHA", options); });
    std::thread second([&] { b = Import(bravo, "BRAVO", options); });
    first.join();
    second.join();
    ASSERT_EQ(a.outcome, FileOutcome::Imported) << a.error;
    ASSERT_EQ(b.outcome, FileOutcome::Imported) << b.error;
    EXPECT_EQ(a.newFrames + b.newFrames, 2500u);
    EXPECT_EQ(a.knownFrames + b.knownFrames, 501u);
    const auto counts = Counts();
    EXPECT_EQ(counts.frames, 2500u);
    EXPECT_EQ(counts.sharedFrames, 501u);
    EXPECT_EQ(Receptions(), 3001u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM (SELECT bytes FROM frames GROUP BY bytes HAVING "
                  "COUNT(*) > 1) d"),
              "0");
}

INSTANTIATE_TEST_SUITE_P(Engine, PostgresOnly, ::testing::Values(Engine::Postgres),
                         [](const auto&) { return "Postgres"; });

// --- names and texts ---

TEST(ArchiveColumns, AreTheCaptionsInLowerCaseWithOneUnderscorePerGap) {
    const auto& columns = archive::RecordColumns();
    EXPECT_EQ(columns[0], "onboard_time");
    EXPECT_EQ(columns[5], "solar_v3");
    EXPECT_EQ(columns[7], "batt_volt");
    EXPECT_EQ(columns[23], "swerrors");
    EXPECT_EQ(columns[27], "msp430_temp");
    EXPECT_EQ(columns[32], "bytes_rx");
    EXPECT_EQ(archive::ColumnName("A  --b.C"), "a_b_c");
    EXPECT_EQ(std::set<std::string>(columns.begin(), columns.end()).size(), columns.size());
}

struct LocationCase {
    const char* name;
    const char* text;
    archive::ArchiveLocation::Engine engine;
    const char* target;
};

class ArchiveLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ArchiveLocations, NameTheirEngineAndTarget) {
    const auto& c = GetParam();
    const auto location = archive::ParseLocation(c.text);
    EXPECT_EQ(location.engine, c.engine);
    EXPECT_EQ(location.target, c.target);
}

using E = archive::ArchiveLocation::Engine;
INSTANTIATE_TEST_SUITE_P(
    Texts, ArchiveLocations,
    ::testing::Values(
        LocationCase{"Path", "/data/archive.sqlite", E::Sqlite, "/data/archive.sqlite"},
        LocationCase{"SqlitePrefix", "sqlite:rel/a.db", E::Sqlite, "rel/a.db"},
        LocationCase{"Uri", "postgresql://op@db.example/mission", E::Postgres,
                     "postgresql://op@db.example/mission"},
        LocationCase{"ShortUri", "postgres://db/m", E::Postgres, "postgres://db/m"},
        LocationCase{"Words", "host=db dbname=mission user=op", E::Postgres,
                     "host=db dbname=mission user=op"},
        LocationCase{"WordsWithoutHost", "dbname=mission", E::Postgres, "dbname=mission"},
        LocationCase{"SchemeInCapitals", "Postgresql://op@db/m", E::Postgres,
                     "postgresql://op@db/m"},
        LocationCase{"ShortSchemeInCapitals", "POSTGRES://db/m", E::Postgres, "postgres://db/m"},
        LocationCase{"SqliteInCapitals", "SQLite:rel/a.db", E::Sqlite, "rel/a.db"},
        LocationCase{"SqliteAbsoluteUrl", "sqlite:///data/a.db", E::Sqlite, "/data/a.db"},
        LocationCase{"SqliteFileNamedLikeAUri", "sqlite:file:x?mode=memory", E::Sqlite,
                     "file:x?mode=memory"},
        LocationCase{"WordsSplitByTabs", "dbname=m\thost=db", E::Postgres, "dbname=m\thost=db"},
        LocationCase{"WordsAfterANewLine", "\nhost=db", E::Postgres, "\nhost=db"},
        LocationCase{"DriveLetter", "C:\\data\\a.sqlite", E::Sqlite, "C:\\data\\a.sqlite"}),
    [](const auto& c) { return c.param.name; });

// Texts that are no archive: refused with words that say what to give, never taken for a
// file (a SQLite URI, a folder called "mysql:") and never showing what follows a scheme.
struct RefusedCase {
    const char* name;
    const char* text;
    const char* said;
};

class RefusedLocations : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLocations, AreSaidAndNeverOpened) {
    const auto& c = GetParam();
    try {
        archive::ParseLocation(c.text);
        ADD_FAILURE() << "accepted " << c.text;
    } catch (const archive::ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedLocations,
    ::testing::Values(
        RefusedCase{"Memory", ":memory:", "keeps nothing"},
        RefusedCase{"SqliteMemoryUri", "file:x?mode=memory", "\"file:\" is no kind of archive"},
        RefusedCase{"SqliteUri", "file:uri.sqlite", "./NAME"},
        RefusedCase{"SqliteWithHost", "sqlite://host/x.sqlite", "without a host"},
        RefusedCase{"OtherDatabase", "mysql://op:hunter2@db/m", "\"mysql:\" is no kind"},
        RefusedCase{"Web", "HTTP://example.org/a.sqlite", "\"http:\" is no kind"},
        RefusedCase{"SchemeWithoutSlashes", "postgresql:db", "begins postgresql://"},
        RefusedCase{"UnknownWord", "hots=db dbname=m", "libpq cannot read"},
        RefusedCase{"Unreadable", "host=db password='hunter2", "libpq cannot read"}),
    [](const auto& c) { return c.param.name; });

// Every way of writing a password that libpq reads is refused without showing it; libpq's own
// reading decides, so that a spelling the text search missed cannot slip through.
class PasswordSpellings : public ::testing::TestWithParam<const char*> {};

TEST_P(PasswordSpellings, AreRefusedAndNeverShown) {
    const std::string text = GetParam();
    ASSERT_TRUE(archive::HoldsPassword(text)) << text;
    try {
        archive::ParseLocation(text);
        ADD_FAILURE() << "accepted " << text;
    } catch (const archive::ArchiveError& e) {
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(".pgpass"), std::string::npos) << e.what();
    }
    const std::string shown = archive::WithoutPassword(text);
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
    // The text shown is one that libpq reads, to the same server, without a password.
    EXPECT_FALSE(archive::HoldsPassword(shown)) << shown;
    EXPECT_NE(shown, archive::kUnreadableConninfo);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PasswordSpellings,
    ::testing::Values("postgresql://op@db/m?%70assword=hunter2",
                      "postgresql://op@db/m?pass%77ord=hunter2", "Postgresql://op:hunter2@db/m",
                      "postgres://op:hunter%32@db/m", "host=db\tpassword=hunter2",
                      "host=db\npassword=hunter2 dbname=m", "host=db password =  hunter2",
                      "password=hunter2 host=db",
                      "host=db application_name='password=' password=hunter2",
                      "host=db password='hunter2 password=\\' x' dbname=m",
                      "host=db options='-c a=b password=x' password=hunter2"));

TEST(ArchivePasswords, AreRefusedInConnectionStringsAndNeverShown) {
    for (const char* text : {"postgresql://op:secret@db/mission", "host=db password=secret",
                             "postgresql://op@db/mission?password=secret"}) {
        try {
            archive::ParseLocation(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const archive::ArchiveError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(".pgpass"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(archive::WithoutPassword("postgresql://op:secret@db/m?sslmode=require&password=x"),
              "postgresql://op@db/m?sslmode=require");
    EXPECT_EQ(archive::WithoutPassword("host=db password='a b' dbname=m"), "host=db dbname=m");
}

// A server that takes the connection and never answers: a stop request ends the wait at once,
// and connect_timeout (10 s unless the text says otherwise) ends it without one.
TEST(PostgresConnections, AStopRequestEndsTheWaitForAServerThatNeverAnswers) {
    const SilentPort silent;
    archive::OpenOptions options;
    options.stopRequested = StopAfter(std::chrono::milliseconds(300));
    const auto start = SteadyClock::now();
    EXPECT_THROW(archive::OpenArchive(silent.Conninfo(), options), archive::ArchiveStopped);
    EXPECT_LT(SecondsSince(start), 2.0);
}

struct TimeoutCase {
    const char* name;
    const char* more;  // words added to the connection string
    double seconds;
};

class ConnectTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(ConnectTimeouts, EndTheWaitForAServerThatNeverAnswers) {
    const SilentPort silent;
    const auto start = SteadyClock::now();
    try {
        archive::OpenArchive(silent.Conninfo(GetParam().more));
        ADD_FAILURE() << "connected";
    } catch (const archive::ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("did not answer within"), std::string::npos)
            << e.what();
    }
    const double took = SecondsSince(start);
    EXPECT_GE(took, GetParam().seconds - 0.5);
    EXPECT_LT(took, GetParam().seconds + 2);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConnectTimeouts,
                         ::testing::Values(TimeoutCase{"Default", "", 10},
                                           TimeoutCase{"Given", " connect_timeout=3", 3}),
                         [](const auto& c) { return c.param.name; });

// Every form of stamp that stations write gets the archive the time the chart gives it, and
// comes back out of the archive as the text that went in: the logger's own form by its time
// alone, any other with its text kept.
TEST(ArchiveStampTexts, GiveTheChartsTimeAndComeBackAsWritten) {
    for (const testing::StampForm& form : testing::kStampForms) {
        SCOPED_TRACE(form.name);
        const archive::ReceptionTime time = ParseStampText(form.stamp);
        EXPECT_EQ(time.ms, form.milliseconds);
        EXPECT_EQ(archive::StampTextOf(time), form.stamp);
        const bool canonical = form.name == std::string_view("LoggerForm") ||
                               form.name == std::string_view("WholeSeconds") ||
                               form.name == std::string_view("LeapDay") ||
                               form.name == std::string_view("BeforeTheEpoch");
        EXPECT_EQ(time.stampText.empty(), canonical || form.stamp.empty());
        EXPECT_EQ(time.precise,
                  form.milliseconds && form.name != std::string_view("WholeSeconds") &&
                      form.name != std::string_view("LeapSecondIsTheNextMinutesFirst"));
    }
    // A leap second is stored as the next minute's first; its text stays as it was written.
    const archive::ReceptionTime leap = ParseStampText("2016-12-31 23:59:60.500 UTC");
    EXPECT_EQ(archive::CanonicalStampText(leap), "2017-01-01 00:00:00.500 UTC");
    EXPECT_EQ(archive::StampTextOf(leap), "2016-12-31 23:59:60.500 UTC");
}

struct TimeCase {
    const char* name;
    const char* text;
    std::optional<std::int64_t> ms;
};

class RangeTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RangeTimes, AreUtcDatesWithAnOptionalTime) {
    EXPECT_EQ(cli::ParseRangeTime(GetParam().text), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RangeTimes,
    ::testing::Values(TimeCase{"Date", "2026-03-16", 1773619200000},
                      TimeCase{"Minutes", "2026-03-16T08:09", 1773648540000},
                      TimeCase{"Seconds", "2026-03-16T08:09:30", 1773648570000},
                      TimeCase{"LeapDay", "2028-02-29", 1835395200000},
                      TimeCase{"NoLeapDay", "2026-02-29", std::nullopt},
                      TimeCase{"SpaceInsteadOfT", "2026-03-16 08:09", 1773648540000},
                      TimeCase{"HourOnly", "2026-03-16T08", std::nullopt},
                      TimeCase{"BadMonth", "2026-13-01", std::nullopt},
                      TimeCase{"SecondsAndZone", "2026-03-16T08:09:30Z", 1773648570000},
                      TimeCase{"MillisecondsAndZone", "2026-03-16T08:09:30.250Z", 1773648570250},
                      TimeCase{"Milliseconds", "2026-03-16T08:09:30.250", 1773648570250},
                      TimeCase{"TenthsOnly", "2026-03-16T08:09:30.2", 1773648570200},
                      TimeCase{"RecordsStamp", "2026-03-16 08:09:30.250 UTC", 1773648570250},
                      TimeCase{"StampWithoutDate", "08:09:30.250 UTC", std::nullopt},
                      TimeCase{"ZoneWithoutSeconds", "2026-03-16T08:09Z", 1773648540000},
                      TimeCase{"FourFractionDigitsCut", "2026-03-16T08:09:30.2509", 1773648570250},
                      TimeCase{"EmptyFraction", "2026-03-16T08:09:30.", std::nullopt},
                      TimeCase{"Trailing", "2026-03-16T08:09:30+01", std::nullopt},
                      TimeCase{"TimeOfDayWithoutADate", "08:09", std::nullopt}),
    [](const auto& c) { return c.param.name; });

// --- the command line ---

class ArchiveCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // ctest runs the tests of one program side by side: a folder each.
        dir_ = fs::temp_directory_path() /
               (std::string("veltara-archive-cli-test-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        archive_ = (dir_ / "a.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result Run(const std::string& args, const std::string& prefix = "") {
        const auto out = dir_ / "stdout";
        const auto err = dir_ / "stderr";
        const std::string command = prefix + "LC_ALL=C " + VELTARA_TLM + " " + args + " >" +
                                    out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        return {WEXITSTATUS(status), Read(out), Read(err)};
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The records without their "file".
    static std::string WithoutFile(std::string text) {
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t file = text.find(", \"file\": \"", at);
            if (file == std::string::npos) {
                out.append(text, at);
                break;
            }
            out.append(text, at, file - at);
            at = text.find('"', file + 11) + 1;
        }
        return out;
    }

    fs::path dir_;
    std::string archive_;
};

TEST_F(ArchiveCommands, ImportThenReadGivesTheRecordsOfTheFile) {
    const auto import = Run("import --archive " + archive_ + " --station ALPHA " VELTARA_SAMPLE);
    ASSERT_EQ(import.status, 0) << import.err;
    EXPECT_NE(import.out.find("new frames:        208"), std::string::npos) << import.out;
    EXPECT_NE(import.out.find("records:           200"), std::string::npos) << import.out;
    const auto again =
        Run("import --archive sqlite:" + archive_ + " --station ALPHA " VELTARA_SAMPLE);
    EXPECT_NE(again.out.find("skipped"), std::string::npos) << again.out;

    const auto fromFile = Run("records " VELTARA_SAMPLE);
    const auto fromArchive = Run("records --archive " + archive_);
    ASSERT_EQ(fromArchive.status, 0) << fromArchive.err;
    EXPECT_EQ(WithoutFile(fromArchive.out), WithoutFile(fromFile.out));
    EXPECT_NE(fromArchive.out.find("\"file\": \"" + archive_ + "\""), std::string::npos);
    EXPECT_EQ(Run("csv --archive " + archive_).out, Run("csv " VELTARA_SAMPLE).out);
    // events reads the range as the others do.
    const std::string limits = (fs::path(VELTARA_SAMPLE).parent_path() / "limits.ini").string();
    const auto eventsOfFile = Run("events --limits " + limits + " " VELTARA_SAMPLE);
    const auto eventsOfArchive = Run("events --limits " + limits + " --archive " + archive_);
    ASSERT_EQ(eventsOfArchive.status, 0) << eventsOfArchive.err;
    EXPECT_NE(eventsOfFile.out.find("\"quantity\""), std::string::npos);
    EXPECT_EQ(WithoutFile(eventsOfArchive.out), WithoutFile(eventsOfFile.out));

    const auto summary = Run("summary --archive " + archive_ + " --from 2026-03-16T08:20");
    EXPECT_NE(summary.out.find("records:           137"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("ALPHA:             142 frames, 142 receptions"), std::string::npos)
        << summary.out;
}

TEST_F(ArchiveCommands, TheStationAndTheArchiveComeFromConfIniWhenNotGiven) {
    fs::create_directories(dir_ / "config" / "veltara");
    std::ofstream(dir_ / "config" / "veltara" / "conf.ini")
        << "# station\nSTATION = Roof Dish\narchive=" << archive_ << "\n";
    const auto r =
        Run("import " VELTARA_SAMPLE, "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("station Roof Dish"), std::string::npos) << r.out;
    EXPECT_NE(Run("summary --archive " + archive_).out.find("Roof Dish:"), std::string::npos);
}

TEST_F(ArchiveCommands, AnInterruptedImportSaysSoAndLeavesTheArchiveAsItWas) {
    // SIGINT is already pending, held back, when the import starts: it is seen after the
    // first batch, as one that comes during the import.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        kill(getpid(), SIGINT);
        const std::string out = (dir_ / "stderr").string();
        if (std::freopen(out.c_str(), "w", stderr) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(126);
        }
        execl(VELTARA_TLM, VELTARA_TLM, "import", "--archive", archive_.c_str(), "--station",
              "ALPHA", VELTARA_SAMPLE, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = Read(dir_ / "stderr");
    EXPECT_NE(err.find("interrupted; the archive is as it was before this file"), std::string::npos)
        << err;
    EXPECT_EQ(archive::OpenArchive(archive_)->Counts({}).frames, 0u);
}

// Ctrl+C reaches an import that waits: for a server that never answers, and for the write lock
// of another process on a SQLite archive. The process ends promptly, says so, and the archive
// is as before. A read that waits ends as well.
TEST_F(ArchiveCommands, AnImportThatWaitsEndsPromptlyOnCtrlC) {
    const SilentPort silent;
    archive::OpenArchive(archive_);  // an archive with its tables, and nothing in it
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(archive_.c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // import into each; a read of the silent server, which ends on Ctrl+C as any read does.
    const std::vector<std::vector<std::string>> commands = {
        {"import", "--archive", silent.Conninfo(), "--station", "ALPHA", VELTARA_SAMPLE},
        {"import", "--archive", archive_, "--station", "ALPHA", VELTARA_SAMPLE},
        {"summary", "--archive", silent.Conninfo()}};
    for (const auto& words : commands) {
        const std::string& where = words[2];
        const bool import = words[0] == "import";
        std::vector<const char*> argv = {VELTARA_TLM};
        for (const std::string& w : words) {
            argv.push_back(w.c_str());
        }
        argv.push_back(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string err = (dir_ / "stderr").string();
            if (std::freopen(err.c_str(), "w", stderr) == nullptr ||
                std::freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(126);
            }
            execv(VELTARA_TLM, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        if (import) {
            // Ctrl+C once the import catches it (however slowly a busy machine starts it), and
            // then while it waits.
            const auto started = SteadyClock::now();
            while (!CatchesSigint(child) && SecondsSince(started) < 10) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(child, SIGINT);
        const auto start = SteadyClock::now();
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0 && SecondsSince(start) < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double took = SecondsSince(start);
        if (took >= 5) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << where << ": still waiting 5 s after Ctrl+C";
            continue;
        }
        EXPECT_LT(took, 2.0) << where;
        if (!import) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << where;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << where;
        EXPECT_EQ(WEXITSTATUS(status), 1) << where;
        const std::string err = Read(dir_ / "stderr");
        EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    }
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_EQ(archive::OpenArchive(archive_)->Counts({}).frames, 0u);
}

// conf.ini past the 64 KiB that are read: an ARCHIVE line beyond them would be missed without a
// word, and the frames would go into the default archive. import says it, as the window does.
TEST_F(ArchiveCommands, AConfIniPastWhatIsReadIsSaid) {
    fs::create_directories(dir_ / "config" / "veltara");
    {
        std::ofstream conf(dir_ / "config" / "veltara" / "conf.ini");
        for (int k = 0; k < 1200; ++k) {
            conf << "# a comment line of the kind that makes a file long, and longer still\n";
        }
        conf << "ARCHIVE = " << archive_ << "\n";
    }
    const auto r = Run("import --station ALPHA " VELTARA_SAMPLE,
                       "XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                           " XDG_DATA_HOME=" + (dir_ / "data").string() + " ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("conf.ini is longer than 64 KiB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ARCHIVE"), std::string::npos) << r.err;
}

// Reading commands create nothing: not a missing archive, not the tables of an empty file.
TEST_F(ArchiveCommands, ReadingCreatesNothingAndSaysWhatIsMissing) {
    const auto missing = Run("records --archive " + (dir_ / "none" / "a.sqlite").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no archive at"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    testing::WriteFile(archive_, {});
    const auto empty = Run("summary --archive " + archive_);
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("is empty"), std::string::npos) << empty.err;
    EXPECT_EQ(fs::file_size(archive_), 0u);
}

// Names that are no archive make nothing anywhere: no file named like a URI, no folder
// "mysql:" in the current one, no /host at the root.
TEST_F(ArchiveCommands, NamesThatAreNoArchiveAreRefusedAndMakeNothing) {
    fs::create_directories(dir_ / "work");
    for (const char* name :
         {":memory:", "file:x?mode=memory", "file:uri.sqlite", "sqlite://veltara-no-host/x.sqlite",
          "mysql://op:hunter2@db/m", "http://example.org/a.sqlite"}) {
        const auto r = Run(std::string("import --archive '") + name + "' " VELTARA_SAMPLE,
                           "cd " + (dir_ / "work").string() + " && ");
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find("give a file path"), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir_ / "work")) << name;
    }
    EXPECT_FALSE(fs::exists("/veltara-no-host"));
}

// A read of the archive that breaks off midway (here a damaged page) writes no output file: an
// older file of that name stays as it was, and no temporary file is left beside it.
TEST_F(ArchiveCommands, AReadThatBreaksOffMidwayLeavesAnOlderOutputFileAsItWas) {
    const auto capture = (dir_ / "big.kss").string();
    testing::WriteFile(capture, Pass(1, 20000));
    const auto import = Run("import --archive " + archive_ + " " + capture);
    ASSERT_EQ(import.status, 0) << import.err;
    {
        // Every page of the second half of the file is garbage.
        const auto size = fs::file_size(archive_);
        std::fstream file(archive_, std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(65536, '\xff');
        for (std::uint64_t at = size / 2 / 65536 * 65536; at < size; at += 65536) {
            file.seekp(static_cast<std::streamoff>(at));
            file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        }
    }
    const auto output = dir_ / "out.txt";
    for (const char* command : {"csv"}) {
        SCOPED_TRACE(command);
        std::ofstream(output, std::ios::binary) << "older output\n";
        const auto r =
            Run(std::string(command) + " --archive " + archive_ + " -o " + output.string());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("nothing written to " + output.string()), std::string::npos) << r.err;
        EXPECT_TRUE(Read(output) == "older output\n") << "the older file was replaced";
        for (const auto& entry : fs::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
        }
    }
}

// Import says what it made of a file: an export's bad lines, and a file that is neither.
TEST_F(ArchiveCommands, ImportCountsBadLinesAndRefusesAFileThatIsNeither) {
    const auto header = (dir_ / "header.csv").string();
    testing::WriteFile(header, AsBytes("timestamp|frame\n" + ExportOf(1, 3)));
    auto r = Run("import --archive " + archive_ + " " + header);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("new frames:        3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad lines:         1\n"), std::string::npos) << r.out;
    const auto notes = (dir_ / "notes.txt").string();
    testing::WriteFile(notes, AsBytes("nothing here\n"));
    r = Run("import --archive " + archive_ + " " + notes);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(notes + " is neither a KISS capture nor a SatNOGS export"),
              std::string::npos)
        << r.err;
}

TEST_F(ArchiveCommands, AStationNameThatIsNotUtf8OrTooLongIsRefusedBeforeAnythingIsDone) {
    auto r =
        Run("import --archive " + archive_ + " --station \"$(printf '\\377')\" " VELTARA_SAMPLE);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--station: the station name \"\\xff\" is not UTF-8 text"),
              std::string::npos)
        << r.err;
    fs::create_directories(dir_ / "config" / "veltara");
    std::ofstream(dir_ / "config" / "veltara" / "conf.ini")
        << "STATION = " << std::string(65, 'x') << "\n";
    r = Run("import --archive " + archive_ + " " VELTARA_SAMPLE,
            "XDG_CONFIG_HOME=" + (dir_ / "config").string() + " ");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("STATION of conf.ini: the station name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is longer than 64 bytes"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(archive_));
}

TEST_F(ArchiveCommands, RefusesWhatCannotBeRead) {
    EXPECT_EQ(Run("records --archive " + (dir_ / "none.sqlite").string()).status, 1);
    EXPECT_EQ(Run("records --archive " + archive_ + " " VELTARA_SAMPLE).status, 2);
    EXPECT_EQ(Run("records --archive " + archive_ + " --from 16.03.2026").status, 2);
    EXPECT_EQ(Run("records --from 2026-03-16 " VELTARA_SAMPLE).status, 2);
    EXPECT_EQ(Run("csv --follow --archive " + archive_).status, 2);
    const auto secret =
        Run("import --archive 'postgresql://op:hunter2@localhost/x' " VELTARA_SAMPLE);
    EXPECT_EQ(secret.status, 1);
    EXPECT_EQ(secret.err.find("hunter2"), std::string::npos) << secret.err;
}

}  // namespace
}  // namespace veltara
