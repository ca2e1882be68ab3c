// Decodes the capture files of one load, in order, into a record store, on the calling
// (window) thread. Between blocks of a file the loader lets pending events run, at most about
// every 50 ms so that a long load keeps the window painted without paying for an event round
// per frame. A load that runs out of memory stops there and keeps the records it has.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string_view>

#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"

namespace veltara::loading {

struct LoadProgress {
    int fileIndex = 0;  // 0-based
    int fileCount = 0;
    QString path;
    int percent = 0;  // of the current file
};

// "<path>  (file 2 of 3, 45%)", for a load of one file too.
QString ProgressText(const LoadProgress& progress);

struct LoadResult {
    bool started = false;    // false when a load was already running
    bool cancelled = false;  // Cancel() stopped it
    int filesRead = 0;
    QStringList failures;  // "<path>: <reason>" of every file that could not be read
    // Why the load stopped before its end when Cancel() did not stop it, in words for the
    // user: "Not enough memory: loading stopped after N records"; empty otherwise.
    QString message;
    decoding::DecodeCounters totals;  // of every file decoded, whole or in part
};

// Why a load of paths gave no record, for the status line: "<path>: no VeltaraSat-1 telemetry
// (1254 frames from other stations)". Several paths are named by the last one and a count.
QString NoRecordsText(const QStringList& paths, const decoding::DecodeCounters& totals);

class CaptureLoader {
  public:
    struct Callbacks {
        // Before a file is decoded (the events run right after it).
        std::function<void(const LoadProgress&)> FileStarting;
        // During a file, right before pending events run; currentTimeStamp is the reception
        // time of the frames being decoded.
        std::function<void(const LoadProgress&, std::string_view currentTimeStamp)> Progress;
        // After a file, whether or not it could be read.
        std::function<void(const LoadProgress&, const decoding::FileResult&)> FileDone;
        // Every complete frame, after it was handled (optional: it costs a call per frame).
        std::function<void(const decoding::FrameEvent&)> Frame;
    };

    explicit CaptureLoader(decoding::RecordStore& store) : store_(store) {}

    // Empties the store, then decodes the paths in the given order. One decoder serves the
    // whole load, so a reception time carries on from one file to the next. When memory runs
    // out the load stops, the store keeps every record before, the file gets its FileDone and
    // the result says so.
    LoadResult Load(const QStringList& paths, const Callbacks& callbacks);

    bool Running() const { return running_; }
    // Stops a running load after the current block.
    void Cancel() { cancelRequested_ = true; }

    void SetYieldInterval(std::chrono::milliseconds interval) { yieldInterval_ = interval; }

  private:
    bool YieldToUi(const decoding::DecodeProgress& progress, LoadProgress& where,
                   const decoding::CaptureDecoder& decoder, const Callbacks& callbacks);
    // Pending events run at most once per yield interval.
    bool YieldDue() const;
    void RunEvents();

    decoding::RecordStore& store_;
    std::chrono::milliseconds yieldInterval_{50};
    QElapsedTimer sinceYield_;
    bool running_ = false;
    bool cancelRequested_ = false;
};

}  // namespace veltara::loading
