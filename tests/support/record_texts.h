// The records of a store as comparable texts, for tests that check that two ways of decoding
// (a live session and its log, say) give the same records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decoding/record_store.h"

namespace veltara::testing {

// Each record as its time stamp and its kept bytes.
inline std::vector<std::string> Records(const decoding::RecordStore& store) {
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= store.RecordCount(); ++i) {
        const auto bytes = store.LogBytes(i);
        out.push_back(std::string(store.TimeStamp(i)) + "|" +
                      std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return out;
}

}  // namespace veltara::testing
