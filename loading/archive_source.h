// Loads from the mission archive (archive/archive.h): a time range and a station chosen in the
// window, read as a capture through the load's decoder, so that its records are those of the
// original capture files. The range is worked out on the load's worker, where the archive is
// opened: "last pass" has to ask the archive where its newest frames are.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "loading/capture_source.h"

namespace veltara::loading {

enum class ArchivePreset { LastPass, Last24Hours, Last7Days, Everything, Between };

struct ArchiveChoice {
    ArchivePreset preset = ArchivePreset::LastPass;
    // Between: milliseconds since 1970 UTC; from is the first moment read, to the first one
    // not read any more. Either may be missing.
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    QString station;  // empty: every station
};

// A silence this long (no frame with a time) ends Open archive's "Last pass". It is longer than
// the gap that splits the pass list (decoding::kPassGapMilliseconds), so that a pass with a
// dropout of a few minutes is read whole; the pass list may then show it as more than one pass.
inline constexpr std::int64_t kLastPassSilenceMs = std::int64_t{30} * 60 * 1000;

// The range of a choice made at nowMs. The relative ones have no upper end, so that what a
// live session adds meanwhile is read too; LastPass gives only the station (see LastPass).
archive::Range RangeOf(const ArchiveChoice& choice, std::int64_t nowMs);

// The last pass: the newest frame with a time and those before it back to the first silence of
// kLastPassSilenceMs or more (of a station's receptions when station is not empty). nullopt when
// the archive holds no frame with a time.
std::optional<archive::Range> LastPass(archive::Archive& archive, const std::string& station);

// How the status calls a choice: "last pass", "last 24 hours", "last 7 days", "everything",
// "from 2026-12-01 00:00 to 2026-12-02 00:00 UTC".
QString ChoiceText(const ArchiveChoice& choice);
// A range's ends: "2026-12-12 08:22:05 to 2026-12-13 08:22:05 UTC" ("2026-12-13 08:09:30 to
// 08:42:44 UTC" within one day), "since ...", "until ...", or "all times".
QString RangeText(const archive::Range& range);

// The archive text of --archive or conf.ini ARCHIVE as OpenArchive takes it: a relative SQLite
// path is taken from folder (that of conf.ini; empty: as it is); no text at all is the default
// archive (archive::DefaultArchivePath).
std::string ResolveArchiveText(const QString& text, const QString& folder);
// How the window shows an archive: its path, or its connection string without password.
QString ShownArchiveName(const std::string& text);
// Opens an archive to read it; null and problem (in words for the user) when it cannot be.
// Nothing is created or changed for reading. stop, when given, ends the wait for a server or a
// lock (null, problem empty).
std::unique_ptr<archive::Archive> OpenForReading(const std::string& text, QString& problem,
                                                 const std::function<bool()>& stop = {});

// What a load from the archive found out on its worker, for the window's status once it has
// ended. Shared between the source and the window; read after the load's Finished.
struct ArchiveLoadFacts {
    std::mutex lock;
    archive::Range range;  // the range read (the last pass with its ends)
    bool found = true;     // false: the archive has no frame with a time (last pass)
};

class ArchiveRangeSource final : public CaptureSource {
  public:
    // text: as ResolveArchiveText gives it; nowMs: when the choice was made.
    ArchiveRangeSource(std::string text, ArchiveChoice choice, std::int64_t nowMs,
                       std::shared_ptr<ArchiveLoadFacts> facts = {});
    // "archive PATH: last 24 hours, station NAME"
    QString Name() const override;
    SourceResult DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) override;

  private:
    std::string text_;
    ArchiveChoice choice_;
    std::int64_t nowMs_;
    std::shared_ptr<ArchiveLoadFacts> facts_;
};

}  // namespace veltara::loading
