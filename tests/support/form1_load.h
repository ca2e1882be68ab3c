// A load of capture files runs off the window's thread: these start one through the window and
// run the event loop until the window shows its end.
#pragma once

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <thread>

#include "loading/capture_source.h"
#include "ui/export_actions.h"
#include "ui/form1.h"
#include "ui/load_controller.h"

namespace veltara::testing {

// Returns false when the load has not ended within the time (a test then fails on it).
inline bool WaitForLoad(const ui::Form1& form, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return !form.IsLoading(); }, timeoutMs);
}

inline bool LoadAndWait(ui::Form1& form, const QStringList& paths) {
    form.LoadCaptureFiles(paths);
    return WaitForLoad(form);
}

// A capture file fed to the load in pieces; after the first `before` bytes it waits until its
// gate opens or the load is stopped. A test thus sees the load under way however fast the
// machine decodes.
class GatedFileSource final : public loading::CaptureSource {
  public:
    using Gate = std::shared_ptr<std::atomic<bool>>;
    GatedFileSource(QString path, std::size_t before, Gate gate)
        : path_(std::move(path)), before_(before), gate_(std::move(gate)) {}

    QString Name() const override { return path_; }

    loading::SourceResult DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) override {
        loading::SourceResult result;
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = file.errorString();
            return result;
        }
        const QByteArray bytes = file.readAll();
        const auto all = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   static_cast<std::size_t>(bytes.size()));
        result.file.opened = true;
        decoder.BeginFile();
        constexpr std::size_t kPiece = 64 * 1024;
        for (std::size_t at = 0; at < all.size();) {
            if (at >= before_ && !gate_->load()) {
                if (!goOn({at, all.size()})) {
                    result.file.cancelled = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const std::size_t n =
                std::min({kPiece, all.size() - at, at < before_ ? before_ - at : kPiece});
            decoder.Feed(all.subspan(at, n));
            at += n;
            if (!goOn({at, all.size()})) {
                result.file.cancelled = true;
                break;
            }
        }
        result.file.counters = decoder.EndFile();
        return result;
    }

  private:
    QString path_;
    std::size_t before_;
    Gate gate_;
};

// Loads paths through the window's load controller, each file held after `before` bytes until
// the gate opens.
inline bool StartGatedLoad(ui::Form1& form, const QStringList& paths, std::size_t before,
                           const GatedFileSource::Gate& gate) {
    std::vector<std::unique_ptr<loading::CaptureSource>> sources;
    for (const QString& path : paths) {
        sources.push_back(std::make_unique<GatedFileSource>(path, before, gate));
    }
    return form.Loads().Load(std::move(sources), paths, false);
}

inline GatedFileSource::Gate ClosedGate() {
    return std::make_shared<std::atomic<bool>>(false);
}

// Write CSV File runs off the window's thread too.
inline bool WaitForCsv(const ui::Form1& form, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return !form.Exports().Running(); }, timeoutMs);
}

// The window's dialogs open window-modal and return at once: what they were answered is taken
// up once they close.
inline bool WaitForDialogToClose(int timeoutMs = 10000) {
    return QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, timeoutMs);
}

}  // namespace veltara::testing
