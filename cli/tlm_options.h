// The command line of veltara-tlm as two tables: the commands and the options. The parser,
// --help, a command's own usage and the refusal of an option given to a command it does not
// belong to are all derived from the rows, so that a new option is one row of kOptions (plus
// the field its value goes to) and a new command one row of the command table plus the
// function that runs it. main() reads the command line here once and nowhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/share_commands.h"

namespace veltara::cli {

// What the command line asked for; the options' rows fill it.
struct Arguments {
    std::string command;
    std::vector<std::string> captures;
    std::vector<std::string_view> given;  // the long names of the options given

    bool help = false;
    bool version = false;
    std::string output;  // empty: stdout
    bool follow = false;
    std::string limits;  // empty: none
    std::string host = "127.0.0.1";
    std::uint16_t port = 8001;
    std::string log;          // empty: none
    std::uint64_t count = 0;  // 0: no limit
    std::string format = "records";
    std::uint32_t idleLimitSeconds = 0;  // 0: none
    bool time = false;                   // csv: the reception time in front
    ShareOptions share;                  // share, listen --share
    // The mission archive (import, the reading commands, listen, serve); empty: not given. A
    // reading command given it reads a range of it in place of capture files.
    std::string archive;
    std::string station;  // empty: not given
    // --from and --to as given, and as milliseconds since 1970 (UTC) once parsed.
    std::string from;
    std::string to;
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    // serve
    std::string listen = "127.0.0.1:8090";
    std::string tokenFile;              // empty: no token
    std::vector<std::string> webhooks;  // --webhook, repeatable

    bool Given(std::string_view longName) const;
};

struct OptionInfo {
    std::string_view name;       // "--output"; also taken as "--output=VALUE"
    std::string_view shortName;  // "-o", or empty
    std::string_view value;      // what --help calls its value ("FILE"); empty for a flag
    // The commands it belongs to, by name, separated by spaces; empty: it acts by itself
    // whatever the command (--help).
    std::string_view commands;
    std::string_view help;  // one paragraph; --help wraps it
    // Takes the option's value (empty for a flag) into args; returns the error to say, or "".
    std::string (*take)(std::string_view value, Arguments& args);
};

// Every option of the tool.
std::span<const OptionInfo> Options();

struct CommandInfo {
    std::string_view name;
    std::string_view help;  // one paragraph; --help wraps it
    // What COMMAND --help shows, as it is; empty: the whole --help.
    std::string_view usage;
    bool readsCaptures;  // takes one or more capture files, else none
    // --archive, with --from, --to and --station, is its frame source in place of the capture
    // files: a time range of the archive read as one capture.
    bool readsArchive;
    // Rules between its options that the tables cannot say; returns the error, or "". May
    // be null.
    std::string (*check)(const Arguments& args);
    // Runs the command; argc and argv as main() received them. Returns the exit code.
    int (*run)(const Arguments& args, int argc, const char* const* argv);
    // The words after the command are its own (layout check FILE), not capture files: check
    // reads them.
    bool ownWords = false;
};

struct ParseResult {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Run;
    std::string error;  // for UsageError; empty when the usage alone is to be shown
    // For Run; for ShowHelp the command named, when there is one (its own usage is shown).
    const CommandInfo* command = nullptr;
};

// words: the arguments after the program's name.
ParseResult ParseArguments(std::span<const std::string_view> words,
                           std::span<const CommandInfo> commands,
                           std::span<const OptionInfo> options, Arguments& args);

// The text of --help: the synopsis, intro, the commands, the options, then the footer.
std::string HelpText(std::span<const CommandInfo> commands, std::span<const OptionInfo> options,
                     std::string_view intro, std::string_view footer);

// Whether the space-separated list of names holds name.
bool ListHas(std::string_view list, std::string_view name);

}  // namespace veltara::cli
