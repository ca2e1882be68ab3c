/*
 * Runs the HTTP side of the telemetry archive on httplib. It serves the page files, the dygraphs
 * scripts and a JSON API in which each request leases a reader or archive connection from a small
 * pool, and a connection that failed is dropped rather than given back. Records are decoded per
 * request and streamed as NDJSON; pass, limit event and station lists are cached until the
 * archive's newest frame or reception id changes; series come from SeriesCache. A watcher job
 * polls the archive for frames beyond the last id it saw and decodes them through the records
 * writer and limit scanner into a Broadcast that /api/live streams as server-sent events. Start
 * binds and then submits the listener, the watcher and a cache warm-up to the worker; Stop wakes
 * and joins them.
 */
#include "serve/server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "archive/archive_stream.h"
#include "archive/schema.h"
#include "cli/events_command.h"
#include "cli/output_file.h"
#include "cli/output_writers.h"
#include "cli/range_time.h"
#include "cli/text_escapes.h"
#include "decoding/capture_decoder.h"
#include "decoding/field_table.h"
#include "decoding/limit_events.h"
#include "decoding/passes.h"
#include "decoding/time_stamp.h"
#include "decoding/worker.h"
#include "serve/archive_reader.h"
#include "serve/page_files.h"
#include "serve/series_cache.h"
#include "serve/webhooks.h"

namespace veltara::serve {

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends nothing for this long is dropped; a stream sends a comment as often, so
// that proxies and the browser see it alive.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Requests served at once: every live viewer holds one for as long as its page is open.
constexpr std::size_t kThreads = 256;
// Bucket count for /api/series when no points parameter is given; a given value must lie in
// 1..kMaxPoints or the request gets a 400.
constexpr std::int64_t kDefaultPoints = 1000;
constexpr std::int64_t kMaxPoints = 10000;
// How many of the newest events Broadcast keeps. A viewer further behind than this gets only the
// events still held, and its position then jumps to the newest.
constexpr std::size_t kKeptEvents = 4096;
// Script reads the dygraphs files from this folder at each request, so installing the package
// takes effect without a restart.
constexpr const char* kScriptsFolder = "/usr/share/javascript/dygraphs";

// Wall-clock milliseconds since the epoch, unlike Clock, which is steady and only times cache
// entries; this value goes to the station query.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Fixed notation, so JSON gets no exponent form. 400 characters hold the widest fixed text of a
// finite double, whose integer part can run to 309 digits.
void AppendNumber(std::string& out, double value) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    out.append(buf, res.ptr);
}

// The time as quoted ISO UTC text, or the JSON literal null when absent.
std::string TimeJson(const std::optional<std::int64_t>& ms) {
    return ms ? "\"" + decoding::IsoUtcText(*ms) + "\"" : std::string("null");
}

// Every error body has the shape {"error": "..."} followed by a newline.
std::string ErrorJson(std::string_view text) {
    return "{\"error\": " + cli::JsonString(text) + "}\n";
}

// Connections of one kind, opened when needed and kept for the next request. One that failed
// is not given back: the next request opens a new one (the archive may be back by then).
template <class T>
class Pool {
  public:
    // open_ is called outside the lock whenever no idle item is held, and whatever it throws
    // reaches the caller of Acquire.
    explicit Pool(std::function<std::unique_ptr<T>()> open) : open_(std::move(open)) {}

    // Move-only holder of one connection. The destructor returns the item to the pool unless
    // Discard emptied it; a moved-from Lease holds a null item, so it gives nothing back.
    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<T> item) : pool_(&pool), item_(std::move(item)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        ~Lease() {
            if (item_ && pool_ != nullptr) {
                pool_->GiveBack(std::move(item_));
            }
        }
        // Null after Discard; callers discard only on the way out of a failed request.
        T* operator->() const { return item_.get(); }
        T& operator*() const { return *item_; }
        // Drops the connection so the destructor closes it instead of returning it; used after an
        // archive error so that the next request opens a fresh one.
        void Discard() { item_.reset(); }

      private:
        Pool* pool_;
        std::unique_ptr<T> item_;
    };

    // Throws archive::ArchiveError when a new connection cannot be made.
    Lease Acquire() {
        {
            // The lock covers only the idle list. Items come back last-in, first-out, and a new
            // connection (below) is opened without the lock so that a slow connect does not hold
            // up other requests.
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto item = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(item));
            }
        }
        return Lease(*this, open_());
    }

    // At most 8 idle items are kept. During a burst more may be open at once; extras are destroyed
    // here when `item` goes out of scope.
    void GiveBack(std::unique_ptr<T> item) {
        const std::lock_guard lock(mutex_);
        if (idle_.size() < 8) {
            idle_.push_back(std::move(item));
        }
    }

  private:
    std::function<std::unique_ptr<T>()> open_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

// What the live stream sends: every event gets the next number; viewers wait for a number
// beyond the last one they sent.
class Broadcast {
  public:
    // seq starts at 1 for the first event, since newest_ begins at 0 and is pre-incremented.
    struct Event {
        std::uint64_t seq = 0;
        std::string text;  // the whole SSE event, blank line included
    };

    // The number is taken under the lock, so numbers rise by exactly one per event. For example,
    // with newest_ at 41, Publish("record", "{...}") stores "id: 42\nevent: record\ndata:
    // {...}\n\n". The data must be one line for SSE, which is why Watch splits the writer's output
    // at newlines.
    void Publish(std::string_view name, std::string_view data) {
        {
            const std::lock_guard lock(mutex_);
            Event e;
            e.seq = ++newest_;
            e.text.append("id: ").append(std::to_string(e.seq)).append("\nevent: ");
            e.text.append(name).append("\ndata: ").append(data).append("\n\n");
            events_.push_back(std::move(e));
            while (events_.size() > kKeptEvents) {
                events_.pop_front();
            }
        }
        // Notified after the lock is released, so woken viewers do not immediately block on it.
        changed_.notify_all();
    }

    // Live starts each viewer here, so a new viewer gets only events published after it connected.
    std::uint64_t Newest() {
        const std::lock_guard lock(mutex_);
        return newest_;
    }

    // The text of every event after `after`, waiting up to `timeout` for one; false once the
    // server stops.
    bool Next(std::uint64_t& after, std::string& text, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Returns on stop, on a newer event, or on timeout. On timeout `text` is left untouched,
        // so Live sends a keep-alive comment instead.
        changed_.wait_for(lock, timeout, [&] { return stopped_ || newest_ > after; });
        if (stopped_) {
            return false;
        }
        // Walks every held event. For example, with after = 10, newest_ = 5000 and 4096 events
        // kept, events 905..5000 are appended and events 11..904 are never sent to this viewer.
        for (const Event& e : events_) {
            if (e.seq > after) {
                text += e.text;
            }
        }
        after = newest_;
        return true;
    }

    // Once set, every Next returns false, which ends each live stream's content provider; a
    // waiting Next is woken by the notify below.
    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;  // the newest kKeptEvents
    std::uint64_t newest_ = 0;
    bool stopped_ = false;
};

// A record sink that hands each record to the records writer and the limit event scan.
class FeedSink final : public decoding::RecordSink {
  public:
    // `events` is null when no limit table is configured; `after` runs once per record.
    FeedSink(decoding::RecordSink& writer, decoding::RecordSink* events,
             std::function<void()> after)
        : writer_(writer), events_(events), after_(std::move(after)) {}
    // Writer first, then the limit scan, then `after_`. When `after_` flushes and publishes, the
    // record's line and any events it opened or closed are therefore already known.
    void StoreRecord(std::string_view timeStamp, std::span<const std::uint8_t> frame) override {
        writer_.StoreRecord(timeStamp, frame);
        if (events_ != nullptr) {
            events_->StoreRecord(timeStamp, frame);
        }
        after_();
    }

  private:
    decoding::RecordSink& writer_;
    decoding::RecordSink* events_;
    std::function<void()> after_;
};

// A field number into decoding::FieldTable and the window group its row belongs to; an empty group
// marks the field that has no row.
struct Quantity {
    int field;
    const char* group;
};

// The window's groups of field rows, each in the window's row order; Power Mode has no row.
constexpr Quantity kQuantities[] = {
    {0, "Status"},   {2, "Status"},   {23, "Status"},  {24, "Status"},  {27, "Status"},
    {29, "Status"},  {28, "Status"},  {30, "Status"},  {21, "Status"},  {22, "Status"},
    {5, "Power"},    {6, "Power"},    {7, "Power"},    {8, "Power"},    {4, "Power"},
    {3, "Power"},    {31, "Power"},   {32, "Power"},   {33, "Power"},   {26, "Power"},
    {25, "Power"},   {14, "Payload"}, {13, "Payload"}, {15, "Payload"}, {16, "Payload"},
    {17, "Payload"}, {18, "Payload"}, {19, "Payload"}, {20, "Payload"}, {9, "Payload"},
    {10, "Payload"}, {11, "Payload"}, {12, "Payload"}, {1, ""},
};

// A caption in a URL: letters and digits as they are, everything else %-escaped.
std::string UrlWord(std::string_view text) {
    // Each escaped byte becomes its high nibble then its low nibble. For example, a space (0x20)
    // becomes "%20", so "Batt Volt" becomes "Batt%20Volt"; bytes from 0x80 up are always escaped.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The quantities the page's trends show first.
constexpr std::string_view kTrendDefaults[] = {"Batt Volt", "Solar Curr", "Temp OB", "RSSI"};

// Linear search for an exact caption match, giving nullopt when none matches. Start dereferences
// the result for each kTrendDefaults entry, so those captions must be in FieldTable.
std::optional<int> FieldOfCaption(std::string_view caption) {
    for (const auto& f : decoding::FieldTable) {
        if (f.caption == caption) {
            return f.number;
        }
    }
    return std::nullopt;
}

}  // namespace

// The loop's length depends only on the longer text and never stops at the first mismatch. The
// shorter text is padded with zero bytes, and a length difference alone sets diff, so "ab" never
// matches "ab\0".
bool SameSecret(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, whatever the other holds.
    const std::size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (std::size_t k = 0; k < n; ++k) {
        const auto x = static_cast<unsigned char>(k < a.size() ? a[k] : 0);
        const auto y = static_cast<unsigned char>(k < b.size() ? b[k] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    std::string h = text.substr(0, colon);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // an IPv6 address goes in brackets
    }
    const std::string p = text.substr(colon + 1);
    unsigned value = 0;
    const auto res = std::from_chars(p.data(), p.data() + p.size(), value);
    if (p.empty() || res.ec != std::errc() || res.ptr != p.data() + p.size() || value > 65535) {
        return false;
    }
    host = h.empty() ? "0.0.0.0" : h;
    port = static_cast<std::uint16_t>(value);
    return true;
}

class Server::Impl {
  public:
    // The pools' open functions capture `this` and read options_.location at call time. options_
    // is declared before the pools, so it is built first.
    explicit Impl(ServeOptions options)
        : options_(std::move(options)),
          readers_([this] { return OpenReader(options_.location); }),
          archives_([this] { return archive::OpenArchiveReadOnly(options_.location); }) {
        // Defaulting to a no-op lets SetArchiveOk and the webhook sender call report without
        // checking it.
        if (!options_.report) {
            options_.report = [](const std::string&) {};
        }
        // webhooks_ stays null without configured hooks, and Alert checks for that before sending.
        if (!options_.webhooks.empty()) {
            webhooks_ = std::make_unique<WebhookSender>(options_.webhooks, options_.report);
        }
        // Routes and handlers must be in place before Start binds, since listening begins there.
        Routes();
    }

    ~Impl() { Stop(); }

    bool Start(std::string& error) {
        // Each open /api/live stream occupies one of these kThreads threads for as long as the
        // viewer stays.
        http_.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        http_.set_keep_alive_timeout(5);
        http_.set_read_timeout(10);
        http_.set_write_timeout(10);
        // Bodies over 64 KiB get 413, which the error handler turns into its JSON text.
        http_.set_payload_max_length(64 * 1024);
        int port = options_.port;
        // bind_to_any_port returns the chosen port, or -1 on failure; Port() then reports the real
        // port.
        if (port == 0) {
            port = http_.bind_to_any_port(options_.host);
        } else if (!http_.bind_to_port(options_.host, port)) {
            port = -1;
        }
        // errno still holds the failed bind's cause here, since nothing runs in between.
        if (port <= 0) {
            error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                    ": " + std::strerror(errno);
            return false;
        }
        port_ = static_cast<std::uint16_t>(port);
        // The HTTP server's own pool (httplib's ThreadPool, made by new_task_queue above) runs
        // the requests; these three long jobs run on the server's worker.
        listening_ = tasks_.Submit([this] { http_.listen_after_bind(); });
        // The page's first trends come from the columns of these quantities: read them now
        // rather than when the first viewer waits for them.
        warming_ = tasks_.Submit([this] {
            // An archive that cannot be read now is not an error: the columns are read on the
            // first /api/series instead.
            try {
                // Opens its own reader rather than leasing one, and it is closed when this job
                // ends.
                auto reader = OpenReader(options_.location);
                std::vector<int> fields;
                for (const std::string_view caption : kTrendDefaults) {
                    fields.push_back(*FieldOfCaption(caption));
                }
                // No range and a single point: the answer is thrown away, and only the loading of
                // these columns into series_ matters.
                series_.Read(*reader, fields, std::nullopt, std::nullopt, 1);
            } catch (const archive::ArchiveError&) {
                // read when asked for
            }
        });
        // Runs until Stop sets stopping_; it is the only caller of SetArchiveOk.
        watching_ = tasks_.Submit([this] { Watch(); });
        return true;
    }

    std::uint16_t Port() const { return port_; }

    // Stop is idempotent, and the destructor calls it too. The order matters. The watcher's wait
    // is woken, live streams are ended so their threads return, and httplib is stopped so listen
    // returns. Only then are the three jobs joined, and webhooks_ is dropped last because Alert on
    // the watcher may still use it. Futures that were never started, as when Start failed, are
    // skipped.
    void Stop() {
        {
            const std::lock_guard lock(stopMutex_);
            if (stopping_) {
                return;
            }
            stopping_ = true;
        }
        stopWake_.notify_all();
        broadcast_.Stop();
        http_.stop();
        for (std::future<void>* job : {&listening_, &watching_, &warming_}) {
            if (job->valid()) {
                job->wait();
            }
        }
        webhooks_.reset();
    }

  private:
    // --- the routes ---
    void Routes() {
        // When Admit refuses, the request is marked handled and the status and body Admit set are
        // sent as they are.
        http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        // Fills only an empty answer, so an error body a handler already set is kept.
        http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty() && !res.content_provider_) {
                const char* text = res.status == 404   ? "no such page or API call"
                                   : res.status == 414 ? "the request line is too long"
                                   : res.status == 413 ? "the request is too large"
                                                       : "the request cannot be served";
                res.set_content(ErrorJson(text), "application/json");
            }
        });
        // Reached by exceptions the handlers let through, which Json does for anything other than
        // BadRequest and ArchiveError.
        http_.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                res.status = 503;
                res.set_content(ErrorJson("the archive cannot be read"), "application/json");
            });
        // The page files are served from memory; index.html answers at "/". no-cache makes the
        // browser revalidate each time.
        for (const PageFile& file : PageFiles()) {
            const std::string path =
                file.name == "index.html" ? "/" : std::string("/").append(file.name);
            http_.Get(path, [file](const httplib::Request&, httplib::Response& res) {
                res.set_content(std::string(file.text), std::string(file.type));
                res.set_header("Cache-Control", "no-cache");
            });
        }
        // The pattern admits only these two names, so req.matches[1] in Script is one of them.
        http_.Get(R"(/js/(dygraph\.min\.js|dygraph\.min\.css))",
                  [](const httplib::Request& req, httplib::Response& res) { Script(req, res); });
        http_.Get("/api/records", [this](const auto& req, auto& res) { Records(req, res); });
        http_.Get("/api/latest",
                  [this](const auto& req, auto& res) { Json(res, [&] { return Latest(req); }); });
        http_.Get("/api/series", [this](const auto& req, auto& res) { Series(req, res); });
        http_.Get("/api/passes",
                  [this](const auto& req, auto& res) { PassesOrEvents(req, res, false); });
        http_.Get("/api/events",
                  [this](const auto& req, auto& res) { PassesOrEvents(req, res, true); });
        http_.Get("/api/stations",
                  [this](const auto&, auto& res) { Json(res, [&] { return Stations(); }); });
        http_.Get("/api/live", [this](const auto&, auto& res) { Live(res); });
        // For example {"archive": "...", "limits": true, "trends": ["Batt Volt", "Solar Curr",
        // "Temp OB", "RSSI"]}; for Postgres the archive name carries no password.
        http_.Get("/api/info", [this](const auto&, auto& res) {
            std::string out = "{\"archive\": " + cli::JsonString(ArchiveName());
            out += ", \"limits\": " + std::string(options_.limits ? "true" : "false");
            out += ", \"trends\": [";
            for (std::size_t k = 0; k < std::size(kTrendDefaults); ++k) {
                out += (k == 0 ? "" : ", ") + cli::JsonString(kTrendDefaults[k]);
            }
            out += "]}\n";
            res.set_content(out, "application/json");
        });
    }

    // The token, when one is set: from the Authorization header ("Bearer TOKEN"), the cookie
    // the page got, or a one-time ?token= link that sets the cookie and leads on to the same
    // address without it (so that it stays out of the history and of shared links).
    bool Admit(const httplib::Request& req, httplib::Response& res) {
        // Checked before the token, so even an unauthenticated request with ".." anywhere in its
        // path gets a 400.
        if (req.path.find("..") != std::string::npos) {
            res.status = 400;
            res.set_content(ErrorJson("\"..\" has no place in a path"), "application/json");
            return false;
        }
        // With no token configured, every request is let through.
        if (options_.token.empty()) {
            return true;
        }
        const std::string auth = req.get_header_value("Authorization");
        // "Bearer " is 7 characters, and the rest of the header must equal the token exactly.
        if (auth.starts_with("Bearer ") && SameSecret(auth.substr(7), options_.token)) {
            return true;
        }
        const std::string cookies = req.get_header_value("Cookie");
        // Splits the header at ';' and strips leading spaces; "veltara_token=" is 14 characters.
        // For example "a=1; veltara_token=XYZ" yields the pieces "a=1" and "veltara_token=XYZ",
        // and the value "XYZ" is compared. find returning npos is capped at size, so `at` passes
        // the end and the loop stops.
        for (std::size_t at = 0; at < cookies.size();) {
            const std::size_t end = std::min(cookies.find(';', at), cookies.size());
            std::string_view c = std::string_view(cookies).substr(at, end - at);
            while (!c.empty() && c.front() == ' ') {
                c.remove_prefix(1);
            }
            if (c.starts_with("veltara_token=") && SameSecret(c.substr(14), options_.token)) {
                return true;
            }
            at = end + 1;
        }
        // The redirect goes to req.path alone, so the token and any other query parameters are
        // left off the next request.
        if (req.has_param("token") && SameSecret(req.get_param_value("token"), options_.token)) {
            res.status = 303;
            // Behind a TLS reverse proxy the cookie is for https only.
            const bool https = req.get_header_value("X-Forwarded-Proto") == "https";
            res.set_header("Set-Cookie",
                           "veltara_token=" + options_.token +
                               "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000" +
                               (https ? "; Secure" : ""));
            res.set_header("Location", req.path);
            return false;
        }
        // No header, cookie or link matched, or the token was wrong.
        res.status = 401;
        res.set_content(ErrorJson("this server needs its token: open the link with ?token= "
                                  "that its operator gave, or send Authorization: Bearer TOKEN"),
                        "application/json");
        return false;
    }

    // Reads the whole file into memory on each request.
    static void Script(const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        std::string text;
        std::FILE* in = std::fopen((std::string(kScriptsFolder) + "/" + name).c_str(), "rb");
        if (in != nullptr) {
            char buf[65536];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
                text.append(buf, n);
            }
            std::fclose(in);
        }
        // A missing or empty file gives a 404 that names the package to install.
        if (in == nullptr || text.empty()) {
            res.status = 404;
            res.set_content(ErrorJson(std::string(kScriptsFolder) + "/" + name +
                                      " is missing: install the package libjs-dygraphs"),
                            "application/json");
            return;
        }
        res.set_content(std::move(text), name.ends_with(".js") ? "text/javascript" : "text/css");
        // Browsers may cache the script for a day (86400 s).
        res.set_header("Cache-Control", "max-age=86400");
    }

    // Thrown by the parameter parsers; Json and Records turn it into a 400.
    struct BadRequest {
        std::string text;
    };

    // Runs make() and answers with its JSON, 400 for bad input, 503 when the archive fails.
    template <class Make>
    void Json(httplib::Response& res, Make&& make) {
        try {
            res.set_content(make(), "application/json");
        } catch (const BadRequest& e) {
            res.status = 400;
            res.set_content(ErrorJson(e.text), "application/json");
        } catch (const archive::ArchiveError& e) {
            Unavailable(res, e.what());
        }
    }

    // Retry-After asks the client to retry in 5 s, which matches the watcher's reconnect pace.
    static void Unavailable(httplib::Response& res, const std::string& reason) {
        res.status = 503;
        res.set_header("Retry-After", "5");
        res.set_content(ErrorJson("the archive cannot be read: " + reason), "application/json");
    }

    // A parameter that is absent or empty means no bound; unreadable text throws BadRequest with
    // the accepted forms.
    static std::optional<std::int64_t> TimeParam(const httplib::Request& req, const char* name) {
        if (!req.has_param(name) || req.get_param_value(name).empty()) {
            return std::nullopt;
        }
        const std::string text = req.get_param_value(name);
        const auto ms = cli::ParseRangeTime(text);
        if (!ms) {
            throw BadRequest{std::string(name) + " is not a time: " + text +
                             " (YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z], UTC)"};
        }
        return ms;
    }

    // Equal ends are rejected too, since the range would be empty. station is the raw parameter,
    // empty when it is absent.
    static archive::Range RangeParams(const httplib::Request& req) {
        archive::Range range;
        range.fromMs = TimeParam(req, "from");
        range.toMs = TimeParam(req, "to");
        if (range.fromMs && range.toMs && *range.toMs <= *range.fromMs) {
            throw BadRequest{"to must come after from"};
        }
        range.station = req.get_param_value("station");
        return range;
    }

    // For Postgres the connection target has its password removed before it is shown to clients.
    std::string ArchiveName() const {
        return options_.location.engine == archive::ArchiveLocation::Engine::Postgres
                   ? archive::WithoutPassword(options_.location.target)
                   : options_.location.target;
    }

    // GET /api/records: exactly what `veltara-tlm records --archive` writes for the range,
    // streamed as it is decoded.
    void Records(const httplib::Request& req, httplib::Response& res) {
        // Parameter and connection errors are answered here, before the chunked stream starts,
        // because afterwards status and headers are already sent.
        archive::Range range;
        try {
            range = RangeParams(req);
        } catch (const BadRequest& e) {
            res.status = 400;
            res.set_content(ErrorJson(e.text), "application/json");
            return;
        }
        // A Lease is move-only, and the provider must be a copyable std::function. The shared_ptr
        // lets the provider keep the connection, which goes back to the pool when the last copy of
        // the provider is destroyed.
        std::shared_ptr<Pool<archive::Archive>::Lease> lease;
        try {
            lease = std::make_shared<Pool<archive::Archive>::Lease>(archives_.Acquire());
        } catch (const archive::ArchiveError& e) {
            Unavailable(res, e.what());
            return;
        }
        // The provider decodes the whole range in its first call and then calls sink.done();
        // returning false instead makes httplib end the stream without finishing it.
        res.set_chunked_content_provider(
            "application/x-ndjson", [this, range, lease](std::size_t, httplib::DataSink& sink) {
                cli::OutputFile output;
                // Writes go straight to the socket, and the decode is given a check on
                // output.Failed() so it can stop once writing fails, as when the client leaves.
                output.OpenSink([&sink](std::string_view text) {
                    return sink.write(text.data(), text.size());
                });
                cli::WriterSetup setup;
                setup.output = &output;
                setup.limits = options_.limits ? &*options_.limits : nullptr;
                const auto writer = cli::MakeWriter("records", setup);
                archive::Archive& store = **lease;
                writer->BeginFile(store.Name());
                decoding::CaptureDecoder decoder(*writer, writer->Hooks());
                decoding::FileResult result;
                try {
                    result = archive::DecodeArchiveRange(store, range, decoder,
                                                         [&] { return !output.Failed(); });
                } catch (const archive::ArchiveError&) {
                    // The connection is not returned after an archive error.
                    lease->Discard();
                    return false;  // the client sees the stream end unfinished
                }
                writer->EndFile(result);
                writer->Finish(result.counters);
                std::string error;
                // A failed commit, as when the client left, keeps the connection for reuse; a
                // decode error discards it.
                if (!output.Commit(error) || !result.error.empty()) {
                    if (!result.error.empty()) {
                        lease->Discard();
                    }
                    return false;
                }
                sink.done();
                return true;
            });
    }

    // Answers the newest record, of one station when station= is given, with its frame id, times,
    // receiving stations and one entry per kQuantities row.
    std::string Latest(const httplib::Request& req) {
        auto reader = readers_.Acquire();
        std::optional<NewestRecord> newest;
        try {
            newest = reader->Newest(req.get_param_value("station"));
        } catch (...) {
            // Any exception discards the connection and is rethrown: ArchiveError becomes a 503 in
            // Json, and anything else goes to the exception handler.
            reader.Discard();
            throw;
        }
        // An empty archive, or a station with no records, gives {"record": null}.
        if (!newest) {
            return "{\"record\": null}\n";
        }
        // Both `values` and FieldTable are indexed by field number, which is what q.field holds.
        const auto values = archive::RecordValuesOf(newest->frame.bytes);
        std::string out = "{\"record\": {\"frame_id\": " + std::to_string(newest->frameId);
        out += ", \"time\": " + TimeJson(newest->frame.time.ms);
        out +=
            ", \"time_stamp\": " + cli::JsonString(archive::StampTextOf(newest->frame.time), true);
        out += ", \"stations\": [";
        for (std::size_t k = 0; k < newest->stations.size(); ++k) {
            out += (k == 0 ? "" : ", ") + cli::JsonString(newest->stations[k]);
        }
        out += "], \"quantities\": [";
        bool first = true;
        for (const Quantity& q : kQuantities) {
            const auto& field = decoding::FieldTable[static_cast<std::size_t>(q.field)];
            const double value = values[static_cast<std::size_t>(q.field)];
            out += first ? "{" : ", {";
            first = false;
            out += "\"caption\": " + cli::JsonString(field.caption);
            out += ", \"group\": " + cli::JsonString(q.group);
            out += ", \"unit\": " + cli::JsonString(field.unit);
            out += ", \"value\": ";
            AppendNumber(out, value);
            out += ", \"limit\": ";
            // With no limit table every quantity's limit is null; otherwise it is null only for
            // LimitState::None.
            const auto state =
                options_.limits
                    ? decoding::StateOf(options_.limits->fields[static_cast<std::size_t>(q.field)],
                                        value)
                    : decoding::LimitState::None;
            out += state == decoding::LimitState::None
                       ? std::string("null")
                       : "\"" + std::string(decoding::LimitStateName(state)) + "\"";
            out += "}";
        }
        out += "]}}\n";
        return out;
    }

    // Each quantity=CAPTION is taken in the order given and names one column.
    void Series(const httplib::Request& req, httplib::Response& res) {
        Json(res, [&] {
            std::vector<int> fields;
            const std::size_t n = req.get_param_value_count("quantity");
            if (n == 0) {
                throw BadRequest{"give at least one quantity=CAPTION"};
            }
            for (std::size_t k = 0; k < n; ++k) {
                const std::string caption = req.get_param_value("quantity", k);
                const auto field = FieldOfCaption(caption);
                if (!field) {
                    throw BadRequest{"no quantity is called " + caption};
                }
                fields.push_back(*field);
            }
            // Any trailing text, as in "12x", or an empty value fails the end-of-text check or
            // from_chars and gives a 400, as does a value outside 1..10000.
            std::int64_t points = kDefaultPoints;
            if (req.has_param("points")) {
                const std::string text = req.get_param_value("points");
                const auto r = std::from_chars(text.data(), text.data() + text.size(), points);
                if (r.ec != std::errc() || r.ptr != text.data() + text.size() || points < 1 ||
                    points > kMaxPoints) {
                    throw BadRequest{"points is a number from 1 to " + std::to_string(kMaxPoints)};
                }
            }
            // Inside Json, so a bad from or to also becomes a 400.
            const archive::Range range = RangeParams(req);
            auto reader = readers_.Acquire();
            try {
                const serve::Series series =
                    series_.Read(*reader, fields, range.fromMs, range.toMs, points);
                const auto& buckets = series.buckets;
                // from and to are plain integers here, so they are always written as times, never
                // as null.
                std::string out = "{\"from\": " + TimeJson(series.from);
                out += ", \"to\": " + TimeJson(series.to);
                out += ", \"points\": " + std::to_string(points) + ", \"quantities\": [";
                for (std::size_t k = 0; k < fields.size(); ++k) {
                    const auto& f = decoding::FieldTable[static_cast<std::size_t>(fields[k])];
                    out += (k == 0 ? "{" : ", {");
                    out += "\"caption\": " + cli::JsonString(f.caption) +
                           ", \"unit\": " + cli::JsonString(f.unit) + "}";
                }
                out += "], \"buckets\": [";
                // Only buckets that hold records are listed, one per line for readability; min and
                // max are written in their stored order.
                for (std::size_t b = 0; b < buckets.size(); ++b) {
                    const Bucket& bucket = buckets[b];
                    out += b == 0 ? "\n{" : ",\n{";
                    out += "\"start\": " + TimeJson(bucket.start);
                    out += ", \"end\": " + TimeJson(bucket.end);
                    out += ", \"count\": " + std::to_string(bucket.count) + ", \"min\": [";
                    for (std::size_t k = 0; k < bucket.min.size(); ++k) {
                        out += k == 0 ? "" : ", ";
                        AppendNumber(out, bucket.min[k]);
                    }
                    out += "], \"max\": [";
                    for (std::size_t k = 0; k < bucket.max.size(); ++k) {
                        out += k == 0 ? "" : ", ";
                        AppendNumber(out, bucket.max[k]);
                    }
                    out += "]}";
                }
                out += "]}\n";
                return out;
            } catch (const archive::ArchiveError&) {
                reader.Discard();
                throw;
            }
        });
    }

    // The passes or the limit events of a range, as the window's lists and `veltara-tlm
    // events` give them: the range decoded as one load.
    void PassesOrEvents(const httplib::Request& req, httplib::Response& res, bool events) {
        // The range is checked first, so bad input gets a 400 even for events without limits.
        Json(res, [&] {
            const archive::Range range = RangeParams(req);
            // Without a limit table the events list is always empty, and the archive is not read.
            if (events && !options_.limits) {
                return std::string("[]\n");
            }
            // The key uses the raw from and to text, so two spellings of the same time make
            // separate entries.
            const std::string key = std::string(events ? "events " : "passes ") +
                                    req.get_param_value("from") + " " + req.get_param_value("to") +
                                    " " + range.station;
            // 24 hours is only an upper bound: any new frame or reception renews the list sooner.
            return Cached(key, std::chrono::hours(24),
                          [&] { return PassesOrEventsJson(range, events); });
        });
    }

    // Decodes the range as one file into both the pass splitter and the limit scanner; one walk
    // gives either list.
    std::string PassesOrEventsJson(const archive::Range& range, bool events) {
        auto store = archives_.Acquire();
        decoding::PassSplitter passes;
        decoding::LimitEventScanner scanner(options_.limits ? *options_.limits
                                                            : decoding::LimitTable{});
        cli::EventSink sink(passes, scanner);
        decoding::CaptureDecoder decoder(sink);
        // The pass splitter is told a new file begins before any record is fed.
        passes.BeginFile(1, false);
        decoding::FileResult result;
        try {
            result = archive::DecodeArchiveRange(*store, range, decoder);
        } catch (const archive::ArchiveError&) {
            store.Discard();
            throw;
        }
        // A decode error string is turned into an ArchiveError, so the client gets a 503 and the
        // connection is discarded.
        if (!result.error.empty()) {
            store.Discard();
            throw archive::ArchiveError(result.error);
        }
        std::string out = "[";
        if (events) {
            const std::string file = cli::JsonString(store->Name());
            bool first = true;
            for (const auto& e : scanner.Events()) {
                // Pass numbers are 1-based here, as in the passes list; the line's last character
                // is dropped before the entries are joined with ",\n".
                std::string line = cli::LimitEventLine(e, passes.PassOf(e.firstRecord) + 1, file);
                line.pop_back();
                out += (first ? "\n" : ",\n") + line;
                first = false;
            }
        } else {
            const auto& list = passes.Passes();
            for (std::size_t k = 0; k < list.size(); ++k) {
                const auto& p = list[k];
                out += k == 0 ? "\n{" : ",\n{";
                // Pass k of the splitter's list is pass k+1 to clients.
                out += "\"pass\": " + std::to_string(k + 1);
                out += ", \"first_record\": " + std::to_string(p.firstRecord);
                out += ", \"last_record\": " + std::to_string(p.lastRecord);
                out += ", \"records\": " + std::to_string(p.Records());
                out += ", \"start\": " + TimeJson(p.start);
                out += ", \"end\": " + TimeJson(p.end) + "}";
            }
        }
        return out + "]\n";
    }

    // Capped at 60 s even when the archive is unchanged, because frames_24h depends on the current
    // time.
    std::string Stations() {
        return Cached("stations", std::chrono::seconds(60), [this] { return StationsJson(); });
    }

    // The answer of make() kept until the archive has new frames or receptions, or maxAge has
    // passed: every viewer's page asks for the same lists after each new record, and a list
    // over a million records takes seconds to make. One list is made at a time; who asks
    // meanwhile waits for it.
    template <class Make>
    std::string Cached(const std::string& key, std::chrono::seconds maxAge, Make&& make) {
        // One mutex for all keys: lists are made one at a time, and every caller, even one with a
        // hit, waits for the list being made.
        const std::lock_guard making(makingMutex_);
        std::int64_t frame = 0;
        std::int64_t reception = 0;
        {
            // Both newest ids are read on every call, hit or miss; the reader goes back to the
            // pool before make() leases its own connection.
            auto reader = readers_.Acquire();
            try {
                reception = reader->NewestReceptionId();
                frame = reader->NewestFrameId();
            } catch (...) {
                reader.Discard();
                throw;
            }
        }
        const auto now = Clock::now();
        const auto found = cache_.find(key);
        // An entry counts only if both ids match and it is younger than maxAge; any new frame or
        // reception makes every list stale.
        if (found != cache_.end() && found->second.frame == frame &&
            found->second.reception == reception && now - found->second.made < maxAge) {
            return found->second.text;
        }
        // If make() throws, nothing is stored and the exception reaches Json.
        std::string text = make();
        // With 64 entries held, the whole map is dropped before the new entry goes in, which
        // bounds memory under many distinct ranges.
        if (cache_.size() >= 64) {
            cache_.clear();
        }
        cache_[key] = CachedList{frame, reception, now, text};
        return text;
    }

    // Station activity counted against the current wall-clock time, so frames_24h is relative to
    // the moment of the request.
    std::string StationsJson() {
        auto reader = readers_.Acquire();
        std::vector<StationActivity> stations;
        try {
            stations = reader->Stations(NowMs());
        } catch (...) {
            reader.Discard();
            throw;
        }
        std::string out = "[";
        for (std::size_t k = 0; k < stations.size(); ++k) {
            const auto& s = stations[k];
            out += k == 0 ? "\n{" : ",\n{";
            out += "\"name\": " + cli::JsonString(s.name);
            out += ", \"frames_24h\": " + std::to_string(s.framesLastDay);
            out += ", \"frames\": " + std::to_string(s.frames);
            out += ", \"first_heard\": " + TimeJson(s.firstHeard);
            out += ", \"last_heard\": " + TimeJson(s.lastHeard) + "}";
        }
        return out + "]\n";
    }

    // GET /api/live: one "record" event per new record, a "limit" event per limit event that
    // starts or ends, "archive" events when the archive is lost and back.
    void Live(httplib::Response& res) {
        // Events must not be cached; the next header keeps a buffering proxy from holding them
        // back.
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");  // a reverse proxy passes events at once
        // The provider is copied as a std::function and called again and again, so its position
        // and greeting flag live in shared state.
        auto after = std::make_shared<std::uint64_t>(broadcast_.Newest());
        auto greeted = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            "text/event-stream", [this, after, greeted](std::size_t, httplib::DataSink& sink) {
                std::string text;
                // First call: "retry: 2000" asks the browser to reconnect after 2 s, and a comment
                // line reports the archive's current state.
                if (!*greeted) {
                    *greeted = true;
                    text = "retry: 2000\n: " + std::string(archiveOk_ ? "ok" : "archive lost") +
                           "\n\n";
                    return sink.write(text.data(), text.size());
                }
                // Waits up to kKeepAlive; false after Stop ends the stream. A false from
                // sink.write also ends it and frees the thread, as when the client left.
                if (!broadcast_.Next(*after, text, kKeepAlive)) {
                    return false;
                }
                if (text.empty()) {
                    text = ": keep-alive\n\n";
                }
                return sink.write(text.data(), text.size());
            });
    }

    // --- the watcher: new records into the stream and the limit events ---
    void Watch() {
        // -1 means unset. On the first successful open it starts at the newest frame, so older
        // records are not replayed; later reopens keep it, so frames committed while the archive
        // was lost are still sent.
        std::int64_t lastId = -1;
        cli::OutputFile output;
        std::string pending;
        // The records writer's output is collected here rather than written anywhere, then cut
        // into events after each record.
        output.OpenSink([&pending](std::string_view text) {
            pending.append(text);
            return true;
        });
        cli::WriterSetup setup;
        setup.output = &output;
        setup.limits = options_.limits ? &*options_.limits : nullptr;
        // The same writer kind as /api/records, so a live event's data is that endpoint's line for
        // the record.
        const auto writer = cli::MakeWriter("records", setup);
        writer->BeginFile(ArchiveName());
        decoding::PassSplitter passes;
        decoding::LimitEventScanner scanner(options_.limits ? *options_.limits
                                                            : decoding::LimitTable{});
        cli::EventSink eventSink(passes, scanner);
        std::size_t reported = 0;       // events whose start was sent
        std::vector<std::size_t> open;  // of them, those still open
        // Called once per record. It publishes each completed line, then ends the open events that
        // have closed, then starts new events. For example, with five events, reported = 3 and
        // open = {1}: if event 1 has closed, "end 1" goes out, then "start 3" and "start 4". A new
        // event that is already closed gets "start" and "end" at once.
        const auto afterRecord = [&] {
            output.FlushNow();
            // A final piece without a newline is published whole and clears `pending`.
            while (!pending.empty()) {
                const std::size_t end = pending.find('\n');
                broadcast_.Publish("record", std::string_view(pending).substr(0, end));
                pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
            }
            if (!options_.limits) {
                return;
            }
            const auto& list = scanner.Events();
            for (auto it = open.begin(); it != open.end();) {
                if (!list[*it].open) {
                    Alert(list[*it], "end");
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            for (; reported < list.size(); ++reported) {
                Alert(list[reported], "start");
                if (list[reported].open) {
                    open.push_back(reported);
                } else {
                    Alert(list[reported], "end");
                }
            }
        };
        // The scan is skipped entirely without a limit table, and afterRecord then stops after
        // publishing lines.
        FeedSink sink(*writer, options_.limits ? &eventSink : nullptr, afterRecord);
        std::unique_ptr<ArchiveReader> reader;
        decoding::CaptureDecoder decoder(sink);
        while (!Stopping()) {
            try {
                // Reached at start and after each archive error, whose handler reset the reader.
                if (!reader) {
                    reader = OpenReader(options_.location);
                    if (lastId < 0) {
                        lastId = reader->NewestFrameId();
                    }
                    // Publishes only on a change, so reopening after a loss gives a single
                    // "archive available" event.
                    SetArchiveOk(true, {});
                }
                // The wait is bounded at 500 ms, so Stopping() is checked again after each round
                // even with no commits.
                reader->WaitForCommit(std::chrono::milliseconds(500));
                for (;;) {
                    // Batches of up to 2000 frames after lastId. A full batch means more may
                    // follow, so the loop reads again; a short one means the watcher has caught
                    // up.
                    const auto frames = reader->RecordFramesAfter(lastId, 2000);
                    if (frames.empty()) {
                        break;
                    }
                    // Each batch is joined into one byte stream and decoded as one file; lastId
                    // reaches the batch's last frame before decoding.
                    archive::ArchiveStream stream;
                    std::vector<std::uint8_t> bytes;
                    for (const RecordFrame& f : frames) {
                        stream.Append(f.frame, bytes);
                        lastId = f.id;
                    }
                    decoder.BeginFile();
                    decoder.Feed(bytes);
                    decoder.EndFile();
                    if (frames.size() < 2000) {
                        break;
                    }
                }
            } catch (const archive::ArchiveError& e) {
                // Drops the reader so the next round reopens, reports the loss once, and waits a
                // second or until Stop before retrying.
                reader.reset();
                SetArchiveOk(false, e.what());
                std::unique_lock lock(stopMutex_);
                stopWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
            }
        }
    }

    // Builds one JSON object per start or end of an event, publishes it as a "limit" event and
    // also posts it to the webhooks. The link opens the trends at the event's first time for its
    // quantity, as in "/#trends?at=...&quantity=Batt%20Volt".
    void Alert(const decoding::LimitEvent& e, const char* what) {
        const auto& field = decoding::FieldTable[static_cast<std::size_t>(e.field)];
        std::string json = "{\"event\": \"" + std::string(what) + "\"";
        json += ", \"quantity\": " + cli::JsonString(field.caption);
        json += ", \"state\": \"" + std::string(decoding::LimitStateName(e.state)) + "\"";
        json += ", \"first_time\": " + TimeJson(e.firstTime);
        json += ", \"last_time\": " + TimeJson(e.lastTime);
        json += ", \"worst_value\": ";
        AppendNumber(json, e.worst);
        json += ", \"open\": " + std::string(e.open ? "true" : "false");
        std::string link = "/#trends";
        if (e.firstTime) {
            link +=
                "?at=" + decoding::IsoUtcText(*e.firstTime) + "&quantity=" + UrlWord(field.caption);
        }
        json += ", \"link\": " + cli::JsonString(link) + "}";
        broadcast_.Publish("limit", json);
        if (webhooks_) {
            webhooks_->Send(json);
        }
    }

    // Called only from the watcher thread, so no lock is needed. Repeated calls with the same
    // state do nothing, so a long outage reports and publishes once.
    void SetArchiveOk(bool ok, const std::string& reason) {
        if (ok == archiveOk_) {
            return;
        }
        archiveOk_ = ok;
        options_.report(ok ? "the archive can be read again"
                           : "the archive cannot be read: " + reason);
        broadcast_.Publish(
            "archive", ok ? "{\"available\": true}"
                          : "{\"available\": false, \"reason\": " + cli::JsonString(reason) + "}");
    }

    // Read under the mutex Stop writes it under.
    bool Stopping() {
        const std::lock_guard lock(stopMutex_);
        return stopping_;
    }

    // Declared first because the pools' open functions read options_.location.
    ServeOptions options_;
    httplib::Server http_;
    // readers_ serves the quick queries (latest, series, ids, stations); archives_ serves the
    // decoding of whole ranges.
    Pool<ArchiveReader> readers_;
    Pool<archive::Archive> archives_;
    SeriesCache series_;
    // The newest frame and reception ids when the text was made, and the steady time it was made.
    struct CachedList {
        std::int64_t frame = 0;
        std::int64_t reception = 0;
        Clock::time_point made;
        std::string text;
    };
    std::mutex makingMutex_;
    std::map<std::string, CachedList> cache_;  // under makingMutex_
    Broadcast broadcast_;
    std::unique_ptr<WebhookSender> webhooks_;
    // Written only by the watcher and read by each live stream's greeting, hence atomic.
    std::atomic<bool> archiveOk_{true};
    std::uint16_t port_ = 0;
    std::future<void> listening_;
    std::future<void> watching_;
    std::future<void> warming_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    // Guarded by stopMutex_; stopWake_ lets the watcher's reconnect wait end as soon as it is set.
    bool stopping_ = false;
    // Runs the listener, the archive's watcher and the first trends' read, side by side; owned
    // by the server and declared last, so that nothing they use goes before they are joined.
    decoding::Worker tasks_{3, 3};
};

// Forwards to Impl; destroying Impl stops the server, so a Server that goes out of scope leaves no
// job running.
Server::Server(ServeOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Server::~Server() = default;
bool Server::Start(std::string& error) {
    return impl_->Start(error);
}
std::uint16_t Server::Port() const {
    return impl_->Port();
}
void Server::Stop() {
    impl_->Stop();
}

}  // namespace veltara::serve
