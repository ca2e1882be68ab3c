/*
 * Runs the layout subcommands. check loads each named layout file and reports either its errors or
 * counts of its frame types and quantities. show prints a layout as one table per frame type, and
 * export writes the built-in layout text to the -o file. CheckLayoutWords validates the words
 * after layout before RunLayout dispatches on the first word, so RunLayout relies on words being
 * non-empty and already checked. Text from a loaded layout goes through SafeLines before reaching
 * the terminal, while the built-in layout's table is printed as it is.
 */
#include "cli/layout_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output_file.h"
#include "cli/text_escapes.h"
#include "decoding/conversions.h"
#include "decoding/layout/builtin_layout.h"
#include "decoding/layout/layout_reader.h"

namespace veltara::cli {

namespace {

namespace layout = decoding::layout;

void Write(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
}

// Text from a file, line by line made safe for a terminal; the line ends stay.
std::string SafeLines(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        // find returns npos when no newline is left, and min clamps that to the size, so a last
        // line without LF is taken whole.
        const std::size_t end = std::min(text.find('\n'), text.size());
        out += TerminalText(text.substr(0, end));
        // The LF is added back only where there was one, so text without a final newline stays
        // without one.
        if (end < text.size()) {
            out += '\n';
        }
        // end + 1 skips the LF; min keeps remove_prefix within range on the last piece.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
}

// Loads path, or says on stderr why it cannot be used.
std::optional<layout::Layout> LoadOrSay(const std::string& path) {
    layout::LayoutLoad load = layout::LoadLayoutFile(path);
    if (!load.layout) {
        for (const layout::LayoutError& e : load.errors) {
            PrintError(path + ": " +
                       (e.line > 0 ? "line " + std::to_string(e.line) + ": " : std::string()) +
                       e.text);
        }
    }
    // An empty optional tells the caller the file failed, its errors already printed.
    return std::move(load.layout);
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
    // Plural(1, ...) gives "1 frame type" and Plural(0, ...) gives "0 frame types".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

int Check(const std::vector<std::string>& files) {
    // A failing file sets the status to 1, but the remaining files are still checked.
    int status = 0;
    for (const std::string& path : files) {
        const auto loaded = LoadOrSay(path);
        if (!loaded) {
            status = 1;
            continue;
        }
        std::size_t quantities = 0;
        for (const layout::FrameType& t : loaded->frameTypes) {
            quantities += t.quantities.size();
        }
        // The path and the satellite name come from outside, so the line is made safe for the
        // terminal.
        Write(stdout,
              SafeLines(path + ": " + loaded->satellite + ", " +
                        Plural(loaded->frameTypes.size(), "frame type", "frame types") + ", " +
                        Plural(quantities, "quantity", "quantities") + ", no errors\n"));
    }
    return status;
}

std::string LimitsText(const decoding::FieldLimits& l) {
    // A quantity with no limits leaves the cell empty instead of three bare commas.
    if (!l.Any()) {
        return {};
    }
    // An unset limit leaves its place empty: only a red high of 5 gives ", , , 5".
    const auto place = [](const std::optional<double>& v) {
        return v ? decoding::FormatReal(*v) : std::string();
    };
    return place(l.redLow) + ", " + place(l.yellowLow) + ", " + place(l.yellowHigh) + ", " +
           place(l.redHigh);
}

std::string TextFormText(const layout::Quantity& q) {
    std::string text;
    // States are joined as "0: off, 1: on", and a non-number format is added after a semicolon, as
    // in "0: off, 1: on; binary".
    for (const layout::State& s : q.states) {
        text += text.empty() ? "" : ", ";
        text += decoding::FormatReal(s.value) + ": " + s.text;
    }
    if (q.format != layout::TextFormat::Number) {
        text += text.empty() ? "" : "; ";
        text += q.format == layout::TextFormat::Uptime ? "uptime" : "binary";
    }
    return text;
}

std::string RuleText(const layout::FrameType& type) {
    std::string text;
    for (const layout::Condition& c : type.conditions) {
        text += text.empty() ? "" : ", ";
        // Each condition reads like "position 3 = 0x01 0x02", one hex byte per value it must
        // equal.
        text += "position " + std::to_string(c.offset) + " =";
        for (const std::uint8_t b : c.equals) {
            std::string hex;
            decoding::AppendHex(hex, std::span(&b, 1), false);
            text += " 0x" + hex;
        }
    }
    if (text.empty()) {
        text = "every frame";
    }
    text += ", length " + std::to_string(type.MinimumLength());
    // Without maxLength, the frame type takes any length from its minimum up.
    text += type.maxLength ? " to " + std::to_string(*type.maxLength) + " positions"
                           : " positions or more";
    return text;
}

std::string Table(const layout::Layout& l) {
    std::string out = l.satellite + ": source";
    if (l.sources.empty()) {
        out += " any call";
    }
    for (std::size_t k = 0; k < l.sources.size(); ++k) {
        out += (k == 0 ? " " : ", ") + l.sources[k];
    }
    out += '\n';
    constexpr std::size_t kColumns = 7;
    const std::array<std::string, kColumns> head = {"Caption",
                                                    "Group",
                                                    "Unit",
                                                    "Read from",
                                                    "Conversion",
                                                    "Text",
                                                    "Limits (red low, "
                                                    "yellow low, yellow "
                                                    "high, red high)"};
    for (const layout::FrameType& type : l.frameTypes) {
        out += "\nframe type " + type.name + ": " + RuleText(type) + "\n";
        // The header is the first row so the column widths also fit the headings.
        std::vector<std::array<std::string, kColumns>> rows{head};
        for (const layout::Quantity& q : type.quantities) {
            rows.push_back({q.caption, q.group + (q.hidden ? " (hidden)" : ""), q.unit,
                            layout::SourceText(q), layout::ConversionText(q), TextFormText(q),
                            LimitsText(q.limits)});
        }
        std::array<std::size_t, kColumns> width{};
        for (const auto& row : rows) {
            // The last column is left out of the widths because nothing follows it and it is never
            // padded.
            for (std::size_t c = 0; c + 1 < kColumns; ++c) {
                width[c] = std::max(width[c], row[c].size());
            }
        }
        for (const auto& row : rows) {
            std::string line;
            for (std::size_t c = 0; c < kColumns; ++c) {
                line += row[c];
                if (c + 1 < kColumns) {
                    // Pads each cell to its column's width plus a gap of 2: in a column 10 wide,
                    // "Caption" gets 10 - 7 + 2 = 5 spaces.
                    line.append(width[c] - row[c].size() + 2, ' ');
                }
            }
            // Trailing spaces are trimmed, as left behind by a row whose last cells are empty.
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            out += line + '\n';
        }
    }
    return out;
}

int Show(const std::vector<std::string>& files) {
    if (files.empty()) {
        Write(stdout, Table(layout::BuiltInLayout()));
        return 0;
    }
    // Only the first file is shown; CheckLayoutWords refuses more than one.
    const auto loaded = LoadOrSay(files[0]);
    if (!loaded) {
        return 1;
    }
    Write(stdout, SafeLines(Table(*loaded)));
    return 0;
}

int Export(const std::string& path) {
    OutputFile out;
    std::string error;
    if (!out.Open(path, error)) {
        PrintError(error);
        return 1;
    }
    // The built-in layout's own text is written, not text rebuilt from a parsed Layout.
    out.WriteBlock(layout::BuiltInLayoutText());
    // The file is only kept if Commit succeeds; any error text is filled by OutputFile.
    if (!out.Commit(error)) {
        PrintError(error);
        return 1;
    }
    return 0;
}

}  // namespace

std::string CheckLayoutWords(const std::vector<std::string>& words, bool output) {
    // No words gives an empty sub, which fails the check below with the "needs" message.
    const std::string_view sub = words.empty() ? std::string_view() : std::string_view(words[0]);
    if (sub != "check" && sub != "show" && sub != "export") {
        return sub.empty()
                   ? std::string("layout needs check, show or export (see layout --help)")
                   : "unknown layout command \"" + std::string(sub) + "\" (see layout --help)";
    }
    // -o is accepted only with export.
    if (output && sub != "export") {
        return "-o is an option of layout export, not of layout " + std::string(sub);
    }
    if (sub == "check" && words.size() < 2) {
        return "layout check needs a layout file";
    }
    if (sub == "show" && words.size() > 2) {
        return "layout show takes one file";
    }
    // export takes no words of its own; its file comes only through -o.
    if (sub == "export" && words.size() > 1) {
        return "layout export takes only -o FILE, not \"" + words[1] + "\"";
    }
    return {};
}

int RunLayout(const std::vector<std::string>& words, const std::string& output) {
    // words[0] must exist here, as CheckLayoutWords guarantees for any words it accepted.
    const std::vector<std::string> files(words.begin() + 1, words.end());
    if (words[0] == "check") {
        return Check(files);
    }
    if (words[0] == "show") {
        return Show(files);
    }
    // Any word other than check or show can only be export once CheckLayoutWords has passed.
    return Export(output);
}

}  // namespace veltara::cli
