#include "share/sids_sender.h"

#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <vector>

#include "share/sids_form.h"

namespace veltara::share {

struct SidsFrame {
    std::vector<std::uint8_t> ax25;
    qint64 millisecondsUtc = 0;
};

class SidsWorker;

// Shared by the queuing threads and the worker; everything in it under mutex.
struct SidsQueue {
    mutable QMutex mutex;
    std::deque<SidsFrame> frames;
    SenderState state;
    std::size_t limit = 0;
    std::atomic<bool> pumpPosted{false};
    // The worker's job's loop and SidsWorker while it runs them; null before and after.
    QEventLoop* loop = nullptr;
    SidsWorker* worker = nullptr;
    bool ending = false;  // the sender is going: the job does not start its loop any more
};

namespace {

constexpr qsizetype kServerTextMax = 200;

QString Frames(std::uint64_t n) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? "frame" : "frames"));
}

QString ReasonPhrase(QNetworkReply* reply) {
    return QString::fromLatin1(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
}

// What the server said, fit for one status line: its body's text, else the status and its
// reason phrase.
QString ServerText(QNetworkReply* reply, int status, const QByteArray& body) {
    QString text = OneLineText(QString::fromUtf8(body), kServerTextMax);
    if (text.isEmpty()) {
        text = OneLineText(QStringLiteral("HTTP %1 %2").arg(status).arg(ReasonPhrase(reply)));
    }
    return text;
}

// "answered 503 busy": the status and the body's text, else the status's reason phrase.
QString AnsweredText(QNetworkReply* reply, int status, const QByteArray& body) {
    QString text = OneLineText(QString::fromUtf8(body), kServerTextMax);
    if (text.isEmpty()) {
        text = OneLineText(ReasonPhrase(reply), kServerTextMax);
    }
    return QStringLiteral("answered %1 %2").arg(status).arg(text).trimmed();
}

// A redirect is refused, and where it pointed is worth knowing: the address is taken as the
// server meant it (relative to the request's) and shown without user name and password.
QString RedirectText(QNetworkReply* reply, int status, const QByteArray& body) {
    const QByteArray location = reply->rawHeader("Location");
    if (location.isEmpty()) {
        return ServerText(reply, status, body);
    }
    const QUrl target = reply->url().resolved(QUrl::fromEncoded(location.trimmed()));
    return OneLineText(QStringLiteral("moved to %1 (HTTP %2)").arg(ShownUrl(target)).arg(status),
                       kServerTextMax);
}

// What a failed request without an answer says about the server, as a phrase that follows
// its name.
QString NetworkTrouble(QNetworkReply* reply, int timeoutMs) {
    const QString detail = OneLineText(reply->errorString(), 120);
    switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("refused the connection");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("not found (DNS lookup failed)");
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:  // the transfer timeout ends a request so
            return QStringLiteral("did not answer within %1 s").arg((timeoutMs + 999) / 1000);
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("closed the connection without an answer");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("failed the TLS handshake: %1").arg(detail);
        default:
            return QStringLiteral("unreachable: %1").arg(detail);
    }
}

}  // namespace

QString OneLineText(const QString& text, qsizetype maxLength) {
    // By code point, so that a character outside the first plane is judged and cut whole.
    QList<char32_t> kept;
    bool cut = false;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!kept.isEmpty() && kept.back() != U' ') {
                kept.push_back(U' ');
            }
            continue;
        }
        switch (QChar::category(c)) {
            case QChar::Other_Control:      // escape sequences, carriage returns
            case QChar::Other_Format:       // bidirectional overrides, zero-width characters
            case QChar::Other_Surrogate:    // half a character
            case QChar::Other_NotAssigned:  // nothing a terminal can show
                continue;
            default:
                break;
        }
        if (kept.size() >= maxLength) {
            cut = true;
            break;
        }
        kept.push_back(c);
    }
    while (!kept.isEmpty() && kept.back() == U' ') {
        kept.pop_back();
    }
    QString out = QString::fromUcs4(kept.constData(), kept.size());
    if (cut) {
        out += QStringLiteral("...");
    }
    return out;
}

QString StatusText(const SenderState& s) {
    QStringList items;
    if (!s.trouble.isEmpty()) {
        items << s.trouble + QStringLiteral(" - ") + s.troubleThen;
    }
    if (s.counts.refused > 0) {
        const bool oneKind =
            s.refusals.size() == 1 && s.refusals.front().frames == s.counts.refused;
        const QString form =
            oneKind ? QStringLiteral("refused %1: %2") : QStringLiteral("refused %1, the last: %2");
        items << form.arg(Frames(s.counts.refused), s.lastRefusal);
    }
    QString text;
    if (s.counts.sent > 0) {
        text = QStringLiteral("Shared %1 with %2").arg(Frames(s.counts.sent), s.server);
        if (!items.isEmpty()) {
            text += QStringLiteral("; ") + items.join(QStringLiteral("; "));
        }
    } else if (!items.isEmpty()) {
        text = QStringLiteral("SiDS server %1 %2").arg(s.server, items.join(QStringLiteral("; ")));
    }
    if (s.counts.dropped > 0) {
        if (text.isEmpty()) {
            text = QStringLiteral("SiDS server %1").arg(s.server);
        }
        text += QStringLiteral(" (%1 dropped: queue full)").arg(Frames(s.counts.dropped));
    }
    return text;
}

bool HasProblem(const SenderState& s) {
    return !s.trouble.isEmpty() || s.counts.refused > 0 || s.counts.dropped > 0 ||
           s.counts.failed > 0;
}

class SidsWorker : public QObject {
    Q_OBJECT

  public:
    SidsWorker(const SidsSettings& settings, const SenderOptions& options,
               std::shared_ptr<SidsQueue> queue)
        : settings_(settings),
          options_(options),
          server_(ServerName(settings.url)),
          queue_(std::move(queue)),
          retry_(this) {
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, &SidsWorker::Send);
        delayMs_ = options_.firstRetryMs;
    }

    void Pump() {
        queue_->pumpPosted = false;
        if (current_ || retry_.isActive()) {
            return;
        }
        {
            QMutexLocker lock(&queue_->mutex);
            if (queue_->frames.empty()) {
                lock.unlock();
                emit Idle();
                return;
            }
            current_ = std::move(queue_->frames.front());
            queue_->frames.pop_front();
        }
        attempts_ = 0;
        Send();
    }

  signals:
    void Changed(const QString& statusText);
    void Said(const QString& line);
    void Progress();
    void Idle();

  private:
    void Send() {
        if (network_ == nullptr) {
            network_ = new QNetworkAccessManager(this);
        }
        QNetworkRequest request(settings_.url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        // A redirect is an answer like any other: the frame does not follow it elsewhere.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(options_.timeoutMs);
        ++attempts_;
        body_.clear();
        bodyFull_ = false;
        QNetworkReply* reply = network_->post(
            request, SidsFormBody(settings_, current_->ax25, current_->millisecondsUtc));
        // Qt would otherwise keep the whole body, however large, until the request ends.
        reply->setReadBufferSize(kAnswerBodyKept);
        connect(reply, &QIODevice::readyRead, this, [this, reply] { ReadBody(reply); });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Answered(reply); });
    }

    void ReadBody(QNetworkReply* reply) {
        if (bodyFull_) {
            return;
        }
        body_ += reply->read(kAnswerBodyKept - body_.size());
        if (body_.size() >= kAnswerBodyKept) {
            // The status and enough of the text are in: the rest is not taken off the network.
            bodyFull_ = true;
            fullStatus_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }

    void Answered(QNetworkReply* reply) {
        reply->deleteLater();
        int status = 0;
        if (bodyFull_) {
            status = fullStatus_;
        } else {
            body_ += reply->read(kAnswerBodyKept - body_.size());
            const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            status = code.isValid() ? code.toInt() : 0;
        }
        if (status >= 200 && status < 300) {
            AnsweredAgain();
            Done([](SenderState& s) { ++s.counts.sent; });
        } else if (status >= 300 && status < 500) {
            AnsweredAgain();
            Refuse(status, status < 400 ? RedirectText(reply, status, body_)
                                        : ServerText(reply, status, body_));
        } else {
            const QString what = status != 0 ? AnsweredText(reply, status, body_)
                                             : NetworkTrouble(reply, options_.timeoutMs);
            Failed(what);
            if (retry_.isActive()) {
                return;
            }
        }
        Pump();
    }

    void Refuse(int status, const QString& text) {
        bool newKind = false;
        bool firstUnkept = false;
        Done([&](SenderState& s) {
            ++s.counts.refused;
            s.lastRefusal = text;
            const auto kind = std::find_if(
                s.refusals.begin(), s.refusals.end(),
                [&](const RefusalKind& k) { return k.status == status && k.text == text; });
            if (kind != s.refusals.end()) {
                ++kind->frames;
            } else if (s.refusals.size() < kRefusalKindsKept) {
                s.refusals.push_back({status, text, 1});
                newKind = true;
            } else {
                firstUnkept = !unkeptSaid_;
                unkeptSaid_ = true;
            }
        });
        if (newKind) {
            emit Said(QStringLiteral("SiDS server %1 refused a frame: %2").arg(server_, text));
        } else if (firstUnkept) {
            emit Said(QStringLiteral("SiDS server %1 refused a frame: %2 (further kinds of "
                                     "refusal are counted, not said)")
                          .arg(server_, text));
        }
    }

    // The try of the frame on the way went wrong: it is tried again, or given up with the
    // frames behind it when it is out of tries.
    void Failed(const QString& what) {
        if (options_.maxAttempts > 0 && attempts_ >= options_.maxAttempts) {
            delayMs_ = options_.firstRetryMs;
            QString then;
            Done([&](SenderState& s) {
                std::uint64_t n = 1;
                if (options_.failRestWithFrame) {
                    n += queue_->frames.size();
                    s.counts.pending -= queue_->frames.size();
                    queue_->frames.clear();
                }
                s.counts.failed += n;
                s.trouble = what;
                s.troubleThen = then = QStringLiteral("gave up %1").arg(Frames(n));
            });
            emit Said(QStringLiteral("SiDS server %1 %2 - %3").arg(server_, what, then));
            saidTrouble_ = what;
            return;
        }
        const QString then = QStringLiteral("retrying in %1 s").arg((delayMs_ + 999) / 1000);
        QString text;
        {
            QMutexLocker lock(&queue_->mutex);
            queue_->state.trouble = what;
            queue_->state.troubleThen = then;
            text = StatusText(queue_->state);
        }
        emit Changed(text);
        if (what != saidTrouble_) {
            saidTrouble_ = what;
            emit Said(QStringLiteral("SiDS server %1 %2 - %3").arg(server_, what, then));
        }
        retry_.start(delayMs_);
        delayMs_ = std::min(delayMs_ * 2, options_.longestRetryMs);
    }

    // An answer came: whatever went wrong before is over.
    void AnsweredAgain() {
        delayMs_ = options_.firstRetryMs;
        {
            QMutexLocker lock(&queue_->mutex);
            queue_->state.trouble.clear();
            queue_->state.troubleThen.clear();
        }
        if (!saidTrouble_.isEmpty()) {
            saidTrouble_.clear();
            emit Said(QStringLiteral("SiDS server %1 answers again").arg(server_));
        }
    }

    // The frame on the way is answered for good (or given up); count() counts it in the state.
    template <class Count>
    void Done(Count count) {
        current_.reset();
        QString text;
        {
            QMutexLocker lock(&queue_->mutex);
            count(queue_->state);
            --queue_->state.counts.pending;
            text = StatusText(queue_->state);
        }
        emit Progress();
        emit Changed(text);
    }

    SidsSettings settings_;
    SenderOptions options_;
    QString server_;
    std::shared_ptr<SidsQueue> queue_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer retry_;
    std::optional<SidsFrame> current_;
    int attempts_ = 0;
    int delayMs_ = 0;
    QByteArray body_;  // of the answer on the way, at most kAnswerBodyKept bytes
    bool bodyFull_ = false;
    int fullStatus_ = 0;
    QString saidTrouble_;  // the trouble last said, until an answer comes
    bool unkeptSaid_ = false;
};

SidsSender::SidsSender(const SidsSettings& settings, const SenderOptions& options, QObject* parent)
    : QObject(parent), settings_(settings), queue_(std::make_shared<SidsQueue>()) {
    queue_->state.server = ServerName(settings.url);
    queue_->limit = std::max<std::size_t>(1, options.queueLimit);
    // The job reports through signals and ends when the sender does; its future is not kept.
    (void)worker_.Submit(
        [this, settings, options, queue = queue_] { Serve(this, settings, options, queue); });
}

SidsSender::~SidsSender() {
    {
        QMutexLocker lock(&queue_->mutex);
        queue_->ending = true;
        if (queue_->loop != nullptr) {
            QMetaObject::invokeMethod(queue_->loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }
    // worker_ joins the job as it goes, after this body.
}

void SidsSender::Serve(SidsSender* sender, const SidsSettings& settings,
                       const SenderOptions& options, const std::shared_ptr<SidsQueue>& queue) {
    QEventLoop loop;
    SidsWorker worker(settings, options, queue);
    connect(&worker, &SidsWorker::Changed, sender, &SidsSender::StatusChanged);
    connect(&worker, &SidsWorker::Said, sender, &SidsSender::Said);
    connect(&worker, &SidsWorker::Progress, sender, &SidsSender::Progress);
    connect(&worker, &SidsWorker::Idle, sender, &SidsSender::Idle);
    bool waiting = false;
    {
        QMutexLocker lock(&queue->mutex);
        if (queue->ending) {
            return;
        }
        queue->loop = &loop;
        queue->worker = &worker;
        waiting = !queue->frames.empty();
    }
    // Frames queued before the worker was there have not been pumped.
    if (waiting) {
        worker.Pump();
    }
    loop.exec();
    QMutexLocker lock(&queue->mutex);
    queue->loop = nullptr;
    queue->worker = nullptr;
}

void SidsSender::Enqueue(std::span<const std::uint8_t> ax25, qint64 millisecondsUtc) {
    QMutexLocker lock(&queue_->mutex);
    SenderCounts& counts = queue_->state.counts;
    if (queue_->frames.size() >= queue_->limit) {
        queue_->frames.pop_front();
        ++counts.dropped;
        --counts.pending;
    }
    queue_->frames.push_back(SidsFrame{{ax25.begin(), ax25.end()}, millisecondsUtc});
    ++counts.pending;
    // Before the job's loop runs, the job pumps by itself once it does.
    if (queue_->worker != nullptr && !queue_->pumpPosted.exchange(true)) {
        QMetaObject::invokeMethod(queue_->worker, &SidsWorker::Pump, Qt::QueuedConnection);
    }
}

SenderCounts SidsSender::Counts() const {
    QMutexLocker lock(&queue_->mutex);
    return queue_->state.counts;
}

SenderState SidsSender::State() const {
    QMutexLocker lock(&queue_->mutex);
    return queue_->state;
}

}  // namespace veltara::share

#include "sids_sender.moc"
