#include "export/csv_writer.h"

#include "decoding/conversions.h"
#include "decoding/time_stamp.h"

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

std::string CsvWriter::HeaderWithTime() {
    return "Time (UTC);" + Header();
}

void CsvWriter::AppendTimeItem(std::string& out, std::optional<std::int64_t> receptionTime) {
    char item[decoding::kIsoUtcLength + 1];
    char* p = item;
    if (receptionTime) {
        p = decoding::WriteIsoUtc(p, *receptionTime);
    }
    *p++ = ';';
    out.append(item, p);
}

void CsvWriter::AppendFrameRecord(std::string& out, std::span<const std::uint8_t> logBytes) const {
    char line[decoding::kFieldCount * (decoding::kTwoDecimalsMax + 1) + 2];
    char* p = line;
    for (int n = 0; n < decoding::kFieldCount; ++n) {
        const std::int64_t raw = decoding::DecodeLogFieldRaw(logBytes, n);
        const double divisor = decoding::FieldTable[static_cast<std::size_t>(n)].divisor;
        if (divisor == 1.0) {
            p = decoding::WriteWholeTwoDecimals(p, raw, separator_);
        } else if (divisor == 100.0) {
            p = decoding::WriteHundredths(p, raw, separator_);
        } else {
            p = decoding::WriteTwoDecimals(p, static_cast<double>(raw) / divisor, separator_);
        }
        *p++ = ';';
    }
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, p);
}

std::string WithExtension(std::string_view path, std::string_view extension) {
    const auto nameStart = path.find_last_of("/\\");
    const std::size_t fileStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    const auto dot = path.rfind('.');
    const std::string_view stem =
        dot == std::string_view::npos || dot <= fileStart ? path : path.substr(0, dot);
    return std::string(stem) + std::string(extension);
}

std::string CsvPathFor(std::string_view capturePath) {
    return WithExtension(capturePath, ".csv");
}

}  // namespace veltara::exports
