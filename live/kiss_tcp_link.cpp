/*
 * Keeps one TCP connection to a KISS port and reports it through signals. Start resets the counts
 * and calls Attempt, whose connection ends in OnConnected, or in OnError or OnDisconnected, which
 * hand a reason to ScheduleRetry. ScheduleRetry arms the single-shot retry_ timer that calls
 * Attempt again, and retryScheduled_ makes the error and disconnection of one drop count once. The
 * read, error, disconnection and idle handlers check running_, so that the abort done by Stop
 * schedules nothing. idle_ restarts on each received chunk and drops a quiet connection through
 * OnIdle.
 */
#include "live/kiss_tcp_link.h"

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace veltara::live {

namespace {
QString PeerClosed() {
    return QStringLiteral("the peer closed the connection");
}
}  // namespace

// On Linux the four options are set in order and the first failure returns false through the
// short-circuiting &&; elsewhere the socket is left as it is and false comes back.
bool SetQuickKeepAlive(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(socketDescriptor);
    const auto set = [fd](int level, int option, int value) {
        return ::setsockopt(fd, level, option, &value, sizeof value) == 0;
    };
    return set(SOL_SOCKET, SO_KEEPALIVE, 1) &&
           set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds) &&
           set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
#else
    (void)socketDescriptor;
    return false;
#endif
}

KissTcpLink::KissTcpLink(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &KissTcpLink::Attempt);
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &KissTcpLink::OnIdle);
    connect(socket_, &QTcpSocket::connected, this, &KissTcpLink::OnConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &KissTcpLink::OnDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &KissTcpLink::OnError);
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        // Bytes arriving after Stop are dropped. Each non-empty chunk restarts idle_, so the limit
        // counts from the last data.
        if (!bytes.isEmpty() && running_) {
            if (idleLimit_.count() > 0) {
                idle_.start(idleLimit_);
            }
            emit Received(bytes);
        }
    });
}

// The loop stops doubling once the cap is reached, so a long run of failures cannot overflow. For
// example, 3 gives 4; 6 doubles to 32, which min cuts to 30; 0 or less gives 1.
int KissTcpLink::BackOffSeconds(int failures) {
    int seconds = 1;
    for (int k = 1; k < failures && seconds < kMaxBackOffSeconds; ++k) {
        seconds *= 2;
    }
    return std::min(seconds, kMaxBackOffSeconds);
}

void KissTcpLink::Start(const QString& host, quint16 port) {
    // Stop comes first so that an earlier connection and its pending retry end before host and
    // port change. It clears running_, which is therefore set again after it.
    Stop();
    host_ = host;
    port_ = port;
    running_ = true;
    everConnected_ = false;
    failures_ = 0;
    Attempt();
}

void KissTcpLink::Stop() {
    running_ = false;
    retry_.stop();
    idle_.stop();
    retryScheduled_ = false;
    socket_->abort();
}

bool KissTcpLink::IsConnected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void KissTcpLink::SetIdleLimit(std::chrono::milliseconds limit) {
    // A negative limit counts as zero, which turns the limit off. A limit set while connected
    // starts counting at once; otherwise OnConnected starts it.
    idleLimit_ = std::max(limit, std::chrono::milliseconds(0));
    if (idleLimit_.count() > 0 && IsConnected()) {
        idle_.start(idleLimit_);
    } else if (idleLimit_.count() == 0) {
        idle_.stop();
    }
}

void KissTcpLink::Attempt() {
    retryScheduled_ = false;
    if (!running_) {
        return;
    }
    // Clears whatever the previous try left, so that connectToHost starts from an unconnected
    // socket.
    socket_->abort();
    socket_->connectToHost(host_, port_);
}

void KissTcpLink::OnConnected() {
    if (!everConnected_) {
        failures_ = 0;  // the tries before the first connection are no drops of this link
    }
    everConnected_ = true;
    // Qt turns keep-alive on and SetQuickKeepAlive shortens its intervals; its false result is
    // ignored, so the system's intervals then apply.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    SetQuickKeepAlive(socket_->socketDescriptor());
    if (idleLimit_.count() > 0) {
        idle_.start(idleLimit_);
    }
    emit Connected();
}

void KissTcpLink::OnDisconnected() {
    idle_.stop();
    if (running_) {
        ScheduleRetry(PeerClosed());
    }
}

void KissTcpLink::OnError(QAbstractSocket::SocketError error) {
    idle_.stop();
    if (!running_) {
        return;
    }
    // Before any connection, and without retryFirstAttempt_, a failure ends the link. The error
    // text is taken first, and Stop clears running_ before ConnectFailed is emitted.
    if (!everConnected_ && !retryFirstAttempt_) {
        const QString text = socket_->errorString();
        Stop();
        emit ConnectFailed(text);
        return;
    }
    // Gives the same reason as OnDisconnected, so the status reads the same whichever signal comes
    // first.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        ScheduleRetry(PeerClosed());
        return;
    }
    // Within the sentence of the status: "Connection lost (connection timed out) - ...".
    QString reason = socket_->errorString();
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toLower();
    }
    ScheduleRetry(reason);
}

void KissTcpLink::OnIdle() {
    if (!running_ || !IsConnected()) {
        return;
    }
    // An idle limit of 1500 ms gives "nothing received for 1.5 s", with three significant digits.
    const auto seconds = std::chrono::duration<double>(idleLimit_).count();
    const QString reason = QStringLiteral("nothing received for %1 s").arg(seconds, 0, 'g', 3);
    // Scheduled first: the abort reports a disconnection, which must not name another reason.
    ScheduleRetry(reason);
    socket_->abort();
}

void KissTcpLink::ScheduleRetry(const QString& reason) {
    // A drop reports both an error and the disconnection; one retry is enough.
    if (retryScheduled_) {
        return;
    }
    retryScheduled_ = true;
    ++failures_;
    // Before the first connection the wait is fixed. After it, failures_ is reset only by
    // FramesArrived: the third drop in a row without frames waits BackOffSeconds(3) = 4, which is
    // 4000 ms with the default unit_.
    const int seconds = everConnected_ ? BackOffSeconds(failures_) : kFirstConnectRetrySeconds;
    retry_.start(unit_ * seconds);
    emit ConnectionLost(seconds, reason);
}

}  // namespace veltara::live
