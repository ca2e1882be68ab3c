// Decodes the sources of one load, in order, into the load's own record store: a job on the
// loader's worker, never on the window's thread, and the store's only writer. The window learns
// how far the job is through the loader's signals, which it receives on its own thread: each
// carries the records published so far, and the window reads only those (see the rule in
// record_store.h). Cancel is a flag
// that the job looks at between blocks. A load that runs out of memory stops there and keeps
// the records it has.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/record_store.h"
#include "decoding/worker.h"
#include "loading/capture_source.h"

namespace veltara::loading {

struct LoadProgress {
    int fileIndex = 0;  // 0-based
    int fileCount = 0;
    QString path;
    int percent = 0;  // of the current file
    // The decoder held a reception time when the file began: its first records follow on from
    // the file before (a new pass starts otherwise).
    bool timeStampCarriedOver = false;
};

// "<path>  (file 2 of 3, 45%)", for a load of one file too.
QString ProgressText(const LoadProgress& progress);

struct LoadResult {
    bool cancelled = false;  // Cancel() stopped it
    int filesRead = 0;
    QStringList failures;  // "<path>: <reason>" of every file that could not be read
    // Why the load stopped before its end when Cancel() did not stop it, in words for the
    // user: "Not enough memory: loading stopped after N records"; empty otherwise.
    QString message;
    decoding::DecodeCounters totals;  // of every file decoded, whole or in part
    std::uint64_t lastFileBytes = 0;  // bytes read of the last file decoded
    // The last source was read to its end: what is appended to it may be decoded on.
    bool lastRead = false;
};

// Why a load of paths gave no record, for the status line: "<path>: no VeltaraSat-1 telemetry
// (1254 frames from other stations)". Several paths are named by the last one and a count.
QString NoRecordsText(const QStringList& paths, const decoding::DecodeCounters& totals);

// Lives on the window's thread: its signals arrive there, and its methods are called there.
class CaptureLoader final : public QObject {
    Q_OBJECT

  public:
    // Every complete frame with the records stored so far, this frame's included. Runs on the
    // job's thread: whatever it writes into, the window must take over through a lock.
    using FrameHook = std::function<void(const decoding::FrameEvent&, std::size_t recordCount)>;

    explicit CaptureLoader(QObject* parent = nullptr);
    // Stops a running job and waits for it.
    ~CaptureLoader() override;

    // Decodes the sources in the given order on the worker into store, the new load's own and
    // still empty; the job is its only writer, and others read it only as Store() shares it.
    // One decoder serves the whole load, so a reception time carries on from one source to the
    // next. When memory runs out the load stops, the store keeps every record before, and the
    // result says so. False (and nothing done) while a job runs, or for a store that is null or
    // holds records.
    bool Start(std::shared_ptr<decoding::RecordStore> store,
               std::vector<std::unique_ptr<CaptureSource>> sources, FrameHook frame = {});
    bool Start(std::shared_ptr<decoding::RecordStore> store, const QStringList& paths,
               FrameHook frame = {});
    // Decodes bytes that continue the last load's last source with its decoder, on the worker:
    // a frame that its end cut off is completed by them. False while a job runs or before the
    // first load. A Start while they are decoded waits for them, and their Continued is not
    // sent.
    bool Continue(const QString& name, const QByteArray& bytes);

    // From Start until Finished was received (a continuation does not count).
    bool Running() const { return running_; }
    // A load, or a continuation, is being decoded.
    bool Busy() const { return busy_; }
    // The store of the last load (null before the first), to read what Published() counts.
    std::shared_ptr<const decoding::RecordStore> Store() const { return store_; }
    // Stops a running load after the current block.
    void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
    // The records the window may read: those of the last message it received.
    std::size_t Published() const { return published_; }
    // How often at most a running load reports progress (tests make it every block).
    void SetProgressInterval(std::chrono::milliseconds interval) {
        progressIntervalMs_.store(interval.count(), std::memory_order_relaxed);
    }
    // Stops whatever the worker does (a load, a continuation), waits for it and forgets its
    // messages still on their way: the store is published in full.
    void StopAndWait();
    // Waits until the job has ended and its messages were sent; the window thread then still
    // has to receive them (tests, a program without an event loop).
    void WaitForJob();

  signals:
    // Before a source is decoded.
    void FileStarting(const veltara::loading::LoadProgress& progress);
    // During a source, at most every progress interval; timeStamp is the reception time of the
    // frames being decoded. Published() has grown to the records decoded so far.
    void Progress(const veltara::loading::LoadProgress& progress, const QString& timeStamp);
    // After a source, whether or not it could be read.
    void FileDone(const veltara::loading::LoadProgress& progress);
    // The load has ended (read, failed, cancelled, out of memory); Published() holds all of it.
    void Finished(const veltara::loading::LoadResult& result);
    // The bytes of a Continue are decoded and published.
    void Continued();
    // Decoding the bytes of a Continue failed (why, with the source's name); the records
    // decoded before are kept and Continued came first.
    void ContinueFailed(const QString& why);

  private:
    // The job's side: what runs on the worker.
    void RunLoad(std::uint64_t generation, std::vector<std::unique_ptr<CaptureSource>> sources);
    // Queues f to run on the window's thread, with the records stored so far published first;
    // dropped there when a later job has started since (generation is the job's).
    template <class F>
    void Post(std::uint64_t generation, F&& f);
    // A load's job threw: it ends as a load that stopped, with the reason in its message and
    // the records stored before kept.
    void LoadFailed(std::uint64_t generation, const std::string& reason);
    bool ContinueAfterBlock(const decoding::DecodeProgress& progress);

    // The store and the decoder of the last load, the decoder left at the end of its last
    // source. The job's while one runs; replaced only by Start, once the job before has ended.
    std::shared_ptr<decoding::RecordStore> store_;
    std::unique_ptr<decoding::CaptureDecoder> decoder_;
    std::atomic<std::chrono::milliseconds::rep> progressIntervalMs_{50};
    std::atomic<bool> cancel_ = false;
    // The window thread's view.
    bool running_ = false;
    bool busy_ = false;
    std::size_t published_ = 0;
    std::uint64_t generation_ = 0;  // of the newest job
    FrameHook frame_;               // read by the job; set only while no job runs
    // The job's own: which it is and where it is, for its progress messages.
    std::uint64_t jobGeneration_ = 0;
    LoadProgress where_;
    std::chrono::steady_clock::time_point lastReport_{};
    std::future<void> job_;
    // Declared last: it stops (waiting for the job) before what the job uses goes.
    decoding::Worker worker_{1, 1};
};

}  // namespace veltara::loading
