// The TCP connection to a modem's KISS port (Dire Wolf serves one on 8001, gr-satellites on
// 8100). A connection that drops is taken up again after 1, 2, 4 ... 30 s, the wait doubling
// after each failed attempt and starting again at 1 s once connected. Only the first attempt
// of Start() gives up at once, so that a wrong host or port is said rather than retried.
//
// Owned by and used on one thread (the thread of its QObject parent).
#pragma once

#include <chrono>

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace veltara::live {

class KissTcpLink : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxBackOffSeconds = 30;

    explicit KissTcpLink(QObject* parent = nullptr);

    void Start(const QString& host, quint16 port);
    void Stop();
    bool IsConnected() const;
    QString Peer() const { return host_ + QLatin1Char(':') + QString::number(port_); }

    // The wait after the n-th failure in a row (n from 1): 1, 2, 4 ... 30 s.
    static int BackOffSeconds(int failures);
    // Tests shorten the second of the back-off.
    void SetBackOffUnit(std::chrono::milliseconds unit) { unit_ = unit; }

  signals:
    void Connected();
    void Received(const QByteArray& bytes);
    // The connection dropped or a retry failed; the next attempt follows in seconds.
    void ConnectionLost(int retrySeconds);
    // The first attempt of Start() failed; the link has stopped.
    void ConnectFailed(const QString& error);

  private:
    void Attempt();
    void OnConnected();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);
    void ScheduleRetry();

    QTcpSocket* socket_;
    QTimer retry_;
    QString host_;
    quint16 port_ = 0;
    bool running_ = false;
    bool everConnected_ = false;
    bool retryScheduled_ = false;
    int failures_ = 0;
    std::chrono::milliseconds unit_{1000};
};

}  // namespace veltara::live
