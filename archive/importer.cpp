#include "archive/importer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "archive/schema.h"
#include "decoding/kiss_deframer.h"
#include "decoding/kiss_encoder.h"
#include "decoding/owned_file.h"

namespace veltara::archive {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// Decoded batches that may wait for the writer.
constexpr std::size_t kBatchesAhead = 1;
// A frame longer than this is no frame of a radio link (the live link drops them too).
constexpr std::size_t kMaxArchivedFramePositions = std::size_t{1} << 20;
// The first bytes of a file that tell its format.
constexpr std::uint64_t kProbeHead = decoding::kProbeBytes;

// Thrown on the decoding thread when the writer gave up: ends the decoding of the file.
struct Abandoned {};

bool ReadAt(std::FILE* file, std::uint64_t offset, std::vector<std::uint8_t>& out,
            std::size_t count) {
    out.resize(count);
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(out.data(), 1, count, file) == count;
}

// Hash of the bytes [offset, offset + count), or nullopt when they cannot be read.
std::optional<std::uint64_t> HashAt(std::FILE* file, std::uint64_t offset, std::uint64_t count) {
    std::vector<std::uint8_t> bytes;
    if (!ReadAt(file, offset, bytes, static_cast<std::size_t>(count))) {
        return std::nullopt;
    }
    return FrameHash(bytes);
}

bool Better(const ReceptionTime& candidate, const ReceptionTime& current) {
    if (!candidate.ms || !current.ms) {
        return false;
    }
    if (candidate.precise != current.precise) {
        return candidate.precise;
    }
    return *candidate.ms < *current.ms;
}

}  // namespace

// The batches between the two threads. Written batches come back to be filled again: fresh
// memory for every batch would cost more than decoding it.
struct Importer::Handover {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<DecodedBatch> ready;  // decoded, not yet taken by the writer
    std::vector<DecodedBatch> spare;
    std::exception_ptr failure;  // why the decoding stopped
    bool closed = false;         // the writer gave up: no more batches are taken

    // Decoding thread: hands over `batch` and gives it an empty one; false when closed.
    bool Put(DecodedBatch& batch) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return closed || ready.size() < kBatchesAhead; });
        if (closed) {
            return false;
        }
        ready.push_back(std::move(batch));
        if (spare.empty()) {
            batch = DecodedBatch{};
        } else {
            batch = std::move(spare.back());
            spare.pop_back();
        }
        changed.notify_all();
        return true;
    }

    void Fail(std::exception_ptr e) {
        std::lock_guard lock(mutex);
        failure = std::move(e);
        changed.notify_all();
    }

    // Writing thread: the next batch, once there is one; rethrows what stopped the decoding.
    DecodedBatch Take() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return failure || !ready.empty(); });
        if (ready.empty()) {
            std::rethrow_exception(failure);
        }
        DecodedBatch batch = std::move(ready.front());
        ready.pop_front();
        changed.notify_all();
        return batch;
    }

    void GiveBack(DecodedBatch batch) {
        batch.pending.clear();
        batch.arena.clear();
        batch.last = false;
        std::lock_guard lock(mutex);
        spare.push_back(std::move(batch));
    }

    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    // Ready for the next file.
    void Reset() {
        std::lock_guard lock(mutex);
        for (DecodedBatch& b : ready) {
            b.pending.clear();
            b.arena.clear();
            spare.push_back(std::move(b));
        }
        ready.clear();
        failure = nullptr;
        closed = false;
    }
};

Importer::Importer(Archive& archive, ImportOptions options)
    : archive_(archive),
      options_(std::move(options)),
      decoder_(sink_, decoding::CaptureDecoder::Hooks{
                          [this](std::string_view) { currentTimeValid_ = false; }, nullptr,
                          [this](const decoding::FrameEvent& e) { OnFrame(e); }, nullptr, nullptr}),
      handover_(std::make_unique<Handover>()) {
    decoder_.KeepFramesUpTo(kMaxArchivedFramePositions);
}

Importer::~Importer() = default;

void Importer::SetCurrentStamp(const std::string& text) {
    // The decoder takes its time stamp from the stream only: hand it one.
    std::vector<std::uint8_t> frame;
    const std::string withUtc =
        text.find("UTC") == std::string::npos && !text.empty() ? text + ";UTC" : text;
    decoding::AppendKissFrame(
        frame, decoding::kTimeStampCommand,
        std::span(reinterpret_cast<const std::uint8_t*>(withUtc.data()), withUtc.size()));
    decoder_.BeginFile();
    decoder_.Feed(frame);
    decoder_.EndFile();
    currentTimeValid_ = false;
}

void Importer::OnFrame(const decoding::FrameEvent& e) {
    // Only data frames were heard: a time stamp or a modem's command is none.
    if (e.kind == decoding::FrameKind::TimeStamp || e.outcome == decoding::FrameOutcome::Command ||
        e.frame.invalidEscape || e.frame.bytes.empty()) {
        return;
    }
    if (e.frame.length > e.frame.bytes.size()) {
        ++overlongFrames_;  // no frame of a radio link: not stored cut
        return;
    }
    if (!currentTimeValid_) {
        currentTime_ = ParseStampText(decoder_.CurrentTimeStamp());
        currentTimeValid_ = true;
    }
    AddPending(e.frame.bytes.subspan(1), currentTime_, decoder_.CurrentTimeStamp(),
               baseOffset_ + e.frame.offset, e.line, e.outcome == decoding::FrameOutcome::Accepted);
}

void Importer::AddPending(std::span<const std::uint8_t> bytes, ReceptionTime time,
                          std::string_view stampText, std::uint64_t offset, std::uint64_t line,
                          bool record) {
    std::vector<std::uint8_t>& arena = building_.arena;
    Pending p;
    p.at = arena.size();
    p.length = bytes.size();
    arena.insert(arena.end(), bytes.begin(), bytes.end());
    p.hash = FrameHash(bytes);
    p.time = std::move(time);
    if (line != 0 && p.time.precise) {
        // A line of a SatNOGS DB export: its time is whole seconds, however it is written, so
        // a station's own time of the same frame wins. The text stays as the decoder showed it.
        p.time.precise = false;
        if (p.time.stampText.empty()) {
            p.time.stampText = std::string(stampText);
        }
    }
    p.offset = offset;
    if (record) {
        p.record = true;
        ++decodedRecords_;
    }
    ++decodedFrames_;
    building_.pending.push_back(std::move(p));
    if (building_.pending.size() >= options_.batchFrames) {
        HandOver(false);
    }
}

void Importer::HandOver(bool last) {
    building_.frames = decodedFrames_;
    building_.records = decodedRecords_;
    building_.last = last;
    building_.counters = last ? endCounters_ : decoding::DecodeCounters{};
    building_.unfinishedLine = last && endUnfinishedLine_;
    building_.overlongFrames = last ? overlongFrames_ : 0;
    if (streamResult_ != nullptr) {
        // A stream is small and written on the calling thread as it is decoded.
        Flush(building_, *streamResult_);
        streamResult_->frames = building_.frames;
        streamResult_->records = building_.records;
        building_.pending.clear();
        building_.arena.clear();
        building_.last = false;
        return;
    }
    if (!handover_->Put(building_)) {
        throw Abandoned{};
    }
}

void Importer::Flush(DecodedBatch& decoded, FileImport& result) {
    const std::vector<Pending>& pending = decoded.pending;
    if (pending.empty()) {
        return;
    }
    std::int64_t lo = INT64_MAX;
    std::int64_t hi = INT64_MIN;
    bool untimed = false;
    for (const Pending& p : pending) {
        if (p.time.ms) {
            lo = std::min(lo, *p.time.ms);
            hi = std::max(hi, *p.time.ms);
        } else {
            untimed = true;
        }
    }
    known_.clear();
    if (lo <= hi) {
        // A frame whose group a reception of the batch may join starts at most one window
        // before it, and its time is not before its start. A reception that starts a group
        // anew may shift the groups after it: frames up to three windows after the batch.
        archive_.FramesBetween(lo - kSameFrameWindowMs, hi + 3 * kSameFrameWindowMs, known_);
    }
    if (untimed) {
        std::unordered_set<std::uint64_t> asked;
        for (const Pending& p : pending) {
            if (!p.time.ms && asked.insert(p.hash).second) {
                archive_.UntimedFrames(p.hash, known_);
            }
        }
    }

    // The pending frames and the stored ones of the same bytes, one class per distinct bytes.
    classes_.clear();
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byHash;
    const auto classOf = [&](std::uint64_t hash, std::span<const std::uint8_t> bytes,
                             bool create) -> BytesClass* {
        auto& list = byHash[hash];
        for (const std::size_t c : list) {
            if (std::equal(classes_[c].bytes.begin(), classes_[c].bytes.end(), bytes.begin(),
                           bytes.end())) {
                return &classes_[c];
            }
        }
        if (!create) {
            return nullptr;
        }
        list.push_back(classes_.size());
        classes_.push_back(BytesClass{hash, bytes, {}, {}, false});
        return &classes_.back();
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const Pending& p = pending[i];
        BytesClass* c = classOf(p.hash, {decoded.arena.data() + p.at, p.length}, true);
        c->pending.push_back(i);
        c->record = c->record || p.record;
    }
    std::vector<std::int64_t> frameIds;
    for (std::size_t k = 0; k < known_.size(); ++k) {
        if (BytesClass* c = classOf(known_[k].hash, known_[k].bytes, false)) {
            c->known.push_back(k);
            frameIds.push_back(known_[k].id);
        }
    }
    knownReceptions_.clear();
    archive_.ReceptionsOf(frameIds, knownReceptions_);
    std::unordered_map<std::int64_t, std::vector<std::size_t>> receptionsOf;
    for (std::size_t r = 0; r < knownReceptions_.size(); ++r) {
        receptionsOf[knownReceptions_[r].frameId].push_back(r);
    }

    batch_.Clear();
    batch_.stationId = stationId_;
    batch_.source = source_;
    for (const BytesClass& c : classes_) {
        Regroup(c, decoded, receptionsOf, result);
    }
    archive_.Write(batch_);
}

void Importer::Regroup(const BytesClass& c, const DecodedBatch& decoded,
                       const std::unordered_map<std::int64_t, std::vector<std::size_t>>& of,
                       FileImport& result) {
    if (c.known.empty() && c.pending.size() == 1) {
        // The usual case of a first hearing: a frame of its own, nothing to group.
        const Pending& p = decoded.pending[c.pending.front()];
        ++result.newFrames;
        NewFrame frame;
        frame.hash = c.hash;
        frame.time = p.time;
        frame.bytes = c.bytes;
        frame.record = c.record;
        NewReception reception;
        reception.newFrame = batch_.frames.size();
        reception.time = p.time;
        reception.offset = p.offset;
        batch_.frames.push_back(std::move(frame));
        batch_.receptions.push_back(std::move(reception));
        return;
    }
    // Every reception of these bytes: the stored ones of the frames near, and the new ones.
    struct Item {
        const ReceptionTime* time;
        std::int64_t receptionId;  // stored: its id and frame; new: 0
        std::int64_t frameId;
        std::size_t pending;
    };
    std::vector<Item> items;
    std::unordered_set<std::int64_t> heard;  // times this station has of these bytes
    for (const std::size_t k : c.known) {
        const auto found = of.find(known_[k].id);
        if (found == of.end()) {
            continue;
        }
        for (const std::size_t r : found->second) {
            const KnownReception& kr = knownReceptions_[r];
            items.push_back({&kr.time, kr.id, kr.frameId, 0});
            if (kr.stationId == stationId_) {
                heard.insert(kr.time.ms.value_or(INT64_MIN));
            }
        }
    }
    const std::size_t stored = items.size();
    for (const std::size_t i : c.pending) {
        const Pending& p = decoded.pending[i];
        if (!heard.insert(p.time.ms.value_or(INT64_MIN)).second) {
            ++result.knownFrames;  // this very reception is stored already (a file read again)
            continue;
        }
        items.push_back({&p.time, 0, 0, i});
    }
    if (items.size() == stored) {
        return;
    }
    // Time order; at one time stored receptions first, so that a frame keeps its place.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const std::int64_t ta = a.time->ms.value_or(INT64_MIN);
        const std::int64_t tb = b.time->ms.value_or(INT64_MIN);
        return ta != tb ? ta < tb : (a.receptionId != 0) > (b.receptionId != 0);
    });
    std::unordered_set<std::int64_t> claimed;
    std::size_t at = 0;
    while (at < items.size()) {
        // The group that items[at] starts.
        const std::optional<std::int64_t> start = items[at].time->ms;
        std::size_t end = at + 1;
        while (end < items.size() &&
               (start ? items[end].time->ms && *items[end].time->ms - *start <= kSameFrameWindowMs
                      : !items[end].time->ms)) {
            ++end;
        }
        std::int64_t frameId = 0;
        ReceptionTime time = *items[at].time;
        bool hasStored = false;
        for (std::size_t k = at; k < end; ++k) {
            if (items[k].receptionId != 0) {
                hasStored = true;
                if (frameId == 0 && claimed.insert(items[k].frameId).second) {
                    frameId = items[k].frameId;
                }
            }
            if (Better(*items[k].time, time)) {
                time = *items[k].time;
            }
        }
        std::size_t newFrame = 0;
        if (frameId == 0) {
            newFrame = batch_.frames.size();
            NewFrame frame;
            frame.hash = c.hash;
            frame.time = time;
            frame.bytes = c.bytes;
            frame.record = c.record;
            batch_.frames.push_back(std::move(frame));
        } else {
            const auto known = std::find_if(c.known.begin(), c.known.end(),
                                            [&](std::size_t k) { return known_[k].id == frameId; });
            const ReceptionTime& was = known_[*known].time;
            if (start && (was.ms != time.ms || was.precise != time.precise ||
                          was.stampText != time.stampText)) {
                batch_.updates.push_back({frameId, time});
            }
        }
        bool first = !hasStored;
        for (std::size_t k = at; k < end; ++k) {
            const Item& item = items[k];
            if (item.receptionId != 0) {
                if (item.frameId != frameId) {
                    batch_.moves.push_back({item.receptionId, frameId, newFrame});
                }
                continue;
            }
            ++(first ? result.newFrames : result.knownFrames);
            first = false;
            const Pending& p = decoded.pending[item.pending];
            NewReception reception;
            reception.frameId = frameId;
            reception.newFrame = newFrame;
            reception.time = p.time;
            reception.offset = p.offset;
            batch_.receptions.push_back(std::move(reception));
        }
        at = end;
    }
    // A stored frame whose receptions all went to others is no frame any more.
    for (const std::size_t k : c.known) {
        if (of.count(known_[k].id) != 0 && claimed.count(known_[k].id) == 0) {
            batch_.removedFrames.push_back(known_[k].id);
        }
    }
}

void Importer::Decode(const std::string& path, std::FILE* file, std::uint64_t from,
                      std::uint64_t size, FileImport& result, std::uint64_t& resumeOffset) {
    source_ = path;
    handover_->Reset();
    std::future<void> job = worker_.Submit([this, &path, file, from, size, &resumeOffset] {
        try {
            ReadAndDecode(path, file, from, size, resumeOffset);
        } catch (const Abandoned&) {
            // the writer stopped: nothing more is wanted
        } catch (...) {
            handover_->Fail(std::current_exception());
        }
    });
    // However the writing ends, the decoding ends with it before this returns.
    struct Join {
        Handover& handover;
        std::future<void>& job;
        ~Join() {
            handover.Close();
            job.wait();
        }
    } join{*handover_, job};

    for (;;) {
        DecodedBatch batch = handover_->Take();
        Flush(batch, result);
        result.frames = batch.frames;
        result.records = batch.records;
        const bool last = batch.last;
        if (last) {
            result.badLines = batch.counters.Count(decoding::FrameOutcome::BadLine);
            result.unrecognised = batch.counters.unrecognisedFiles > 0;
            result.unfinishedLine = batch.unfinishedLine;
            result.overlongFrames = batch.overlongFrames;
        }
        handover_->GiveBack(std::move(batch));
        if (options_.afterBatch) {
            options_.afterBatch(result.frames);
        }
        if (options_.stopRequested && options_.stopRequested()) {
            result.stopped = true;
            throw ArchiveError("stopped");
        }
        if (last) {
            break;
        }
    }
}

void Importer::ReadAndDecode(const std::string& path, std::FILE* file, std::uint64_t from,
                             std::uint64_t size, std::uint64_t& resumeOffset) {
    baseOffset_ = from;
    decodedFrames_ = 0;
    overlongFrames_ = 0;
    decodedRecords_ = 0;
    building_.pending.clear();
    building_.arena.clear();
    // Read on from the middle of a file, the format is that of its start: the bytes from
    // there on alone might tell otherwise.
    decoding::InputFormat format = decoding::InputFormat::Undecided;
    if (from > 0) {
        std::vector<std::uint8_t> head;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size, kProbeHead));
        if (!ReadAt(file, 0, head, length)) {
            throw ArchiveError("cannot read " + path + ": " + std::strerror(errno));
        }
        format = decoding::RecogniseInputFormat(head, length == size);
    }
    decoder_.BeginFile(format);
    if (std::fseek(file, static_cast<long>(from), SEEK_SET) != 0) {
        throw ArchiveError(std::string("cannot read ") + path + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> block(kBlockSize);
    std::optional<std::uint64_t> lastFend;
    std::uint64_t at = from;
    while (at < size) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size - at));
        const std::size_t got = std::fread(block.data(), 1, want, file);
        if (got != want) {
            throw ArchiveError("cannot read " + path + ": " +
                               (std::ferror(file) != 0 ? std::strerror(errno) : "it got shorter"));
        }
        for (std::size_t k = got; k-- > 0;) {
            if (block[k] == decoding::kFend) {
                lastFend = at + k;
                break;
            }
        }
        // A full batch is handed over from inside the decoder's frame callback.
        decoder_.Feed(std::span(block.data(), got));
        at += got;
    }
    // The file may still be growing (a download, a logger writing): what the end cut off is
    // read whole by the next import.
    endCounters_ = decoder_.EndFile(decoding::CaptureDecoder::FileEnd::MayGrow);
    endUnfinishedLine_ = false;
    if (decoder_.Format() == decoding::InputFormat::SatnogsExport) {
        // From the start of a last line without its line end.
        endUnfinishedLine_ = endCounters_.cutOffFrames > 0;
        resumeOffset = from + decoder_.UnfinishedLineStart();
    } else if (endCounters_.unrecognisedFiles > 0) {
        // Nothing read: a file that turns into a capture or an export is read from its start.
        resumeOffset = from;
    } else {
        // From the last FEND: it ends every frame before it and opens the one that the end of
        // the file may have cut off. A file without any FEND holds no frame yet.
        resumeOffset = lastFend ? *lastFend : (from == 0 ? size : from);
    }
    HandOver(true);
}

FileImport Importer::ImportFile(const std::string& path) {
    FileImport result;
    result.path = path;
    std::string openError;
    const decoding::OwnedFile file = decoding::OpenForReading(path, openError);
    std::error_code ec;
    const auto fileSize = std::filesystem::file_size(path, ec);
    if (!file || ec || !std::filesystem::is_regular_file(path, ec)) {
        result.outcome = FileOutcome::Unreadable;
        result.error = !file ? openError : "not a regular file";
        return result;
    }
    const std::uint64_t size = fileSize;
    const std::uint64_t headLength = std::min(size, kIdentityBytes);
    const auto headHash = HashAt(file.get(), 0, headLength);
    if (!headHash) {
        result.outcome = FileOutcome::Unreadable;
        result.error = "cannot be read";
        return result;
    }

    try {
        archive_.Begin();
        stationId_ = archive_.StationId(options_.station);
        ImportMark mark;
        std::uint64_t from = 0;
        for (const ImportMark& m : archive_.FindImports(stationId_, *headHash, path)) {
            if (m.size > size || m.headLength > size) {
                continue;
            }
            const std::uint64_t tailLength = std::min(m.size, kIdentityBytes);
            const auto tail = HashAt(file.get(), m.size - tailLength, tailLength);
            const auto head = HashAt(file.get(), 0, m.headLength);
            if (!tail || *tail != m.tailHash || !head || *head != m.headHash) {
                continue;
            }
            mark = m;
            if (m.size == size) {
                archive_.Rollback();
                SetCurrentStamp(m.stampText);
                result.outcome = FileOutcome::Unchanged;
                result.fromOffset = size;
                return result;
            }
            from = m.resumeOffset;
            result.outcome = FileOutcome::Continued;
            break;
        }
        if (result.outcome == FileOutcome::Continued) {
            SetCurrentStamp(mark.stampText);
        }
        result.fromOffset = from;
        std::uint64_t resumeOffset = 0;
        Decode(path, file.get(), from, size, result, resumeOffset);

        mark.stationId = stationId_;
        mark.headHash = *headHash;
        mark.headLength = headLength;
        const std::uint64_t tailLength = std::min(size, kIdentityBytes);
        const auto tail = HashAt(file.get(), size - tailLength, tailLength);
        if (!tail) {
            throw ArchiveError("cannot read " + path);
        }
        mark.tailHash = *tail;
        mark.size = size;
        mark.resumeOffset = resumeOffset;
        mark.stampText = decoder_.CurrentTimeStamp();
        mark.path = path;
        archive_.SaveImport(mark);
        archive_.Commit();
    } catch (const ArchiveError& e) {
        archive_.Rollback();
        result.outcome = FileOutcome::Failed;
        result.error = result.stopped ? "stopped" : e.what();
    }
    return result;
}

FileImport Importer::ImportStream(const std::string& source, std::uint64_t offset,
                                  std::span<const std::uint8_t> bytes) {
    return InOneBatch(source, offset, [&] {
        baseOffset_ = offset;
        // Whole frames only: nothing is cut off between calls, and the time stamp stays.
        decoder_.BeginFile();
        decoder_.Feed(bytes);
        endCounters_ = decoder_.EndFile();
    });
}

FileImport Importer::ImportHeard(const std::string& source,
                                 std::span<const decoding::HeardFrame> frames) {
    return InOneBatch(source, frames.empty() ? 0 : frames.front().offset, [&] {
        std::string_view parsedText;
        ReceptionTime time;
        bool parsed = false;
        for (const decoding::HeardFrame& frame : frames) {
            if (frame.bytes.size() > kMaxArchivedFramePositions) {
                ++overlongFrames_;  // no frame of a radio link, as an import of its log says
                continue;
            }
            if (!parsed || frame.stampText != parsedText) {
                time = ParseStampText(frame.stampText);
                parsedText = frame.stampText;
                parsed = true;
            }
            AddPending(frame.bytes, time, frame.stampText, frame.offset, frame.line, frame.record);
        }
        endCounters_ = {};
    });
}

FileImport Importer::InOneBatch(const std::string& source, std::uint64_t fromOffset,
                                const std::function<void()>& fill) {
    FileImport result;
    result.path = source;
    result.fromOffset = fromOffset;
    decodedFrames_ = 0;
    overlongFrames_ = 0;
    decodedRecords_ = 0;
    building_.pending.clear();
    building_.arena.clear();
    try {
        archive_.Begin();
        stationId_ = archive_.StationId(options_.station);
        source_ = source;
        streamResult_ = &result;
        fill();
        endUnfinishedLine_ = false;
        HandOver(true);
        streamResult_ = nullptr;
        archive_.Commit();
    } catch (const ArchiveError& e) {
        streamResult_ = nullptr;
        archive_.Rollback();
        building_.pending.clear();
        building_.arena.clear();
        result.outcome = FileOutcome::Failed;
        result.error = result.stopped ? "stopped" : e.what();
    }
    return result;
}

}  // namespace veltara::archive
