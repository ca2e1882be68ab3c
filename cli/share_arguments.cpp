// The share options on the command line; no Qt, so that every build understands them.
#include <array>
#include <string_view>

#include "cli/share_commands.h"

namespace veltara::cli {

namespace {

// The options of the other commands that take a value: their value is no command.
constexpr std::array<std::string_view, 8> kValueOptions = {
    "-o", "--output", "--host", "--port", "--log", "--count", "--format", "--limits"};

}  // namespace

// Splits the share options out of the command line and passes the rest on in out.argv, which keeps
// argv[0] and ends with a null pointer.
ShareArguments TakeShareArguments(int argc, const char* const* argv) {
    ShareArguments out;
    out.argv.push_back(argc > 0 ? argv[0] : "veltara-tlm");
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 5> valued = {{
        {"--url", &out.options.url},
        {"--callsign", &out.options.callsign},
        {"--latitude", &out.options.latitude},
        {"--longitude", &out.options.longitude},
        {"--norad", &out.options.norad},
    }};
    // After a bare "--" nothing more is taken as a share option; serverOption records whether any
    // of the five valued options was seen.
    bool optionsDone = false;
    bool serverOption = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        bool taken = false;
        if (!optionsDone && a == "--share") {
            out.options.share = true;
            taken = true;
        }
        // Only one option can match an argument, so the loop stops once one is taken; --share
        // breaks it at once and so leaves serverOption false.
        for (const auto& [name, target] : valued) {
            if (optionsDone || taken) {
                break;
            }
            // Either "--url value", where a missing value ends parsing with the error, or the
            // joined "--url=x", which stores "x" ("--url=" stores an empty string).
            if (a == name) {
                if (i + 1 >= argc) {
                    out.error = std::string(name) + " needs a value";
                    return out;
                }
                *target = argv[++i];
                taken = true;
            } else if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
                *target = std::string(a.substr(name.size() + 1));
                taken = true;
            }
            serverOption = serverOption || taken;
        }
        if (taken) {
            continue;
        }
        out.argv.push_back(argv[i]);
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
            // A value after an option such as "--format csv" is passed on with it, so "csv" cannot
            // become the command.
            for (const std::string_view option : kValueOptions) {
                if (a == option && i + 1 < argc) {
                    out.argv.push_back(argv[++i]);
                }
            }
        } else if (out.command.empty()) {
            // The first argument that is not an option is the command; after "--" any argument,
            // dashes included, can be it.
            out.command = a;
        }
    }
    out.argv.push_back(nullptr);
    const bool listen = out.command == "listen";
    if (out.options.share && !listen) {
        out.error = "--share is an option of listen";
    } else if (serverOption && !(listen && out.options.share) && out.command != "share") {
        out.error =
            "--url, --callsign, --latitude, --longitude and --norad are options of share and "
            "listen --share";
    }
    return out;
}

}  // namespace veltara::cli
