// serve --webhook: limit events of newly archived records POSTed in order, retried on 5xx,
// never on 4xx.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "archive/archive.h"
#include "archive/importer.h"
#include "decoding/limits.h"
#include "frame_builder.h"
#include "serve/server.h"
#include "serve/webhooks.h"

namespace veltara {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Frames first..last, 10 s apart: Temp OB is n % 50 - 20.
Bytes TempPass(std::uint32_t first, std::uint32_t last) {
    // Stamps are exactly 10 s apart from the same start as serve_test's kStart. Only uptime and
    // Temp OB are set. Frame 26 is stamped 08:13:50.250Z.
    Bytes out;
    for (std::uint32_t n = first; n <= last; ++n) {
        const std::string stamp =
            *decoding::FormatUtcMilliseconds(1773648570250ull + std::uint64_t{n} * 10000);
        Bytes raw{decoding::kTimeStampCommand};
        raw.insert(raw.end(), stamp.begin(), stamp.end());
        const Bytes s = testing::Kiss(raw);
        const Bytes t =
            testing::TelemetryFrame()
                .Put32(19, n)
                .Put16(42, static_cast<std::uint16_t>(static_cast<std::int16_t>(n % 50) - 20))
                .Kissed();
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// A receiver that answers with the statuses given in turn (the last one from then on) and
// keeps every body it was sent.
class Receiver {
  public:
    // The status for a post is chosen by how many posts came before it, capped at the last entry.
    // {503, 200} refuses the first post and takes every later one, while {404} refuses all of
    // them.
    explicit Receiver(std::vector<int> statuses) : statuses_(std::move(statuses)) {
        server_.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
            const std::lock_guard lock(mutex_);
            res.status = statuses_[std::min(posts_.size(), statuses_.size() - 1)];
            posts_.push_back({res.status, req.body});
        });
        // Binds a free port before the listening thread starts, so Url() is valid as soon as the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Receiver() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
    std::vector<std::pair<int, std::string>> Posts() {
        const std::lock_guard lock(mutex_);
        return posts_;
    }

  private:
    httplib::Server server_;
    std::vector<int> statuses_;
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> posts_;
    int port_ = 0;
    std::thread thread_;
};

std::string Field(const std::string& json, const std::string& name) {
    // Returns the raw JSON token after the key, up to the next ',' or '}': strings keep their
    // quotes. The 4 skipped characters are the key's two quotes, the colon and the space. A
    // missing key gives an empty text.
    const std::size_t at = json.find("\"" + name + "\": ");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + name.size() + 4;
    return json.substr(start, json.find_first_of(",}", start) - start);
}

std::string Unquoted(const std::string& text) {
    // Strips the first and last characters, which are the quotes of a JSON string token.
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}

TEST(Webhooks, LimitEventsArePostedInOrderRetriedOn5xxAndNeverOn4xx) {
    const fs::path dir = fs::temp_directory_path() / "veltara-webhook-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string url = (dir / "archive.sqlite").string();
    const auto import = [&](const Bytes& capture, const std::string& name) {
        testing::WriteFile((dir / name).string(), capture);
        auto store = archive::OpenArchive(url);
        archive::ImportOptions options;
        options.station = "ALPHA";
        archive::Importer importer(*store, options);
        ASSERT_TRUE(importer.ImportFile((dir / name).string()).error.empty());
    };
    import(TempPass(1, 10), "first.kss");  // Temp OB -19 to -10: nothing to say

    Receiver flaky({503, 200});  // the first alert once refused, then taken
    Receiver refusing({404});
    serve::ServeOptions options;
    options.location = archive::ParseLocation(url);
    options.port = 0;
    options.limits = decoding::ParseLimits("Temp OB = -100, -90, 5, 20\n");
    // Each of the two URLs gets every alert, so the refusing receiver shows what happens on 4xx
    // while the flaky one shows retries on 5xx.
    options.webhooks = {flaky.Url(), refusing.Url()};
    serve::Server server(options);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the watcher has begun
    // Temp OB rises past 5 (yellow) at 26 and past 20 (red) at 41, and falls back at 51.
    import(TempPass(11, 60), "second.kss");

    const std::vector<std::string> expected = {"start yellow-high", "end yellow-high",
                                               "start red-high", "end red-high"};
    std::vector<std::string> taken;
    // Polls for up to 10 s, rebuilding the list of accepted alerts from everything the flaky
    // receiver has logged.
    for (int k = 0; k < 100 && taken.size() < expected.size(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        taken.clear();
        for (const auto& [status, body] : flaky.Posts()) {
            if (status == 200) {
                taken.push_back(Unquoted(Field(body, "event")) + " " +
                                Unquoted(Field(body, "state")));
            }
        }
    }
    EXPECT_EQ(taken, expected);
    const auto posts = flaky.Posts();
    // Four accepted posts plus one refused: only the first alert was sent twice.
    ASSERT_EQ(posts.size(), expected.size() + 1);
    EXPECT_EQ(posts[0].first, 503);
    EXPECT_EQ(posts[0].second, posts[1].second);  // the same alert again
    EXPECT_EQ(Field(posts[1].second, "quantity"), "\"Temp OB\"");
    // The yellow-high alert starts at frame 26, the first with Temp OB above 5 (26 - 20 = 6).
    EXPECT_EQ(Field(posts[1].second, "first_time"), "\"2026-03-16T08:13:50.250Z\"");
    EXPECT_NE(posts[1].second.find(
                  "\"link\": \"/#trends?at=2026-03-16T08:13:50.250Z&quantity=Temp%20OB\""),
              std::string::npos)
        << posts[1].second;
    // A 404 is never retried, so the refusing receiver gets each of the four alerts exactly once.
    EXPECT_EQ(refusing.Posts().size(), expected.size());  // each once, none again
    server.Stop();
    fs::remove_all(dir);
}

TEST(Webhooks, UrlsSplitIntoOriginAndPath) {
    std::string origin, path;
    // The origin keeps the scheme, host and port. The path keeps its query.
    EXPECT_TRUE(serve::SplitUrl("https://ops.example.org:8443/hooks/sat?x=1", origin, path));
    EXPECT_EQ(origin, "https://ops.example.org:8443");
    EXPECT_EQ(path, "/hooks/sat?x=1");
    EXPECT_TRUE(serve::SplitUrl("http://host", origin, path));
    EXPECT_EQ(path, "/");
    // Schemes other than http and https, and URLs with no host, are rejected.
    EXPECT_FALSE(serve::SplitUrl("ftp://host/x", origin, path));
    EXPECT_FALSE(serve::SplitUrl("http:///x", origin, path));
}

}  // namespace
}  // namespace veltara
