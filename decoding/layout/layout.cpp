/*
 * Matches frames to a layout's frame types and decodes their quantities. Match checks the source
 * call first, then each frame type's rules and lengths in layout order, and explains every
 * failure. FrameMatcher makes the same test from values worked out once in its constructor and
 * gives only the index. FrameDecoder turns one frame type into a list of read steps plus the
 * derived quantities in derivedOrder, so Decode fills the read values first and evaluates the
 * expressions over them afterwards. ValueText, SourceText and ConversionText write a value, a
 * field's place and its conversion as text for people.
 */
#include "decoding/layout/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "decoding/ax25.h"
#include "decoding/conversions.h"

namespace veltara::decoding::layout {

namespace {

// Reverses the eight bytes: it swaps neighbouring bytes, then neighbouring 16-bit pairs, then the
// two 32-bit halves, so 0x0102030405060708 becomes 0x0807060504030201.
std::uint64_t ByteSwap(std::uint64_t v) {
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
}

// Writes only the low eight bits as two upper-case hex digits, e.g. 74 gives 0x4A.
std::string Hex(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    text += kDigits[(value >> 4) & 0xF];
    text += kDigits[value & 0xF];
    return text;
}

// Why the frame is not of this type; empty when it is.
std::string Mismatch(const FrameType& type, std::span<const std::uint8_t> bytes,
                     std::uint64_t length) {
    // Rules are tested before lengths, so a frame that fails both is explained by its first
    // differing byte; positions are 1-based, so position p is bytes[p - 1].
    for (const Condition& c : type.conditions) {
        for (std::size_t k = 0; k < c.equals.size(); ++k) {
            const std::size_t position = c.offset + k;
            // A rule reaching past the bytes kept fails the type even when length says the whole
            // frame is long enough.
            if (position > bytes.size()) {
                return "no position " + std::to_string(position) + " for the rule at position " +
                       std::to_string(c.offset);
            }
            if (bytes[position - 1] != c.equals[k]) {
                return "position " + std::to_string(position) + " holds " +
                       Hex(bytes[position - 1]) + ", not " + Hex(c.equals[k]);
            }
        }
    }
    // Lengths are compared with length, the whole frame, not with the number of bytes kept.
    const std::size_t minimum = type.MinimumLength();
    if (length < minimum) {
        return "too short: " + std::to_string(length) + " positions, needs " +
               std::to_string(minimum);
    }
    if (type.maxLength && length > *type.maxLength) {
        return "too long: " + std::to_string(length) + " positions, at most " +
               std::to_string(*type.maxLength);
    }
    return {};
}

// Conversion text always uses '.' as the decimal separator.
std::string Number(double value) {
    return FormatReal(value, '.');
}

}  // namespace

// Starts from the stated minLength and raises it to the last position of every rule (offset 18
// with two bytes ends at 19) and of every field read from the frame; derived quantities read no
// bytes and add nothing.
std::size_t FrameType::MinimumLength() const {
    std::size_t minimum = minLength;
    for (const Condition& c : conditions) {
        minimum = std::max(minimum, c.offset + c.equals.size() - 1);
    }
    for (const Quantity& q : quantities) {
        if (!q.Derived()) {
            minimum = std::max(minimum, q.LastPosition());
        }
    }
    return minimum;
}

// Linear search that returns the first quantity with the caption, so a later duplicate caption is
// never found.
std::optional<std::size_t> FrameType::IndexOf(std::string_view caption) const {
    for (std::size_t k = 0; k < quantities.size(); ++k) {
        if (quantities[k].caption == caption) {
            return k;
        }
    }
    return std::nullopt;
}

MatchResult Match(const Layout& layout, std::span<const std::uint8_t> bytes, std::uint64_t length) {
    MatchResult result;
    // An empty sources list accepts any sender; otherwise the frame must come from one of the
    // listed calls before any frame type is tried.
    if (!layout.sources.empty()) {
        const bool ours = std::any_of(
            layout.sources.begin(), layout.sources.end(),
            [&](const std::string& call) { return HasCall(bytes, kSourceFirst, call); });
        if (!ours) {
            // The reason names the sender when its call can be decoded, and otherwise says the
            // frame is too short to hold one.
            const auto call = DecodeCall(bytes, kSourceFirst);
            result.reason = call ? "source " + *call + " is not " + layout.satellite + "'s"
                                 : "too short for an AX.25 source address";
            return result;
        }
    }
    // Frame types are tried in layout order and the first that fits wins even if a later one fits
    // too; the reasons gathered for earlier types are then dropped.
    for (std::size_t t = 0; t < layout.frameTypes.size(); ++t) {
        std::string why = Mismatch(layout.frameTypes[t], bytes, length);
        if (why.empty()) {
            result.frameType = t;
            result.reason.clear();
            return result;
        }
        // Failures are joined with "; " and prefixed by the type's name only when there is more
        // than one type, e.g. "A: too short: 20 positions, needs 24; B: position 18 holds 0x01,
        // not 0x02".
        if (!result.reason.empty()) {
            result.reason += "; ";
        }
        if (layout.frameTypes.size() > 1) {
            result.reason += layout.frameTypes[t].name + ": ";
        }
        result.reason += why;
    }
    // With no frame types the loop adds nothing, so this message replaces an empty reason.
    if (layout.frameTypes.empty()) {
        result.reason = "the layout has no frame types";
    }
    return result;
}

MatchResult Match(const Layout& layout, std::span<const std::uint8_t> bytes) {
    return Match(layout, bytes, bytes.size());
}

// Calls are converted by ShiftedCall once here, so TypeOf does no conversion per frame.
FrameMatcher::FrameMatcher(const Layout& layout) {
    for (const std::string& call : layout.sources) {
        calls_.push_back(ShiftedCall(call));
    }
    for (const FrameType& type : layout.frameTypes) {
        Type compiled;
        for (const Condition& c : type.conditions) {
            for (std::size_t k = 0; k < c.equals.size(); ++k) {
                // Each rule byte becomes a 0-based index and its value: offset 18 with bytes
                // {0x01, 0x02} gives (17, 0x01) and (18, 0x02).
                compiled.bytes.emplace_back(c.offset + k - 1, c.equals[k]);
            }
        }
        // The shortest length comes from MinimumLength, so it covers every rule and field; a
        // missing maximum becomes UINT64_MAX, which no length exceeds.
        compiled.minLength = type.MinimumLength();
        compiled.maxLength = type.maxLength.value_or(UINT64_MAX);
        types_.push_back(std::move(compiled));
    }
}

std::optional<std::size_t> FrameMatcher::TypeOf(std::span<const std::uint8_t> bytes,
                                                std::uint64_t length) const {
    // Tests the same things as Match over the same type order and gives the same index, but checks
    // lengths before bytes, which changes only the cost, not the answer.
    if (!calls_.empty()) {
        const bool ours = std::any_of(calls_.begin(), calls_.end(), [&](const auto& call) {
            return HasCall(bytes, kSourceFirst, call);
        });
        if (!ours) {
            return std::nullopt;
        }
    }
    for (std::size_t t = 0; t < types_.size(); ++t) {
        const Type& type = types_[t];
        if (length < type.minLength || length > type.maxLength) {
            continue;
        }
        const bool all = std::all_of(type.bytes.begin(), type.bytes.end(), [&](const auto& b) {
            // A rule byte beyond the bytes kept fails the type, as in Mismatch.
            return b.first < bytes.size() && bytes[b.first] == b.second;
        });
        if (all) {
            return t;
        }
    }
    return std::nullopt;
}

// count_ counts every quantity, derived ones included, while steps_ holds only those read from the
// frame; derived ones are filled from derived_.
FrameDecoder::FrameDecoder(const FrameType& type) : count_(type.quantities.size()) {
    for (std::size_t n = 0; n < type.quantities.size(); ++n) {
        const Quantity& q = type.quantities[n];
        if (q.Derived()) {
            continue;
        }
        Step step{};
        step.index = static_cast<std::uint32_t>(q.offset - 1);
        step.target = static_cast<std::uint32_t>(n);
        // Bytes() is the whole bytes holding bit + bits bits: a 12-bit field from bit 2 takes two.
        // Big-endian those bytes fill the word's top 16 bits, so the shift is 48 + 2 = 50;
        // little-endian they fill the bottom 16 and the shift is 2.
        step.bytes = static_cast<std::uint8_t>(q.Bytes());
        step.big = q.byteOrder == ByteOrder::Big;
        // A big-endian word keeps the field's first byte in its top eight bits.
        step.shift = static_cast<std::uint8_t>((step.big ? 64 - 8 * step.bytes : 0) + q.bit);
        // A 64-bit field keeps the whole word, since shifting 1 by 64 is undefined; with bits 12
        // the mask is 0xFFF and the sign bit 0x800.
        step.mask = q.bits >= 64 ? ~0ull : (1ull << q.bits) - 1;
        step.signBit = 1ull << (q.bits - 1);
        switch (q.type) {
            case FieldType::Unsigned:
                step.kind = Kind::Unsigned;
                break;
            case FieldType::Signed:
                step.kind = Kind::Signed;
                break;
            case FieldType::Float:
                // Only a 32-bit float reads as Float32; any other float width is read as Float64.
                step.kind = q.bits == 32 ? Kind::Float32 : Kind::Float64;
                break;
        }
        step.convert = Convert::None;
        step.factor = 1.0;
        if (!q.polynomial.empty()) {
            // A polynomial [0, c] is a plain scale and costs one multiply; any other polynomial
            // copies its coefficients into the shared polynomials_, located by polyFirst and
            // polyCount.
            if (q.polynomial.size() == 2 && q.polynomial[0] == 0) {
                step.convert = Convert::Scale;
                step.factor = q.polynomial[1];
            } else {
                step.convert = Convert::Polynomial;
                step.polyFirst = static_cast<std::uint32_t>(polynomials_.size());
                step.polyCount = static_cast<std::uint32_t>(q.polynomial.size());
                polynomials_.insert(polynomials_.end(), q.polynomial.begin(), q.polynomial.end());
            }
        } else if (q.divisor != 1.0) {
            step.convert = Convert::Divide;
            step.factor = q.divisor;
        }
        steps_.push_back(step);
    }
    // Derived quantities are evaluated in derivedOrder; one not listed there, or without a parsed
    // expression, gets no entry and Decode does not write its value.
    for (const std::size_t n : type.derivedOrder) {
        if (type.quantities[n].expression) {
            derived_.emplace_back(n, *type.quantities[n].expression);
        }
    }
}

// Builds a 64-bit word laid out alike on any host: a big-endian field's first byte lies in the top
// eight bits, a little-endian field's in the bottom eight.
double FrameDecoder::Read(const Step& step, std::span<const std::uint8_t> frame) const {
    std::uint64_t word = 0;
    // With eight bytes left from index, one unaligned load fetches the field and the bytes after
    // it, which shift and mask drop; it is swapped when host and field byte order differ.
    if (step.index + 8 <= frame.size()) {
        std::memcpy(&word, frame.data() + step.index, 8);
        if ((std::endian::native == std::endian::little) == step.big) {
            word = ByteSwap(word);
        }
    } else {
        // Near the frame's end the field's bytes are placed one by one where the fast path would
        // put them; bytes beyond the frame stay 0.
        for (std::size_t k = 0; k < step.bytes && step.index + k < frame.size(); ++k) {
            const std::uint64_t b = frame[step.index + k];
            word |= step.big ? b << (56 - 8 * k) : b << (8 * k);
        }
    }
    std::uint64_t raw = (word >> step.shift) & step.mask;
    double value = 0;
    switch (step.kind) {
        case Kind::Unsigned:
            value = static_cast<double>(raw);
            break;
        case Kind::Signed:
            // Sign extension: with bits 4 the raw value 0xE has sign bit 0x8 set, and OR-ing ~mask
            // sets every bit above it, which reads as -2.
            if (raw & step.signBit) {
                raw |= ~step.mask;
            }
            value = static_cast<double>(static_cast<std::int64_t>(raw));
            break;
        case Kind::Float32:
            // The low 32 bits are taken as an IEEE bit pattern, not as a numeric value.
            value = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
            break;
        case Kind::Float64:
            value = std::bit_cast<double>(raw);
            break;
    }
    switch (step.convert) {
        case Convert::None:
            return value;
        case Convert::Divide:
            return value / step.factor;
        case Convert::Scale:
            return value * step.factor;
        // Horner's rule from the highest coefficient: for [1, 0.5] and x = 4 it computes 0.5, then
        // 0.5 * 4 + 1 = 3.
        case Convert::Polynomial: {
            double result = 0;
            for (std::uint32_t k = step.polyCount; k-- > 0;) {
                result = result * value + polynomials_[step.polyFirst + k];
            }
            return result;
        }
    }
    return value;
}

// values must hold QuantityCount() entries, as indexes are not checked; read fields are written
// first so the expressions, in derivedOrder, see every converted value they read.
void FrameDecoder::Decode(std::span<const std::uint8_t> frame, std::span<double> values) const {
    for (const Step& step : steps_) {
        values[step.target] = Read(step, frame);
    }
    for (const auto& [n, expression] : derived_) {
        values[n] = Evaluate(expression, values);
    }
}

std::vector<double> FrameDecoder::Decode(std::span<const std::uint8_t> frame) const {
    // A derived quantity without an entry in derived_ stays 0 here.
    std::vector<double> values(count_, 0.0);
    Decode(frame, values);
    return values;
}

std::optional<std::string> ValueText(const Quantity& quantity, double value,
                                     char decimalSeparator) {
    // NaN or infinity has no text, so a derived quantity without a value gives nullopt whatever
    // its format.
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // States match by exact equality and the first one wins, so a state of 2 matches a decoded 2.0
    // but not 1.9999.
    for (const State& state : quantity.states) {
        if (state.value == value) {
            return state.text;
        }
    }
    switch (quantity.format) {
        case TextFormat::Number:
            return FormatReal(value, decimalSeparator);
        case TextFormat::Uptime: {
            // When RoundToInt32 gives no value, the uptime has no text.
            const auto seconds = RoundToInt32(value);
            if (!seconds) {
                return std::nullopt;
            }
            return FormatReal(value, decimalSeparator) + " (" + FormatUptime(*seconds) + ")";
        }
        case TextFormat::Binary: {
            // Derived quantities have no field width and use 8; read ones use their bit count but
            // at least 8, so a 3-bit field still prints eight digits.
            const int width = quantity.Derived() ? 8 : std::max(8, quantity.bits);
            const double rounded = std::nearbyint(value);
            // A rounded value outside 0 to 2^width - 1 has no pattern: with width 8, 255 gives
            // 11111111 and 256 gives nullopt.
            if (rounded < 0 || rounded >= std::ldexp(1.0, width)) {
                return std::nullopt;
            }
            const auto bits = static_cast<std::uint64_t>(rounded);
            std::string text(static_cast<std::size_t>(width), '0');
            // Bit b goes at character width - 1 - b, so the most significant bit comes first: 5
            // gives 00000101.
            for (int b = 0; b < width; ++b) {
                if ((bits >> b) & 1) {
                    text[static_cast<std::size_t>(width - 1 - b)] = '1';
                }
            }
            return text;
        }
    }
    return std::nullopt;
}

// Byte order is named only for fields of more than one byte and the start bit only when it is not
// 0, e.g. "signed 12-bit big-endian, positions 20-21, from bit 2".
std::string SourceText(const Quantity& q) {
    if (q.Derived()) {
        return "derived: " + q.expressionText;
    }
    std::string text = q.type == FieldType::Unsigned ? "unsigned"
                       : q.type == FieldType::Signed ? "signed"
                                                     : "float";
    text += ' ';
    text += std::to_string(q.bits);
    text += "-bit";
    if (q.Bytes() > 1) {
        text += q.byteOrder == ByteOrder::Big ? " big-endian" : " little-endian";
    }
    text += q.Bytes() == 1 ? ", position " + std::to_string(q.offset)
                           : ", positions " + std::to_string(q.offset) + "-" +
                                 std::to_string(q.LastPosition());
    if (q.bit != 0) {
        text += ", from bit " + std::to_string(q.bit);
    }
    return text;
}

// Terms run from c0, with x for c1 and x^k from c2 on: [1, 0.5, 2] gives "polynomial 1 + 0.5x +
// 2x^2". A polynomial wins over a divisor, as in FrameDecoder.
std::string ConversionText(const Quantity& q) {
    if (!q.polynomial.empty()) {
        std::string text = "polynomial ";
        for (std::size_t k = 0; k < q.polynomial.size(); ++k) {
            if (k > 0) {
                text += " + ";
            }
            text += Number(q.polynomial[k]);
            if (k >= 1) {
                text += "x";
            }
            if (k >= 2) {
                text += '^';
                text += std::to_string(k);
            }
        }
        return text;
    }
    if (q.divisor != 1.0) {
        return "divided by " + Number(q.divisor);
    }
    return {};
}

}  // namespace veltara::decoding::layout
