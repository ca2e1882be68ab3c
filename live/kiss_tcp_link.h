// The TCP connection to a modem's KISS port (Dire Wolf serves one on 8001, gr-satellites on
// 8100). A connection that drops is taken up again after 1, 2, 4 ... 30 s, the wait doubling
// after each failed attempt and starting again at 1 s once frames have arrived (a peer that
// accepts and closes at once is not retried every second). The first attempt of Start() gives
// up at once, so that a wrong host or port is said rather than retried, unless the owner asks
// for it to be retried too (a window started before its modem): then every
// kFirstConnectRetrySeconds until a connection succeeds, so that the first frames of a pass
// are not lost to a back-off that grew while the modem was still down.
//
// A peer whose host vanished without closing (power cut, lost radio link) sends nothing more
// and no reset either. TCP keep-alive probes with short intervals notice it within about a
// minute where the system lets them be set; an idle limit, when set, also drops a connection
// that received nothing for that long (a modem program that hangs still answers the probes).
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

// Keep-alive on a connected socket: first probe after kKeepAliveIdleSeconds of silence, then
// every kKeepAliveIntervalSeconds, the peer given up after kKeepAliveProbes unanswered ones.
// False where the system does not let the intervals be set (its own defaults, often two hours,
// then apply).
inline constexpr int kKeepAliveIdleSeconds = 20;
inline constexpr int kKeepAliveIntervalSeconds = 5;
inline constexpr int kKeepAliveProbes = 6;
bool SetQuickKeepAlive(qintptr socketDescriptor);

class KissTcpLink : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxBackOffSeconds = 30;
    // The wait between the tries of a link that has not been connected yet.
    static constexpr int kFirstConnectRetrySeconds = 2;

    explicit KissTcpLink(QObject* parent = nullptr);

    void Start(const QString& host, quint16 port);
    void Stop();
    bool IsConnected() const;
    QString Peer() const { return host_ + QLatin1Char(':') + QString::number(port_); }

    // A connection that receives nothing for this long is dropped and taken up again; zero
    // (the default) never drops a quiet one: a modem is silent between passes.
    void SetIdleLimit(std::chrono::milliseconds limit);
    // Whether a first attempt that fails is retried (ConnectionLost, every
    // kFirstConnectRetrySeconds) instead of ending with ConnectFailed; off by default.
    void SetRetryFirstAttempt(bool on) { retryFirstAttempt_ = on; }
    // Whether the link has been connected since Start().
    bool EverConnected() const { return everConnected_; }

    // The stream carried whole frames: the peer works, the next drop waits 1 s again.
    void FramesArrived() { failures_ = 0; }

    // The wait after the n-th failure in a row (n from 1): 1, 2, 4 ... 30 s.
    static int BackOffSeconds(int failures);
    // Tests shorten the second of the back-off.
    void SetBackOffUnit(std::chrono::milliseconds unit) { unit_ = unit; }

  signals:
    void Connected();
    void Received(const QByteArray& bytes);
    // The connection dropped or a retry failed (why, in words); the next attempt follows in
    // seconds.
    void ConnectionLost(int retrySeconds, const QString& reason);
    // The first attempt of Start() failed; the link has stopped.
    void ConnectFailed(const QString& error);

  private:
    void Attempt();
    void OnConnected();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);
    void OnIdle();
    void ScheduleRetry(const QString& reason);

    QTcpSocket* socket_;
    QTimer retry_;
    QTimer idle_;
    QString host_;
    quint16 port_ = 0;
    bool running_ = false;
    bool everConnected_ = false;
    bool retryFirstAttempt_ = false;
    bool retryScheduled_ = false;
    int failures_ = 0;
    std::chrono::milliseconds unit_{1000};
    std::chrono::milliseconds idleLimit_{0};
};

}  // namespace veltara::live
