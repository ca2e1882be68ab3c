// What the benchmark programs share: where veltara-tlm is, the median of timed runs and the
// reading of numeric options.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

namespace veltara::bench {

// The veltara-tlm built beside the benchmark, or "" where the build did not say.
#ifdef VELTARA_TLM_PATH
inline constexpr const char* kDefaultTlm = VELTARA_TLM_PATH;
#else
inline constexpr const char* kDefaultTlm = "";
#endif

// 0 for no values.
inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The whole of text as a number of type T; false (value untouched or partly set) otherwise.
template <class T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace veltara::bench
