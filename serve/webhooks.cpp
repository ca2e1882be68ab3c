/*
 * Posts each queued JSON object to a set of URLs, one Target per URL; a Target's queue, mutex,
 * condition variable and stopping flag are shared by Send, the destructor and that URL's Run job
 * on the worker. Send copies the object onto every queue and wakes each job. A job sends the front
 * item, retrying as needed, and removes it only once it is delivered, refused or given up. The
 * destructor sets stopping on every target and then resets the worker, so each job returns before
 * the targets it reads are freed; anything still queued then is not sent.
 */
#include "serve/webhooks.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace veltara::serve {

namespace {
constexpr int kAttempts = 10;
constexpr std::chrono::seconds kLongestWait{60};
}  // namespace

// origin is everything before the first slash after the scheme, and path is the rest, or "/" when
// there is no slash; false when the host part is empty.
bool SplitUrl(const std::string& url, std::string& origin, std::string& path) {
    const bool http = url.starts_with("http://");
    if (!http && !url.starts_with("https://")) {
        return false;
    }
    const std::size_t hostStart = http ? 7 : 8;
    const std::size_t slash = url.find('/', hostStart);
    origin = url.substr(0, slash);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return origin.size() > hostStart;
}

// One URL: its own queue and job on the sender's worker, so that a slow receiver holds up only
// itself.
struct WebhookSender::Target {
    std::string url;
    std::function<void(const std::string&)> report;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    bool stopping = false;

    void Run() {
        std::string origin, path;
        if (!SplitUrl(url, origin, path)) {
            report("webhook " + url + " is no http or https URL: nothing is sent to it");
            return;
        }
        // One client per URL, reused for every post and retry to that URL.
        httplib::Client client(origin);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        client.set_write_timeout(10);
        for (;;) {
            std::string json;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                // Copied rather than popped, so Send can append meanwhile and the item stays first
                // until its attempts end.
                json = queue.front();
            }
            auto wait = std::chrono::seconds(1);
            for (int attempt = 1;; ++attempt) {
                const auto res = client.Post(path, json, "application/json");
                // Any status below 400 counts as delivered, 3xx included; no response or a 5xx is
                // retried.
                if (res && res->status < 400) {
                    break;
                }
                if (res && res->status < 500) {
                    report("webhook " + url + " refused an alert (HTTP " +
                           std::to_string(res->status) + "): not sent again");
                    break;
                }
                if (attempt == kAttempts) {
                    report("webhook " + url + " could not be reached after " +
                           std::to_string(kAttempts) + " attempts: an alert was dropped");
                    break;
                }
                std::unique_lock lock(mutex);
                if (wake.wait_for(lock, wait, [&] { return stopping; })) {
                    return;
                }
                // Gives waits of 1, 2, 4, 8, 16 and 32 s, then 60 s for the rest of the ten
                // attempts; stopping ends the wait and the job at once.
                wait = std::min(wait * 2, kLongestWait);
            }
            const std::lock_guard lock(mutex);
            queue.pop_front();
        }
    }
};

WebhookSender::WebhookSender(const std::vector<std::string>& urls,
                             std::function<void(const std::string&)> report) {
    if (urls.empty()) {
        return;
    }
    const auto count = static_cast<unsigned>(urls.size());
    worker_ = std::make_unique<decoding::Worker>(count, urls.size());
    for (const std::string& url : urls) {
        auto t = std::make_unique<Target>();
        t->url = url;
        t->report = report;
        Target* raw = t.get();
        targets_.push_back(std::move(t));
        // Each job reports through report and ends when the sender does: its future is not kept.
        (void)worker_->Submit([raw] { raw->Run(); });
    }
}

WebhookSender::~WebhookSender() {
    for (auto& t : targets_) {
        {
            const std::lock_guard lock(t->mutex);
            t->stopping = true;
        }
        t->wake.notify_all();
    }
    worker_.reset();  // joins the jobs, each ended above
}

void WebhookSender::Send(const std::string& json) {
    for (auto& t : targets_) {
        {
            const std::lock_guard lock(t->mutex);
            t->queue.push_back(json);
        }
        t->wake.notify_all();
    }
}

}  // namespace veltara::serve
