// veltara-tlm serve: the mission archive over HTTP for a team's browsers and scripts. A JSON
// API (records, latest, series, passes, events, stations), a Server-Sent Events stream of new
// records, the page at / that uses only that API, and webhooks on limit events. It reads the
// archive and never writes to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "decoding/limits.h"

namespace veltara::serve {

struct ServeOptions {
    archive::ArchiveLocation location;
    std::string host = "127.0.0.1";
    std::uint16_t port = 8090;  // 0: any free port (Port() says which)
    std::optional<decoding::LimitTable> limits;
    std::string token;  // empty: no token asked for
    std::vector<std::string> webhooks;
    // Where the server's own messages go (webhooks that failed, the archive lost and back);
    // never a request or a token.
    std::function<void(const std::string&)> report;
};

class Server {
  public:
    explicit Server(ServeOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the address and starts serving on threads of its own; false with the reason when
    // the address cannot be had.
    bool Start(std::string& error);
    std::uint16_t Port() const;
    // Ends every stream and request and waits for the threads.
    void Stop();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// "HOST:PORT", "[v6]:PORT" or ":PORT"; false for anything else.
bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port);

// Whether a and b are the same text, in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace veltara::serve
