// A TCP port on 127.0.0.1 that takes connections and never answers: the kernel queues them on
// the listening socket, and nobody accepts or reads them. What a database server that hangs
// looks like to its clients.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace veltara::testing {

class SilentPort {
  public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentPort() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // 0 when no listening socket could be made.
    int Port() const { return port_; }
    // libpq words that reach this port; more is added as it stands (" connect_timeout=3").
    std::string Conninfo(const std::string& more = "") const {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=mission user=op" + more;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace veltara::testing
