/*
 * Reads PostgreSQL connection strings with libpq's PQconninfoParse, both to show them without a
 * password and to pass them to the connection calls. Parse owns the parsed option array and frees
 * it with PQconninfoFree; a null result means libpq could not read the text. WithoutPassword first
 * lower-cases a URL scheme, since libpq accepts only lower case. It then returns the text as given
 * when libpq reads no password in it, and otherwise rebuilds it from the parsed options in the
 * same style, URL or key=value. ConnectionWords only keeps pointers, into a static table and into
 * the caller's string.
 */
#include "archive/connection_text.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace veltara::archive {

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// libpq's error message is dropped; callers only check for a null result.
Options Parse(const std::string& text) {
    char* error = nullptr;
    Options options(PQconninfoParse(text.c_str(), &error));
    PQfreemem(error);
    return options;
}

bool IsPassword(const PQconninfoOption& o) {
    return std::string_view(o.keyword) == "password";
}

// Expects a non-null array ending at a null keyword. An empty password value counts as none.
bool HasPassword(const PQconninfoOption* options) {
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (IsPassword(*o) && o->val != nullptr && o->val[0] != '\0') {
            return true;
        }
    }
    return false;
}

// These are the RFC 3986 unreserved characters, which need no percent-encoding in a URL.
bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Each other byte becomes %XX with upper-case hex, for example a space gives "%20" and each byte
// of a UTF-8 letter is encoded on its own.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (IsUnreserved(c)) {
            out.push_back(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

// A value of a key=value word: quoted, with \ and ' escaped, unless it is a plain word.
std::string Quoted(std::string_view value) {
    bool plain = !value.empty();
    for (const char c : value) {
        plain = plain && (IsUnreserved(c) || c == '/' || c == ':' || c == ',' || c == '@');
    }
    if (plain) {
        return std::string(value);
    }
    std::string out = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Slashes (a socket folder), commas (a host list) and brackets fail this test, which keeps such
// hosts out of the URL's authority part.
bool IsPlainHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (!IsUnreserved(c)) {
            return false;
        }
    }
    return true;
}

bool IsDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LowerCaseScheme(std::string_view conninfo) {
    std::string out(conninfo);
    for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (out.size() < scheme.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t k = 0; k < scheme.size() && same; ++k) {
            const char c = out[k];
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == scheme[k];
        }
        if (same) {
            out.replace(0, scheme.size(), scheme);
            break;
        }
    }
    return out;
}

// Expects a text already passed through LowerCaseScheme.
std::string_view ConninfoUriScheme(std::string_view conninfo) {
    if (conninfo.starts_with("postgresql://")) {
        return "postgresql";
    }
    if (conninfo.starts_with("postgres://")) {
        return "postgres";
    }
    return {};
}

std::string ConninfoWithoutPassword(const PQconninfoOption* options, std::string_view uriScheme) {
    std::vector<std::pair<std::string_view, std::string_view>> words;
    // Options with a null value are ones libpq did not set, so only given words are rebuilt.
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (!IsPassword(*o) && o->val != nullptr) {
            words.emplace_back(o->keyword, o->val);
        }
    }
    // Where the server is and who connects first, as people write them; the rest in libpq's
    // order.
    static constexpr std::string_view kFirst[] = {"host", "hostaddr", "port", "dbname", "user"};
    // Keys not in kFirst all rank 5, and the stable sort keeps them in libpq's order.
    const auto rank = [](std::string_view key) {
        std::size_t k = 0;
        while (k < std::size(kFirst) && kFirst[k] != key) {
            ++k;
        }
        return k;
    };
    std::stable_sort(words.begin(), words.end(), [&rank](const auto& a, const auto& b) {
        return rank(a.first) < rank(b.first);
    });
    if (uriScheme.empty()) {
        std::string out;
        for (const auto& [key, value] : words) {
            if (!out.empty()) {
                out.push_back(' ');
            }
            out.append(key).append("=").append(Quoted(value));
        }
        return out;
    }
    // Removes the first word with this key and returns its value, so a taken word is not repeated
    // in the query.
    const auto take = [&words](std::string_view key) {
        for (auto w = words.begin(); w != words.end(); ++w) {
            if (w->first == key) {
                const std::string value(w->second);
                words.erase(w);
                return std::optional<std::string>(value);
            }
        }
        return std::optional<std::string>();
    };
    std::string out(uriScheme);
    out += "://";
    if (const auto user = take("user")) {
        out += PercentEncoded(*user) + "@";
    }
    // One plain host (and port) goes where a reader expects it; a list of hosts, a socket folder
    // or an address in brackets goes into the query, where no spelling is special.
    std::string host;
    std::string port;
    for (const auto& [key, value] : words) {
        if (key == "host") {
            host = value;
        } else if (key == "port") {
            port = value;
        }
    }
    if (IsPlainHost(host) && (port.empty() || IsDigits(port))) {
        take("host");
        take("port");
        out += host;
        if (!port.empty()) {
            out += ":" + port;
        }
    }
    // The slash is written even without a dbname, so the query always follows a path.
    out += "/";
    if (const auto dbname = take("dbname")) {
        out += PercentEncoded(*dbname);
    }
    char separator = '?';
    for (const auto& [key, value] : words) {
        out.push_back(separator);
        out.append(PercentEncoded(key)).append("=").append(PercentEncoded(value));
        separator = '&';
    }
    return out;
}

// The text without a password is returned exactly as given, not with its scheme lower-cased. An
// unreadable text yields the fixed notice and never the input.
std::string WithoutPassword(const std::string& conninfo) {
    const std::string text = LowerCaseScheme(conninfo);
    const Options options = Parse(text);
    if (!options) {
        return std::string(kUnreadableConninfo);
    }
    if (!HasPassword(options.get())) {
        return conninfo;
    }
    return ConninfoWithoutPassword(options.get(), ConninfoUriScheme(text));
}

// A text libpq cannot read counts as holding no password.
bool HoldsPassword(const std::string& conninfo) {
    const Options options = Parse(LowerCaseScheme(conninfo));
    return options && HasPassword(options.get());
}

namespace {

struct DefaultOption {
    const char* keyword;
    const char* value;
};
constexpr DefaultOption kDefaultOptions[] = {
    {"connect_timeout", "10"},     {"keepalives", "1"},       {"keepalives_idle", "30"},
    {"keepalives_interval", "10"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "60000"},
};

}  // namespace

ConnectionWords::ConnectionWords(const std::string& conninfo) {
    // The default connect_timeout is left out when the variable is set, because a keyword given
    // here takes precedence over the environment.
    const bool timeoutFromEnvironment = std::getenv("PGCONNECT_TIMEOUT") != nullptr;
    for (const DefaultOption& o : kDefaultOptions) {
        if (std::string_view(o.keyword) == "connect_timeout" && timeoutFromEnvironment) {
            continue;
        }
        keywords_.push_back(o.keyword);
        values_.push_back(o.value);
    }
    // Last, so that the words of the text win over the defaults before them.
    keywords_.push_back("dbname");
    // The value points into conninfo's buffer, so that string must outlive this object and stay
    // unchanged.
    values_.push_back(conninfo.c_str());
    // The Params calls stop at a null keyword, so both arrays end with one.
    keywords_.push_back(nullptr);
    values_.push_back(nullptr);
}

}  // namespace veltara::archive
