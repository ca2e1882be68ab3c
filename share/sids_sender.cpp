#include "share/sids_sender.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

// Shared by the queuing threads and the worker; everything in it under mutex.
struct SidsQueue {
    mutable QMutex mutex;
    std::deque<SidsFrame> frames;
    SenderCounts counts;
    std::size_t limit = 0;
    std::atomic<bool> pumpPosted{false};
};

namespace {

constexpr qsizetype kServerTextMax = 200;

// What the server said, fit for one status line: its body's text without control characters,
// else the status and its reason phrase.
QString ServerText(QNetworkReply* reply, int status) {
    QString text = QString::fromUtf8(reply->read(4 * kServerTextMax)).simplified();
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (text.isEmpty()) {
        text = QStringLiteral("HTTP %1 %2")
                   .arg(status)
                   .arg(QString::fromLatin1(
                       reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
        text = text.trimmed();
    }
    if (text.size() > kServerTextMax) {
        text = text.left(kServerTextMax) + QStringLiteral("...");
    }
    return text;
}

}  // namespace

class SidsWorker : public QObject {
    Q_OBJECT

  public:
    SidsWorker(const SidsSettings& settings, const SenderOptions& options,
               std::shared_ptr<SidsQueue> queue)
        : settings_(settings), options_(options), queue_(std::move(queue)), retry_(this) {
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
    void Status(const QString& text);
    void Refused(const QString& text);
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
        QNetworkReply* reply = network_->post(
            request, SidsFormBody(settings_, current_->ax25, current_->millisecondsUtc));
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Answered(reply); });
    }

    void Answered(QNetworkReply* reply) {
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = code.isValid() ? code.toInt() : 0;
        const QString server = ServerName(settings_.url);
        if (status >= 200 && status < 300) {
            delayMs_ = options_.firstRetryMs;
            const std::uint64_t sent = Done([](SenderCounts& c) { return ++c.sent; });
            emit Status(QStringLiteral("Shared %1 %2 with %3")
                            .arg(sent)
                            .arg(QLatin1String(sent == 1 ? "frame" : "frames"), server));
        } else if (status >= 300 && status < 500) {
            delayMs_ = options_.firstRetryMs;
            Done([](SenderCounts& c) { return ++c.refused; });
            const QString text = ServerText(reply, status);
            const std::uint64_t ofKind = ++refusedByKind_[QString::number(status) + u' ' + text];
            if (ofKind == 1) {
                emit Refused(text);
            }
            emit Status(QStringLiteral("SiDS server %1 refused %2 %3: %4")
                            .arg(server)
                            .arg(ofKind)
                            .arg(QLatin1String(ofKind == 1 ? "frame" : "frames"), text));
        } else if (options_.maxAttempts > 0 && attempts_ >= options_.maxAttempts) {
            delayMs_ = options_.firstRetryMs;
            const std::uint64_t given = Done([this](SenderCounts& c) {
                std::uint64_t n = 1;
                if (options_.failRestWithFrame) {
                    n += queue_->frames.size();
                    c.pending -= queue_->frames.size();
                    queue_->frames.clear();
                }
                c.failed += n;
                return n;
            });
            emit Status(QStringLiteral("SiDS server %1 unreachable - gave up %2 %3")
                            .arg(server)
                            .arg(given)
                            .arg(QLatin1String(given == 1 ? "frame" : "frames")));
        } else {
            emit Status(QStringLiteral("SiDS server %1 unreachable - retrying").arg(server));
            retry_.start(delayMs_);
            delayMs_ = std::min(delayMs_ * 2, options_.longestRetryMs);
            return;
        }
        Pump();
    }

    // The frame in flight is answered for good; returns what count() gives.
    template <class Count>
    std::uint64_t Done(Count count) {
        current_.reset();
        std::uint64_t result = 0;
        {
            QMutexLocker lock(&queue_->mutex);
            result = count(queue_->counts);
            --queue_->counts.pending;
        }
        emit Progress();
        return result;
    }

    SidsSettings settings_;
    SenderOptions options_;
    std::shared_ptr<SidsQueue> queue_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer retry_;
    std::optional<SidsFrame> current_;
    int attempts_ = 0;
    int delayMs_ = 0;
    QHash<QString, std::uint64_t> refusedByKind_;
};

SidsSender::SidsSender(const SidsSettings& settings, const SenderOptions& options, QObject* parent)
    : QObject(parent), settings_(settings), queue_(std::make_shared<SidsQueue>()) {
    queue_->limit = std::max<std::size_t>(1, options.queueLimit);
    worker_ = new SidsWorker(settings, options, queue_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &SidsWorker::Status, this, &SidsSender::Report);
    connect(worker_, &SidsWorker::Refused, this, &SidsSender::Refused);
    connect(worker_, &SidsWorker::Progress, this, &SidsSender::Progress);
    connect(worker_, &SidsWorker::Idle, this, &SidsSender::Idle);
    thread_.setObjectName(QStringLiteral("SiDS sender"));
    thread_.start();
}

SidsSender::~SidsSender() {
    thread_.quit();
    thread_.wait();
}

void SidsSender::Enqueue(std::span<const std::uint8_t> ax25, qint64 millisecondsUtc) {
    {
        QMutexLocker lock(&queue_->mutex);
        if (queue_->frames.size() >= queue_->limit) {
            queue_->frames.pop_front();
            ++queue_->counts.dropped;
            --queue_->counts.pending;
        }
        queue_->frames.push_back(SidsFrame{{ax25.begin(), ax25.end()}, millisecondsUtc});
        ++queue_->counts.pending;
    }
    if (!queue_->pumpPosted.exchange(true)) {
        QMetaObject::invokeMethod(worker_, &SidsWorker::Pump, Qt::QueuedConnection);
    }
}

SenderCounts SidsSender::Counts() const {
    QMutexLocker lock(&queue_->mutex);
    return queue_->counts;
}

void SidsSender::Report(const QString& text) {
    const std::uint64_t dropped = Counts().dropped;
    emit StatusChanged(
        dropped == 0 ? text
                     : QStringLiteral("%1 (%2 frames dropped: queue full)").arg(text).arg(dropped));
}

}  // namespace veltara::share

#include "sids_sender.moc"
