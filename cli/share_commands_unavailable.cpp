// share and listen --share in a build without Qt.
#include <cstdio>

#include "cli/share_commands.h"

namespace veltara::cli {

int RunShare(const std::vector<std::string>&, int, const char* const*, const ShareOptions&) {
    std::fputs("veltara-tlm: share is not part of this build (no Qt)\n", stderr);
    return 1;
}

std::unique_ptr<LiveSharing> StartLiveSharing(int, const char* const*, const ShareOptions&) {
    std::fputs("veltara-tlm: listen --share is not part of this build (no Qt)\n", stderr);
    return nullptr;
}

}  // namespace veltara::cli
