/*
 * Writes the limit events found while decoding a load of capture sources, one JSON line each.
 * WriteLimitEvents passes every stored record through EventSink to a PassSplitter and a
 * LimitEventScanner. After each record it writes the events that have closed, in start order, and
 * once all sources are read it writes the rest. Each line names the file its event started in,
 * found by searching a list of each file's first record number.
 */
#include "cli/events_command.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "cli/tlm_commands.h"
#include "decoding/capture_decoder.h"
#include "decoding/passes.h"
#include "decoding/time_stamp.h"

namespace veltara::cli {

namespace {

template <class T>
void AppendNumber(std::string& out, T value) {
    // Fixed notation writes every integer digit, so a double near 1e308 takes over 300 characters;
    // 400 leaves room for them.
    char buf[400];
    std::to_chars_result res{};
    if constexpr (std::is_floating_point_v<T>) {
        // Fixed notation never uses an exponent, so every value comes out as a plain decimal.
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    } else {
        res = std::to_chars(buf, buf + sizeof buf, value);
    }
    out.append(buf, res.ptr);
}

void AppendTime(std::string& out, const std::optional<std::int64_t>& time) {
    if (time) {
        out.append("\"").append(decoding::IsoUtcText(*time)).append("\"");
    } else {
        out.append("null");
    }
}

}  // namespace

std::string LimitEventLine(const decoding::LimitEvent& event, std::size_t pass,
                           std::string_view fileJson) {
    std::string out;
    out.reserve(320);
    out.append("{\"quantity\": ")
        .append(JsonString(decoding::FieldTable[static_cast<std::size_t>(event.field)].caption));
    out.append(", \"state\": \"").append(decoding::LimitStateName(event.state));
    out.append("\", \"first_record\": ");
    AppendNumber(out, event.firstRecord);
    out.append(", \"first_time\": ");
    AppendTime(out, event.firstTime);
    out.append(", \"last_record\": ");
    AppendNumber(out, event.lastRecord);
    out.append(", \"last_time\": ");
    AppendTime(out, event.lastTime);
    out.append(", \"records\": ");
    AppendNumber(out, event.Records());
    out.append(", \"worst_value\": ");
    AppendNumber(out, event.worst);
    out.append(", \"worst_record\": ");
    AppendNumber(out, event.worstRecord);
    out.append(", \"open\": ").append(event.open ? "true" : "false");
    out.append(", \"pass\": ");
    AppendNumber(out, pass);
    out.append(", \"file\": ").append(fileJson).append("}\n");
    return out;
}

int WriteLimitEvents(const decoding::LimitTable& limits, const FrameSources& sources,
                     OutputFile& output,
                     const std::function<void(const std::string&)>& reportError) {
    decoding::PassSplitter passes;
    decoding::LimitEventScanner events(limits);
    // The first record of every file that gave records, with the file's name as a JSON string.
    std::vector<std::pair<std::size_t, std::string>> files;
    // Index of the next event to write; every event before it has already been written.
    std::size_t written = 0;

    const auto write = [&](const decoding::LimitEvent& event) {
        // upper_bound finds the first file that starts after the event. With files starting at
        // records 1 and 40, an event at record 40 maps to the second file and one at record 39 to
        // the first.
        const auto after =
            std::upper_bound(files.begin(), files.end(), event.firstRecord,
                             [](std::size_t r, const auto& file) { return r < file.first; });
        const std::string_view fileJson =
            after == files.begin() ? std::string_view("null") : std::prev(after)->second;
        output.Buffer().append(
            LimitEventLine(event, passes.PassOf(event.firstRecord) + 1, fileJson));
        output.FlushIfFull();
    };
    // An event goes out once it has ended and every event before it is out, so that the lines
    // keep the order in which the events started.
    EventSink sink(passes, events);
    sink.AfterRecord = [&] {
        const auto& list = events.Events();
        // Stops at the first open event even when later ones have ended, so the lines keep start
        // order.
        while (written < list.size() && !list[written].open) {
            write(list[written++]);
        }
    };

    int exitCode = 0;
    decoding::CaptureDecoder decoder(sink);
    for (const auto& source : sources) {
        const std::string path = source->Name();
        // Records are numbered from 1, so a file's first record is one past the count so far.
        const std::size_t firstRecord = passes.RecordCount() + 1;
        passes.BeginFile(firstRecord, !decoder.CurrentTimeStamp().empty());
        // When the file before gave no record, its entry starts at the same record. Replacing the
        // name there keeps the list strictly increasing, and events are credited to the file that
        // holds them.
        if (!files.empty() && files.back().first == firstRecord) {
            files.back().second = JsonString(path);  // the file before gave no record
        } else {
            files.emplace_back(firstRecord, JsonString(path));
        }
        const auto result = source->Decode(decoder);
        // A failed source only sets the exit code; the loop goes on with the next source.
        if (!result.opened || !result.error.empty()) {
            reportError("cannot read " + path + ": " + result.error);
            exitCode = 1;
        }
        if (result.counters.unrecognisedFiles > 0) {
            reportError(path + " is neither a KISS capture nor a SatNOGS export: nothing read");
            exitCode = 1;
        }
        // Events past the break would be missing from a file that passes for the whole.
        if (result.opened && !result.error.empty() && output.Abandon()) {
            return exitCode;
        }
    }
    const auto& list = events.Events();
    // Events still open at the end are written too, in order.
    while (written < list.size()) {
        write(list[written++]);
    }
    return exitCode;
}

}  // namespace veltara::cli
