// Frame layouts: what the frames of a satellite hold, as a layout file states it
// (layout_reader.h reads the file, docs/layouts.md describes it).
//
// A layout names its satellite, the AX.25 source calls it sends from and its frame types. A
// frame type is chosen by rules on the frame's bytes and holds quantities. Positions are frame
// positions as everywhere in this program: 1 is the KISS command byte, 2-8 the AX.25
// destination address, 9-15 the source address, 16 the control byte, 17 the protocol
// identifier and 18 the first byte of the information field.
//
// A quantity read from the frame takes the whole bytes from its offset that hold bit + bits
// bits, reads them as one number in its byte order (big: the first byte is the most
// significant), and keeps the `bits` bits that lie `bit` bits above that number's least
// significant bit. The result is unsigned, signed (two's complement over `bits`) or an IEEE
// float (32 or 64 bits), then converted: divided by a divisor or put through a polynomial
// (c0 + c1 x + c2 x^2 ...). A derived quantity is an expression over the converted values of
// its frame type (expression.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoding/layout/expression.h"
#include "decoding/limits.h"

namespace veltara::decoding::layout {

enum class FieldType : unsigned char { Unsigned, Signed, Float };
enum class ByteOrder : unsigned char { Big, Little };
// How a value is written for people: a number, "<value> (<d>d hh:mm:ss)" for an uptime in
// seconds, or the field's bits as 0 and 1 (at least eight).
enum class TextFormat : unsigned char { Number, Uptime, Binary };

struct State {
    double value = 0;
    std::string text;
};

struct Quantity {
    std::string caption;
    std::string group;
    std::string unit;
    bool hidden = false;   // decoded and charted, but not one of the record view's rows
    std::size_t line = 0;  // 1-based line of the file, 0 when not read from one

    // Read from the frame (when expression is empty):
    std::size_t offset = 0;  // frame position of the first byte
    int bit = 0;
    int bits = 8;
    FieldType type = FieldType::Unsigned;
    ByteOrder byteOrder = ByteOrder::Big;
    double divisor = 1.0;
    std::vector<double> polynomial;  // empty for none

    // Derived instead:
    std::string expressionText;
    std::optional<Expression> expression;

    std::vector<State> states;
    TextFormat format = TextFormat::Number;
    FieldLimits limits;

    bool Derived() const { return expression.has_value() || !expressionText.empty(); }
    // The whole bytes that hold the field.
    std::size_t Bytes() const { return static_cast<std::size_t>(bit + bits + 7) / 8; }
    std::size_t LastPosition() const { return offset + Bytes() - 1; }
};

// The frame's bytes from position offset on are those of equals.
struct Condition {
    std::size_t offset = 0;
    std::vector<std::uint8_t> equals;
    std::size_t line = 0;
};

struct FrameType {
    std::string name;
    std::vector<Condition> conditions;
    std::size_t minLength = 0;  // in positions, the command byte included; 0 for none stated
    std::optional<std::size_t> maxLength;
    std::vector<Quantity> quantities;
    // Derived quantities in an order in which each comes after those it reads.
    std::vector<std::size_t> derivedOrder;
    std::size_t line = 0;
    std::size_t lengthLine = 0;

    // The shortest frame of this type: the stated minimum, and at least every position that a
    // rule or a quantity reads.
    std::size_t MinimumLength() const;
    // The index of the quantity with this caption (compared as written).
    std::optional<std::size_t> IndexOf(std::string_view caption) const;
};

struct Layout {
    std::string satellite;
    std::vector<std::string> sources;  // AX.25 source calls without SSID; empty for any
    std::vector<FrameType> frameTypes;
    std::size_t sourcesLine = 0;
};

struct MatchResult {
    std::optional<std::size_t> frameType;
    std::string reason;  // why no frame type matched; empty when one did
};

// The frame type of a frame (bytes from the command byte on; length is the whole frame's
// length in positions, which may be more than the bytes kept).
MatchResult Match(const Layout& layout, std::span<const std::uint8_t> bytes, std::uint64_t length);
MatchResult Match(const Layout& layout, std::span<const std::uint8_t> bytes);

// A layout's rules compiled for matching: the calls ready shifted, each frame type's bytes and
// shortest length worked out once. Gives what Match gives, without the reason.
class FrameMatcher {
  public:
    explicit FrameMatcher(const Layout& layout);
    std::optional<std::size_t> TypeOf(std::span<const std::uint8_t> bytes,
                                      std::uint64_t length) const;

  private:
    struct Type {
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // 0-based index, value
        std::size_t minLength = 0;
        std::uint64_t maxLength = 0;
    };
    std::vector<std::array<std::uint8_t, 6>> calls_;
    std::vector<Type> types_;
};

// A frame type compiled for decoding: every field's byte index, shift, mask and conversion
// worked out once, so that a frame costs one load, shift and mask per field.
class FrameDecoder {
  public:
    explicit FrameDecoder(const FrameType& type);

    std::size_t QuantityCount() const { return count_; }
    // The values of every quantity in the frame type's order into values (QuantityCount() of
    // them). The frame must be at least MinimumLength() positions long; a field beyond the
    // bytes given reads as 0.
    void Decode(std::span<const std::uint8_t> frame, std::span<double> values) const;
    std::vector<double> Decode(std::span<const std::uint8_t> frame) const;

  private:
    enum class Convert : unsigned char { None, Divide, Scale, Polynomial };
    enum class Kind : unsigned char { Unsigned, Signed, Float32, Float64 };
    struct Step {
        std::uint32_t index;   // 0-based frame index of the first byte
        std::uint32_t target;  // quantity index
        std::uint64_t mask;    // of the field's bits, after the shift
        std::uint64_t signBit;
        std::uint8_t shift;  // right shift of the 64-bit word loaded at index
        std::uint8_t bytes;
        bool big;
        Kind kind;
        Convert convert;
        double factor;            // divisor or scale
        std::uint32_t polyFirst;  // into polynomials_
        std::uint32_t polyCount;
    };
    double Read(const Step& step, std::span<const std::uint8_t> frame) const;

    std::size_t count_ = 0;
    std::vector<Step> steps_;
    std::vector<double> polynomials_;
    std::vector<std::pair<std::size_t, Expression>> derived_;
};

// The text of a value for people: a state's name where the quantity has one for the value,
// else its format. nullopt where the value has no text in that form (no value at all, or an
// uptime or bit pattern of a value that is none). decimalSeparator as in conversions.h.
std::optional<std::string> ValueText(const Quantity& quantity, double value,
                                     char decimalSeparator = '.');

// "unsigned 16-bit little-endian, positions 24-25", for tool tips and `layout show`.
std::string SourceText(const Quantity& quantity);
// "divided by 100", "polynomial 1 + 0.5x", "" for none.
std::string ConversionText(const Quantity& quantity);

}  // namespace veltara::decoding::layout
