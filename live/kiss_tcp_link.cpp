#include "live/kiss_tcp_link.h"

#include <algorithm>

namespace veltara::live {

KissTcpLink::KissTcpLink(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &KissTcpLink::Attempt);
    connect(socket_, &QTcpSocket::connected, this, &KissTcpLink::OnConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &KissTcpLink::OnDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &KissTcpLink::OnError);
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = socket_->readAll();
        if (!bytes.isEmpty() && running_) {
            emit Received(bytes);
        }
    });
}

int KissTcpLink::BackOffSeconds(int failures) {
    int seconds = 1;
    for (int k = 1; k < failures && seconds < kMaxBackOffSeconds; ++k) {
        seconds *= 2;
    }
    return std::min(seconds, kMaxBackOffSeconds);
}

void KissTcpLink::Start(const QString& host, quint16 port) {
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
    retryScheduled_ = false;
    socket_->abort();
}

bool KissTcpLink::IsConnected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void KissTcpLink::Attempt() {
    retryScheduled_ = false;
    if (!running_) {
        return;
    }
    socket_->abort();
    socket_->connectToHost(host_, port_);
}

void KissTcpLink::OnConnected() {
    everConnected_ = true;
    failures_ = 0;
    emit Connected();
}

void KissTcpLink::OnDisconnected() {
    if (running_) {
        ScheduleRetry();
    }
}

void KissTcpLink::OnError(QAbstractSocket::SocketError) {
    if (!running_) {
        return;
    }
    if (!everConnected_) {
        const QString text = socket_->errorString();
        Stop();
        emit ConnectFailed(text);
        return;
    }
    ScheduleRetry();
}

void KissTcpLink::ScheduleRetry() {
    // A drop reports both an error and the disconnection; one retry is enough.
    if (retryScheduled_) {
        return;
    }
    retryScheduled_ = true;
    ++failures_;
    const int seconds = BackOffSeconds(failures_);
    retry_.start(unit_ * seconds);
    emit ConnectionLost(seconds);
}

}  // namespace veltara::live
