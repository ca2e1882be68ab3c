/*
 * Turns the YAML text of a layout into a Layout and records each fault of form, with its line, in
 * a shared error list instead of stopping at the first one. ReadLayout parses the YAML and hands
 * the tree to Reader, which walks the satellite, sources, byte order and frame types, and within
 * each frame type its match rules, length and quantities. Byte order is passed down from layout to
 * frame type to quantity, and each level may override it. LoadLayout adds the layout checks, sorts
 * all errors by line and keeps the layout only when no error at all was found. LoadLayoutFile
 * reads a bounded file into text for LoadLayout, and ErrorsText formats the errors.
 */
#include "decoding/layout/layout_reader.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "decoding/layout/layout_check.h"
#include "decoding/owned_file.h"

namespace veltara::decoding::layout {

namespace {

// Bound shared by match offsets, quantity offsets and length limits, all of which start at 1, so
// the largest accepted value is 65536.
constexpr std::size_t kMaxPosition = 1u << 16;
// Far beyond any hand-written layout; a file this large is something else.
constexpr std::size_t kMaxFileSize = 4u << 20;
// YAML aliases let a small file repeat a list many times over: bounds that no satellite
// reaches keep such a file from taking the reader's time and memory.
constexpr std::size_t kMaxFrameTypes = 64;
constexpr std::size_t kMaxQuantities = 1024;

std::size_t LineOf(const YAML::Node& node) {
    const YAML::Mark mark = node.Mark();
    return mark.line < 0 ? 0 : static_cast<std::size_t>(mark.line) + 1;
}

// Each read step reports its fault and goes on with a fallback value, so a single pass reports as
// many faults as possible; errors_ is a reference, so a Reader must not outlive the list it was
// given.
class Reader {
  public:
    explicit Reader(std::vector<LayoutError>& errors) : errors_(errors) {}

    // Returns nullopt only when the root is not a map; otherwise a layout comes back even when
    // errors were recorded, so that the caller can still run the checks on it.
    std::optional<Layout> Read(const YAML::Node& root) {
        if (!root.IsMap()) {
            Error(root, "a layout file is a map with satellite, sources and frame_types");
            return std::nullopt;
        }
        Layout layout;
        Keys(root, {"satellite", "sources", "byte_order", "frame_types", "description"});
        if (const YAML::Node n = Required(root, "satellite", "the layout")) {
            layout.satellite = Text(n, "satellite");
        }
        if (const YAML::Node n = root["sources"]) {
            layout.sourcesLine = LineOf(n);
            ReadSources(n, layout);
        }
        // Used when byte_order is absent, and also kept when the given value is invalid, because
        // ReadByteOrder returns its fallback.
        ByteOrder order = ByteOrder::Big;
        if (const YAML::Node n = root["byte_order"]) {
            order = ReadByteOrder(n, order);
        }
        const YAML::Node types = Required(root, "frame_types", "the layout");
        // An empty or non-list frame_types is reported once and no frame type is read; Required
        // has already reported a missing one, which yields a node that tests false.
        if (types && (!types.IsSequence() || types.size() == 0)) {
            Error(types, "frame_types is a list of at least one frame type");
        } else if (types && types.size() > kMaxFrameTypes) {
            Error(types, "more than " + std::to_string(kMaxFrameTypes) + " frame types");
        } else if (types) {
            for (const YAML::Node& t : types) {
                layout.frameTypes.push_back(ReadFrameType(t, order));
            }
        }
        return layout;
    }

  private:
    // Takes the line from the node, so a fault points at the value or key that caused it.
    void Error(const YAML::Node& node, std::string text) { Error(LineOf(node), std::move(text)); }
    void Error(std::size_t line, std::string text) { errors_.push_back({line, std::move(text)}); }

    // Unknown keys and keys given twice: a misspelt key must not pass unnoticed.
    void Keys(const YAML::Node& map, std::initializer_list<std::string_view> known) {
        // Holds every scalar key met so far; a key that is both unknown and repeated gets the
        // unknown-key error each time, never the given-twice one.
        std::vector<std::string> seen;
        for (const auto& entry : map) {
            if (!entry.first.IsScalar()) {
                Error(entry.first, "a key must be a plain word");
                continue;
            }
            const std::string key = entry.first.Scalar();
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                // Lists the known keys in the message, so for a length map an unknown key is
                // reported with "(known here: min, max)".
                std::string list;
                for (const std::string_view k : known) {
                    list += list.empty() ? "" : ", ";
                    list += k;
                }
                Error(entry.first, "unknown key \"" + key + "\" (known here: " + list + ")");
            } else if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                Error(entry.first, "\"" + key + "\" is given twice");
            }
            seen.push_back(key);
        }
    }

    // Returns the looked-up node even when it is missing; such a node tests false, so callers can
    // write if (n = Required(...)). The error carries the line of the enclosing map, since the
    // missing key has none.
    YAML::Node Required(const YAML::Node& map, const char* key, const std::string& what) {
        const YAML::Node n = map[key];
        if (!n) {
            Error(map, what + " has no " + key);
        }
        return n;
    }

    // An empty scalar counts as a fault too; the empty string returned then marks "no value",
    // which callers show as "?" in their messages.
    std::string Text(const YAML::Node& n, const std::string& what) {
        if (!n.IsScalar() || n.Scalar().empty()) {
            Error(n, what + " must be a text");
            return {};
        }
        return n.Scalar();
    }

    // Accepts a hexadecimal integer with an optional sign (for example "-0x10" gives -16.0) or a
    // decimal number that from_chars reads in full. Infinity and NaN are rejected by the isfinite
    // test.
    std::optional<double> Real(const YAML::Node& n, const std::string& what) {
        if (n.IsScalar()) {
            std::string_view text = n.Scalar();
            const bool negative = !text.empty() && text[0] == '-';
            // A bool converts to 0 or 1, so this skips exactly one leading sign character.
            std::string_view digits = text.substr(negative || (!text.empty() && text[0] == '+'));
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                std::uint64_t v = 0;
                const auto* end = digits.data() + digits.size();
                const auto res = std::from_chars(digits.data() + 2, end, v, 16);
                if (res.ec == std::errc() && res.ptr == end) {
                    return negative ? -static_cast<double>(v) : static_cast<double>(v);
                }
            } else {
                double v = 0;
                const auto* end = text.data() + text.size();
                // std::from_chars takes a leading '-' but not a '+', so only the plus sign is
                // skipped here.
                const auto* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
                const auto res = std::from_chars(begin, end, v);
                if (res.ec == std::errc() && res.ptr == end && std::isfinite(v)) {
                    return v;
                }
            }
        }
        Error(n, what + " must be a number");
        return std::nullopt;
    }

    // A 0x or 0b prefix selects base 16 or 2, so "0b101" gives 5. Only a decimal number may carry
    // a sign: "-0x5" is read in base 10, stops at the x and is rejected. The bounds low and high
    // are inclusive.
    std::optional<std::int64_t> Integer(const YAML::Node& n, const std::string& what,
                                        std::int64_t low, std::int64_t high) {
        if (n.IsScalar()) {
            std::string_view text = n.Scalar();
            int base = 10;
            // The size test keeps a bare "0x" in base 10, where it fails because parsing stops at
            // the x.
            if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                base = 16;
                text.remove_prefix(2);
            } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
                base = 2;
                text.remove_prefix(2);
            }
            std::int64_t v = 0;
            const auto* end = text.data() + text.size();
            const auto res = std::from_chars(text.data(), end, v, base);
            if (res.ec == std::errc() && res.ptr == end && !text.empty()) {
                // The message quotes the scalar as written, prefix included, so that the user sees
                // their own spelling.
                if (v < low || v > high) {
                    Error(n, what + " must be from " + std::to_string(low) + " to " +
                                 std::to_string(high) + ", not " + n.Scalar());
                    return std::nullopt;
                }
                return v;
            }
        }
        Error(n, what + " must be a whole number");
        return std::nullopt;
    }

    void ReadSources(const YAML::Node& n, Layout& layout) {
        // A single call sign without a list is taken as a list of one.
        if (n.IsScalar()) {
            layout.sources.push_back(Call(n));
            return;
        }
        if (!n.IsSequence()) {
            Error(n, "sources is a list of AX.25 call signs");
            return;
        }
        for (const YAML::Node& call : n) {
            layout.sources.push_back(Call(call));
        }
    }

    // Text has already reported an empty or non-scalar value, so only a non-empty invalid sign is
    // reported here, which avoids a second error for one fault. A call with lower case or an SSID
    // suffix is rejected, but it is still returned and stored.
    std::string Call(const YAML::Node& n) {
        std::string call = Text(n, "a source call sign");
        const bool valid =
            !call.empty() && call.size() <= 6 && std::all_of(call.begin(), call.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        if (!call.empty() && !valid) {
            Error(n, "\"" + call +
                         "\" is no AX.25 call sign (up to six upper-case letters and digits, "
                         "without SSID)");
        }
        return call;
    }

    // Returns the fallback on any other value, so an invalid byte_order leaves the inherited order
    // in force.
    ByteOrder ReadByteOrder(const YAML::Node& n, ByteOrder fallback) {
        if (n.IsScalar() && n.Scalar() == "big") {
            return ByteOrder::Big;
        }
        if (n.IsScalar() && n.Scalar() == "little") {
            return ByteOrder::Little;
        }
        Error(n, "byte_order is big or little");
        return fallback;
    }

    FrameType ReadFrameType(const YAML::Node& t, ByteOrder order) {
        FrameType type;
        // The line is set before the map test, so even a malformed entry, which is still appended,
        // carries a line for the checks that follow.
        type.line = LineOf(t);
        if (!t.IsMap()) {
            Error(t, "a frame type is a map with name, match and quantities");
            return type;
        }
        Keys(t, {"name", "match", "length", "byte_order", "quantities", "description"});
        if (const YAML::Node n = Required(t, "name", "a frame type")) {
            type.name = Text(n, "name");
        }
        const std::string what = "frame type " + (type.name.empty() ? "?" : type.name);
        // order is a copy, so an override here reaches only this frame type's quantities and not
        // the frame types after it.
        if (const YAML::Node n = t["byte_order"]) {
            order = ReadByteOrder(n, order);
        }
        // A single rule may be given as a map without a list.
        if (const YAML::Node m = t["match"]) {
            if (m.IsMap()) {
                ReadCondition(m, type);
            } else if (m.IsSequence()) {
                for (const YAML::Node& c : m) {
                    ReadCondition(c, type);
                }
            } else {
                Error(m, "match is a list of rules such as {offset: 18, equals: 0xE4}");
            }
        }
        if (const YAML::Node l = t["length"]) {
            type.lengthLine = LineOf(l);
            if (!l.IsMap()) {
                Error(l, "length is a map with min and/or max, such as {min: 82}");
            } else {
                Keys(l, {"min", "max"});
                // An invalid min is stored as 0, while an invalid max leaves maxLength at its
                // default, because only a valid value is assigned.
                const std::int64_t most = static_cast<std::int64_t>(kMaxPosition);
                if (const YAML::Node n = l["min"]) {
                    type.minLength =
                        static_cast<std::size_t>(Integer(n, "length min", 1, most).value_or(0));
                }
                if (const YAML::Node n = l["max"]) {
                    if (const auto v = Integer(n, "length max", 1, most)) {
                        type.maxLength = static_cast<std::size_t>(*v);
                    }
                }
            }
        }
        const YAML::Node qs = Required(t, "quantities", what);
        if (qs && !qs.IsSequence()) {
            Error(qs, "quantities is a list");
        } else if (qs && qs.size() > kMaxQuantities) {
            Error(qs, what + " has more than " + std::to_string(kMaxQuantities) + " quantities");
        } else if (qs) {
            for (const YAML::Node& q : qs) {
                type.quantities.push_back(ReadQuantity(q, order));
            }
        }
        return type;
    }

    // Offsets count from 1. An invalid offset becomes 0, and the rule is then dropped at the end;
    // its error is already recorded, so the layout will not be used.
    void ReadCondition(const YAML::Node& c, FrameType& type) {
        if (!c.IsMap()) {
            Error(c, "a rule is a map such as {offset: 18, equals: 0xE4}");
            return;
        }
        Keys(c, {"offset", "equals"});
        Condition condition;
        condition.line = LineOf(c);
        if (const YAML::Node n = Required(c, "offset", "a rule")) {
            condition.offset = static_cast<std::size_t>(
                Integer(n, "offset", 1, static_cast<std::int64_t>(kMaxPosition)).value_or(0));
        }
        if (const YAML::Node e = Required(c, "equals", "a rule")) {
            // An empty list is neither a non-empty sequence nor a scalar, so it falls through to
            // the error branch. Invalid bytes in a list are stored as 0 to keep the positions of
            // the others.
            if (e.IsSequence() && e.size() > 0) {
                for (const YAML::Node& b : e) {
                    condition.equals.push_back(
                        static_cast<std::uint8_t>(Integer(b, "a byte", 0, 255).value_or(0)));
                }
            } else if (e.IsScalar()) {
                condition.equals.push_back(
                    static_cast<std::uint8_t>(Integer(e, "equals", 0, 255).value_or(0)));
            } else {
                Error(e, "equals is a byte or a list of bytes");
            }
        }
        if (condition.offset > 0 && !condition.equals.empty()) {
            type.conditions.push_back(std::move(condition));
        }
    }

    Quantity ReadQuantity(const YAML::Node& q, ByteOrder order) {
        Quantity quantity;
        quantity.line = LineOf(q);
        // The inherited order is set before the map test, so even a malformed quantity carries a
        // byte order.
        quantity.byteOrder = order;
        if (!q.IsMap()) {
            Error(q, "a quantity is a map with caption, offset and bits (or an expression)");
            return quantity;
        }
        Keys(q,
             {"caption", "group", "unit", "hidden", "offset", "bit", "bits", "type", "byte_order",
              "divisor", "polynomial", "states", "format", "limits", "expression", "description"});
        if (const YAML::Node n = Required(q, "caption", "a quantity")) {
            quantity.caption = Text(n, "caption");
        }
        const std::string what = "quantity " + (quantity.caption.empty() ? "?" : quantity.caption);
        if (const YAML::Node n = q["group"]) {
            quantity.group = Text(n, "group");
        }
        if (const YAML::Node n = q["unit"]) {
            // A scalar unit is taken as written, even when empty, unlike other texts; only a
            // non-scalar unit goes through Text, which reports it.
            quantity.unit = n.IsScalar() ? n.Scalar() : Text(n, "unit");
        }
        if (const YAML::Node n = q["hidden"]) {
            // Only the literal words true and false are accepted here.
            if (n.IsScalar() && (n.Scalar() == "true" || n.Scalar() == "false")) {
                quantity.hidden = n.Scalar() == "true";
            } else {
                Error(n, "hidden is true or false");
            }
        }
        // The presence of an expression key alone decides whether the quantity is derived or read
        // from bits of the frame.
        if (const YAML::Node e = q["expression"]) {
            ReadExpression(e, q, quantity, what);
        } else {
            ReadPosition(q, quantity, what);
        }
        if (const YAML::Node n = q["divisor"]) {
            if (const auto v = Real(n, "divisor")) {
                // A zero divisor is rejected and the quantity keeps its default divisor.
                if (*v == 0) {
                    Error(n, "divisor must not be 0");
                } else {
                    quantity.divisor = *v;
                }
            }
        }
        if (const YAML::Node n = q["polynomial"]) {
            // Both a divisor and a polynomial are still read after this error; the error alone
            // keeps the layout from use.
            if (q["divisor"]) {
                Error(n, what + " has both a divisor and a polynomial; give one of them");
            }
            if (!n.IsSequence() || n.size() == 0) {
                Error(n,
                      "polynomial is a list of coefficients [c0, c1, c2 ...] for "
                      "c0 + c1 x + c2 x^2 ...");
            } else {
                for (const YAML::Node& c : n) {
                    // An invalid coefficient is stored as 0 so that each coefficient keeps its
                    // power: [1, 0.5] means 1 + 0.5 x.
                    quantity.polynomial.push_back(Real(c, "a coefficient").value_or(0));
                }
            }
        }
        if (const YAML::Node n = q["states"]) {
            ReadStates(n, quantity);
        }
        if (const YAML::Node n = q["format"]) {
            // A non-scalar format turns into an empty text and is reported as the unknown format
            // "".
            const std::string format = n.IsScalar() ? n.Scalar() : std::string();
            if (format == "number") {
                quantity.format = TextFormat::Number;
            } else if (format == "uptime") {
                quantity.format = TextFormat::Uptime;
            } else if (format == "binary") {
                quantity.format = TextFormat::Binary;
            } else {
                Error(n, "unknown format \"" + format + "\" (number, uptime or binary)");
            }
        }
        if (const YAML::Node n = q["limits"]) {
            ReadLimits(n, quantity);
        }
        return quantity;
    }

    void ReadExpression(const YAML::Node& e, const YAML::Node& q, Quantity& quantity,
                        const std::string& what) {
        // Each positional key found next to an expression gets its own error.
        for (const char* key : {"offset", "bit", "bits", "type", "byte_order"}) {
            if (q[key]) {
                Error(q[key], what + " is derived by an expression and has no " + key);
            }
        }
        // Text has already reported an empty or non-text expression.
        quantity.expressionText = Text(e, "expression");
        if (quantity.expressionText.empty()) {
            quantity.expressionText = "?";  // still a derived quantity, reported above
            return;
        }
        ExpressionError error;
        quantity.expression = ParseExpression(quantity.expressionText, error);
        if (!quantity.expression) {
            // error.column counts from 0, so a fault at column 4 is reported at character 5.
            Error(e, "expression of " + what + ": " + error.text + " at character " +
                         std::to_string(error.column + 1) + " of \"" + quantity.expressionText +
                         "\"");
        }
    }

    void ReadPosition(const YAML::Node& q, Quantity& quantity, const std::string& what) {
        // A missing or invalid offset becomes 1, so later checks still see a valid position; the
        // error is already recorded.
        if (const YAML::Node n = Required(q, "offset", what + " (or an expression)")) {
            quantity.offset = static_cast<std::size_t>(
                Integer(n, "offset", 1, static_cast<std::int64_t>(kMaxPosition)).value_or(1));
        } else {
            quantity.offset = 1;
        }
        if (const YAML::Node n = q["type"]) {
            const std::string type = n.IsScalar() ? n.Scalar() : std::string();
            if (type == "unsigned") {
                quantity.type = FieldType::Unsigned;
            } else if (type == "signed") {
                quantity.type = FieldType::Signed;
            } else if (type == "float") {
                quantity.type = FieldType::Float;
                // Set before bits is read, so an explicit bits value replaces this default;
                // lookups go by key, so the order of keys in the file does not matter.
                quantity.bits = 32;
            } else {
                Error(n, "unknown type \"" + type + "\" (unsigned, signed or float)");
            }
        }
        if (const YAML::Node n = q["byte_order"]) {
            quantity.byteOrder = ReadByteOrder(n, quantity.byteOrder);
        }
        if (const YAML::Node n = q["bit"]) {
            quantity.bit = static_cast<int>(Integer(n, "bit", 0, 63).value_or(0));
        }
        if (const YAML::Node n = q["bits"]) {
            // An invalid bits value keeps the current width, which is the default or 32 for a
            // float.
            quantity.bits = static_cast<int>(Integer(n, "bits", 1, 64).value_or(quantity.bits));
            // These width checks run only when bits is given, and each resets the width to an
            // allowed value after reporting.
            if (quantity.type == FieldType::Float && quantity.bits != 32 && quantity.bits != 64) {
                Error(n, "a float has 32 or 64 bits");
                quantity.bits = 32;
            }
            if (quantity.type == FieldType::Signed && quantity.bits < 2) {
                Error(n, "a signed field has at least 2 bits");
                quantity.bits = 2;
            }
        }
        // Checked whether or not bit and bits were given: bit 60 with bits 8 gives 68, which is
        // reported, and bit is then reset to 0.
        if (quantity.bit + quantity.bits > 64) {
            Error(q, what + ": bit + bits is " + std::to_string(quantity.bit + quantity.bits) +
                         ", more than the 64 bits that a field may span");
            quantity.bit = 0;
        }
    }

    // State values are read as numbers, so "0x10: on" works, and "1" and "1.0" count as the same
    // value. A state whose value is invalid is skipped, but its name is still checked.
    void ReadStates(const YAML::Node& n, Quantity& quantity) {
        if (!n.IsMap()) {
            Error(n, "states is a map of values and their names, such as {0: off, 1: on}");
            return;
        }
        for (const auto& entry : n) {
            const auto value = Real(entry.first, "a state's value");
            const std::string text = Text(entry.second, "a state's name");
            if (!value) {
                continue;
            }
            const bool twice = std::any_of(quantity.states.begin(), quantity.states.end(),
                                           [&](const State& s) { return s.value == *value; });
            // A repeated value is reported yet still stored.
            if (twice) {
                Error(entry.first, "state " + entry.first.Scalar() + " is given twice");
            }
            quantity.states.push_back({*value, text});
        }
    }

    // The thresholds that are given must not fall in the order red_low, yellow_low, yellow_high,
    // red_high. Each one is compared with the nearest valid one before it, and missing ones are
    // skipped: red_low 5 with yellow_high 3 gives "yellow_high is below red_low".
    void ReadLimits(const YAML::Node& n, Quantity& quantity) {
        if (!n.IsMap()) {
            Error(n, "limits is a map with red_low, yellow_low, yellow_high and red_high");
            return;
        }
        Keys(n, {"red_low", "yellow_low", "yellow_high", "red_high"});
        FieldLimits& l = quantity.limits;
        const std::pair<const char*, std::optional<double>*> places[] = {
            {"red_low", &l.redLow},
            {"yellow_low", &l.yellowLow},
            {"yellow_high", &l.yellowHigh},
            {"red_high", &l.redHigh}};
        std::optional<double> previous;
        const char* previousKey = nullptr;
        for (const auto& [key, place] : places) {
            if (const YAML::Node v = n[key]) {
                *place = Real(v, key);
                // An invalid threshold is stored as nullopt and does not become the comparison
                // point for the ones after it.
                if (*place && previous && **place < *previous) {
                    Error(v, std::string(key) + " is below " + previousKey +
                                 ": thresholds rise from red_low to red_high");
                }
                if (*place) {
                    previous = *place;
                    previousKey = key;
                }
            }
        }
    }

    std::vector<LayoutError>& errors_;
};

}  // namespace

// The first try catches YAML syntax faults. The second catches exceptions that yaml-cpp throws
// while the tree is being read; such a fault is reported as malformed and the partly built layout
// is discarded.
std::optional<Layout> ReadLayout(std::string_view text, std::vector<LayoutError>& errors) {
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::Exception& e) {
        errors.push_back({e.mark.line < 0 ? 0 : static_cast<std::size_t>(e.mark.line) + 1,
                          "not YAML: " + e.msg});
        return std::nullopt;
    }
    try {
        return Reader(errors).Read(root);
    } catch (const YAML::Exception& e) {
        errors.push_back({e.mark.line < 0 ? 0 : static_cast<std::size_t>(e.mark.line) + 1,
                          "malformed: " + e.msg});
        return std::nullopt;
    }
}

LayoutLoad LoadLayout(std::string_view text) {
    LayoutLoad load;
    auto layout = ReadLayout(text, load.errors);
    if (layout) {
        CheckLayout(*layout, load.errors);
    }
    std::stable_sort(load.errors.begin(), load.errors.end(),
                     [](const LayoutError& a, const LayoutError& b) { return a.line < b.line; });
    if (layout && load.errors.empty()) {
        load.layout = std::move(layout);
    }
    return load;
}

// is_directory yields false when it fails, so the open that follows reports such paths.
LayoutLoad LoadLayoutFile(const std::filesystem::path& path) {
    LayoutLoad load;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        load.errors.push_back({0, "is a folder, not a layout file"});
        return load;
    }
    std::string error;
    const OwnedFile file = OpenForReading(path.string(), error);
    if (!file) {
        load.errors.push_back({0, "cannot be read: " + error});
        return load;
    }
    std::string text;
    char block[1 << 14];
    std::size_t got = 0;
    // Reads in 16 KiB blocks and stops once the text passes 4 MiB, so at most one block beyond the
    // bound is ever held in memory.
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        text.append(block, got);
        if (text.size() > kMaxFileSize) {
            load.errors.push_back({0, "is larger than a layout file can be (4 MiB)"});
            return load;
        }
    }
    // Tells a read error apart from the end of the file, since fread returns 0 in both cases.
    if (std::ferror(file.get())) {
        load.errors.push_back({0, "cannot be read: read error"});
        return load;
    }
    return LoadLayout(text);
}

std::string ErrorsText(const std::vector<LayoutError>& errors, std::string_view fileName) {
    std::string text;
    for (const LayoutError& e : errors) {
        if (!fileName.empty()) {
            text += fileName;
            text += ": ";
        }
        if (e.line > 0) {
            text += "line " + std::to_string(e.line) + ": ";
        }
        text += e.text;
        text += '\n';
    }
    return text;
}

}  // namespace veltara::decoding::layout
