/*
 * Connects capture file paths to the decoder. CaptureFileSource decodes its path with the
 * decoder's capture-file reader and offers the path for reading in pieces only when it is a
 * regular file. The helpers build sources from paths and list their names in order.
 */
#include "cli/frame_source.h"

#include <filesystem>

namespace veltara::cli {

decoding::FileResult CaptureFileSource::Decode(decoding::CaptureDecoder& decoder) {
    return decoder.DecodeCaptureFile(path_);
}

std::string CaptureFileSource::PiecesPath() const {
    // Pipes and devices go through in one stream.
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path give an empty string rather than
    // throw.
    return std::filesystem::is_regular_file(path_, ec) ? path_ : std::string();
}

FrameSources CaptureFileSources(const std::vector<std::string>& paths) {
    FrameSources sources;
    for (const std::string& path : paths) {
        sources.push_back(std::make_unique<CaptureFileSource>(path));
    }
    return sources;
}

std::vector<std::string> SourceNames(const FrameSources& sources) {
    std::vector<std::string> names;
    for (const auto& source : sources) {
        names.push_back(source->Name());
    }
    return names;
}

}  // namespace veltara::cli
