/*
 * Checks the layout code. LoadLayout turns YAML layout texts into frame types, FrameDecoder turns
 * their quantities into values, and ValueText turns the values into display texts, while Match and
 * FrameMatcher pick a frame's type or say why none fits. Small layouts built by LayoutOf exercise
 * field reading, conversions, derived expressions and each load error with its line. The built-in
 * layout is compared frame by frame, through CaptureDecoder, with the field table's own decoder.
 * The sample layout file is checked against hand-built and generated frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoding/capture_decoder.h"
#include "decoding/conversions.h"
#include "decoding/field_table.h"
#include "decoding/kiss_deframer.h"
#include "decoding/layout/builtin_layout.h"
#include "decoding/layout/layout.h"
#include "decoding/layout/layout_check.h"
#include "decoding/layout/layout_reader.h"
#include "tests/support/frame_builder.h"

namespace veltara::decoding::layout {
namespace {

using testing::Bytes;

// A layout of one frame type without rules that holds the quantities given (YAML flow maps).
std::string LayoutOf(const std::vector<std::string>& quantities) {
    std::string text = "satellite: Test\nframe_types:\n  - name: t\n    quantities:\n";
    for (const std::string& q : quantities) {
        text += "      - {" + q + "}\n";
    }
    return text;
}

// Load errors fail the test and print the layout text. The empty Layout returned then makes the
// caller's size assertions fail instead of reading an absent layout.
Layout Load(const std::string& text) {
    LayoutLoad load = LoadLayout(text);
    EXPECT_TRUE(load.errors.empty()) << ErrorsText(load.errors) << text;
    return load.layout ? std::move(*load.layout) : Layout{};
}

// ---- Field types and bit positions --------------------------------------------------------

struct FieldCase {
    const char* name;
    std::string quantity;  // the keys after the caption
    Bytes frame;           // from position 1 on
    // Each expected integer here fits a double exactly, 2^32 + 2 included.
    double expected;
};

class LayoutField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LayoutField, ReadsTheValueWhereverTheFrameEnds) {
    const FieldCase& c = GetParam();
    const Layout layout = Load(LayoutOf({"caption: X, " + c.quantity}));
    ASSERT_EQ(layout.frameTypes.size(), 1u);
    // The decoder is built once from the frame type and then decodes both frames.
    const FrameDecoder decoder(layout.frameTypes[0]);
    // Once with the field at the frame's very end, once with bytes of all ones after it: the
    // shift and the mask must keep exactly the field's bits either way.
    Bytes padded = c.frame;
    // Twelve trailing 0xFF bytes set every bit after the field.
    padded.insert(padded.end(), 12, 0xFF);
    for (const Bytes& frame : {c.frame, padded}) {
        // Match must pick the layout's only type for both frames before Decode is checked.
        ASSERT_TRUE(Match(layout, frame).frameType);
        const std::vector<double> values = decoder.Decode(frame);
        ASSERT_EQ(values.size(), 1u);
        // Positions count from 1, so offset 2 is frame[1]. bit gives how far the field sits above
        // the lowest bit of its bytes: bit 4, bits 12 over 0x12, 0x34 takes 0x1234 >> 4 = 0x123.
        // Little-endian bit 7, bits 11 over 0x80, 0xFF, 0x03 reads 0x03FF80 >> 7 = 0x7FF across
        // three bytes. Signed fields extend from their own width, so the four bits 0xF give -1 and
        // 0x8 gives -8.
        EXPECT_EQ(values[0], c.expected) << frame.size() << " bytes";
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Types, LayoutField, ::testing::Values(
    FieldCase{"Byte", "offset: 2", {0, 0xAB}, 171},
    FieldCase{"BitsDefaultToBigEndian", "offset: 2, bits: 16", {0, 0x12, 0x34}, 0x1234},
    FieldCase{"Little16", "offset: 2, bits: 16, byte_order: little", {0, 0x12, 0x34}, 0x3412},
    FieldCase{"Big24", "offset: 2, bits: 24", {0, 0x01, 0x02, 0x03}, 0x010203},
    FieldCase{"Little32", "offset: 2, bits: 32, byte_order: little", {0, 0xFF, 0xFF, 0xFF, 0xFF},
              4294967295.0},
    FieldCase{"Big64", "offset: 2, bits: 64", {0, 0, 0, 0, 1, 0, 0, 0, 2}, 4294967298.0},
    FieldCase{"Twelve bits across a byte boundary, high",
              "offset: 2, bit: 4, bits: 12", {0, 0x12, 0x34}, 0x123},
    FieldCase{"Twelve bits across a byte boundary, low", "offset: 2, bits: 12", {0, 0x12, 0x34},
              0x234},
    FieldCase{"Little-endian eleven bits", "offset: 2, bit: 3, bits: 11, byte_order: little",
              {0, 0x34, 0x12}, (0x1234 >> 3) & 0x7FF},
    FieldCase{"Little-endian eleven bits over three bytes",
              "offset: 2, bit: 7, bits: 11, byte_order: little", {0, 0x80, 0xFF, 0x03}, 0x7FF},
    FieldCase{"Signed four bits, minus one", "offset: 2, bit: 4, bits: 4, type: signed",
              {0, 0xF0}, -1},
    FieldCase{"Signed four bits, lowest", "offset: 2, bit: 4, bits: 4, type: signed", {0, 0x8F},
              -8},
    FieldCase{"Signed four bits, highest", "offset: 2, bits: 4, type: signed", {0, 0xF7}, 7},
    FieldCase{"Signed16Big", "offset: 2, bits: 16, type: signed", {0, 0xFF, 0xFE}, -2},
    FieldCase{"Signed16Little", "offset: 2, bits: 16, type: signed, byte_order: little",
              {0, 0xFE, 0xFF}, -2},
    FieldCase{"Signed64", "offset: 2, bits: 64, type: signed",
              {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}, -3},
    FieldCase{"FloatBig", "offset: 2, type: float", {0, 0x3F, 0xC0, 0, 0}, 1.5},
    FieldCase{"FloatLittle", "offset: 2, type: float, byte_order: little",
              {0, 0, 0, 0xC0, 0xBF}, -1.5},
    FieldCase{"Double", "offset: 2, type: float, bits: 64",
              {0, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, 3.141592653589793},
    FieldCase{"Hex offset", "offset: 0x2", {0, 7}, 7}),
    [](const ::testing::TestParamInfo<FieldCase>& p) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character of the readable name is dropped.
        std::string name;
        for (const char c : std::string(p.param.name)) {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            }
        }
        return name;
    });
// clang-format on

// ---- Conversions and texts ----------------------------------------------------------------

struct ConversionCase {
    const char* name;
    std::string quantity;
    Bytes frame;
    double value;
    const char* text;  // nullptr for no text
    // Every case writes with the full stop unless it names a comma.
    char separator = '.';
};

class LayoutConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(LayoutConversion, GivesTheValueAndItsText) {
    const ConversionCase& c = GetParam();
    const Layout layout = Load(LayoutOf({"caption: X, " + c.quantity}));
    ASSERT_EQ(layout.frameTypes.size(), 1u);
    // The first value Decode returns belongs to the layout's only quantity.
    const double value = FrameDecoder(layout.frameTypes[0]).Decode(c.frame)[0];
    // NaN never compares equal, so a NaN case is checked with std::isnan.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(value)) << value;
    } else {
        // Worked values: 0x3039 = 12345, and 12345 / 100 = 123.45. The polynomial [1, 0.5, 0.25]
        // at 4 is 1 + 2 + 4 = 7, with the coefficients rising in power. Bits 4 to 7 of 0xA5 are
        // 10, and 10 times 16 is 160. Signed 0x14 = 20, and 20 - 273.15 = -253.15.
        EXPECT_DOUBLE_EQ(value, c.value);
    }
    // ValueText gives no text for the cases marked nullptr: an uptime beyond int32, a negative
    // value in binary format, and NaN.
    const auto text = ValueText(layout.frameTypes[0].quantities[0], value, c.separator);
    if (c.text == nullptr) {
        EXPECT_FALSE(text) << *text;
    } else {
        ASSERT_TRUE(text);
        // An uptime text adds the rounded seconds split up: 123.45 rounds to 123, or 0d 00:02:03,
        // and 0x00015181 = 86401 is one day and one second.
        EXPECT_EQ(*text, c.text);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(All, LayoutConversion, ::testing::Values(
    ConversionCase{"None", "offset: 2", {0, 200}, 200, "200"},
    ConversionCase{"Divisor", "offset: 2, bits: 16, divisor: 100", {0, 0x30, 0x39}, 123.45,
                   "123.45"},
    ConversionCase{"DivisorWithComma", "offset: 2, bits: 16, divisor: 100", {0, 0x30, 0x39},
                   123.45, "123,45", ','},
    ConversionCase{"Polynomial", "offset: 2, polynomial: [1, 0.5, 0.25]", {0, 4}, 7, "7"},
    ConversionCase{"PolynomialScale", "offset: 2, bit: 4, bits: 4, polynomial: [0, 16]",
                   {0, 0xA5}, 160, "160"},
    ConversionCase{"PolynomialOffset", "offset: 2, type: signed, polynomial: [-273.15, 1]",
                   {0, 0x14}, -253.15, "-253.15"},
    ConversionCase{"State", "offset: 2, states: {0: safe, 1: nominal}", {0, 1}, 1, "nominal"},
    ConversionCase{"NoState", "offset: 2, states: {0: safe, 1: nominal}", {0, 7}, 7, "7"},
    ConversionCase{"Uptime", "offset: 2, bits: 32, byte_order: little, divisor: 100, "
                   "format: uptime", {0, 0x39, 0x30, 0x00, 0x00}, 123.45,
                   "123.45 (0d 00:02:03)"},
    ConversionCase{"UptimeDays", "offset: 2, bits: 32, format: uptime",
                   {0, 0x00, 0x01, 0x51, 0x81}, 86401, "86401 (1d 00:00:01)"},
    ConversionCase{"UptimeBeyondInt32", "offset: 2, bits: 32, format: uptime",
                   {0, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0, nullptr},
    ConversionCase{"Binary", "offset: 2, format: binary", {0, 0x81}, 129, "10000001"},
    ConversionCase{"BinaryTwelveBits", "offset: 2, bits: 12, format: binary", {0, 0x08, 0x01},
                   0x801, "100000000001"},
    ConversionCase{"BinaryNegative", "offset: 2, type: signed, format: binary", {0, 0xFF}, -1,
                   nullptr},
    ConversionCase{"FloatNaN", "offset: 2, type: float", {0, 0x7F, 0xC0, 0, 0}, NAN, nullptr}),
    [](const ::testing::TestParamInfo<ConversionCase>& p) { return p.param.name; });
// clang-format on

TEST(LayoutConversion, KeepsLimitsWithTheirMeaning) {
    // red_high is left out. yellow_low 2 and red_low 1 bound the low side, and yellow_high 8
    // bounds the high side.
    const Layout layout =
        Load(LayoutOf({"caption: X, offset: 2, limits: {red_low: 1, yellow_low: 2, "
                       "yellow_high: 8}"}));
    const FieldLimits& l = layout.frameTypes.at(0).quantities.at(0).limits;
    EXPECT_EQ(l.redLow, 1.0);
    EXPECT_EQ(l.yellowLow, 2.0);
    EXPECT_EQ(l.yellowHigh, 8.0);
    EXPECT_FALSE(l.redHigh);
    // 1.5 is under yellow_low but not under red_low, so it is yellow. 0.5 is under both, and the
    // red state wins. 9 is over yellow_high, and with no red_high it stays yellow.
    EXPECT_EQ(StateOf(l, 1.5), LimitState::YellowLow);
    EXPECT_EQ(StateOf(l, 0.5), LimitState::RedLow);
    EXPECT_EQ(StateOf(l, 9), LimitState::YellowHigh);
}

// ---- Derived quantities -------------------------------------------------------------------

struct DerivedCase {
    const char* expression;
    double expected;  // NaN for none
};

class LayoutDerived : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(LayoutDerived, EvaluatesAfterTheConversions) {
    const DerivedCase& c = GetParam();
    // Batt Volt 7400 (after its divisor of 1), SC -250 mA, Temp (OB) 21.5 through a divisor;
    // the derived quantity comes first in the file and still sees the converted values.
    const Layout layout = Load(LayoutOf({
        std::string("caption: D, expression: \"") + c.expression + "\"",
        "caption: Batt Volt, offset: 2, bits: 16",
        "caption: SC, offset: 4, bits: 16, type: signed",
        "caption: Temp (OB), offset: 6, divisor: 2",
        "caption: Twice, expression: \"SC * 2\"",
    }));
    ASSERT_EQ(layout.frameTypes.size(), 1u);
    // Positions 2 and 3 hold 0x1CE8 = 7400, positions 4 and 5 hold 0xFF06 = -250 signed, and
    // position 6 holds 43, halved to 21.5; Twice is then -500.
    const Bytes frame{0, 0x1C, 0xE8, 0xFF, 0x06, 43};
    const std::vector<double> values = FrameDecoder(layout.frameTypes[0]).Decode(frame);
    // Five values come back in file order, the derived one first.
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[1], 7400);
    EXPECT_EQ(values[2], -250);
    // A division by zero gives NaN, and a NaN value gets no text.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(values[0])) << values[0];
        EXPECT_FALSE(ValueText(layout.frameTypes[0].quantities[0], values[0]));
    } else {
        // Operators of one level group from the left: 7400 - (-250) - 1 = 7649, while the brackets
        // give 7400 - (-251) = 7651. Twice / 5 = -100 uses one derived value inside another. Names
        // may hold spaces, extra blanks around and inside a name are ignored, and square brackets
        // enclose a name that has parentheses.
        EXPECT_DOUBLE_EQ(values[0], c.expected);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Expressions, LayoutDerived, ::testing::Values(
    DerivedCase{"Batt Volt * SC / 1000", -1850},
    DerivedCase{"Batt Volt - SC - 1", 7649},
    DerivedCase{"Batt Volt - (SC - 1)", 7651},
    DerivedCase{"-(SC + 50) * 2", 400},
    DerivedCase{"abs(SC)", 250},
    DerivedCase{"min(Batt Volt, SC, 3)", -250},
    DerivedCase{"max(Batt Volt,SC)", 7400},
    DerivedCase{"[Temp (OB)] + 1", 22.5},
    DerivedCase{"2e-3 * Batt Volt", 14.8},
    DerivedCase{"0x10 + 1.5", 17.5},
    DerivedCase{"Twice / 5", -100},
    DerivedCase{"  Batt   Volt  ", 7400},
    DerivedCase{"SC / (Batt Volt - 7400)", NAN}));
// clang-format on

// ---- Errors of a layout -------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    std::string text;
    // The 1-based line of the layout text that the error must name.
    std::size_t line;
    // A piece of text the error message must contain.
    const char* says;
};

class LayoutErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LayoutErrors, AreSaidWithTheirLine) {
    const ErrorCase& c = GetParam();
    const LayoutLoad load = LoadLayout(c.text);
    // A layout with errors is never handed out.
    EXPECT_FALSE(load.layout);
    ASSERT_FALSE(load.errors.empty());
    bool found = false;
    for (const LayoutError& e : load.errors) {
        // One error with the wanted line and text is enough, and other errors may be reported
        // alongside it.
        found = found || (e.line == c.line && e.text.find(c.says) != std::string::npos);
    }
    // Two types conflict when one frame can satisfy both. Type a checks position 18 and type b
    // position 19, so a frame with 1 and 2 there fits both. equals: [1, 2] from 18 covers 19 as
    // well, so every frame of a also fits b.
    EXPECT_TRUE(found) << "wanted line " << c.line << ": " << c.says << "\ngot:\n"
                       << ErrorsText(load.errors);
}

const std::string kHead = "satellite: Test\nframe_types:\n  - name: t\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checks, LayoutErrors, ::testing::Values(
    ErrorCase{"Overlap", LayoutOf({"caption: A, offset: 20, bits: 16",
                                   "caption: B, offset: 21"}), 6, "B overlaps A (line 5)"},
    ErrorCase{"OverlapOfBitFields", LayoutOf({"caption: A, offset: 20, bit: 2, bits: 4",
                                              "caption: B, offset: 20, bits: 3"}),
              6, "at position 20, bit 2"},
    ErrorCase{"OverlapLittleEndian",
              LayoutOf({"caption: A, offset: 20, bit: 8, bits: 4, byte_order: little",
                        "caption: B, offset: 21, bits: 1"}), 6, "at position 21, bit 0"},
    ErrorCase{"BeyondLength", kHead +
                  "    length: {min: 30}\n    quantities:\n      - {caption: A, offset: 30, "
                  "bits: 16}\n", 6, "ends at position 31, beyond frame type t's length (from 30"},
    ErrorCase{"BeyondMaxLength", kHead +
                  "    length: {max: 25}\n    quantities:\n      - {caption: A, offset: 26}\n",
              6, "beyond frame type t's length (at most 25 positions)"},
    ErrorCase{"LengthsCrossed", kHead +
                  "    length: {min: 30, max: 20}\n    quantities: []\n", 4, "is above max"},
    ErrorCase{"UnknownType", LayoutOf({"caption: A, offset: 20, type: u16"}), 5,
              "unknown type \"u16\""},
    ErrorCase{"TwoTypesMatchOneFrame",
              "satellite: T\nframe_types:\n  - name: a\n    match: {offset: 18, equals: 1}\n"
              "    quantities: []\n  - name: b\n    match:\n      - {offset: 19, equals: 2}\n"
              "    quantities: []\n", 6, "frame types a (line 3) and b both match one frame"},
    ErrorCase{"SameRulesOfSeveralBytes",
              "satellite: T\nframe_types:\n  - name: a\n    match: {offset: 18, equals: [1, 2]}\n"
              "    quantities: []\n  - name: b\n    match: {offset: 19, equals: 2}\n"
              "    quantities: []\n", 6, "both match one frame"},
    ErrorCase{"BadExpression", LayoutOf({"caption: A, offset: 20",
                                         "caption: B, expression: \"A * (2 + \""}), 6,
              "expression of quantity B: value expected at the end"},
    ErrorCase{"ExpressionWithoutOperator", LayoutOf({"caption: A, offset: 20",
                                                     "caption: B, expression: \"2 A\""}), 6,
              "operator expected at character 3"},
    ErrorCase{"UnknownFunction", LayoutOf({"caption: A, offset: 20",
                                           "caption: B, expression: \"sqrt(A)\""}), 6,
              "unknown function \"sqrt\""},
    ErrorCase{"UnknownQuantity", LayoutOf({"caption: A, offset: 20",
                                           "caption: B, expression: \"A + Batt Vlt\""}), 6,
              "names \"Batt Vlt\", which is no quantity"},
    ErrorCase{"DependsOnItself", LayoutOf({"caption: A, expression: \"B + 1\"",
                                           "caption: B, expression: \"A * 2\""}), 5,
              "depends on itself"},
    ErrorCase{"UnknownKey", LayoutOf({"caption: A, offset: 20, divsor: 10"}), 5,
              "unknown key \"divsor\""},
    ErrorCase{"KeyTwice", LayoutOf({"caption: A, offset: 20, offset: 21"}), 5,
              "\"offset\" is given twice"},
    ErrorCase{"NoCaption", LayoutOf({"offset: 20"}), 5, "a quantity has no caption"},
    ErrorCase{"NoOffset", LayoutOf({"caption: A, bits: 8"}), 5, "has no offset"},
    ErrorCase{"OffsetNoNumber", LayoutOf({"caption: A, offset: twenty"}), 5,
              "offset must be a whole number"},
    ErrorCase{"OffsetZero", LayoutOf({"caption: A, offset: 0"}), 5, "offset must be from 1"},
    ErrorCase{"BitsTooMany", LayoutOf({"caption: A, offset: 20, bits: 65"}), 5,
              "bits must be from 1 to 64"},
    ErrorCase{"SpanTooWide", LayoutOf({"caption: A, offset: 20, bit: 4, bits: 64"}), 5,
              "more than the 64 bits"},
    ErrorCase{"FloatOf16Bits", LayoutOf({"caption: A, offset: 20, type: float, bits: 16"}), 5,
              "a float has 32 or 64 bits"},
    ErrorCase{"DivisorZero", LayoutOf({"caption: A, offset: 20, divisor: 0"}), 5,
              "divisor must not be 0"},
    ErrorCase{"DivisorAndPolynomial",
              LayoutOf({"caption: A, offset: 20, divisor: 2, polynomial: [0, 1]"}), 5,
              "both a divisor and a polynomial"},
    ErrorCase{"UnknownFormat", LayoutOf({"caption: A, offset: 20, format: hex"}), 5,
              "unknown format \"hex\""},
    ErrorCase{"LimitsNotRising",
              LayoutOf({"caption: A, offset: 20, limits: {red_low: 5, yellow_low: 3}"}), 5,
              "yellow_low is below red_low"},
    ErrorCase{"StateTwice", LayoutOf({"caption: A, offset: 20, states: {1: a, 0x1: b}"}), 5,
              "state 0x1 is given twice"},
    ErrorCase{"CaptionTwice", LayoutOf({"caption: A, offset: 20", "caption: A, offset: 21"}), 6,
              "caption A is given twice"},
    ErrorCase{"EqualsNoByte",
              "satellite: T\nframe_types:\n  - name: a\n    match: {offset: 18, equals: 256}\n"
              "    quantities: []\n", 4, "equals must be from 0 to 255"},
    ErrorCase{"BadCall", "satellite: T\nsources: [NOCALL-1]\nframe_types: []\n", 2,
              "is no AX.25 call sign"},
    ErrorCase{"NoFrameTypes", "satellite: T\nframe_types: []\n", 2, "at least one frame type"},
    ErrorCase{"NotAMap", "- a\n- b\n", 1, "a layout file is a map"},
    ErrorCase{"AliasesRepeatingQuantities",
              kHead + "    quantities: [&a {caption: A, offset: 20}" + [] {
                  // The anchor plus 1024 aliases expand to 1025 quantities, one above the limit,
                  // while the text itself stays short.
                  std::string list;
                  for (int k = 0; k < 1024; ++k) {
                      list += ", *a";
                  }
                  return list;
              }() + "]\n", 4, "has more than 1024 quantities"},
    ErrorCase{"NotYaml", "satellite: T\nframe_types:\n  - name: [a\n", 4, "not YAML"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });
// clang-format on

TEST(LayoutCheck, TakesFrameTypesThatOnlyTheirLengthsTellApart) {
    // Both types test position 18 for 1 and differ only in length ranges that do not overlap,
    // which the check must accept as telling them apart.
    const std::string text =
        "satellite: T\nframe_types:\n  - name: short\n    match: {offset: 18, equals: 1}\n"
        "    length: {max: 40}\n    quantities: []\n  - name: long\n"
        "    match: {offset: 18, equals: 1}\n    length: {min: 41}\n    quantities: []\n";
    const Layout layout = Load(text);
    ASSERT_EQ(layout.frameTypes.size(), 2u);
    Bytes frame(40, 0);
    // frame[17] is position 18, since positions count from 1.
    frame[17] = 1;
    // 40 bytes is at most 40, so the short type; one more byte makes 41, so the long type.
    EXPECT_EQ(Match(layout, frame).frameType, 0u);
    frame.push_back(0);
    EXPECT_EQ(Match(layout, frame).frameType, 1u);
}

TEST(LayoutMatch, SaysWhyNoFrameTypeMatched) {
    const Layout layout = Load(
        "satellite: Demo\nsources: [DEMO1]\nframe_types:\n  - name: beacon\n"
        "    match: {offset: 18, equals: 0x42}\n    quantities:\n      - {caption: A, offset: 30}\n"
        "  - name: payload\n    match: {offset: 18, equals: 0x50}\n    quantities: []\n");
    // A frame whose source is not in the layout's sources is rejected before any type rule is
    // tried.
    testing::TelemetryFrame other(40, "OTHER");
    EXPECT_EQ(Match(layout, other.Raw()).reason, "source OTHER is not Demo's");
    testing::TelemetryFrame ours(25, "DEMO1", 3);
    // When nothing matches, each type's failure is reported, joined by "; " in layout order.
    EXPECT_EQ(Match(layout, ours.Raw()).reason,
              "beacon: position 18 holds 0xE4, not 0x42; payload: position 18 holds 0xE4, not "
              "0x50");
    ours.Put8(18, 0x42);
    // Once the beacon rule holds, its quantity at position 30 needs 30 positions, and a
    // 25-position frame is too short for it.
    EXPECT_EQ(Match(layout, ours.Raw()).reason,
              "beacon: too short: 25 positions, needs 30; payload: position 18 holds 0x42, not "
              "0x50");
    // The third argument is the frame's length, which here counts 30 positions although only 25
    // bytes are given, as a deframed frame's length may exceed its kept bytes.
    EXPECT_EQ(Match(layout, ours.Raw(), 30).frameType, 0u);
    // Three bytes cannot hold a source address, so matching stops before the source check.
    EXPECT_EQ(Match(layout, Bytes{0, 1, 2}).reason, "too short for an AX.25 source address");
}

// ---- The built-in layout ------------------------------------------------------------------

// The texts of the window's record view for the field table's display forms.
std::string WindowText(int n, double value) {
    // Builds the record view's text for each display form of the field table, so the layout's
    // texts can be compared with it.
    switch (FieldTable[static_cast<std::size_t>(n)].form) {
        case DisplayForm::Uptime:
            return FormatReal(value) + " (" + FormatUptime(*RoundToInt32(value)) + ")";
        case DisplayForm::Binary:
            return BinaryByte(static_cast<std::uint8_t>(*RoundToInt32(value)));
        case DisplayForm::Integer:
            break;
    }
    // In the default rounding mode std::nearbyint sends ties to even, as RoundToInt32 does.
    return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

// Frames of every kind: random telemetry bytes (so every bit of every field is set and
// clear), other sources, other packet types, frames cut short at every length up to 90.
Bytes GeneratedCapture() {
    Bytes capture;
    // A fixed seed makes the xorshift sequence, and so the capture, the same on every run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int k = 0; k < 400; ++k) {
        // Frames 0 to 89 take every length from 1 to 90, and the rest take 60 to 179.
        const std::size_t length = k < 90 ? static_cast<std::size_t>(k) + 1 : 60 + next() % 120;
        // Every seventh frame, from k = 3 on, comes from a source the layout does not accept.
        const char* source = k % 7 == 3 ? "OTHER" : "NOCALL";
        // The frame gets at least 18 positions so that position 18 exists, and it is cut to its
        // length afterwards.
        testing::TelemetryFrame frame(std::max<std::size_t>(length, 18), source,
                                      static_cast<int>(next() % 16));
        // Positions from 19 to the end are random, so across the capture every field bit is both
        // set and clear.
        for (std::size_t p = 19; p <= frame.Raw().size(); ++p) {
            frame.Put8(p, static_cast<std::uint8_t>(next()));
        }
        // Every eleventh frame, from k = 5 on, gets 0xE5 at position 18 to give frames of another
        // packet type.
        if (k % 11 == 5) {
            frame.Put8(18, 0xE5);
        }
        Bytes raw = frame.Raw();
        raw.resize(length);
        // Each data frame follows a time-stamp frame, which the hook skips.
        capture = testing::Concat(
            {capture, testing::Kiss(testing::TimeStampFrame("2026-03-14 08:15:02.250 UTC")),
             testing::Kiss(raw)});
    }
    return capture;
}

Bytes SampleCapture() {
    std::ifstream in(std::filesystem::path(VELTARA_SAMPLES_DIR) / "pass-sample.kss",
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BuiltInLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(BuiltInLayout, DecodesEveryFrameAsTheFieldTable) {
    const Bytes capture =
        std::string(GetParam()) == "sample" ? SampleCapture() : GeneratedCapture();
    // An unreadable sample file yields an empty capture, and this check catches it before anything
    // else.
    ASSERT_GT(capture.size(), 1000u);
    const Layout& layout = layout::BuiltInLayout();
    ASSERT_EQ(layout.frameTypes.size(), 1u);
    const FrameType& type = layout.frameTypes[0];
    const FrameDecoder decoder(type);
    // FrameMatcher is checked against Match on every frame.
    const FrameMatcher matcher(layout);
    ASSERT_EQ(decoder.QuantityCount(), static_cast<std::size_t>(kFieldCount));

    RecordStore store;
    CaptureDecoder::Hooks hooks;
    std::size_t accepted = 0;
    std::size_t compared = 0;
    // Runs for every deframed frame. Time stamps are skipped, and every other frame must be stored
    // exactly when Match finds a type for it.
    hooks.OnFrame = [&](const FrameEvent& e) {
        if (e.kind == FrameKind::TimeStamp) {
            return;
        }
        const MatchResult match = Match(layout, e.frame.bytes, e.frame.length);
        const bool stored = e.outcome == FrameOutcome::Accepted;
        ASSERT_EQ(matcher.TypeOf(e.frame.bytes, e.frame.length), match.frameType);
        // An ASSERT in the hook returns only from the lambda, so the counts compared after the
        // feed also catch frames left half checked.
        ASSERT_EQ(match.frameType.has_value(), stored)
            << "frame at " << e.frame.offset << ": " << match.reason;
        if (!stored) {
            EXPECT_FALSE(match.reason.empty());
            return;
        }
        ++accepted;
        // DecodeValues decodes by the field table and is the reference for both the layout
        // decoder's values and its texts.
        const auto expected = DecodeValues(e.frame.bytes);
        const std::vector<double> values = decoder.Decode(e.frame.bytes);
        for (int n = 0; n < kFieldCount; ++n) {
            const auto k = static_cast<std::size_t>(n);
            // Values must be exactly equal, not just close, and the texts must equal the window's.
            ASSERT_EQ(values[k], expected[k]) << FieldTable[k].caption;
            const auto text = ValueText(type.quantities[k], values[k]);
            ASSERT_TRUE(text) << FieldTable[k].caption;
            ASSERT_EQ(*text, WindowText(n, expected[k])) << FieldTable[k].caption;
            ++compared;
        }
    };
    CaptureDecoder capDecoder(store, hooks);
    // BeginFile, Feed and EndFile make one file, and EndFile returns its counters.
    capDecoder.BeginFile();
    capDecoder.Feed(capture);
    const DecodeCounters counters = capDecoder.EndFile();
    // Records counts the frames the decoder stored, so it must equal the accepted frames the hook
    // saw.
    EXPECT_EQ(accepted, counters.Records());
    EXPECT_GT(accepted, 100u);
    // Every accepted frame must have compared all kFieldCount fields; this fails if an ASSERT cut
    // the hook short.
    EXPECT_EQ(compared, accepted * static_cast<std::size_t>(kFieldCount));
}

INSTANTIATE_TEST_SUITE_P(Captures, BuiltInLayout, ::testing::Values("sample", "generated"));

TEST(BuiltInLayout, StatesTheFieldTablesCaptionsUnitsAndPositions) {
    const FrameType& type = layout::BuiltInLayout().frameTypes.at(0);
    ASSERT_EQ(type.quantities.size(), static_cast<std::size_t>(kFieldCount));
    // The layout's minimum length must agree with the field table's kMinTelemetryLength.
    EXPECT_EQ(type.MinimumLength(), kMinTelemetryLength);
    for (std::size_t k = 0; k < type.quantities.size(); ++k) {
        const Quantity& q = type.quantities[k];
        EXPECT_EQ(q.caption, FieldTable[k].caption);
        EXPECT_EQ(q.unit, FieldTable[k].unit);
        EXPECT_EQ(q.offset, static_cast<std::size_t>(FieldTable[k].source));
        // The last position is the first position plus the rule's width minus one, so a two-byte
        // field at 20 ends at 21.
        EXPECT_EQ(q.LastPosition(), static_cast<std::size_t>(FieldTable[k].source) +
                                        RuleWidth(FieldTable[k].rule) - 1)
            << q.caption;
        // Every built-in quantity must belong to a group.
        EXPECT_FALSE(q.group.empty());
    }
}

TEST(SampleLayout, DecodesTheBeaconAndThePayloadFrameOfDemoSat2) {
    const LayoutLoad load =
        LoadLayoutFile(std::filesystem::path(VELTARA_SAMPLES_DIR) / "demosat2.yaml");
    ASSERT_TRUE(load.layout) << ErrorsText(load.errors);
    const Layout& layout = *load.layout;
    const FrameMatcher matcher(layout);

    // 0x42 at position 18 selects the beacon type, and the other values follow at their positions.
    testing::TelemetryFrame beacon(40, "DEMO2", 1);
    // 90061 s = 86400 + 3600 + 60 + 1, shown as 1d 01:01:01.
    beacon.Put8(18, 0x42).Put32(19, 90061).Put8(23, 0x21).Put16(24, 7350).Put16(26, 0xFE0C);
    beacon.Put8(28, 0xFE).Put8(29, 0x7A);  // -25 tenths (0xFE7), antennas 1010
    // Packs 0x13 into bits 11 to 15 and 512 into bits 0 to 10 of one 16-bit word; the binary text
    // 00010011 shows the upper part.
    beacon.Put16(30, static_cast<std::uint16_t>((0x13u << 11) | 512)).Put8(32, 100).Put8(33, 0xFB);
    // Match's reason is printed only if the assertion fails.
    ASSERT_EQ(Match(layout, beacon.Raw()).frameType, 0u) << Match(layout, beacon.Raw()).reason;
    EXPECT_EQ(matcher.TypeOf(beacon.Raw(), 40), 0u);
    const FrameType& b = layout.frameTypes[0];
    const std::vector<double> v = FrameDecoder(b).Decode(beacon.Raw());
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < v.size(); ++k) {
        // A value without a text shows as "-", so a missing text stands out in the list.
        texts.push_back(ValueText(b.quantities[k], v[k]).value_or("-"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"90061 (1d 01:01:01)", "nominal", "command", "7.35",
                                               "-500", "-3.675", "-2.5", "00001010", "90",
                                               "00010011", "-100", "-5", "-2.5"}));
    // v[3] lies inside every limit of its quantity.
    EXPECT_EQ(StateOf(b.quantities[3].limits, v[3]), LimitState::None);

    testing::TelemetryFrame payload(34, "DEMO2");
    payload.Put8(18, 0x50).Put32(23, 0x40490FDBu);  // pi as a float, little-endian
    // Positions 19 to 22 hold 0x00000102, which is 258 big-endian, the first payload value.
    payload.Put8(19, 0).Put8(20, 0).Put8(21, 0x01).Put8(22, 0x02);
    payload.Put8(27, 0x01).Put8(28, 0x2C).Put8(29, 0x75).Put8(30, 0x30).Put8(31, 0x85);
    payload.Put16(32, 0x86A0).Put8(34, 0x01);
    // With 0x50 at position 18 and a length of 34, TypeOf picks the payload type.
    ASSERT_EQ(matcher.TypeOf(payload.Raw(), 34), 1u);
    const std::vector<double> p = FrameDecoder(layout.frameTypes[1]).Decode(payload.Raw());
    EXPECT_EQ(p[0], 258);
    EXPECT_FLOAT_EQ(static_cast<float>(p[1]), 3.14159274f);
    // 0x012C at positions 27 and 28 is 300, and the next value is a tenth of it.
    EXPECT_EQ(p[2], 300);
    EXPECT_EQ(p[3], 30);
    EXPECT_NEAR(p[4], 26.85, 1e-9);
    EXPECT_EQ(p[5], 5);
    EXPECT_EQ(ValueText(layout.frameTypes[1].quantities[6], p[6]), "open");
    EXPECT_EQ(p[7], 1000);

    testing::TelemetryFrame stranger(40, "DEMO3");
    stranger.Put8(18, 0x42);
    // DEMO3 is not among the layout's sources, so no type is chosen even though the beacon rule
    // holds.
    EXPECT_FALSE(matcher.TypeOf(stranger.Raw(), 40));
    EXPECT_EQ(Match(layout, stranger.Raw()).reason, "source DEMO3 is not DemoSat-2's");
}

// samples/demosat2.kss, written by veltara-gen-demo-capture, through samples/demosat2.yaml:
// every frame is of one of its types and every value lies where the generator put it.
TEST(SampleLayout, DecodesItsGeneratedPass) {
    const std::filesystem::path samples(VELTARA_SAMPLES_DIR);
    const LayoutLoad load = LoadLayoutFile(samples / "demosat2.yaml");
    ASSERT_TRUE(load.layout) << ErrorsText(load.errors);
    const Layout& layout = *load.layout;
    const FrameMatcher matcher(layout);
    const FrameDecoder beacon(layout.frameTypes.at(0));
    const FrameDecoder payload(layout.frameTypes.at(1));

    std::ifstream in(samples / "demosat2.kss", std::ios::binary);
    const Bytes capture(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    std::size_t beacons = 0;
    std::size_t payloads = 0;
    std::size_t stamps = 0;
    KissDeframer deframer;
    // The capture is fed in one piece, and every frame must be a time stamp or of one of the two
    // types.
    deframer.Feed(capture, [&](const KissFrame& f) {
        // A frame's first byte is its KISS command byte, and time stamps carry their own.
        if (f.bytes[0] == kTimeStampCommand) {
            ++stamps;
            return;
        }
        const auto type = matcher.TypeOf(f.bytes, f.length);
        ASSERT_TRUE(type) << Match(layout, f.bytes).reason;
        if (*type == 0) {
            ++beacons;
            const auto v = beacon.Decode(f.bytes);
            // The generated uptime starts at 90000 and grows by 10 per beacon.
            EXPECT_EQ(v[0], 90000 + 10 * static_cast<double>(beacons - 1));  // Uptime
            EXPECT_TRUE(v[1] == 1 || v[1] == 2) << v[1];                     // Mode
            EXPECT_EQ(ValueText(layout.frameTypes[0].quantities[2], v[2]), "command");
            EXPECT_GE(v[3], 7.09);  // Battery
            EXPECT_LE(v[3], 8.11);
            // Power is derived and must equal v[3] times v[4] over 1000 exactly.
            EXPECT_DOUBLE_EQ(v[5], v[3] * v[4] / 1000);  // Power
            EXPECT_GE(v[6], 0.0 - 2.1);                  // Temp OBC, 18 +- 20 C
            EXPECT_LE(v[6], 38.1);
            // The antenna bits change from 7 to 15 after the third beacon.
            EXPECT_EQ(v[7], beacons <= 3 ? 7 : 15);  // Antennas
            EXPECT_GE(v[8], 0);                      // Sun Angle
            EXPECT_LT(v[8], 360);
            // One bit cycles through five places: beacon 1 gives 1, beacon 5 gives 16, and beacon
            // 6 gives 1 again.
            EXPECT_EQ(v[9], 1 << ((beacons - 1) % 5));  // Lit Panels
            EXPECT_GE(v[10], -120);                     // RSSI
            EXPECT_LE(v[10], -90);
            // Temp Max is the larger of the two temperatures.
            EXPECT_EQ(v[12], std::max(v[6], v[11]));  // Temp Max
        } else {
            ++payloads;
            const auto v = payload.Decode(f.bytes);
            EXPECT_EQ(v[0], static_cast<double>(payloads));  // Sequence
            EXPECT_GE(v[1], 0.79);                           // Dose Rate
            EXPECT_LE(v[1], 1.21);
            EXPECT_GE(v[2], 200);  // Counts
            EXPECT_LE(v[2], 900);
            EXPECT_DOUBLE_EQ(v[3], v[2] / 10);  // Count Rate
            EXPECT_GE(v[4], 19.9);              // Sensor Temp
            EXPECT_LE(v[4], 30.1);
            EXPECT_EQ(v[7], 125);  // Threshold
        }
    });
    EXPECT_EQ(beacons, 60u);
    EXPECT_GT(payloads, 10u);
    // The capture holds one time stamp per data frame.
    EXPECT_EQ(stamps, beacons + payloads);
}

}  // namespace
}  // namespace veltara::decoding::layout
