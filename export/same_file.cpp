/*
 * Checks each file in turn with std::filesystem::equivalent; the error_code form keeps a missing
 * or unreadable path from throwing, and such a path matches nothing.
 */
#include "export/same_file.h"

#include <system_error>

namespace veltara::exports {

bool IsOneOfTheFiles(const std::filesystem::path& path,
                     const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        if (std::filesystem::equivalent(path, file, ec)) {
            return true;
        }
    }
    return false;
}

}  // namespace veltara::exports
