#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "archive/archive.h"
#include "archive/engines.h"

namespace veltara::archive {

namespace {

bool IsPostgresText(const std::string& text) {
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) {
        return true;
    }
    // libpq's "key=value" words: a path holds no "=" before its first "/" in practice, and
    // every such string names at least one of these.
    for (const char* key : {"host=", "hostaddr=", "dbname=", "port=", "user=", "service="}) {
        if (text.starts_with(key) || text.find(std::string(" ") + key) != std::string::npos) {
            return true;
        }
    }
    return false;
}

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};

}  // namespace

ArchiveLocation ParseLocation(const std::string& text) {
    ArchiveLocation location;
    if (text.starts_with("sqlite:")) {
        location.target = text.substr(7);
    } else if (IsPostgresText(text)) {
        location.engine = ArchiveLocation::Engine::Postgres;
        location.target = text;
        char* error = nullptr;
        std::unique_ptr<PQconninfoOption, OptionsDeleter> options(
            PQconninfoParse(text.c_str(), &error));
        if (!options) {
            std::string message = error != nullptr ? error : "not a connection string";
            PQfreemem(error);
            while (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            throw ArchiveError("archive " + WithoutPassword(text) + ": " + message);
        }
        for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
            if (std::string_view(o->keyword) == "password" && o->val != nullptr &&
                o->val[0] != '\0') {
                throw ArchiveError("archive " + WithoutPassword(text) +
                                   ": a password does not belong in the connection string; "
                                   "put it in ~/.pgpass or PGPASSWORD");
            }
        }
    } else {
        location.target = text;
    }
    if (location.target.empty()) {
        throw ArchiveError("no archive given");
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

std::string WithoutPassword(const std::string& conninfo) {
    std::string out = conninfo;
    if (out.starts_with("postgresql://") || out.starts_with("postgres://")) {
        // postgresql://user:secret@host/db -> postgresql://user@host/db
        const std::size_t start = out.find("://") + 3;
        const std::size_t at = out.find('@', start);
        const std::size_t slash = out.find('/', start);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const std::size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at) {
                out.erase(colon, at - colon);
            }
        }
        // ...?password=secret&...
        for (std::size_t p = out.find("password="); p != std::string::npos;
             p = out.find("password=")) {
            const std::size_t end = out.find('&', p);
            const bool first = p > 0 && out[p - 1] == '?';
            out.erase(first ? p : p - 1, end == std::string::npos
                                             ? std::string::npos
                                             : (first ? end + 1 - p : end - p + 1));
        }
        if (!out.empty() && (out.back() == '?' || out.back() == '&')) {
            out.pop_back();
        }
        return out;
    }
    // key=value words: drop password=... (quoted or not).
    std::size_t p = out.find("password");
    while (p != std::string::npos) {
        std::size_t q = p + 8;
        while (q < out.size() && out[q] == ' ') {
            ++q;
        }
        if (q < out.size() && out[q] == '=' && (p == 0 || out[p - 1] == ' ')) {
            ++q;
            while (q < out.size() && out[q] == ' ') {
                ++q;
            }
            if (q < out.size() && out[q] == '\'') {
                for (++q; q < out.size() && out[q] != '\''; ++q) {
                    if (out[q] == '\\') {
                        ++q;
                    }
                }
                ++q;
            } else {
                while (q < out.size() && out[q] != ' ') {
                    ++q;
                }
            }
            out.erase(p, std::min(q, out.size()) - p);
            while (p < out.size() && out[p] == ' ') {
                out.erase(p, 1);
            }
        } else {
            p += 8;
        }
        p = out.find("password", p);
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::unique_ptr<Archive> OpenArchive(const ArchiveLocation& location) {
    if (location.engine == ArchiveLocation::Engine::Postgres) {
        return OpenPostgresArchive(location.target);
    }
    return OpenSqliteArchive(location.target);
}

std::unique_ptr<Archive> OpenArchiveReadOnly(const ArchiveLocation& location) {
    if (location.engine == ArchiveLocation::Engine::Postgres) {
        return OpenPostgresArchive(location.target, true);
    }
    return OpenSqliteArchive(location.target, true);
}

std::unique_ptr<Archive> OpenArchive(const std::string& text) {
    return OpenArchive(ParseLocation(text));
}

}  // namespace veltara::archive
