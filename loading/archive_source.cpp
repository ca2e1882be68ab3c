/*
 * Turns an archive choice into a time range, renders choices and ranges as status text, resolves
 * and displays archive locations, and feeds the frames of a range to a capture decoder.
 * ArchiveRangeSource::DecodeInto opens the archive through OpenForReading and works the range out
 * with RangeOf, or with LastPass for a last pass. It records that range in the shared
 * ArchiveLoadFacts, then streams the frames through an ArchiveStream into blocks handed to the
 * decoder. Progress is measured in milliseconds of frame time, not bytes, and the stop callback is
 * asked once per block.
 */
#include "loading/archive_source.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "archive/archive_stream.h"

namespace veltara::loading {

namespace {

constexpr std::int64_t kHourMs = std::int64_t{60} * 60 * 1000;
// The last pass is looked for this much at a time, going back from the newest frame.
constexpr std::int64_t kPassSearchWindowMs = 6 * kHourMs;
// No pass is longer, however many stations heard it one after another.
constexpr std::int64_t kLongestPassMs = 24 * kHourMs;
// Frames are gathered into a block until it reaches this size; then the block is fed and progress
// is reported.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

QString UtcText(std::int64_t ms, const QString& format) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format);
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Example: Last24Hours at nowMs 100 h gives fromMs 76 h and no toMs. Between copies both ends as
// they are, and LastPass and Everything leave both unset, so only the station narrows the read.
archive::Range RangeOf(const ArchiveChoice& choice, std::int64_t nowMs) {
    archive::Range range;
    range.station = choice.station.toStdString();
    switch (choice.preset) {
        case ArchivePreset::Last24Hours:
            range.fromMs = nowMs - 24 * kHourMs;
            break;
        case ArchivePreset::Last7Days:
            range.fromMs = nowMs - 7 * 24 * kHourMs;
            break;
        case ArchivePreset::Between:
            range.fromMs = choice.fromMs;
            range.toMs = choice.toMs;
            break;
        case ArchivePreset::LastPass:
        case ArchivePreset::Everything:
            break;
    }
    return range;
}

std::optional<archive::Range> LastPass(archive::Archive& archive, const std::string& station) {
    const std::optional<std::int64_t> newest = archive.NewestTime(station);
    if (!newest) {
        return std::nullopt;
    }
    std::int64_t start = *newest;
    // Range ends are exclusive, hence the +1 so that the newest frame is read.
    std::int64_t windowEnd = *newest + 1;
    std::vector<std::int64_t> times;
    // Walks back one window at a time. Example: newest 10:00 with earlier frames at 9:50, 9:40 and
    // 8:00. The first window, 4:00 to 10:00, moves start to 9:40. 8:00 lies 100 min before that,
    // so the walk ends with the range 9:40 to 10:00 plus 1 ms.
    for (;;) {
        const std::int64_t windowStart = windowEnd - kPassSearchWindowMs;
        times.clear();
        archive.ReadFrames(archive::Range{windowStart, windowEnd, station},
                           [&times](const archive::StoredFrame& frame) {
                               if (frame.time.ms) {
                                   times.push_back(*frame.time.ms);
                               }
                               return true;
                           });
        std::sort(times.begin(), times.end());
        bool silence = false;
        // Newest first: each frame less than the silence before start pulls start back to it, and
        // the first gap of kLastPassSilenceMs or more ends the walk.
        for (auto t = times.rbegin(); t != times.rend() && !silence; ++t) {
            silence = start - *t >= kLastPassSilenceMs;
            if (!silence) {
                start = std::min(start, *t);
            }
        }
        // Every frame of [windowStart, start) was seen: none within the silence before start means
        // the pass begins there.
        if (silence || windowStart <= start - kLastPassSilenceMs ||
            *newest - start >= kLongestPassMs) {
            // The walk also ends once the pass spans kLongestPassMs. Start moves within a whole
            // window before this is checked, so the pass may come out a little longer than that.
            break;
        }
        // The next window ends where this one began, so no frame is read twice.
        windowEnd = windowStart;
    }
    return archive::Range{start, *newest + 1, station};
}

QString ChoiceText(const ArchiveChoice& choice) {
    switch (choice.preset) {
        case ArchivePreset::LastPass:
            return QStringLiteral("last pass");
        case ArchivePreset::Last24Hours:
            return QStringLiteral("last 24 hours");
        case ArchivePreset::Last7Days:
            return QStringLiteral("last 7 days");
        case ArchivePreset::Everything:
            return QStringLiteral("everything");
        case ArchivePreset::Between:
            break;
    }
    // Between with neither end reads everything and is named so; ends are shown to the minute in
    // UTC.
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    if (choice.fromMs && choice.toMs) {
        return QStringLiteral("from %1 to %2 UTC")
            .arg(UtcText(*choice.fromMs, format), UtcText(*choice.toMs, format));
    }
    if (choice.fromMs) {
        return QStringLiteral("from %1 UTC").arg(UtcText(*choice.fromMs, format));
    }
    if (choice.toMs) {
        return QStringLiteral("until %1 UTC").arg(UtcText(*choice.toMs, format));
    }
    return QStringLiteral("everything");
}

QString RangeText(const archive::Range& range) {
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    if (range.fromMs && range.toMs) {
        // The date once when both ends are on one day.
        const bool oneDay = UtcText(*range.fromMs, QStringLiteral("yyyyMMdd")) ==
                            UtcText(*range.toMs, QStringLiteral("yyyyMMdd"));
        return QStringLiteral("%1 to %2 UTC")
            .arg(UtcText(*range.fromMs, format),
                 UtcText(*range.toMs, oneDay ? QStringLiteral("hh:mm:ss") : format));
    }
    if (range.fromMs) {
        return QStringLiteral("since %1 UTC").arg(UtcText(*range.fromMs, format));
    }
    if (range.toMs) {
        return QStringLiteral("until %1 UTC").arg(UtcText(*range.toMs, format));
    }
    return QStringLiteral("all times");
}

// Example: the SQLite target data/a.db with folder /srv/x becomes /srv/x/data/a.db, while absolute
// paths and other engines come back as given. A text that fails to parse is also returned trimmed,
// so the error surfaces when the archive is opened.
std::string ResolveArchiveText(const QString& text, const QString& folder) {
    const std::string given = text.trimmed().toStdString();
    if (given.empty()) {
        return archive::DefaultArchivePath();
    }
    try {
        const archive::ArchiveLocation location = archive::ParseLocation(given);
        if (location.engine == archive::ArchiveLocation::Engine::Sqlite && !folder.isEmpty() &&
            std::filesystem::path(location.target).is_relative()) {
            return QDir(folder).filePath(FromUtf8(location.target)).toStdString();
        }
    } catch (const archive::ArchiveError&) {
        // said when the archive is opened
    }
    return given;
}

QString ShownArchiveName(const std::string& text) {
    try {
        const archive::ArchiveLocation location = archive::ParseLocation(text);
        if (location.engine == archive::ArchiveLocation::Engine::Sqlite) {
            return QDir::toNativeSeparators(FromUtf8(location.target));
        }
    } catch (const archive::ArchiveError&) {
        // a connection string that holds a password: shown without it all the same
    }
    return FromUtf8(archive::WithoutPassword(text));
}

std::unique_ptr<archive::Archive> OpenForReading(const std::string& text, QString& problem,
                                                 const std::function<bool()>& stop) {
    problem.clear();
    try {
        const archive::ArchiveLocation location = archive::ParseLocation(text);
        if (location.engine == archive::ArchiveLocation::Engine::Sqlite) {
            // The error-code form of exists does not throw; a path it cannot check is taken as
            // missing. The user gets this message before OpenArchive is tried.
            std::error_code ec;
            if (!std::filesystem::exists(location.target, ec)) {
                problem = QStringLiteral(
                              "There is no archive at %1 yet: veltara-tlm import puts captures "
                              "into it, and so does a live session when conf.ini names it "
                              "(ARCHIVE)")
                              .arg(ShownArchiveName(text));
                return nullptr;
            }
        }
        archive::OpenOptions options;
        options.readOnly = true;
        options.stopRequested = stop;
        return archive::OpenArchive(location, options);
    } catch (const archive::ArchiveStopped&) {
        // asked for: nothing to say
    } catch (const archive::ArchiveError& e) {
        problem = FromUtf8(e.what());
    }
    // A stop leaves problem empty, which DecodeInto takes as a cancelled load rather than a failed
    // one.
    return nullptr;
}

ArchiveRangeSource::ArchiveRangeSource(std::string text, ArchiveChoice choice, std::int64_t nowMs,
                                       std::shared_ptr<ArchiveLoadFacts> facts)
    : text_(std::move(text)),
      choice_(std::move(choice)),
      nowMs_(nowMs),
      facts_(facts ? std::move(facts) : std::make_shared<ArchiveLoadFacts>()) {}

QString ArchiveRangeSource::Name() const {
    QString name =
        QStringLiteral("archive %1: %2").arg(ShownArchiveName(text_), ChoiceText(choice_));
    if (!choice_.station.isEmpty()) {
        name += QStringLiteral(", station ") + choice_.station;
    }
    return name;
}

SourceResult ArchiveRangeSource::DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) {
    SourceResult result;
    // Stop ends a wait for the server as it ends the reading.
    const auto stop = [&goOn] { return goOn && !goOn(decoding::DecodeProgress{}); };
    const std::unique_ptr<archive::Archive> store = OpenForReading(text_, result.error, stop);
    if (!store) {
        if (result.error.isEmpty()) {
            // Stopped while it waited: a load that was stopped, not one that failed.
            result.file.opened = true;
            result.file.cancelled = true;
            // An empty file is begun and ended so that the result still carries counters.
            decoder.BeginFile();
            result.file.counters = decoder.EndFile();
        }
        return result;
    }
    result.file.opened = true;
    decoder.BeginFile();
    std::vector<std::uint8_t> block;
    try {
        archive::Range range = RangeOf(choice_, nowMs_);
        if (choice_.preset == ArchivePreset::LastPass) {
            const auto pass = LastPass(*store, range.station);
            // The archive holds no frame with a time. found is cleared for the status, and the
            // load ends with no error and no records.
            if (!pass) {
                const std::lock_guard lock(facts_->lock);
                facts_->found = false;
                result.file.counters = decoder.EndFile();
                return result;
            }
            range = *pass;
        }
        {
            const std::lock_guard lock(facts_->lock);
            // Written under the lock, so the window can read the range once the load has finished.
            facts_->range = range;
        }
        // How far the load is goes by the time of the frames between the range's ends (the
        // newest frame when it has no upper one, the first frame read when no lower one).
        std::optional<std::int64_t> lo = range.fromMs;
        // With no upper end, hi is the newest time, or 0 when there is none. A hi not after lo
        // leaves the progress without a total.
        std::int64_t hi = range.toMs ? *range.toMs : store->NewestTime(range.station).value_or(0);
        std::int64_t at = 0;
        archive::ArchiveStream stream;
        // Headroom over kBlockBytes, because a block is only handed on once it has reached that
        // size.
        block.reserve(kBlockBytes + 4096);
        store->ReadFrames(range, [&](const archive::StoredFrame& frame) {
            if (frame.time.ms) {
                lo = lo.value_or(*frame.time.ms);
                at = *frame.time.ms;
            }
            stream.Append(frame, block);
            if (block.size() < kBlockBytes) {
                return true;
            }
            decoder.Feed(block);
            block.clear();
            decoding::DecodeProgress progress;
            // Example: lo 9:40 and hi 10:00 plus 1 ms give a total of 1,200,001; a frame at 9:50
            // gives 600,000 done.
            if (lo && hi > *lo) {
                progress.bytesTotal = static_cast<std::uint64_t>(hi - *lo);
                progress.bytesDone =
                    static_cast<std::uint64_t>(std::clamp(at - *lo, std::int64_t{0}, hi - *lo));
            }
            if (goOn && !goOn(progress)) {
                result.file.cancelled = true;
                // Returning false ends ReadFrames; this block's bytes were already fed.
                return false;
            }
            return true;
        });
    } catch (const archive::ArchiveStopped&) {
        result.file.cancelled = true;
    } catch (const archive::ArchiveError& e) {
        result.error = FromUtf8(e.what());
    }
    // The rest of the block is decoded before EndFile, also after a stop or an archive error, so
    // the frames read so far are kept.
    decoder.Feed(block);
    result.file.counters = decoder.EndFile();
    return result;
}

}  // namespace veltara::loading
