// The numeric field's text-value policy without the widget: values in and
// out, range, committing a typed text, the character filter and units.
#include "numeric/QzFieldPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// Lets Google Test print a FieldValue in failure messages: its kind, tested as empty, real,
// integer then text, followed by AsString.
void PrintTo(const FieldValue& value, std::ostream* os) {
  *os << (value.IsEmpty()     ? "empty"
          : value.IsDouble()  ? "real "
          : value.IsInteger() ? "integer "
                              : "text ")
      << value.AsString();
}

namespace {

// A policy with a format and a range (no range when both are 0).
TFieldPolicy Policy(const char* formatStr, double lo = 0, double hi = 0, TFormatType formatType = ft_Fixed) {
  TFieldPolicy policy;
  policy.SetFormatStr(formatStr);
  policy.SetFormatType(formatType);
  policy.SetRangeLo(lo);
  policy.SetRangeHi(hi);
  return policy;
}

// A temperature held in °C and shown in the unit `shown` (1 °F, 2 K), the
// conversion taken as a field takes it.
TFieldPolicy Temperature(int shown, const char* formatStr = "%0.1f", TFormatType formatType = ft_Fixed) {
  TFieldPolicy policy = Policy(formatStr, 0, 0, formatType);
  policy.SetUnitsType(utTemperature);
  policy.SetUnitsValue(shown);
  // "0" is readable, so UpdateUnits must return a value here; otherwise the calling test fails.
  EXPECT_TRUE(policy.UpdateUnits("0"));
  return policy;
}

// ---------------------------------------------------------------------------
// FieldValue
// ---------------------------------------------------------------------------

struct TValueCase {
  // One value and what each of its conversions must give.
  FieldValue Value;
  std::optional<double> AsDouble;    // nullopt: EConvertError
  std::optional<int32_t> AsInteger;  // nullopt: EConvertError
  std::string AsString;
};

// AsInteger rounds half to even (2.5 to 2, 3.5 to 4, -2.5 to -2) and throws when the rounded
// number leaves int32: 2147483647.4 gives 2147483647, but .5 would round to 2147483648. A text
// converts only when all of it is a number with a point as decimal mark, so a comma, a leading
// blank or the empty text throw, while an empty FieldValue gives 0, 0 and the empty text.
TEST(FieldValueTest, ConvertsBetweenItsForms) {
  const TValueCase cases[] = {
      {FieldValue(), 0.0, 0, ""},
      {FieldValue(2.5), 2.5, 2, "2.5"},
      {FieldValue(3.5), 3.5, 4, "3.5"},
      {FieldValue(-2.5), -2.5, -2, "-2.5"},
      {FieldValue(0.1), 0.1, 0, "0.1"},
      {FieldValue(0.1 + 0.2), 0.1 + 0.2, 0, "0.30000000000000004"},  // 15 digits would not read back
      {FieldValue(1e20), 1e20, std::nullopt, "1e+20"},
      {FieldValue(2147483647.4), 2147483647.4, 2147483647, "2147483647.4"},
      {FieldValue(2147483647.5), 2147483647.5, std::nullopt, "2147483647.5"},
      {FieldValue(int32_t{7}), 7.0, 7, "7"},
      {FieldValue(int32_t{-2147483647 - 1}), -2147483648.0, -2147483647 - 1, "-2147483648"},
      {FieldValue("12.5"), 12.5, 12, "12.5"},
      {FieldValue("-1E3"), -1000.0, -1000, "-1E3"},
      {FieldValue("3e9"), 3e9, std::nullopt, "3e9"},
      {FieldValue("abc"), std::nullopt, std::nullopt, "abc"},
      {FieldValue("1,5"), std::nullopt, std::nullopt, "1,5"},
      {FieldValue(" 5"), std::nullopt, std::nullopt, " 5"},
      {FieldValue(""), std::nullopt, std::nullopt, ""},
  };
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(c.AsString);
    if (c.AsDouble)
      EXPECT_EQ(c.Value.AsDouble(), *c.AsDouble);
    else
      EXPECT_THROW(c.Value.AsDouble(), EConvertError);
    if (c.AsInteger)
      EXPECT_EQ(c.Value.AsInteger(), *c.AsInteger);
    else
      EXPECT_THROW(c.Value.AsInteger(), EConvertError);
    EXPECT_EQ(c.Value.AsString(), c.AsString);
  }
  // A number's text reads back to the very same number.
  EXPECT_EQ(FieldValue(FieldValue(0.1 + 0.2).AsString()).AsDouble(), 0.1 + 0.2);
  EXPECT_TRUE(FieldValue().IsEmpty());
  // Equality includes the kind, so a real 1 and an integer 1 differ.
  EXPECT_FALSE(FieldValue(1.0) == FieldValue(int32_t{1}));
}

// ---------------------------------------------------------------------------
// Values in and out
// ---------------------------------------------------------------------------

struct TGetCase {
  // A format, the text in the field and the value GetValue must return for it.
  const char* FormatStr;
  const char* Shown;
  FieldValue Value;
};

// Cleaning drops blanks and turns an empty text or a lone minus into 0; a text still unreadable
// after cleaning comes back as text. With %d the number is rounded half to even, -3.5 to -4,
// unless it is beyond 32 bits. Formats with more than one directive return a text, e.g. 35.0 as
// 35.
TEST(FieldPolicy, GetValueReadsTheShownTextAndNeverFails) {
  const TGetCase cases[] = {
      {"%0.1f", "12.5", FieldValue(12.5)},
      {"%0.1f", " 1 2.5", FieldValue(12.5)},  // cleaned first
      {"%0.1f", "", FieldValue(0.0)},         // cleaned to "0"
      {"%0.1f", "abc", FieldValue("abc")},
      {"%0.1f", "1E-", FieldValue("1E-")},
      {"%0.1f", "-", FieldValue(0.0)},
      {"%d", "7", FieldValue(int32_t{7})},
      {"%d", "2.5", FieldValue(int32_t{2})},
      {"%d", "-3.5", FieldValue(int32_t{-4})},
      {"%d", "3000000000", FieldValue(3e9)},  // beyond 32 bits: stays a real
      {"%0.1f/%0.1f", "35.0/24.0", FieldValue("35.0/24.0")},
      {"%0.1f/%0.1f", "35.0", FieldValue("35")},
      {"%0.1f/%0.1f", "35/", FieldValue("35/")},  // read as shown, not cleaned
      {"%s", "x y", FieldValue("x y")},
      {"%s %s", "x", FieldValue("x")},  // a format that takes two texts: the text as shown
      {"%0.3e", "1500", FieldValue(1500.0)},
  };
  for (const TGetCase& c : cases) {
    SCOPED_TRACE(std::string(c.FormatStr) + " [" + c.Shown + "]");
    // Comparison goes through FieldValue's equality, so the kind must match as well as the value.
    EXPECT_EQ(Policy(c.FormatStr).GetValue(c.Shown), c.Value);
  }
}

// FormatType defaults to ft_Fixed, so only the automatic rows name one.
struct TShownCase {
  const char* FormatStr;
  FieldValue Value;
  const char* Shown;
  TFormatType FormatType = ft_Fixed;
};

// An integer, a readable text or the empty value are shown as numbers; an unreadable text or a
// value the format cannot take gives the empty text. A pair format fills the second number with 0
// when given one value and splits a text at the slash.
TEST(FieldPolicy, ShownTextFormatsTheValueOrIsEmpty) {
  const TShownCase cases[] = {
      {"%0.1f", FieldValue(int32_t{4}), "4.0"},
      {"%0.1f", FieldValue(12.345), "12.3"},
      {"%0.1f", FieldValue("2.25"), "2.2"},  // exact halfway: to even
      {"%0.1f", FieldValue(), "0.0"},
      {"%0.1f", FieldValue("abc"), ""},
      {"%0.1f", FieldValue(0.05), "0.0500", ft_Auto},
      // FormatPrecision is 0 until units are applied: automatic below 100.
      {"%0.1f", FieldValue(25.26), "25.260", ft_AutoOverride},
      {"%0.1f", FieldValue(150.55), "150.6", ft_AutoOverride},
      {"%d", FieldValue(2.5), "2"},
      {"%d", FieldValue(3.5), "4"},
      {"%d", FieldValue(1e30), ""},
      {"%0.1f/%0.1f", FieldValue(5.0), "5.0/0.0"},
      {"%0.1f/%0.1f", FieldValue("3/4"), "3.0/4.0"},
      {"%0.1f/%0.1f", FieldValue("x/4"), ""},
      {"%s", FieldValue(1.5), "1.5"},
      {"%0.3e", FieldValue(1500.0), "1.500e+03"},
      {"%0.1f %d", FieldValue(1.0), ""},  // a format that does not fit one value
  };
  for (const TShownCase& c : cases) {
    SCOPED_TRACE(std::string(c.FormatStr) + " <- " + c.Value.AsString());
    EXPECT_EQ(Policy(c.FormatStr, 0, 0, c.FormatType).ShownText(c.Value), c.Shown);
  }
}

// ---------------------------------------------------------------------------
// Range
// ---------------------------------------------------------------------------

struct TRangeCase {
  // Bounds, the value passed in, whether CheckRange must accept it and the value it must leave in
  // its argument.
  double Lo, Hi;
  double Value;
  bool Passes;
  double After;
};

// The tolerance is 0.5 % of the bound's magnitude: at 100 it is 0.5, so 100.4 passes and 100.6 is
// pulled to 100; at 0.01 it is 0.00005, so 0.00996 passes while 0 is pulled to 0.01. A passing
// value is left alone.
TEST(FieldPolicy, CheckRangePullsToTheViolatedBoundWithTolerance) {
  const TRangeCase cases[] = {
      {0.01, 100, 150, false, 100},   {0.01, 100, 100.4, true, 100.4},  // within 0.5 % of the bound
      {0.01, 100, 100.6, false, 100}, {0.01, 100, 0.00996, true, 0.00996}, {0.01, 100, 0, false, 0.01},
      {0, 100, -0.3, false, 0},                                         // no tolerance below a zero bound
      {0, 100, 100.3, true, 100.3},   {-10, -1, -10.04, true, -10.04},  // relative to the bound's magnitude
      {-10, -1, -10.1, false, -10},   {-10, -1, -0.5, false, -1},          {0, 0, -1e9, true, -1e9},  // no range
      {5, 5.000001, 1e9, true, 1e9},  // bounds this close: no range either
      {100, 0.01, 50, false, 100},    // crossed bounds: the lower one is checked first
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lo) + ".." + std::to_string(c.Hi) + " " + std::to_string(c.Value));
    double value = c.Value;
    EXPECT_EQ(Policy("%0.1f", c.Lo, c.Hi).CheckRange(value), c.Passes);
    EXPECT_EQ(value, c.After);
  }
  double value = 1e9;
  EXPECT_TRUE(Policy("%s", 0, 1).CheckRange(value));  // a text has no range
}

// A range of 0 to 100 held in °C becomes 32 to 212 in °F; 212.5 passes within tolerance, while 250
// is pulled to 212 and 20 to 32, the converted bounds.
TEST(FieldPolicy, RangeInTheBaseUnitIsCheckedInTheDisplayUnit) {
  TFieldPolicy fahrenheit = Temperature(1);
  fahrenheit.SetRangeLo(0);
  fahrenheit.SetRangeHi(100);
  for (const auto& [shown, passes, after] :
       {std::tuple{212.0, true, 212.0}, {212.5, true, 212.5}, {250.0, false, 212.0}, {20.0, false, 32.0}}) {
    SCOPED_TRACE(shown);
    double value = shown;
    EXPECT_EQ(fahrenheit.CheckRange(value), passes);
    EXPECT_NEAR(value, after, 1e-9);
  }
}

// ---------------------------------------------------------------------------
// Committing a typed text
// ---------------------------------------------------------------------------

struct TApplyCase {
  // Name labels the row in test output; Modified tells whether the field counts as changed,
  // InRange what the range check gave.
  const char* Name;
  const char* FormatStr;
  double Lo, Hi;
  const char* Typed;
  std::optional<std::string> Shown;  // none: left as typed
  bool Modified;
  bool InRange;
  TFormatType FormatType = ft_Fixed;
};

// Prints only the row's name when Google Test shows a parameter.
void PrintTo(const TApplyCase& c, std::ostream* os) { *os << c.Name; }

constexpr std::nullopt_t AsTyped = std::nullopt;

const TApplyCase ApplyCases[] = {
    {"F1_150", "%0.1f", 0.01, 100, "150", "100.0", true, false},
    {"F1_100p4", "%0.1f", 0.01, 100, "100.4", "100.4", true, true},
    {"F1_0p00996", "%0.1f", 0.01, 100, "0.00996", "0.0", true, true},  // passes, though 0.0 will not
    {"F1_0p0", "%0.1f", 0.01, 100, "0.0", "0.0", true, false},
    {"F1_1p995", "%0.1f", 2, 20, "1.995", "2.0", true, true},
    {"F1_1p98", "%0.1f", 2, 20, "1.98", "2.0", true, false},
    {"F1_Blanks_1_2p5", "%0.1f", 0, 0, " 1 2.5 ", "12.5", true, true},
    {"F1_Minus0Minus1", "%0.1f", 0, 0, "-0-1", "-1.0", true, true},  // cleaned to -01
    // the exponent's sign goes with the missing mantissa
    {"F1_eMinus5", "%0.1f", 0, 0, "e-5", "100000.0", true, true},
    {"F1_5_AutoOverride", "%0.1f", 0, 0, "5", "5.000", true, true, ft_AutoOverride},
    {"F1_Point", "%0.1f", 0, 0, ".", AsTyped, false, true},
    {"F1_1EMinus", "%0.1f", 0, 0, "1E-", AsTyped, false, true},
    {"F1_abc", "%0.1f", 0, 0, "abc", AsTyped, false, true},
    {"G4_1e3", "%0.4g", 0, 0, "1e3", "1000", true, true},
    {"G4_2EMinus2", "%0.4g", 0, 0, "2E-2", "0.02", true, true},
    {"D_2p5", "%d", 0, 0, "2.5", "2", true, true},
    {"D_3p5", "%d", 0, 0, "3.5", "4", true, true},
    {"D_Minus2p5", "%d", 0, 0, "-2.5", "-2", true, true},
    {"D_1e30", "%d", 0, 0, "1e30", AsTyped, false, true},       // no whole number that large
    {"D_1e30_UpTo10", "%d", 0, 10, "1e30", "10", true, false},  // pulled first, then it fits
    // pulled, then the format fails: still out of range
    {"F1SpaceD_50", "%0.1f %d", 0, 10, "50", AsTyped, false, false},
    {"F1SlashF1_35Slash24", "%0.1f/%0.1f", 0, 100, "35/24", "35.0/24.0", true, true},
    {"F1SlashF1_35", "%0.1f/%0.1f", 0, 100, "35", "35.0", true, true},  // one value: the first directive alone
    {"F1SlashF1_150SlashMinus3", "%0.1f/%0.1f", 0, 100, "150/-3", "100.0/0.0", true, false},
    {"F1SlashF1_35Slash150", "%0.1f/%0.1f", 0, 100, "35/150", "35.0/100.0", true, false},
    {"F1SlashF1_35Slash", "%0.1f/%0.1f", 0, 100, "35/", "35.0/0.0", true, true},
    {"F1SlashF1_xSlash4", "%0.1f/%0.1f", 0, 100, "x/4", AsTyped, false, true},
    {"S_5mPerS", "%s", 0, 1, "5 m/s", "5 m/s", true, true},  // no range for a text
    {"SSpaceS_x", "%s %s", 0, 0, "x", AsTyped, true, true},  // a text field counts as changed all the same
    {"E3_1500", "%0.3e", 0, 0, "1500", "1.500e+03", true, true},
};

class FieldPolicyApplyTextTest : public ::testing::TestWithParam<TApplyCase> {};

// ApplyText returns the text to show, nullopt when the field keeps the typed text, with the
// Modified and InRange flags.
TEST_P(FieldPolicyApplyTextTest, FormatsAndChecksOrLeavesTheTextAsTyped) {
  const TApplyCase& c = GetParam();
  const TAppliedText applied = Policy(c.FormatStr, c.Lo, c.Hi, c.FormatType).ApplyText(c.Typed);
  EXPECT_EQ(applied.Shown, c.Shown);
  EXPECT_EQ(applied.Modified, c.Modified);
  EXPECT_EQ(applied.InRange, c.InRange);
}

// Each instance is named after its row; Google Test takes only letters, digits and underscores
// there, hence names such as 100p4, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, FieldPolicyApplyTextTest, ::testing::ValuesIn(ApplyCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// 0.00996 passes a lower bound of 0.01 through the tolerance but shows as 0.0; committing that
// shown text reads 0, beyond the tolerance, so the second commit fails and shows the bound 0.01 as
// 0.0 again.
TEST(FieldPolicy, ACommittedValueThatRoundsOutOfRangeFailsTheNextCommit) {
  const TFieldPolicy start = Policy("%0.1f", 0.01, 100);
  const TAppliedText first = start.ApplyText("0.00996");
  ASSERT_EQ(first.Shown, "0.0");
  EXPECT_TRUE(first.InRange);
  const TAppliedText second = start.ApplyText(*first.Shown);
  EXPECT_EQ(second.Shown, "0.0");
  EXPECT_FALSE(second.InRange);
}

// ---------------------------------------------------------------------------
// Typed characters
// ---------------------------------------------------------------------------

struct TCharCase {
  // A format with the characters it must accept and those it must refuse, each tried as a one-unit
  // string.
  const char* FormatStr;
  std::u16string Accepted;  // one code unit each
  std::u16string Refused;
};

TEST(FieldPolicy, TypedCharactersAreFilteredByTheKindOfFormat) {
  const TCharCase cases[] = {
      {"%0.1f", u"0123456789-.", u"eE/+x, "},  {"%0.4g", u"0123456789-.eE", u"/+x"},
      {"%d", u"0123456789-", u".eE/+"},        {"%0.1f/%0.1f", u"0123456789-./", u"eE+"},
      {"%0.1f m/s", u"0123456789-./", u"ms "},  // the numeric directive filters, though "s" is in the string
      {"%s", u"0aZ +/-\u20AC\u00E9", u""},     {"%0.3e", u"xyz1", u""},  // kind other: every character
  };
  // Each is passed whole; the first two are longer than one code unit, so the filter must judge
  // multi-unit input too.
  const std::u16string wide[] = {u"\U0001F600", u"e\u0301", u"\uFF15"};  // surrogate pair, composed, fullwidth 5
  for (const TCharCase& c : cases) {
    SCOPED_TRACE(c.FormatStr);
    const TFieldPolicy policy = Policy(c.FormatStr);
    for (const char16_t ch : c.Accepted) EXPECT_TRUE(policy.IsValidChar(std::u16string(1, ch))) << int(ch);
    for (const char16_t ch : c.Refused) EXPECT_FALSE(policy.IsValidChar(std::u16string(1, ch))) << int(ch);
    // Characters beyond ASCII digits are refused wherever a number is typed.
    const bool numeric = !c.Refused.empty();
    for (const std::u16string& w : wide) EXPECT_EQ(policy.IsValidChar(w), !numeric) << w.size();
  }
}

// ---------------------------------------------------------------------------
// Units
// ---------------------------------------------------------------------------

TEST(FieldPolicy, UpdateUnitsKeepsTheHeldValueAndShowsItInTheDisplayUnit) {
  // A fresh policy converts by the identity, so 100 is held as 100 °C; in °F it shows 100 × 1.8 +
  // 32 = 212.0 with the unit's format %0.1f, and reading 212.0 back gives 100.
  TFieldPolicy policy;
  policy.SetUnitsType(utTemperature);
  policy.SetUnitsValue(1);
  const std::optional<TUnitsShown> fahrenheit = policy.UpdateUnits("100");  // identity until now: 100 °C held
  ASSERT_TRUE(fahrenheit);
  EXPECT_EQ(fahrenheit->Shown, "212.0");
  // clang-format off
  EXPECT_EQ(fahrenheit->UnitsText, "\xB0" "F");
  // clang-format on
  EXPECT_EQ(policy.FormatStr(), "%0.1f");
  EXPECT_EQ(policy.FormatPrecision(), 1);
  EXPECT_DOUBLE_EQ(policy.UnitsFactor(), 1.8);
  EXPECT_DOUBLE_EQ(policy.UnitsOffset(), 32.0);
  EXPECT_DOUBLE_EQ(policy.GetValue("212.0").AsDouble(), 100.0);
  EXPECT_EQ(policy.ShownText(100.0), "212.0");

  policy.SetUnitsValue(2);
  // The shown text is read in the old unit: 212 °F is 100 °C, which is 373.15 K, shown with the
  // format %0.2f.
  const std::optional<TUnitsShown> kelvin = policy.UpdateUnits(fahrenheit->Shown);
  ASSERT_TRUE(kelvin);
  EXPECT_EQ(kelvin->Shown, "373.15");
  EXPECT_EQ(kelvin->UnitsText, "K");
  EXPECT_EQ(policy.FormatStr(), "%0.2f");
  EXPECT_EQ(policy.FormatPrecision(), 2);

  // A new quantity starts from the identity: the shown number becomes the held one.
  policy.SetUnitsType(utTemperatureChange);
  EXPECT_EQ(policy.UnitsFactor(), 1.0);
  EXPECT_EQ(policy.UnitsOffset(), 0.0);
  EXPECT_EQ(policy.UnitsValue(), 2);
}

// Name labels the case; FormatAfter is the format the policy must hold after UpdateUnits.
struct TUnitsCase {
  const char* Name;
  TUnitsType UnitsType;
  int UnitsValue;
  const char* FormatStr;
  TFormatType FormatType;
  const char* Shown;
  std::optional<std::string> After;  // none: nothing to show
  const char* FormatAfter;
};

// Under ft_Fixed a unit replaces the format with its own, under ft_Manual the format stays, and a
// pair converts each number, 100/0 °C giving 373.15/273.15 K; a manual pair given one number takes
// the second as 0, hence 32.0. Without a quantity only a single real format is reshown, 3.14159 as
// 3.14.
TEST(FieldPolicy, UpdateUnitsCases) {
  const TUnitsCase cases[] = {
      {"a unit's format", utTemperature, 1, "%0.3f", ft_Fixed, "100", "212.0", "%0.1f"},
      {"manual keeps its own", utTemperature, 1, "%0.3f", ft_Manual, "100", "212.000", "%0.3f"},
      {"pair keeps two directives", utTemperature, 2, "%0.1f/%0.1f", ft_Fixed, "100/0", "373.15/273.15", "%0.2f/%0.2f"},
      {"pair read as text", utTemperature, 1, "%0.1f/%0.1f", ft_Manual, "100", "212.0/32.0", "%0.1f/%0.1f"},
      {"no quantity refreshes the precision", utNone, 0, "%0.2f", ft_Fixed, "3.14159", "3.14", "%0.2f"},
      {"no quantity and an integer", utNone, 0, "%d", ft_Fixed, "7", std::nullopt, "%d"},
      {"no quantity and a text", utNone, 0, "%s", ft_Fixed, "7", std::nullopt, "%s"},
      {"a text behind a pair", utNone, 0, "%0.1f m/s", ft_Fixed, "7", std::nullopt, "%0.1f m/s"},
      {"no number to show", utTemperature, 1, "%0.1f", ft_Fixed, "abc", std::nullopt, "%0.1f"},
  };
  for (const TUnitsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFieldPolicy policy = Policy(c.FormatStr, 0, 0, c.FormatType);
    policy.SetUnitsType(c.UnitsType);
    policy.SetUnitsValue(c.UnitsValue);
    const std::optional<TUnitsShown> shown = policy.UpdateUnits(c.Shown);
    // Both sides are optionals, so a missing result where text was expected fails, and the reverse
    // too.
    EXPECT_EQ(shown ? std::optional(shown->Shown) : std::nullopt, c.After);
    EXPECT_EQ(policy.FormatStr(), c.FormatAfter);
  }
}

// A failed UpdateUnits keeps the factor and format of °F even though the unit index is already 2.
TEST(FieldPolicy, UnreadableTextLeavesTheConversionAsItWas) {
  TFieldPolicy policy = Temperature(1);
  policy.SetUnitsValue(2);
  EXPECT_FALSE(policy.UpdateUnits("abc"));
  EXPECT_DOUBLE_EQ(policy.UnitsFactor(), 1.8);  // still °F's
  EXPECT_EQ(policy.FormatStr(), "%0.1f");
}

// Without a quantity any index is kept; choosing temperature clamps both stored indices into its
// range, -3 to 0, and later 7 to 2. An out-of-range type or format type throws EConvertError and
// changes nothing.
TEST(FieldPolicy, SettingsRefuseValuesOutsideTheirTypeAndBoundIndices) {
  TFieldPolicy policy;
  policy.SetUnitsValue(-3);  // no quantity: any index
  EXPECT_EQ(policy.UnitsValue(), -3);
  policy.SetUnitsType(utTemperature);  // bounds both stored indices
  EXPECT_EQ(policy.UnitsValue(), 0);
  policy.SetUnitsValue(7);
  EXPECT_EQ(policy.UnitsValue(), 2);
  policy.SetUnitsBase(-1);
  EXPECT_EQ(policy.UnitsBase(), 0);
  EXPECT_THROW(policy.SetUnitsType(static_cast<TUnitsType>(UnitsTypeCount)), EConvertError);
  EXPECT_EQ(policy.UnitsType(), utTemperature);
  EXPECT_EQ(policy.UnitsValue(), 2);
  EXPECT_THROW(policy.SetFormatType(static_cast<TFormatType>(ft_Manual + 1)), EConvertError);
  EXPECT_EQ(policy.FormatType(), ft_Fixed);
}

// AssignFormat copies format, format type, significant digits, units and conversion, so the copy
// shows 100 °C as 212.000 with the manual %0.3f, while its own range 1..2 stays.
TEST(FieldPolicy, AssignFormatCopiesAllButTheRange) {
  TFieldPolicy source = Temperature(1, "%0.3f", ft_Manual);
  source.SetSigDigs(3);
  source.SetRangeLo(-5);
  source.SetRangeHi(100);
  TFieldPolicy copy = Policy("%d", 1, 2);
  copy.AssignFormat(source);
  EXPECT_EQ(copy.FormatStr(), "%0.3f");
  EXPECT_EQ(copy.FormatType(), ft_Manual);
  EXPECT_EQ(copy.SigDigs(), 3);
  EXPECT_EQ(copy.UnitsType(), utTemperature);
  EXPECT_EQ(copy.UnitsValue(), 1);
  EXPECT_EQ(copy.UnitsFactor(), source.UnitsFactor());
  EXPECT_EQ(copy.UnitsOffset(), source.UnitsOffset());
  EXPECT_EQ(copy.FormatPrecision(), 3);
  EXPECT_EQ(copy.RangeLo(), 1);
  EXPECT_EQ(copy.RangeHi(), 2);
  EXPECT_EQ(copy.ShownText(100.0), "212.000");
}

}  // namespace
