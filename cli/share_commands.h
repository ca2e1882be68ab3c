// Sharing frames with a SiDS server from veltara-tlm: `share CAPTURE...` sends a past pass,
// `listen --share` what a live pass receives. The settings are conf.ini's (SIDS_URL, CALLSIGN,
// LATITUDE, LONGITUDE, NORAD_ID), found as the window finds it; --url, --callsign,
// --latitude, --longitude and --norad override them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"

namespace veltara::cli {

struct ShareOptions {
    bool share = false;  // listen --share
    std::optional<std::string> url;
    std::optional<std::string> callsign;
    std::optional<std::string> latitude;
    std::optional<std::string> longitude;
    std::optional<std::string> norad;

    bool AnyServerSetting() const { return url || callsign || latitude || longitude || norad; }
};

// veltara-tlm share [options] CAPTURE...; argc and argv as main() received them: 0 when every frame
// with a time went through, 1 when one was refused or failed or a capture could not be read, 2 for
// a usage or settings error.
int RunShare(const std::vector<std::string>& captures, int argc, const char* const* argv,
             const ShareOptions& options);

// What listen --share keeps while it listens; at its end it waits a little for the frames
// still queued and says what became of them on stderr.
class LiveSharing {
  public:
    virtual ~LiveSharing() = default;
    // The hooks of the live decoder, which now also queue every frame heard.
    virtual decoding::CaptureDecoder::Hooks Wrap(decoding::CaptureDecoder::Hooks hooks) = 0;
};

// nullptr, with the reason said on stderr, when the settings are missing or wrong.
std::unique_ptr<LiveSharing> StartLiveSharing(int argc, const char* const* argv,
                                              const ShareOptions& options);

}  // namespace veltara::cli
