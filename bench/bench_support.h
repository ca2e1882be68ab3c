// What the benchmark programs share: where veltara-tlm is, the median of timed runs, the
// reading of numeric options and the peak memory of the process.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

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

// The peak resident set of this process in MB; -1 where the system does not say.
inline double PeakRssMB() {
#if defined(__unix__) || defined(__APPLE__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);  // bytes
#else
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB
#endif
#else
    return -1;
#endif
}

}  // namespace veltara::bench
