// Where the frames of a reading command (csv, records, frames, summary, events) come from: the
// capture files named, or a time range of the mission archive (--archive), which is read as
// one capture. The commands go through the sources in order, as one load, and do not ask
// which kind they have.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"

namespace veltara::cli {

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // What the outputs call it: the capture's path, the archive's name.
    virtual std::string Name() const = 0;
    virtual decoding::FileResult Decode(decoding::CaptureDecoder& decoder) = 0;
    // A regular file that can be read at offsets, and so in pieces on several threads; empty
    // for anything else.
    virtual std::string PiecesPath() const { return {}; }
    // What summary says of the source after the totals; nothing for a capture file.
    virtual void AppendSummary(std::string&) {}
};

using FrameSources = std::vector<std::unique_ptr<FrameSource>>;

// A capture file (a KISS capture or a SatNOGS export), or a pipe or device of one.
class CaptureFileSource final : public FrameSource {
  public:
    explicit CaptureFileSource(std::string path) : path_(std::move(path)) {}
    std::string Name() const override { return path_; }
    decoding::FileResult Decode(decoding::CaptureDecoder& decoder) override;
    std::string PiecesPath() const override;

  private:
    std::string path_;
};

FrameSources CaptureFileSources(const std::vector<std::string>& paths);

// The names of the sources, in order.
std::vector<std::string> SourceNames(const FrameSources& sources);

}  // namespace veltara::cli
