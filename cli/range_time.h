// The times that --from and --to (and the web view's from= and to=) take.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veltara::cli {

// A time in UTC as milliseconds since 1970, as a person types it (decoding::ParseUtcInput
// without a day: a date must be given): "YYYY-MM-DD[Thh:mm[:ss[.mmm]]]", the ISO form with
// the zone letter that csv --time and events write ("2026-03-16T08:09:30.250Z"), or a records
// time stamp ("2026-03-16 08:09:30.250 UTC"); nullopt for anything else.
std::optional<std::int64_t> ParseRangeTime(std::string_view text);

}  // namespace veltara::cli
