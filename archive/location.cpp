#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive/archive.h"
#include "archive/connection_text.h"
#include "archive/engines.h"

namespace veltara::archive {

namespace {

constexpr std::string_view kKinds =
    "give a file path, sqlite:PATH, a postgresql:// URL or \"host=... dbname=...\"";

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The scheme of "scheme:..." in lower case: a letter and then letters, digits, "+", "-" or
// ".". One letter is no scheme but a drive ("C:\\archive.sqlite").
std::string SchemeOf(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() &&
           ((text[k] >= 'a' && text[k] <= 'z') || (text[k] >= 'A' && text[k] <= 'Z') ||
            (k > 0 && ((text[k] >= '0' && text[k] <= '9') || text[k] == '+' || text[k] == '-' ||
                       text[k] == '.')))) {
        ++k;
    }
    if (k < 2 || k >= text.size() || text[k] != ':') {
        return {};
    }
    std::string scheme(text.substr(0, k));
    for (char& c : scheme) {
        c = Lower(c);
    }
    return scheme;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// libpq's "key=value" words: the text before the first "=" is one word of letters and "_"
// (after white space, as libpq allows). No path starts so in practice; a file of such a name
// is given as ./NAME or sqlite:NAME.
bool IsKeyValueText(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size() && IsSpace(text[k])) {
        ++k;
    }
    const std::size_t start = k;
    while (k < text.size() && ((text[k] >= 'a' && text[k] <= 'z') ||
                               (text[k] >= 'A' && text[k] <= 'Z') || text[k] == '_')) {
        ++k;
    }
    if (k == start) {
        return false;
    }
    while (k < text.size() && IsSpace(text[k])) {
        ++k;
    }
    return k < text.size() && text[k] == '=';
}

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

ArchiveLocation PostgresLocation(const std::string& text) {
    ArchiveLocation location;
    location.engine = ArchiveLocation::Engine::Postgres;
    location.target = LowerCaseScheme(text);
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
        PQconninfoParse(location.target.c_str(), &error));
    PQfreemem(error);
    if (!options) {
        // libpq's reason quotes pieces of the text, and any of them may be a password.
        throw ArchiveError(
            "archive: libpq cannot read the PostgreSQL connection string (not shown here, as it "
            "may hold a password): check its spelling, or give a file path, or sqlite:PATH");
    }
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val != nullptr && o->val[0] != '\0') {
            throw ArchiveError(
                "archive " +
                ConninfoWithoutPassword(options.get(), ConninfoUriScheme(location.target)) +
                ": a password does not belong in the connection string; "
                "put it in ~/.pgpass or PGPASSWORD");
        }
    }
    return location;
}

}  // namespace

ArchiveLocation ParseLocation(const std::string& text) {
    ArchiveLocation location;
    const std::string scheme = SchemeOf(text);
    if (scheme == "postgresql" || scheme == "postgres") {
        if (text.compare(scheme.size(), 3, "://") != 0) {
            throw ArchiveError("archive: a PostgreSQL URL begins " + scheme + "://");
        }
        return PostgresLocation(text);
    }
    if (scheme == "sqlite") {
        location.target = text.substr(7);
        if (location.target.starts_with("//")) {
            // sqlite:///abs/path names a file; sqlite://HOST/... would name a file on another
            // machine, which SQLite cannot be, and must not become /HOST/... here.
            if (!location.target.starts_with("///")) {
                throw ArchiveError(
                    "archive: sqlite://HOST/... names no file of this machine: give a "
                    "file path, sqlite:PATH or sqlite:///ABSOLUTE/PATH, without a host");
            }
            location.target.erase(0, 2);
        }
    } else if (!scheme.empty()) {
        // Only the scheme is shown: the rest may hold a password of some other server.
        throw ArchiveError("archive: \"" + scheme + ":\" is no kind of archive: " +
                           std::string(kKinds) + " (a file whose name holds a colon: ./NAME)");
    } else if (IsKeyValueText(text)) {
        return PostgresLocation(text);
    } else {
        location.target = text;
    }
    if (location.target.empty()) {
        throw ArchiveError("no archive given");
    }
    if (location.target == ":memory:") {
        throw ArchiveError("archive :memory: would be an archive in memory that keeps nothing: " +
                           std::string(kKinds) + " (a file of that name: ./:memory:)");
    }
    return location;
}

std::string DefaultArchivePath() {
    std::filesystem::path base(".");
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "veltara" / "archive.sqlite").string();
}

std::unique_ptr<Archive> OpenArchive(const ArchiveLocation& location, const OpenOptions& options) {
    if (location.engine == ArchiveLocation::Engine::Postgres) {
        return OpenPostgresArchive(location.target, options);
    }
    return OpenSqliteArchive(location.target, options);
}

std::unique_ptr<Archive> OpenArchive(const std::string& text, const OpenOptions& options) {
    return OpenArchive(ParseLocation(text), options);
}

std::unique_ptr<Archive> OpenArchiveReadOnly(const ArchiveLocation& location) {
    OpenOptions options;
    options.readOnly = true;
    return OpenArchive(location, options);
}

std::string EmptyArchiveText(const std::string& name) {
    return "the archive " + name +
           " is empty: nothing has been imported into it yet (veltara-tlm import puts captures "
           "into it)";
}

}  // namespace veltara::archive
