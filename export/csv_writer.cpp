#include "csv_writer.h"

#include "conversions.h"

namespace veltara::exports {

std::string CsvWriter::Header() {
    std::string line;
    for (const auto& field : decoding::FieldTable) {
        line.append(field.caption);
        line.push_back(';');
    }
    line.append("\r\n");
    return line;
}

void CsvWriter::AppendRecord(std::string& out,
                             const std::array<double, decoding::kFieldCount>& values) const {
    for (const double v : values) {
        decoding::AppendTwoDecimals(out, v, separator_);
        out.push_back(';');
    }
    out.append("\r\n");
}

std::string CsvPathFor(std::string_view capturePath) {
    const auto nameStart = capturePath.find_last_of("/\\");
    const std::size_t fileStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    const auto dot = capturePath.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string_view::npos || dot <= fileStart) {
        return std::string(capturePath) + ".csv";
    }
    return std::string(capturePath.substr(0, dot)) + ".csv";
}

}  // namespace veltara::exports
