// Webhooks of serve: each limit event start and end as one JSON object POSTed to every URL
// given, in the order they happened. A URL that answers 5xx or cannot be reached gets the same
// object again after 1, 2, 4 ... 60 s; a 4xx is the receiver's refusal and is not retried.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoding/worker.h"

namespace veltara::serve {

class WebhookSender {
  public:
    // report: what went wrong with a URL, for the operator.
    WebhookSender(const std::vector<std::string>& urls,
                  std::function<void(const std::string&)> report);
    ~WebhookSender();
    WebhookSender(const WebhookSender&) = delete;
    WebhookSender& operator=(const WebhookSender&) = delete;

    // Queues one JSON object for every URL.
    void Send(const std::string& json);

  private:
    struct Target;
    std::vector<std::unique_ptr<Target>> targets_;
    // One long job per URL (Target::Run), so that a slow receiver holds up only itself. Owned
    // by the sender and declared last: joined before the targets go.
    std::unique_ptr<decoding::Worker> worker_;
};

// scheme://host[:port] and the path of a URL; false for one that is no http(s) URL.
bool SplitUrl(const std::string& url, std::string& origin, std::string& path);

}  // namespace veltara::serve
