// libFuzzer target over the connection strings that the program shows (archive/connection_text.h):
// whatever the text, a password that libpq reads in it never reaches the text shown.
//
// For every input that libpq reads with a password:
//   - the text shown is read by libpq again, to the same options, without any password: it
//     names the same server and says nothing of the password;
//   - it depends on nothing but the other options: another password gives the same text.
// And for the input with a password of bytes it does not hold put after it (the last word
// wins), that password is not in the text shown, byte for byte.
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "archive/connection_text.h"

namespace {

using veltara::archive::ConninfoUriScheme;
using veltara::archive::ConninfoWithoutPassword;
using veltara::archive::kUnreadableConninfo;
using veltara::archive::LowerCaseScheme;
using veltara::archive::WithoutPassword;

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

Options Parse(const std::string& text) {
    char* error = nullptr;
    Options options(PQconninfoParse(text.c_str(), &error));
    PQfreemem(error);
    return options;
}

// The options that are set, the password apart.
std::map<std::string, std::string> Words(const PQconninfoOption* options, std::string* password) {
    std::map<std::string, std::string> words;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) {
            continue;
        }
        if (std::strcmp(o->keyword, "password") == 0) {
            if (password != nullptr) {
                *password = o->val;
            }
        } else {
            words[o->keyword] = o->val;
        }
    }
    return words;
}

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The input with a password of bytes it does not hold put after its words.
void CheckMarkedPassword(const std::string& text) {
    static constexpr const char* kMarkers[] = {"\x7fPW\x7f", "\x01PW\x01", "\x02PW\x02"};
    for (const char* marker : kMarkers) {
        if (text.find(marker[0]) != std::string::npos) {
            continue;
        }
        const std::string lowered = LowerCaseScheme(text);
        std::string marked;
        if (!ConninfoUriScheme(lowered).empty()) {
            const char hex[] = {'%', "0123456789ABCDEF"[(marker[0] >> 4) & 15],
                                "0123456789ABCDEF"[marker[0] & 15], 0};
            marked = text + (text.find('?') == std::string::npos ? "?" : "&") + "password=" + hex +
                     "PW" + hex;
        } else {
            marked = text + " password='" + marker + "'";
        }
        // Only where libpq takes the marker for the password ("user= password=..." makes it the
        // user name, which is shown).
        const Options options = Parse(LowerCaseScheme(marked));
        std::string password;
        if (options) {
            Words(options.get(), &password);
        }
        if (password == marker) {
            Check(WithoutPassword(marked).find(marker) == std::string::npos);
        }
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) {
        return 0;  // a C string ends there: libpq never sees the rest
    }
    CheckMarkedPassword(text);
    const std::string shown = WithoutPassword(text);
    const std::string lowered = LowerCaseScheme(text);
    const Options options = Parse(lowered);
    if (!options) {
        Check(shown == kUnreadableConninfo);
        return 0;
    }
    std::string password;
    const auto words = Words(options.get(), &password);
    if (password.empty()) {
        Check(shown == text);
        return 0;
    }
    const Options again = Parse(LowerCaseScheme(shown));
    Check(again != nullptr);
    std::string passwordAgain;
    Check(Words(again.get(), &passwordAgain) == words);
    Check(passwordAgain.empty());
    for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0) {
            char other[] = "another";
            char* own = o->val;  // freed with the options: put back before that
            o->val = other;
            const bool same =
                ConninfoWithoutPassword(options.get(), ConninfoUriScheme(lowered)) == shown;
            o->val = own;
            Check(same);
        }
    }
    return 0;
}
