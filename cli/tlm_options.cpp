/*
 * Parses veltara-tlm's command line and builds its help from two tables: kOptions here, and the
 * command rows passed in. Each option row has long and short names, a value placeholder, the
 * space-separated commands it belongs to, help, and a take function. take stores the value in
 * Arguments or returns an error text. ParseArguments walks the words once to split the command,
 * captures and options, then checks the result against the chosen command's rules. HelpText lays
 * out the same tables as text wrapped at 92 columns.
 */
#include "cli/tlm_options.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "cli/range_time.h"

namespace veltara::cli {

namespace {

template <class T>
bool ParseInteger(std::string_view text, T min, T max, T& value) {
    T parsed{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be the number. "8001x" stops ptr short and fails, and so do a leading
    // '+' or space, which from_chars does not accept. Overflow of T sets ec; a value outside [min,
    // max] fails as well. On failure, value is left untouched.
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || parsed < min ||
        parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// Rows hold the long name, short name, value placeholder (empty for a flag), commands
// (space-separated, empty for all), help and take. Table order is the order of --help and of the
// synopses.
constexpr OptionInfo kOptions[] = {
    {"--output", "-o", "FILE", "csv layout", "writes FILE whole or not at all, in place of stdout",
     [](std::string_view value, Arguments& args) {
         // A repeated option overwrites the earlier value, so the last one counts. Only --webhook
         // accumulates.
         args.output = value;
         return std::string();
     }},
    {"--time", "", "", "csv listen",
     "a first column \"Time (UTC)\": the record's reception time as 2026-03-16T08:09:30.250Z, "
     "empty where it has none (listen: with --format csv)",
     [](std::string_view, Arguments& args) {
         args.time = true;
         return std::string();
     }},
    {"--follow", "", "", "csv records frames",
     "after the end of the last file, go on reading what is appended to it, as tail -f does, "
     "until interrupted",
     [](std::string_view, Arguments& args) {
         args.follow = true;
         return std::string();
     }},
    {"--host", "", "HOST", "listen", "the modem's host (default 127.0.0.1)",
     [](std::string_view value, Arguments& args) {
         args.host = value;
         return std::string();
     }},
    {"--port", "", "PORT", "listen", "its KISS TCP port (default 8001)",
     [](std::string_view value, Arguments& args) {
         // Port 0 is refused here, unlike serve's --listen, where 0 means any free port.
         return ParseInteger<std::uint16_t>(value, 1, 65535, args.port)
                    ? std::string()
                    : std::string("--port needs a number from 1 to 65535");
     }},
    {"--log", "", "FILE", "listen",
     "appends everything received to FILE as a capture that the program opens, with a "
     "time-stamp frame of the reception time before each frame unless the stream carries its "
     "own time stamps",
     [](std::string_view value, Arguments& args) {
         args.log = value;
         return std::string();
     }},
    {"--count", "", "N", "listen", "ends with status 0 after N records",
     [](std::string_view value, Arguments& args) {
         // The minimum of 1 refuses --count 0.
         return ParseInteger<std::uint64_t>(value, 1, std::numeric_limits<std::uint64_t>::max(),
                                            args.count)
                    ? std::string()
                    : std::string("--count needs a positive number");
     }},
    {"--format", "", "F", "listen", "records (default), frames or csv",
     [](std::string_view value, Arguments& args) {
         // An unknown format is refused as soon as it is taken, before any command check runs.
         if (value != "records" && value != "frames" && value != "csv") {
             return std::string("--format is records, frames or csv");
         }
         args.format = value;
         return std::string();
     }},
    {"--idle-limit", "", "SECONDS", "listen",
     "a connection that receives nothing for SECONDS is dropped and taken up again (default 0: "
     "never; a peer whose host vanished is noticed within about a minute anyway)",
     [](std::string_view value, Arguments& args) {
         // 0 means never; the upper bound is one day in seconds.
         return ParseInteger<std::uint32_t>(value, 0, 86400, args.idleLimitSeconds)
                    ? std::string()
                    : std::string("--idle-limit needs a number of seconds from 0 to 86400");
     }},
    {"--limits", "", "FILE", "summary records events listen serve",
     "thresholds per field caption (see samples/limits.ini): summary counts the records beyond "
     "them per field, records (and listen --format records) adds \"limits\" to each record "
     "with the state of every field beyond a threshold, events lists the stretches of records "
     "beyond them, serve colours the page and sends the webhooks by them",
     [](std::string_view value, Arguments& args) {
         args.limits = value;
         return std::string();
     }},
    {"--share", "", "", "listen", "also sends every frame heard to a SiDS server (see share)",
     [](std::string_view, Arguments& args) {
         args.share.share = true;
         return std::string();
     }},
    {"--url", "", "URL", "share listen",
     "the SiDS server, http or https (conf.ini SIDS_URL); listen only with --share",
     [](std::string_view value, Arguments& args) {
         args.share.url = std::string(value);
         return std::string();
     }},
    {"--callsign", "", "CALL", "share listen", "the station's callsign (conf.ini CALLSIGN)",
     [](std::string_view value, Arguments& args) {
         args.share.callsign = std::string(value);
         return std::string();
     }},
    {"--latitude", "", "DEG", "share listen",
     "the station's latitude in decimal degrees, north positive (conf.ini LATITUDE)",
     [](std::string_view value, Arguments& args) {
         args.share.latitude = std::string(value);
         return std::string();
     }},
    {"--longitude", "", "DEG", "share listen",
     "the station's longitude in decimal degrees, east positive (conf.ini LONGITUDE)",
     [](std::string_view value, Arguments& args) {
         args.share.longitude = std::string(value);
         return std::string();
     }},
    {"--norad", "", "ID", "share listen", "the satellite's NORAD number (conf.ini NORAD_ID)",
     [](std::string_view value, Arguments& args) {
         args.share.norad = std::string(value);
         return std::string();
     }},
    {"--archive", "", "URL", "import records csv frames summary events listen serve",
     "the mission archive: a path or sqlite:PATH (SQLite), or postgresql://USER@HOST/DB or "
     "\"host=... dbname=...\" (PostgreSQL; the password comes from ~/.pgpass or PGPASSWORD, "
     "never from the command line). records, csv, frames, summary and events read a time range "
     "of it in place of capture files; listen writes what it receives into it as well, committed "
     "at "
     "least once a second; serve reads it only. import and serve: default ARCHIVE of conf.ini, "
     "else "
     "~/.local/share/veltara/archive.sqlite",
     [](std::string_view value, Arguments& args) {
         args.archive = value;
         return std::string();
     }},
    {"--station", "", "NAME", "import records csv frames summary events listen",
     "import and listen: the receiving station the frames are stored under (default STATION of "
     "conf.ini, else the host name); reading: only the frames it heard, at its times",
     [](std::string_view value, Arguments& args) {
         args.station = value;
         return std::string();
     }},
    {"--from", "", "TIME", "records csv frames summary events",
     "with --archive: the first moment read, YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z] in UTC (or a time "
     "stamp as records writes it)",
     [](std::string_view value, Arguments& args) {
         args.from = value;
         return std::string();
     }},
    {"--to", "", "TIME", "records csv frames summary events",
     "with --archive: the first moment not read any more, the same way",
     [](std::string_view value, Arguments& args) {
         args.to = value;
         return std::string();
     }},
    {"--listen", "", "HOST:PORT", "serve",
     "the address the web view listens on (default 127.0.0.1:8090; [::1]:PORT for IPv6, port 0 "
     "for any free one)",
     [](std::string_view value, Arguments& args) {
         args.listen = value;
         return std::string();
     }},
    {"--token-file", "", "FILE", "serve",
     "every request needs the token that FILE holds (its first line): as \"Authorization: Bearer "
     "TOKEN\", or once as ?token=TOKEN in the address, which leaves a cookie in the browser",
     [](std::string_view value, Arguments& args) {
         args.tokenFile = value;
         return std::string();
     }},
    {"--webhook", "", "URL", "serve",
     "POSTs a JSON object to URL when a limit event starts and when it ends in newly archived "
     "records (needs --limits; repeatable; also WEBHOOK lines of conf.ini)",
     [](std::string_view value, Arguments& args) {
         // Each --webhook appends, so repeated ones all count.
         args.webhooks.emplace_back(value);
         return std::string();
     }},
    {"--help", "-h", "", "", "show this help",
     [](std::string_view, Arguments& args) {
         // ParseArguments returns right after this flag is taken, so nothing after --help is
         // checked.
         args.help = true;
         return std::string();
     }},
    {"--version", "-V", "", "", "show the version",
     [](std::string_view, Arguments& args) {
         args.version = true;
         return std::string();
     }},
};

// "a", "a and b", "a, b and c".
std::string NameList(std::string_view list) {
    // Splits at spaces and drops the empty pieces left by repeated spaces. "summary records
    // events" gives "summary, records and events".
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < list.size();) {
        // find returns npos after the last word, and std::min caps it at the size. at then moves
        // one past the end, which stops the loop.
        const std::size_t end = std::min(list.find(' ', at), list.size());
        if (end > at) {
            names.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) {
            text += k + 1 == names.size() ? " and " : ", ";
        }
        text += names[k];
    }
    return text;
}

// text broken into lines of at most width columns where it has spaces; every line but the
// first starts with indent spaces, and the first continues what is already in out.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column,
                   std::size_t width = 92) {
    std::size_t at = 0;
    bool lineEmpty = true;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // A wrap happens only when the line already holds a word. A word longer than width
        // therefore still goes out whole and overruns the line. At column 88 with width 92, a
        // 5-letter word gives 88 + 1 + 5 = 94, so it starts a new line at indent.
        if (!lineEmpty && column + 1 + word.size() > width) {
            out.append("\n").append(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out.push_back(' ');
            ++column;
        }
        out.append(word);
        column += word.size();
        lineEmpty = false;
        at = end + 1;
    }
    // The text always ends with a newline; empty text adds only that newline.
    out.push_back('\n');
}

constexpr std::size_t kHelpColumn = 17;

// A left column of the help: the text goes beside it when it fits, else on the next line.
void AppendEntry(std::string& out, std::string_view left, std::string_view text) {
    out.append("  ").append(left);
    std::size_t column = 2 + left.size();
    // "  csv" ends at column 5 and is padded with 12 spaces to column 17. A left part of 15 or
    // more characters reaches column 17 and pushes the text to the next line, padded with 17
    // spaces, as with "--idle-limit SECONDS".
    if (column + 1 > kHelpColumn) {
        out.push_back('\n');
        column = 0;
    }
    out.append(kHelpColumn - column, ' ');
    AppendWrapped(out, text, kHelpColumn, kHelpColumn);
}

// The command that words name from position `at` on: the first word that is no option and no
// option's value. Empty when there is none.
std::string_view CommandAfter(std::span<const std::string_view> words, std::size_t at,
                              std::span<const OptionInfo> options) {
    for (; at < words.size(); ++at) {
        const std::string_view word = words[at];
        // After "--", the next word is the command, whatever it looks like.
        if (word == "--") {
            return at + 1 < words.size() ? words[at + 1] : std::string_view();
        }
        // A lone "-" or a word without a leading '-' is taken as the command. This matches how
        // ParseArguments classifies words.
        if (word.size() < 2 || word[0] != '-') {
            return word;
        }
        const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
            return o.name == word || (!o.shortName.empty() && o.shortName == word);
        });
        // Only a known option with a placeholder consumes the next word. An unknown option, or
        // "--name=value", is stepped over as a single word.
        if (option != options.end() && !option->value.empty()) {
            ++at;  // its value
        }
    }
    return {};
}

// The rules of an archive range as the frame source of a reading command; the times parsed
// into args. Returns the error, or "".
std::string CheckArchiveRange(Arguments& args) {
    // Both times are parsed before --archive is checked, so a malformed --from is reported as such
    // even without an archive.
    for (const bool from : {true, false}) {
        const std::string_view name = from ? "--from" : "--to";
        if (!args.Given(name)) {
            continue;
        }
        const std::string& text = from ? args.from : args.to;
        const auto time = ParseRangeTime(text);
        if (!time) {
            return std::string(name) +
                   " needs a time YYYY-MM-DD[Thh:mm[:ss[.mmm]]][Z] (UTC), not " + text;
        }
        (from ? args.fromMs : args.toMs) = time;
    }
    if (!args.Given("--archive")) {
        return args.Given("--station") || args.Given("--from") || args.Given("--to")
                   ? "--station, --from and --to read an archive: give it with --archive"
                   : "";
    }
    if (!args.captures.empty()) {
        return "--archive reads the archive: give no capture files with it";
    }
    if (args.follow) {
        return "--follow reads a growing file; it cannot be used with --archive";
    }
    // --to is exclusive, so --to equal to --from would read nothing and is refused along with
    // earlier ones.
    if (args.fromMs && args.toMs && *args.toMs <= *args.fromMs) {
        return "--to must come after --from";
    }
    return {};
}

// "--output FILE", or just "--time" for a flag.
std::string OptionWithValue(const OptionInfo& option) {
    std::string text(option.name);
    if (!option.value.empty()) {
        text.append(" ").append(option.value);
    }
    return text;
}

}  // namespace

// given holds long names only, since ParseArguments records option->name. So "-o" answers to
// Given("--output").
bool Arguments::Given(std::string_view longName) const {
    return std::find(given.begin(), given.end(), longName) != given.end();
}

std::span<const OptionInfo> Options() {
    return kOptions;
}

// Matches whole words only: "csv" is not found in "csvx". An empty list matches nothing.
bool ListHas(std::string_view list, std::string_view name) {
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(' ', at), list.size());
        if (list.substr(at, end - at) == name) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

ParseResult ParseArguments(std::span<const std::string_view> words,
                           std::span<const CommandInfo> commands,
                           std::span<const OptionInfo> options, Arguments& args) {
    const auto error = [](std::string text) {
        return ParseResult{ParseResult::Action::UsageError, std::move(text), nullptr};
    };
    bool optionsDone = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // After "--", every word is positional. A lone "-" is positional too. The first positional
        // word is the command and the rest are captures, wherever options stand among them.
        if (optionsDone || word.size() < 2 || word[0] != '-') {
            if (args.command.empty()) {
                args.command = word;
            } else {
                args.captures.emplace_back(word);
            }
            continue;
        }
        if (word == "--") {
            optionsDone = true;
            continue;
        }
        // Only long options take the "=value" form. "-o=x" is looked up whole and reported as
        // unknown.
        const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string_view::npos;
        const std::string_view name = word.substr(0, equals);
        const auto option = std::find_if(options.begin(), options.end(), [&](const auto& o) {
            return o.name == name || (!o.shortName.empty() && o.shortName == name);
        });
        if (option == options.end()) {
            return error("unknown option " + std::string(word) + " (see --help)");
        }
        std::string_view value;
        if (option->value.empty()) {
            if (equals != std::string_view::npos) {
                return error(std::string(option->name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // A separate value is the next word, whatever it is: "-o --time" sets the output to
            // "--time".
            value = words[++i];
        } else {
            return error(std::string(option->name) + " needs a value");
        }
        if (std::string text = option->take(value, args); !text.empty()) {
            return error(std::move(text));
        }
        // Checked after each option is taken, so an error in an earlier word still wins. Nothing
        // after --help is validated.
        if (args.help) {
            // COMMAND --help, or --help COMMAND: that command's own usage where it has one.
            const std::string_view named =
                args.command.empty() ? CommandAfter(words, i + 1, options) : args.command;
            const auto command = std::find_if(commands.begin(), commands.end(),
                                              [&](const auto& c) { return c.name == named; });
            return {
                ParseResult::Action::ShowHelp, {}, command == commands.end() ? nullptr : &*command};
        }
        if (args.version) {
            return {ParseResult::Action::ShowVersion, {}, nullptr};
        }
        // Recorded only after take succeeds. Duplicates are kept, which Given does not mind.
        args.given.push_back(option->name);
    }

    if (args.command.empty()) {
        // An empty error text tells RunTlm to print the full help.
        return error({});
    }
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const auto& c) { return c.name == args.command; });
    if (command == commands.end()) {
        return error("unknown command " + args.command + " (see --help)");
    }
    // Options with an empty command list pass for every command.
    for (const OptionInfo& option : options) {
        if (args.Given(option.name) && !option.commands.empty() &&
            !ListHas(option.commands, command->name)) {
            return error(std::string(option.name) + " is an option of " +
                         NameList(option.commands) + ", not of " + args.command);
        }
    }
    // Only commands that can read a range run the archive rules. For the others, --from and --to
    // are already refused by their command lists.
    if (command->readsArchive) {
        if (std::string text = CheckArchiveRange(args); !text.empty()) {
            return error(std::move(text));
        }
    }
    const bool fromArchive = command->readsArchive && args.Given("--archive");
    // A row with ownWords may run with no words; its own check judges them.
    if (command->readsCaptures && args.captures.empty() && !fromArchive && !command->ownWords) {
        // A command with its own usage names itself, pointing the user to that command's help.
        return error(command->usage.empty() ? std::string("no capture file given (see --help)")
                                            : args.command + ": no capture file given (see " +
                                                  args.command + " --help)");
    }
    if (!command->readsCaptures && !args.captures.empty()) {
        return error(args.command + " takes no capture files (see --help)");
    }
    // The row's check runs last, so it can rely on every generic rule above.
    if (command->check != nullptr) {
        if (std::string text = command->check(args); !text.empty()) {
            return error(std::move(text));
        }
    }
    // The pointer points into the commands span, so it stays valid only while that storage lives;
    // kCommands is static.
    return {ParseResult::Action::Run, {}, &*command};
}

std::string HelpText(std::span<const CommandInfo> commands, std::span<const OptionInfo> options,
                     std::string_view intro, std::string_view footer) {
    std::string out;
    const std::string_view first = "Usage: ";
    out.append(first).append("veltara-tlm COMMAND [OPTIONS] CAPTURE...\n");
    for (const CommandInfo& command : commands) {
        // Only commands without captures get a synopsis of their own. With this table, serve gets
        // "veltara-tlm serve [--limits FILE] [--archive URL] [--listen HOST:PORT] [--token-file
        // FILE] [--webhook URL]".
        if (command.readsCaptures) {
            continue;
        }
        // A command without captures: its options make its synopsis.
        std::string head = "veltara-tlm " + std::string(command.name);
        out.append(first.size(), ' ').append(head);
        std::string synopsis;
        for (const OptionInfo& option : options) {
            if (ListHas(option.commands, command.name)) {
                synopsis.append(synopsis.empty() ? "[" : " [");
                synopsis.append(OptionWithValue(option)).push_back(']');
            }
        }
        out.push_back(' ');
        // Wrapped synopsis lines align just after "veltara-tlm NAME ", under its first option.
        const std::size_t indent = first.size() + head.size() + 1;
        AppendWrapped(out, synopsis, indent, indent);
    }
    out.append("\n").append(intro).append("\nCommands:\n");
    for (const CommandInfo& command : commands) {
        AppendEntry(out, command.name, command.help);
    }
    out.append("\nOptions:\n");
    for (const OptionInfo& option : options) {
        std::string left =
            option.shortName.empty() ? std::string() : std::string(option.shortName) + ", ";
        left += OptionWithValue(option);
        // Options tied to commands get a prefix naming them: --output reads "(csv and layout)
        // writes FILE ...".
        const std::string text = option.commands.empty() ? std::string(option.help)
                                                         : "(" + NameList(option.commands) + ") " +
                                                               std::string(option.help);
        AppendEntry(out, left, text);
    }
    out.append("\n").append(footer);
    return out;
}

}  // namespace veltara::cli
