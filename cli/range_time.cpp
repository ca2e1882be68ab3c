/*
 * Turns typed --from and --to text into UTC milliseconds through the decoding library's input
 * parser.
 */
#include "cli/range_time.h"

#include "decoding/time_stamp.h"

namespace veltara::cli {

std::optional<std::int64_t> ParseRangeTime(std::string_view text) {
    const auto input = decoding::ParseUtcInput(text);
    if (!input) {
        return std::nullopt;
    }
    return input->milliseconds;
}

}  // namespace veltara::cli
