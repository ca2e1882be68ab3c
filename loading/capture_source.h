// Where the bytes of a load come from. A load job pulls its sources one after another and has
// each decode itself into the load's decoder, off the window's thread: a capture file, the
// bytes a followed file grew by, and whatever else delivers KISS frames with their reception
// times (a range read from an archive, an export file), which encodes its frames and feeds
// them the same way. The job owns its sources while it runs.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "decoding/capture_decoder.h"

namespace veltara::loading {

struct SourceResult {
    decoding::FileResult file;  // opened, cancelled, counters
    // Why the source could not be read, for the user; empty when it was read.
    QString error;
};

class CaptureSource {
  public:
    // Asked between blocks: reports how far the source is, and says whether to go on (false
    // once the load was stopped).
    using GoOn = std::function<bool(const decoding::DecodeProgress& progress)>;

    virtual ~CaptureSource() = default;
    // What the progress and failure texts call it: a path for a file.
    virtual QString Name() const = 0;
    // Decodes the whole source into decoder, on the load's thread. A source that feeds the
    // decoder by hand (Feed) asks goOn between its blocks and stops when it says no; one that
    // hands a file to DecodeCaptureFile leaves that to the decoder, which asks the same between
    // its blocks. A stopped source says cancelled in its result.
    virtual SourceResult DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) = 0;
};

// A capture file, refused without blocking when it is no regular file (a FIFO, a folder).
class CaptureFileSource final : public CaptureSource {
  public:
    explicit CaptureFileSource(QString path) : path_(std::move(path)) {}
    QString Name() const override { return path_; }
    SourceResult DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) override;

  private:
    QString path_;
};

// Bytes that continue what the decoder read last (the end a followed file grew by): a frame
// that the earlier end cut off is completed by them.
class ContinuedBytesSource final : public CaptureSource {
  public:
    ContinuedBytesSource(QString name, QByteArray bytes)
        : name_(std::move(name)), bytes_(std::move(bytes)) {}
    QString Name() const override { return name_; }
    SourceResult DecodeInto(decoding::CaptureDecoder& decoder, const GoOn& goOn) override;

  private:
    QString name_;
    QByteArray bytes_;
};

// One file source per path, in the given order.
std::vector<std::unique_ptr<CaptureSource>> FileSources(const QStringList& paths);

}  // namespace veltara::loading
