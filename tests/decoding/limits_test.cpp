// limits.ini: which lines set thresholds, which are reported, and the state of a value.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decoding/limits.h"

namespace veltara::decoding {
namespace {

// Field numbers that the parser must give the captions "Batt Volt" and "TEMP bc1"; Of() takes them
// as indices below kFieldCount.
constexpr int kBattVolt = 7;
constexpr int kTempBc1 = 9;

// One ini text, the field whose thresholds are read back, and the four thresholds expected in line
// order (std::nullopt for a place left unset). Also the warnings expected, in order, each with its
// 1-based line number.
struct LineCase {
    const char* name;
    std::string text;
    int field;  // whose thresholds are checked
    std::optional<double> redLow, yellowLow, yellowHigh, redHigh;
    std::vector<LimitWarning> warnings;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << c.name;
}

class LimitLines : public ::testing::TestWithParam<LineCase> {};

// Checks a case in three steps: the four thresholds of c.field, then the warnings by count and by
// each line and text in order, then that no other field got a threshold. The last step catches a
// line stored under the wrong caption.
TEST_P(LimitLines, SetThresholdsOrWarnWithTheLineNumber) {
    const LineCase& c = GetParam();
    const LimitTable table = ParseLimits(c.text);
    const FieldLimits& f = table.Of(c.field);
    EXPECT_EQ(f.redLow, c.redLow);
    EXPECT_EQ(f.yellowLow, c.yellowLow);
    EXPECT_EQ(f.yellowHigh, c.yellowHigh);
    EXPECT_EQ(f.redHigh, c.redHigh);
    // An assertion, not an expectation, so the loop below never indexes past either vector; on a
    // mismatch every warning is printed as one text.
    ASSERT_EQ(table.warnings.size(), c.warnings.size()) << WarningsText(table.warnings);
    for (std::size_t k = 0; k < c.warnings.size(); ++k) {
        EXPECT_EQ(table.warnings[k].line, c.warnings[k].line);
        EXPECT_EQ(table.warnings[k].text, c.warnings[k].text);
    }
    // Every other field is left without thresholds.
    for (int n = 0; n < kFieldCount; ++n) {
        if (n != c.field) {
            EXPECT_FALSE(table.Of(n).Any()) << n;
        }
    }
}

// The exact warning text for a line without "="; NoEqualsSign and ReadAsOneText both expect it.
const std::string kNotALine = "not \"caption = red low, yellow low, yellow high, red high\"";

// An empty or missing place leaves that threshold unset. Captions match in any case, with tabs or
// spaces around any part. A later line for the same caption replaces the whole earlier set, so
// "1,2,3,4" then "5" leaves only redLow 5. A bad number, a fifth place or falling thresholds make
// the line set nothing: "7000, 72OO, 8300" loses 7000 too, and "1,5" is two places.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitLines,
    ::testing::Values(
        LineCase{
            "AllFour", "Batt Volt = 7000, 7200, 8300, 8400", kBattVolt, 7000, 7200, 8300, 8400, {}},
        LineCase{"EmptyPlaces",
                 "Batt Volt = , 7200,,8400",
                 kBattVolt,
                 std::nullopt,
                 7200,
                 std::nullopt,
                 8400,
                 {}},
        LineCase{"MissingPlacesAtTheEnd",
                 "Batt Volt = 7000, 7200",
                 kBattVolt,
                 7000,
                 7200,
                 std::nullopt,
                 std::nullopt,
                 {}},
        LineCase{"CaseTabsAndSignsAndFractions",
                 "\tTEMP bc1\t=\t-20.5, -10 ,+40,45.25 ",
                 kTempBc1,
                 -20.5,
                 -10,
                 40,
                 45.25,
                 {}},
        LineCase{"BomCommentsAndLineEnds",
                 "\xEF\xBB\xBF# thresholds\r\n\r\n   \rBatt Volt = 1,2,3,4\nBatt Volt = 5",
                 kBattVolt,
                 5,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {}},
        LineCase{"UnknownCaption",
                 "# c\nBat Volt = 1, 2, 3, 4\nBatt Volt = ,,,9",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 9,
                 {{2, "unknown caption \"Bat Volt\""}}},
        LineCase{"NoEqualsSign",
                 "Batt Volt 7000\nBatt Volt = 1",
                 kBattVolt,
                 1,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, kNotALine}}},
        LineCase{"NotANumber",
                 "Batt Volt = 7000, 72OO, 8300",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, "\"72OO\" is not a number"}}},
        LineCase{"DecimalCommaIsAFifthPlace",
                 "Batt Volt = 1,5, 2, 3, 4",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, "more than four thresholds for \"Batt Volt\""}}},
        LineCase{"NotInRisingOrder",
                 "x = 1\nBatt Volt = 7200, 7000",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, "unknown caption \"x\""},
                  {2, "the thresholds of \"Batt Volt\" are not in rising order"}}},
        LineCase{"TwoSignsAreNoNumber",
                 "Batt Volt = +-5, +7200\nBatt Volt = 1, ++2",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, "\"+-5\" is not a number"}, {2, "\"++2\" is not a number"}}},
        LineCase{"InfinityIsNotAThreshold",
                 "Batt Volt = inf",
                 kBattVolt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 {{1, "\"inf\" is not a number"}}}),
    [](const auto& param) { return std::string(param.param.name); });

// With 7000/7200/8300/8400, a value equal to a threshold counts as inside it: 7000 is yellow-low,
// 7200 and 8300 are None, 8400 is yellow-high. A value past both a red and a yellow threshold,
// such as 6999.5, gets the red state.
TEST(LimitState, StrictlyBeyondAndTheWorseWins) {
    const FieldLimits all{7000, 7200, 8300, 8400};
    struct Case {
        double value;
        LimitState state;
    };
    const Case cases[] = {
        {6999.5, LimitState::RedLow},   {7000, LimitState::YellowLow},
        {7199, LimitState::YellowLow},  {7200, LimitState::None},
        {8300, LimitState::None},       {8300.5, LimitState::YellowHigh},
        {8400, LimitState::YellowHigh}, {8401, LimitState::RedHigh},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateOf(all, c.value), c.state) << c.value;
    }
    EXPECT_EQ(StateOf(FieldLimits{}, -1e9), LimitState::None);
    // Only a red threshold: below it is red, nothing is yellow.
    EXPECT_EQ(StateOf(FieldLimits{std::nullopt, std::nullopt, std::nullopt, 10}, 11),
              LimitState::RedHigh);
    // A yellow threshold works without a red one: 4 is below yellowLow 5 and is yellow-low.
    EXPECT_EQ(StateOf(FieldLimits{std::nullopt, 5, std::nullopt, std::nullopt}, 4),
              LimitState::YellowLow);

    EXPECT_EQ(LimitStateName(LimitState::RedLow), "red-low");
    EXPECT_EQ(LimitStateName(LimitState::YellowLow), "yellow-low");
    EXPECT_EQ(LimitStateName(LimitState::YellowHigh), "yellow-high");
    EXPECT_EQ(LimitStateName(LimitState::RedHigh), "red-high");
    EXPECT_EQ(LimitStateName(LimitState::None), "");
}

// 32768 lines of the unknown caption "x" are followed by one good line. Every bad line is counted,
// only the first kLimitWarningsKept are listed, and the good line still sets its threshold.
TEST(LimitWarnings, AFileOfUnusableLinesKeepsTheFirstFewAndACount) {
    std::string text;
    for (int k = 0; k < 32768; ++k) {
        text += "x = 1\n";
    }
    text += "Batt Volt = 1\n";
    const LimitTable table = ParseLimits(text);
    EXPECT_EQ(table.skippedLines, 32768u);
    ASSERT_EQ(table.warnings.size(), kLimitWarningsKept);
    // The last kept warning is for line kLimitWarningsKept, so the earliest bad lines are kept, in
    // order.
    EXPECT_EQ(table.warnings.back().line, kLimitWarningsKept);
    EXPECT_EQ(table.Of(kBattVolt).redLow, 1);  // what follows still counts
    // The table overload appends the count of warned lines it left out, so the text stays short
    // however bad the file: with ten listed, 32768 - 10 gives "32758 more lines".
    const std::string shown = WarningsText(table);
    EXPECT_LT(shown.size(), 1000u);
    EXPECT_TRUE(shown.ends_with("; line 10: unknown caption \"x\"; and 32758 more lines")) << shown;
    EXPECT_EQ(shown.find("line 11:"), std::string::npos);
}

TEST(LimitWarnings, ReadAsOneText) {
    const LimitTable table = ParseLimits("a = 1\n\nb");
    EXPECT_EQ(WarningsText(table.warnings), "line 1: unknown caption \"a\"; line 3: " + kNotALine);
    // With nothing beyond the kept warnings, the table's text adds no count and equals the list
    // joined by "; ".
    EXPECT_EQ(WarningsText(table), WarningsText(table.warnings));
    EXPECT_EQ(table.skippedLines, 2u);
}

}  // namespace
}  // namespace veltara::decoding
