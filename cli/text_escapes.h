// Text from captures, file names and the command line made safe for where it goes: a JSON
// string of a line of output, or the terminal of a message.
#pragma once

#include <string>
#include <string_view>

namespace veltara::cli {

// JSON string literal of text, quotes included. Bytes of 0x80 and above are taken as
// Latin-1 characters when latin1 is true (time-stamp texts), else read as UTF-8: a byte that
// is not part of a well-formed sequence (a file name in another encoding) becomes U+FFFD, so
// that every line stays valid JSON.
std::string JsonString(std::string_view text, bool latin1 = false);

// Text from a capture or a file name made safe for a terminal: control characters (C0, DEL,
// C1, whether as one byte or UTF-8 encoded) are shown as \xNN, so that a crafted time stamp
// or file name can neither recolour the terminal nor forge lines. Everything else, other
// bytes of a foreign encoding included, passes as the system gave it.
std::string TerminalText(std::string_view text);

// "veltara-tlm: " and text as TerminalText shows it, on stderr: error texts name files and
// arguments as given.
void PrintError(std::string_view text);

}  // namespace veltara::cli
