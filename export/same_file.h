// Whether an output would land on one of the inputs it is made from, for the window's CSV
// export and veltara-tlm alike.
#pragma once

#include <filesystem>
#include <vector>

namespace veltara::exports {

// Whether path names one of files under any of its names (a link, "..", another hard link).
// A path that does not exist, or cannot be looked at, is none of them.
bool IsOneOfTheFiles(const std::filesystem::path& path,
                     const std::vector<std::filesystem::path>& files);

}  // namespace veltara::exports
