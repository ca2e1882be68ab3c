/*
 * Turns each kind of source into calls on the load's decoder. A file path is checked and then
 * handed to the decoder whole; continued bytes are fed straight in. FileSources wraps paths as
 * file sources in their given order.
 */
#include "loading/capture_source.h"

#include <QStringList>
#include <span>

#include "loading/path_list.h"

namespace veltara::loading {

SourceResult CaptureFileSource::DecodeInto(decoding::CaptureDecoder& decoder, const GoOn&) {
    SourceResult result;
    const std::string native = NativePath(path_);
    // The check runs before any open, so a FIFO or folder is refused without the decoder waiting
    // on it. An empty reason lets a missing path through, for the decoder's open to report.
    result.error = NotACaptureReason(native);
    if (!result.error.isEmpty()) {
        return result;
    }
    result.file = decoder.DecodeCaptureFile(native);
    // A file that did not open, or that opened and still reported an error, fails with the
    // decoder's error text as the reason.
    if (!result.file.opened || !result.file.error.empty()) {
        result.error = QString::fromLocal8Bit(result.file.error.c_str());
    }
    return result;
}

SourceResult ContinuedBytesSource::DecodeInto(decoding::CaptureDecoder& decoder, const GoOn&) {
    SourceResult result;
    result.file.opened = true;
    // All the bytes go in one Feed, with goOn never asked. The result counts only their bytes and
    // always says opened.
    decoder.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes_.constData()),
                           static_cast<std::size_t>(bytes_.size())));
    result.file.counters.bytes = static_cast<std::uint64_t>(bytes_.size());
    return result;
}

std::vector<std::unique_ptr<CaptureSource>> FileSources(const QStringList& paths) {
    std::vector<std::unique_ptr<CaptureSource>> sources;
    sources.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        sources.push_back(std::make_unique<CaptureFileSource>(path));
    }
    return sources;
}

}  // namespace veltara::loading
