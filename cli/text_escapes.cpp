/*
 * Escapes text for two destinations: a JSON string literal for output lines, and a terminal for
 * messages. Both escapers walk the bytes once and share one UTF-8 validator, which gives the
 * length and code point of a well-formed sequence, or 0. JsonString turns bytes it rejects into a
 * replacement character. TerminalText shows every control code point as \xNN and passes all other
 * bytes as they came. PrintError sends each message through TerminalText before it reaches stderr.
 */
#include "cli/text_escapes.h"

#include <cstdio>

namespace veltara::cli {

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to 4), or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& codePoint) {
    // byte(k) reads relative to at. Indexes past 0 are read only after the length check below, so
    // text[at + k] stays inside text.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of text gives
    // 0 rather than reading beyond it.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(k) & 0x3Fu);
    }
    // lowest rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it gives 0.
    // Surrogates and values above U+10FFFF are refused as well.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

void AppendByteEscape(std::string& out, unsigned char c) {
    char buf[8];
    // Lowercase two-digit hex, so byte 0x1B becomes the four characters \x1b. buf holds those four
    // plus the terminator.
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out.append(buf);
}

}  // namespace

std::string JsonString(std::string_view text, bool latin1) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out.append(buf);
        } else if (c < 0x80) {
            out.push_back(ch);
        } else if (latin1) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (char32_t codePoint = 0; const auto length = Utf8SequenceAt(text, i, codePoint)) {
            out.append(text.substr(i, length));
            // The loop's ++i adds the last step, so i moves to the first byte after the sequence.
            i += length - 1;
        } else {
            out.append("\xEF\xBF\xBD");  // U+FFFD
        }
    }
    out.push_back('"');
    return out;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0;
        // ASCII bytes skip the validator, so codePoint stays 0; it is read only on the multi-byte
        // branch.
        const std::size_t length = c < 0x80 ? 1 : Utf8SequenceAt(text, i, codePoint);
        if (c < 0x20 || c == 0x7F) {
            AppendByteEscape(out, c);
        } else if (c < 0x80) {
            out.push_back(text[i]);
        } else if (length == 0) {
            // A byte of another encoding; 0x80 to 0x9F are controls in the 8-bit ones.
            if (c <= 0x9F) {
                AppendByteEscape(out, c);
            } else {
                out.push_back(text[i]);
            }
        } else {
            // Code points up to 0x9F reached here are the C1 controls U+0080 to U+009F, encoded C2
            // 80 to C2 9F. Every byte of such a sequence is escaped, so C2 9B becomes \xc2\x9b.
            if (codePoint <= 0x9F) {
                for (std::size_t k = 0; k < length; ++k) {
                    AppendByteEscape(out, static_cast<unsigned char>(text[i + k]));
                }
            } else {
                out.append(text.substr(i, length));
            }
            i += length - 1;
        }
    }
    return out;
}

void PrintError(std::string_view text) {
    const std::string shown = TerminalText(text);
    std::fprintf(stderr, "veltara-tlm: %.*s\n", static_cast<int>(shown.size()), shown.data());
}

}  // namespace veltara::cli
