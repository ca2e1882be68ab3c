// PostgreSQL connection strings as the user may see them. What is hidden is decided by libpq's
// own reading of the text (PQconninfoParse), never by looking for "password" in it: a key may
// be percent-encoded, words may be separated by tabs or new lines, and a quoted value may hold
// "password=" itself. A text that holds a password is shown rebuilt from what libpq read,
// without it; a text that libpq cannot read is not shown at all.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

namespace veltara::archive {

// The text as it may be shown: as given when libpq reads no password in it, else rebuilt
// without the password (a URL stays a URL), else, when libpq cannot read it, kUnreadableConninfo.
std::string WithoutPassword(const std::string& conninfo);

inline constexpr std::string_view kUnreadableConninfo =
    "(a connection string that libpq cannot read)";

// Whether libpq reads a non-empty password in the text.
bool HoldsPassword(const std::string& conninfo);

// The text shown for the options libpq read from a text (its PQconninfoParse result), without
// their password: key=value words, or a URL when uriScheme is not empty ("postgresql").
// It depends on nothing but the options other than the password.
std::string ConninfoWithoutPassword(const PQconninfoOption* options, std::string_view uriScheme);

// The text with a "postgresql://" or "postgres://" scheme in any letter case written in lower
// case, as libpq reads only that; any other text as it is.
std::string LowerCaseScheme(std::string_view conninfo);

// The scheme of a URL that libpq reads as one ("postgresql" or "postgres"), else empty.
std::string_view ConninfoUriScheme(std::string_view conninfo);

// The words of a connection for PQconnectdbParams / PQconnectStartParams (expand_dbname = 1):
// what every connection of ours gets unless its text (or, for the timeout, PGCONNECT_TIMEOUT)
// says otherwise, then the text itself, whose words win. A connection attempt ends after 10 s,
// and a server that has gone away is noticed within about a minute (keepalive probes after 30 s
// of silence, 3 more 10 s apart; sent data unacknowledged for 60 s) instead of after the
// system's two hours.
class ConnectionWords {
  public:
    explicit ConnectionWords(const std::string& conninfo);
    const char* const* Keywords() const { return keywords_.data(); }
    const char* const* Values() const { return values_.data(); }

  private:
    std::vector<const char*> keywords_;
    std::vector<const char*> values_;
};

}  // namespace veltara::archive
