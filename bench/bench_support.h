// What the benchmark programs share: where veltara-tlm is, and the median of timed runs.
#pragma once

#include <algorithm>
#include <cstddef>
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

}  // namespace veltara::bench
