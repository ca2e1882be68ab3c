/*
 * Reads limits.ini text into a LimitTable and classifies values against its thresholds.
 * ParseLimits hands each line and its number to ParseLine, which matches the caption to a
 * FieldTable entry, reads up to four comma-separated places, checks that they rise, and then
 * overwrites that field's limits, so a later line for the same caption wins. Every rejected line
 * adds to skippedLines, and only the first kLimitWarningsKept reasons are stored for WarningsText.
 * StateOf checks the red thresholds before the yellow ones.
 */
#include "decoding/limits.h"

#include "decoding/settings_file.h"

#include <charconv>
#include <cmath>

namespace veltara::decoding {

namespace {

std::string_view Trim(std::string_view text) {
    // Only spaces and tabs are trimmed, so a stray CR or other control character stays in the text
    // and makes a caption or number fail to match.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameCaption(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
        // ASCII-only folding: adding 32 maps 'A'..'Z' onto 'a'..'z', and every other byte,
        // including UTF-8 bytes above 127, must match exactly.
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[k]) != lower(b[k])) {
            return false;
        }
    }
    return true;
}

int FieldOfCaption(std::string_view caption) {
    // The first table entry whose caption matches wins, and its number field is returned rather
    // than its position in the table; -1 means no entry matched.
    for (const FieldInfo& field : FieldTable) {
        if (SameCaption(field.caption, caption)) {
            return field.number;
        }
    }
    return -1;
}

// One place of the threshold list: empty, or a finite number and nothing else.
bool ReadPlace(std::string_view text, std::optional<double>& out) {
    text = Trim(text);
    // Reset first, so an empty place leaves the caller's optional empty, which means no threshold.
    out.reset();
    if (text.empty()) {
        return true;
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
        // from_chars would take the sign after it, and "+-5" is a typing error, not -5.
        if (text.empty() || text.front() == '-' || text.front() == '+') {
            return false;
        }
    }
    double value = 0;
    // The end check rejects trailing text such as "7000V", and isfinite rejects the infinities and
    // NaN that from_chars would otherwise accept.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

void ParseLine(LimitTable& table, std::string_view line, std::size_t number) {
    // Only the line's very first character marks a comment, so "  # note" is parsed and reported
    // as a line without "=".
    if (Trim(line).empty() || line.front() == '#') {
        return;
    }
    // Every rejected line is counted, but its reason is stored only while fewer than
    // kLimitWarningsKept are held.
    const auto warn = [&](std::string text) {
        if (table.warnings.size() < kLimitWarningsKept) {
            table.warnings.push_back({number, std::move(text)});
        }
        ++table.skippedLines;
    };
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        warn("not \"caption = red low, yellow low, yellow high, red high\"");
        return;
    }
    const std::string_view caption = Trim(line.substr(0, eq));
    const int field = FieldOfCaption(caption);
    if (field < 0) {
        warn("unknown caption " + Quoted(caption));
        return;
    }
    std::array<std::optional<double>, 4> places{};
    std::string_view rest = line.substr(eq + 1);
    // The count is checked before each item is read, so a fifth item is rejected even when it is
    // empty. "a = 1,2,3,4," fails here, while "Batt Volt = 7000, 7200" fills places 0 and 1 (red
    // low, yellow low) and stops at the last item.
    for (std::size_t k = 0;; ++k) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        if (k >= places.size()) {
            warn("more than four thresholds for " + Quoted(caption));
            return;
        }
        if (!ReadPlace(item, places[k])) {
            warn(Quoted(Trim(item)) + " is not a number");
            return;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    // A red threshold inside its yellow one, or a low above a high, cannot be meant.
    std::optional<double> previous;
    // Empty places are passed over, so each number is compared with the last one given. Equal
    // neighbours pass because the test is strict: "7000, , 6900" is rejected, but "7000, 7000" is
    // kept.
    for (const auto& place : places) {
        if (place && previous && *place < *previous) {
            warn("the thresholds of " + Quoted(caption) + " are not in rising order");
            return;
        }
        if (place) {
            previous = place;
        }
    }
    // The whole field is replaced, so an earlier line's thresholds do not survive into places that
    // this line leaves empty.
    table.fields[static_cast<std::size_t>(field)] =
        FieldLimits{places[0], places[1], places[2], places[3]};
}

}  // namespace

std::string_view LimitStateName(LimitState state) {
    switch (state) {
        case LimitState::RedLow:
            return "red-low";
        case LimitState::YellowLow:
            return "yellow-low";
        case LimitState::YellowHigh:
            return "yellow-high";
        case LimitState::RedHigh:
            return "red-high";
        case LimitState::None:
            break;
    }
    return {};
}

bool IsRed(LimitState state) {
    return state == LimitState::RedLow || state == LimitState::RedHigh;
}

LimitState StateOf(const FieldLimits& limits, double value) {
    // The order of the tests decides the state. With red low 7000 and yellow low 7200, the value
    // 6900 gives RedLow, 7100 gives YellowLow, and 7000 itself gives YellowLow because the
    // comparisons are strict.
    if (limits.redLow && value < *limits.redLow) {
        return LimitState::RedLow;
    }
    if (limits.redHigh && value > *limits.redHigh) {
        return LimitState::RedHigh;
    }
    if (limits.yellowLow && value < *limits.yellowLow) {
        return LimitState::YellowLow;
    }
    if (limits.yellowHigh && value > *limits.yellowHigh) {
        return LimitState::YellowHigh;
    }
    return LimitState::None;
}

bool LimitTable::Any() const {
    for (const FieldLimits& f : fields) {
        if (f.Any()) {
            return true;
        }
    }
    return false;
}

LimitTable ParseLimits(std::string_view text) {
    LimitTable table;
    ForEachSettingsLine(text, [&table](std::string_view line, std::size_t number) {
        ParseLine(table, line, number);
    });
    return table;
}

std::string WarningsText(const std::vector<LimitWarning>& warnings) {
    std::string out;
    for (const LimitWarning& w : warnings) {
        if (!out.empty()) {
            out.append("; ");
        }
        out.append("line ").append(std::to_string(w.line)).append(": ").append(w.text);
    }
    return out;
}

std::string WarningsText(const LimitTable& table) {
    std::string out = WarningsText(table.warnings);
    // The tail is added only when more lines were skipped than reasons were kept.
    if (table.skippedLines > table.warnings.size()) {
        out.append("; and ")
            .append(std::to_string(table.skippedLines - table.warnings.size()))
            .append(" more lines");
    }
    return out;
}

}  // namespace veltara::decoding
