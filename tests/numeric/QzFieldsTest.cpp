/*
 * Tests the numeric text helpers with GoogleTest: a printf-like engine (FormatArgs, its variadic
 * front end Format, and FormatWithSeparator), the strict reader StrToFloat, half-even rounding
 * into int32, classification of format strings, automatic choice of decimals, FormatByType, and
 * cleanup and splitting of typed number text. Most groups are tables of named rows run as
 * parameterized suites, each row named and printed by its Name field. Formatting is checked
 * against literal expected text and, for random values, against the C library's snprintf. A
 * fixture switches the C++ global and C process locales to a decimal comma, checks that results
 * still use points, and restores both locales afterwards. Failures are expected as EConvertError,
 * and its message is searched for fixed fragments.
 */
#include "numeric/QzFields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Shorthands for the non-finite inputs used by the formatting, rounding, auto-decimal and
// integer-range checks.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// The format engine

struct TFormatCase {
  // Passed unchanged to FormatArgs and also used as the trace label, so a failing row in a
  // CheckFormats list is identified by its format.
  const char* Format;
  std::vector<TFormatArg> Args;
  std::string Expected;
};

// SCOPED_TRACE adds the format to every failure raised inside this call, which is the only way to
// tell rows apart when many are checked in one loop.
void CheckFormat(const char* format, const std::vector<TFormatArg>& args, const std::string& expected) {
  SCOPED_TRACE(format);
  EXPECT_EQ(FormatArgs(format, args), expected);
}

// EXPECT_EQ rather than ASSERT_EQ inside CheckFormat means every row is checked and reported, even
// after an earlier row fails.
void CheckFormats(const std::vector<TFormatCase>& cases) {
  for (const auto& c : cases) CheckFormat(c.Format, c.Args, c.Expected);
}

// A format case as a named row of its own.
struct TNamedFormatCase {
  // Becomes the GoogleTest parameter name through the name generator, so it must be unique within
  // its table and use only letters, digits and underscores. This is why rows spell a point as "p"
  // and a sign as "Minus".
  const char* Name;
  const char* Format;
  std::vector<TFormatArg> Args;
  std::string Expected;
};

// GoogleTest calls this to print a parameter in failure output. Printing only Name keeps the
// output to the row's label instead of a byte dump of the struct.
void PrintTo(const TNamedFormatCase& c, std::ostream* os) { *os << c.Name; }

// The rows show that %x and %X both give uppercase digits and that negative values print as the
// two's complement of their own width. For example, int32 -1 gives eight Fs and int64 -1 gives
// sixteen. Precision pads with zeros: 1033 is 0x409, so %.4x gives "0409", and 1252 is 0x4E4,
// giving "04E4".
const TNamedFormatCase IntegerCases[] = {
    {"D_42", "%d", {42}, "42"},
    {"UpperD_Minus42", "%D", {-42}, "-42"},
    {"Width5D_Minus42", "%5d|", {-42}, "  -42|"},
    {"LeftWidth5D_7", "%-5d|", {7}, "7    |"},
    {"ZeroWidth5D_Minus42", "%05d", {-42}, "-0042"},
    {"PlusD_PlusD_5_Minus5", "%+d %+d", {5, -5}, "+5 -5"},
    {"SpaceD_5", "% d", {5}, " 5"},
    {"D3_7", "%.3d", {7}, "007"},
    {"ZeroWidth6D3_7", "%06.3d", {7}, "   007"},  // a precision turns zero padding off
    {"D0_0", "%.0d|", {0}, "|"},
    {"D_Int64Min", "%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
    {"D_Int32Min", "%d", {std::numeric_limits<int32_t>::min()}, "-2147483648"},
    {"D_Uint32Max", "%d", {uint32_t{4294967295u}}, "4294967295"},
    {"D_Size12", "%d", {size_t{12}}, "12"},
    {"X4_UpperX4_1033_1252", "%.4x%.4X", {1033, 1252}, "040904E4"},
    {"X_Int32Minus1", "%x", {int32_t{-1}}, "FFFFFFFF"},
    {"X_Int64Minus1", "%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
    {"DottedD_1_2_2_0", "%d.%d.%d.%d", {1, 2, 2, 0}, "1.2.2.0"},
    {"ReadyPoints_12", "Ready... (%d Points)", {12}, "Ready... (12 Points)"},
    {"LineCount_3", "Line Count: %d", {3}, "Line Count: 3"},
};

// Carries no state of its own and exists only to bind the TNamedFormatCase parameter type to the
// Integers test.
class FormatEngineIntegersTest : public ::testing::TestWithParam<TNamedFormatCase> {};

TEST_P(FormatEngineIntegersTest, Integers) {
  const TNamedFormatCase& c = GetParam();
  CheckFormat(c.Format, c.Args, c.Expected);
}

// The lambda turns each row's Name into the test name, so a failure reads as, for example,
// Rows/FormatEngineIntegersTest.Integers/D_42.
INSTANTIATE_TEST_SUITE_P(Rows, FormatEngineIntegersTest, ::testing::ValuesIn(IntegerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A 0 flag with no width (as in "%0.1f") changes nothing. The # flag keeps the point when there
// are no decimals. 1e21 is written out in full under %f rather than switching form. Exponents have
// at least two digits and grow to three when needed, as 1e100 shows.
const TNamedFormatCase FixedAndScientificCases[] = {
    {"F1_12p345", "%0.1f", {12.345}, "12.3"},
    {"F1_4", "%0.1f", {4.0}, "4.0"},
    {"F_1p5", "%f", {1.5}, "1.500000"},
    {"F0_98765p4", "%0.0f", {98765.4}, "98765"},
    {"F12_0p05", "%0.12f", {0.05}, "0.050000000000"},
    {"Width8F2_3p14159", "%8.2f|", {3.14159}, "    3.14|"},
    {"LeftWidth8F2_3p14159", "%-8.2f|", {3.14159}, "3.14    |"},
    {"ZeroWidth8F2_Minus3p14159", "%08.2f", {-3.14159}, "-0003.14"},
    {"PlusF1_2", "%+.1f", {2.0}, "+2.0"},
    {"SpaceF1_2", "% .1f", {2.0}, " 2.0"},
    {"AltF0_3", "%#.0f", {3.0}, "3."},
    {"F0_1e21", "%.0f", {1e21}, "1000000000000000000000"},
    {"F3_Minus0p0001", "%0.3f", {-0.0001}, "-0.000"},  // the sign of a negative rounded to zero stays
    {"UpperF_1", "%F", {1.0}, "1.000000"},
    {"E_1234p56", "%e", {1234.56}, "1.234560e+03"},
    {"UpperE2_0p000123", "%.2E", {0.000123}, "1.23E-04"},
    {"E0_5", "%.0e", {5.0}, "5e+00"},
    {"AltE0_5", "%#.0e", {5.0}, "5.e+00"},
    {"E1_1e100", "%.1e", {1e100}, "1.0e+100"},
    {"E3_Minus0", "%.3e", {-0.0}, "-0.000e+00"},
};

class FormatEngineFixedAndScientificTest : public ::testing::TestWithParam<TNamedFormatCase> {};

TEST_P(FormatEngineFixedAndScientificTest, FixedAndScientific) {
  const TNamedFormatCase& c = GetParam();
  CheckFormat(c.Format, c.Args, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatEngineFixedAndScientificTest, ::testing::ValuesIn(FixedAndScientificCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Halfway cases are decided on the exact binary value.
TEST(FormatEngine, RoundsCorrectly) {
  // Only rows whose doubles are exact halves, such as 0.125 and 2.5, are true ties. The others
  // look like ties in decimal, but their stored values (given in the side comments) lie on one
  // side of the half, so rounding the shortest decimal text would pick the other digit.
  CheckFormats({
      {"%0.2f", {0.125}, "0.12"},  // exact tie: to even
      {"%0.2f", {0.375}, "0.38"},  // exact tie: to even
      {"%0.0f", {2.5}, "2"},
      {"%0.0f", {3.5}, "4"},
      {"%0.0f", {-2.5}, "-2"},
      {"%0.1f", {0.15}, "0.1"},  // 0.1499999999999999944...
      {"%0.1f", {0.25}, "0.2"},
      {"%0.1f", {0.35}, "0.3"},      // 0.34999999999999997779...
      {"%0.2f", {1.005}, "1.00"},    // 1.00499999999999989...
      {"%0.1f", {0.05}, "0.1"},      // 0.05000000000000000277...
      {"%0.3f", {2.0005}, "2.001"},  // 2.000500000000000078...
      {"%0.17g", {0.1}, "0.10000000000000001"},
  });
}

// %g rounds to P significant digits first, with P = 0 counted as 1. It then uses the e form when
// the resulting exponent is below -4 or at least P. For example, 0.000099996 at P = 4 rounds to
// 1.000e-04; the exponent is -4, so it is written fixed as "0.0001". By contrast, 0.00009999 keeps
// exponent -5 and gets the e form.
const TNamedFormatCase GeneralCases[] = {
    {"G_100000", "%g", {100000.0}, "100000"},
    {"G_1e6", "%g", {1e6}, "1e+06"},
    {"G4_12345p6", "%0.4g", {12345.6}, "1.235e+04"},
    {"G4_999p96", "%0.4g", {999.96}, "1000"},
    {"G4_9999p6", "%0.4g", {9999.6}, "1e+04"},  // rounding up changes the exponent and so the form
    {"G4_0p5", "%0.4g", {0.5}, "0.5"},
    {"G4_35", "%0.4g", {35.0}, "35"},
    {"G4_0p0001", "%0.4g", {0.0001}, "0.0001"},
    {"G4_0p000012344", "%0.4g", {0.000012344}, "1.234e-05"},
    {"G4_0p00009999", "%0.4g", {0.00009999}, "9.999e-05"},
    {"G4_0p000099996", "%0.4g", {0.000099996}, "0.0001"},
    {"G1_999", "%0.1g", {999.0}, "1e+03"},
    {"G1_0p05", "%0.1g", {0.05}, "0.05"},
    {"G0_25", "%0.0g", {25.0}, "2e+01"},  // precision 0 counts as 1; the tie goes to even
    {"G5_0", "%0.5g", {0.0}, "0"},
    {"G_Minus0", "%g", {-0.0}, "-0"},
    {"AltG_1p5", "%#g", {1.5}, "1.50000"},
    {"AltG3_100", "%#.3g", {100.0}, "100."},
    {"AltG3_999p6", "%#.3g", {999.6}, "1.00e+03"},  // glibc drops these zeros when rounding carries
    {"AltG2_1e5", "%#.2g", {1e5}, "1.0e+05"},
    {"UpperG_1eMinus10", "%G", {1e-10}, "1E-10"},
    {"G4_1e300", "%0.4g", {1e300}, "1e+300"},
    {"G17_4p9406564584124654eMinus324", "%0.17g", {4.9406564584124654e-324}, "4.9406564584124654e-324"},
    {"Width10G3_Minus1234p5", "%10.3g|", {-1234.5}, " -1.23e+03|"},
    {"ZeroWidth10G3_1234p5", "%010.3g", {1234.5}, "001.23e+03"},
};

class FormatEngineGeneralTest : public ::testing::TestWithParam<TNamedFormatCase> {};

TEST_P(FormatEngineGeneralTest, General) {
  const TNamedFormatCase& c = GetParam();
  CheckFormat(c.Format, c.Args, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatEngineGeneralTest, ::testing::ValuesIn(GeneralCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Non-finite values ignore precision and the 0 flag: padding is blanks, as "%05g" shows. They keep
// their sign and the + flag, and become uppercase under %F and %G.
TEST(FormatEngine, InfinityAndNaN) {
  CheckFormats({
      {"%f", {Inf}, "inf"},
      {"%F", {-Inf}, "-INF"},
      {"%+e", {Inf}, "+inf"},
      {"%5.1f", {NaN}, "  nan"},
      {"%05g", {Inf}, "  inf"},
      {"%G", {NaN}, "NAN"},
  });
}

// %s and %S take both C strings and std::string. Precision truncates text, and the 0 flag is
// ignored for text. Literal bytes above 0x7F and a NUL inside an argument pass through unchanged,
// and %% takes no argument.
TEST(FormatEngine, TextAndLiterals) {
  // Built with an explicit length of one. A literal holding \0 would be cut at the NUL if read as
  // a C string, and the last row needs that NUL to reach the output.
  const std::string nul(1, '\0');
  CheckFormats({
      {"%s", {"abc"}, "abc"},
      {"%S", {std::string("abc")}, "abc"},
      {"%5s|", {"abc"}, "  abc|"},
      {"%-5s|", {"abc"}, "abc  |"},
      {"%.2s", {"abc"}, "ab"},
      {"%05s", {"abc"}, "  abc"},
      {"%s", {""}, ""},
      {"%s", {"100%"}, "100%"},  // a text argument is never read as a format
      {"100%%", {}, "100%"},
      {"no directive", {}, "no directive"},
      {"", {}, ""},
      // clang-format off
      {"%0.1f \xB0" "C", {20.0}, "20.0 \xB0" "C"},  // Windows-1252 degree sign
      // clang-format on
      {"%s%.4x%.4x\\%s%s",
       {"\\StringFileInfo\\", 0x409, 0x4E4, "FileVersion", nul},
       "\\StringFileInfo\\040904E4\\FileVersion" + nul},
      {"%0.1f/%0.1f", {35.0, 24.0}, "35.0/24.0"},
      {"%0.3f, %0.3f, %0.2f", {1.0, 2.5, -0.125}, "1.000, 2.500, -0.12"},
  });
}

// Format accepts its arguments directly: std::string, int, double and float, with 2.5f printed as
// a real.
TEST(FormatEngine, VariadicFrontEnd) {
  EXPECT_EQ(Format("%s=%d (%0.2f)", std::string("n"), 3, 0.5), "n=3 (0.50)");
  EXPECT_EQ(Format("%0.1f", 2.5f), "2.5");
  EXPECT_EQ(Format("plain"), "plain");
  // 2^63 is one above the largest int64_t, so this value cannot be given to %d and Format must
  // throw EConvertError.
  const uint64_t tooLarge = uint64_t{1} << 63;
  EXPECT_THROW(Format("%d", tooLarge), EConvertError);
}

// Our engine against the C library on the same literal formats: glibc also
// rounds exactly, so every output must agree digit for digit.
TEST(FormatEngine, AgreesWithCLibraryOnRandomValues) {
  // A fixed seed makes all 20000 values the same on every run, so any mismatch reported here can
  // be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> exponent(-30, 30);
  // Values are a mantissa in [-10, 10) times 10^e with e in [-30, 30]. This spans both %g forms
  // and fixed outputs of over thirty integer digits.
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // Large enough for the widest output here: "%+012.5f" of a value near 1e31 needs a sign, about
  // 32 digits, the point and 5 decimals.
  char expected[512];
// The macro pastes the same literal into both snprintf and Format. ASSERT_EQ stops the test at the
// first mismatch instead of reporting thousands, and the message gives the value in 17 significant
// digits so it can be rebuilt exactly.
#define KELT_COMPARE(FMT)                               \
  std::snprintf(expected, sizeof expected, FMT, value); \
  ASSERT_EQ(Format(FMT, value), std::string(expected)) << FMT << " of " << Format("%0.17g", value)
  for (int i = 0; i < 20000; ++i) {
    // Drawn fresh for each iteration, and all nine formats are checked against this same value.
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    KELT_COMPARE("%0.1f");
    KELT_COMPARE("%0.3f");
    KELT_COMPARE("%+012.5f");
    KELT_COMPARE("%e");
    KELT_COMPARE("%-14.2E|");
    KELT_COMPARE("%g");
    KELT_COMPARE("%0.4g");
    KELT_COMPARE("%0.1g");
    KELT_COMPARE("%015.10G");
  }
#undef KELT_COMPARE
}

struct TFormatErrorCase {
  const char* Name;
  const char* Format;
  std::vector<TFormatArg> Args;
  // Only a fragment of the expected message; the test checks that it occurs, not that the message
  // equals it.
  const char* MessagePart;
};

void PrintTo(const TFormatErrorCase& c, std::ostream* os) { *os << c.Name; }

// Directives are numbered from 1, and the message quotes the directive's text. For example,
// "%0.1f/%0.1f" with one argument fails at directive 2 with "1 given". Length modifiers, '*' and
// 'i' count as unknown types. A width or precision above 999 is refused, including one too long
// for any integer type.
const TFormatErrorCase FormatErrorCases[] = {
    {"D_Text", "%d", {"12"}, "directive 1 (\"%d\") needs an integer, not a text"},
    {"D_Real", "%d", {1.5}, "needs an integer, not a real"},
    {"X_Real", "%x", {1.5}, "needs an integer, not a real"},
    {"S_Real", "%s", {1.5}, "directive 1 (\"%s\") needs a text, not a real"},
    {"UpperS_Integer", "%S", {1}, "needs a text, not an integer"},
    {"F1_Integer", "%0.1f", {4}, "directive 1 (\"%0.1f\") needs a real, not an integer"},
    {"G_Text", "%g", {"1.5"}, "needs a real, not a text"},
    {"D_None", "%d", {}, "directive 1 (\"%d\") has no argument (0 given)"},
    {"F1SlashF1_Real", "%0.1f/%0.1f", {1.0}, "directive 2 (\"%0.1f\") has no argument (1 given)"},
    {"D_Integer_Integer", "%d", {1, 2}, "takes 1 argument(s), 2 given"},
    {"Literal_Integer", "text", {1}, "takes 0 argument(s), 1 given"},
    {"Q_Integer", "%q", {1}, "directive 1 (\"%q\") has an unknown type 'q'"},
    {"LD_Integer", "%ld", {1}, "unknown type 'l'"},
    {"StarD_Integer_Integer", "%*d", {1, 2}, "unknown type '*'"},
    {"I_Integer", "%i", {1}, "unknown type 'i'"},
    {"LiteralPercent_None", "abc%", {}, "directive 1 (\"%\") is incomplete"},
    {"Percent0p1_Real", "%0.1", {1.0}, "directive 1 (\"%0.1\") is incomplete"},
    {"PercentMinus_None", "%-", {}, "is incomplete"},
    {"Width1000D_Integer", "%1000d", {1}, "above 999"},
    {"F1000_Real", "%.1000f", {1.0}, "above 999"},
    {"Width99999999999999999999D_Integer", "%99999999999999999999d", {1}, "above 999"},
};

class FormatEngineRejectsTest : public ::testing::TestWithParam<TFormatErrorCase> {};

TEST_P(FormatEngineRejectsTest, RejectsWhatDoesNotFit) {
  const TFormatErrorCase& c = GetParam();
  // try/catch rather than EXPECT_THROW so that the message can be inspected. ADD_FAILURE reports a
  // call that returns normally. An exception of another type escapes the catch, and GoogleTest
  // reports it as a failure.
  try {
    FormatArgs(c.Format, c.Args);
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find(c.MessagePart), std::string::npos) << e.Message();
    // Every message must also quote the whole format as Format "...", besides the row's fragment.
    EXPECT_NE(e.Message().find(std::string("Format \"") + c.Format + "\""), std::string::npos) << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatEngineRejectsTest, ::testing::ValuesIn(FormatErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// 999 is the largest width and precision accepted. With -1.7976931348623157e308 at %.999f, the
// output is 1 sign + 309 integer digits + 1 point + 999 decimals = 1310 characters.
TEST(FormatEngine, WidestDirectivesStillWork) {
  EXPECT_EQ(Format("%999d", 1).size(), 999u);
  const std::string longest = Format("%.999f", -1.7976931348623157e308);
  EXPECT_EQ(longest.size(), 1u + 309u + 1u + 999u);
  EXPECT_EQ(longest.substr(0, 6), "-17976");
}

// The separator replaces only the decimal point of real directives, including the point that #
// forces onto "%#.0f".
TEST(FormatEngine, OtherDecimalSeparator) {
  EXPECT_EQ(FormatWithSeparator(',', "%0.3f, %0.3f", 1.5, 2.25), "1,500, 2,250");
  EXPECT_EQ(FormatWithSeparator(',', "%.1e|%0.4g|%0.4g", 1.5, 0.25, 12345.6), "1,5e+00|0,25|1,235e+04");
  // Only numbers: literal text, texts and integers keep their points.
  EXPECT_EQ(FormatWithSeparator(',', "v1.0 %s %d.%d %0.1f", std::string("a.b"), 1, 2, 0.5), "v1.0 a.b 1.2 0,5");
  EXPECT_EQ(FormatWithSeparator(',', "%#.0f", 3.0), "3,");
}

// ---------------------------------------------------------------------------
// Independence of the process locale

// A C++ global locale whose numbers use a decimal comma.
struct TCommaPunct : std::numpunct<char> {
  // With a comma for the decimal point and a point grouping every 3 digits, any locale leak would
  // show as "1,5" or as "1.234.567" in the checks below.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Covers formatting, auto decimals, reading, cleaning and pair parsing. Each expectation would
// fail if its function took the decimal point or grouping from the current locale, and "1,5" must
// still be refused.
void CheckLocaleFreeResults() {
  EXPECT_EQ(Format("%0.1f", 1.5), "1.5");
  EXPECT_EQ(Format("%0.4g|%e", 1234.5, 0.5), "1234|5.000000e-01");
  EXPECT_EQ(Format("%0.1f/%0.1f", 35.0, 24.0), "35.0/24.0");
  EXPECT_EQ(Format("%d", 1234567), "1234567");
  EXPECT_EQ(FormatByType(0.05, "%0.1f", ft_Auto, 5, 1), "0.0500");
  EXPECT_EQ(AutoDecimals(5, MaxAutoDecimals, 0.05), 4);
  EXPECT_EQ(StrToFloat("1.5"), 1.5);
  EXPECT_EQ(StrToFloat("-2.5E3"), -2500.0);
  EXPECT_THROW(StrToFloat("1,5"), EConvertError);
  EXPECT_EQ(CleanNumberText("1 2.5"), "12.5");
  double first = 0, second = 0;
  EXPECT_TRUE(ParseNumberPair("3.5/4.25", first, second));
  EXPECT_EQ(first, 3.5);
  EXPECT_EQ(second, 4.25);
}

// Tests here change process-wide locales, so the fixture saves both before each test and restores
// them after, leaving later tests in the process unaffected.
class CommaLocale : public ::testing::Test {
protected:
  void SetUp() override {
    FSavedGlobal = std::locale();
    // setlocale's query result points into storage that later setlocale calls may overwrite, so it
    // is copied into a std::string.
    FSavedC = std::setlocale(LC_ALL, nullptr);
  }
  void TearDown() override {
    std::locale::global(FSavedGlobal);
    // Restored after the C++ locale because std::locale::global with a named locale also sets the
    // C locale. Calling setlocale last leaves the C locale exactly as saved.
    std::setlocale(LC_ALL, FSavedC.c_str());
  }

  std::locale FSavedGlobal;
  std::string FSavedC;
};

TEST_F(CommaLocale, CxxGlobalLocaleChangesNothing) {
  // A locale built by swapping a facet has no name, so std::locale::global changes only the C++
  // side. This test isolates C++ streams from the C library.
  std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
  ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
  CheckLocaleFreeResults();
}

TEST_F(CommaLocale, ProcessLocaleChangesNothing) {
  // Setting the global C++ locale by name sets the C locale too, as a GUI
  // library does at start.
  const char* found = nullptr;
  // Each name is tried in turn. setlocale returns null for a locale that is not installed, and the
  // first one whose decimal point is a comma is kept.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                           "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  // Skipped rather than failed, since installed locales depend on the machine.
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // A named locale, so unlike the previous test this sets the C locale as well.
  std::locale::global(std::locale(found));
  // The C library itself now writes a comma, so the checks below mean something.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");
  CheckLocaleFreeResults();
}

// ---------------------------------------------------------------------------
// Reading numbers

TEST(StrToFloat, AcceptsPlainNumbers) {
  // The rows accept an optional sign, digits on either side of the point (but not neither), and E
  // or e with a signed exponent. Subnormals such as 1E-310 are accepted. "0E-999" is accepted
  // because the written value is zero, even though the exponent is far out of range.
  const std::vector<std::pair<const char*, double>> cases = {
      {"0", 0.0},
      {"-1.5", -1.5},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"1E5", 1e5},
      {"1e-5", 1e-5},
      {"-1.5E+02", -150.0},
      {"00012", 12.0},
      {"0.1", 0.1},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"4.9E-324", 4.9406564584124654e-324},
      {"1E-310", 1e-310},
      {"0E-999", 0.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(StrToFloat(text), expected);
  }
  // Checked with signbit because EXPECT_EQ cannot tell -0.0 from 0.0; they compare equal.
  EXPECT_TRUE(std::signbit(StrToFloat("-0")));
}

struct TRejectedTextCase {
  const char* Name;
  const char* Text;
};

void PrintTo(const TRejectedTextCase& c, std::ostream* os) { *os << c.Name; }

// Refused: blanks, hex, inf and nan in any case, a comma, suffixes, and exponents without digits.
// Values that overflow are refused, and so are values that round to zero. 2.4e-324 is below half
// the smallest subnormal (about 2.47e-324), so it is refused.
const TRejectedTextCase RejectedTextCases[] = {
    {"Empty", ""},
    {"Blank", " "},
    {"Blank1", " 1"},
    {"1Blank", "1 "},
    {"1Comma5", "1,5"},
    {"0x10", "0x10"},
    {"inf", "inf"},
    {"Minusinf", "-inf"},
    {"nan", "nan"},
    {"NaN", "NaN"},
    {"infinity", "infinity"},
    {"Minus", "-"},
    {"Plus", "+"},
    {"p", "."},
    {"Minusp", "-."},
    {"1E", "1E"},
    {"1EPlus", "1E+"},
    {"E5", "E5"},
    {"1p2p3", "1.2.3"},
    {"MinusMinus1", "--1"},
    {"PlusMinus1", "+-1"},
    {"1e400", "1e400"},
    {"Minus1E400", "-1E400"},
    {"1eMinus400", "1e-400"},
    {"2p4eMinus324", "2.4e-324"},
    {"1Slash2", "1/2"},
    {"1d", "1d"},
    {"1p5f", "1.5f"},
    {"ByteB0", "\xB0"},
    {"1Tab", "1\t"},
    {"1E5p5", "1E5.5"},
};

class StrToFloatTest : public ::testing::TestWithParam<TRejectedTextCase> {};

// TryStrToFloat must report failure and leave its output alone. 42 is a sentinel that any write
// would change.
TEST_P(StrToFloatTest, RejectsEverythingElse) {
  const char* text = GetParam().Text;
  EXPECT_THROW(StrToFloat(text), EConvertError);
  double value = 42;
  EXPECT_FALSE(TryStrToFloat(text, value));
  EXPECT_EQ(value, 42);
}

INSTANTIATE_TEST_SUITE_P(Rows, StrToFloatTest, ::testing::ValuesIn(RejectedTextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The message quotes the rejected text in single quotes. The NUL test passes a three-character
// string; the literal is split after \0 so that the 2 is not read as part of an octal escape.
TEST(StrToFloat, RejectionNamesTheTextAndRefusesEmbeddedNul) {
  try {
    StrToFloat("1,5");
    ADD_FAILURE() << "'1,5' was taken as a number";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("'1,5'"), std::string::npos) << e.Message();
  }
  // A text with an embedded NUL is not a number either.
  EXPECT_THROW(StrToFloat(std::string("1\0"
                                      "2",
                                      3)),
               EConvertError);
}

// 0.49999999999999994 is the largest double below 0.5. Adding 0.5 to it rounds to exactly 1.0 in
// double arithmetic, which is why that shortcut fails here.
TEST(Rounding, HalvesGoToEven) {
  const std::vector<std::pair<double, double>> cases = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {2.4, 2},
      {2.6, 3},
      {-2.6, -3},
      {0.49999999999999994, 0},                  // floor(x + 0.5) gets this wrong
      {4503599627370497.0, 4503599627370497.0},  // beyond 2^52: already whole
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(RoundHalfEven(value), expected);
  }
  // NaN passes through as NaN rather than throwing. isnan is needed because NaN never compares
  // equal.
  EXPECT_TRUE(std::isnan(RoundHalfEven(NaN)));
}

// A value passes when its half-even rounding fits int32. 2147483647.5 ties to the even 2147483648,
// which is one too many, while -2147483648.5 ties to -2147483648, which fits. On failure,
// TryRoundToInt32 leaves the 7 in place and RoundToInt32 throws.
TEST(Rounding, Int32RangeIsChecked) {
  int32_t result = 0;
  EXPECT_TRUE(TryRoundToInt32(2147483647.4, result));
  EXPECT_EQ(result, 2147483647);
  EXPECT_TRUE(TryRoundToInt32(-2147483648.5, result));  // the tie goes to the even bound
  EXPECT_EQ(result, -2147483648);
  for (double bad : {2147483647.5, -2147483649.0, 1e300, Inf, -Inf, NaN}) {
    SCOPED_TRACE(bad);
    result = 7;
    EXPECT_FALSE(TryRoundToInt32(bad, result));
    EXPECT_EQ(result, 7);
    EXPECT_THROW(RoundToInt32(bad), EConvertError);
  }
  EXPECT_EQ(RoundToInt32(-3.5), -4);
}

// ---------------------------------------------------------------------------
// Format strings

TEST(FormatKinds, ClassifiesByWholeString) {
  struct TCase {
    const char* Format;
    // The expected results of IsTextFormat, IsPairFormat, IsIntegerFormat, IsGeneralFormat and
    // IsRealFormat, in that order.
    bool Text, Pair, Integer, General, Real;
    TFormatKind Kind;
  };
  // Tracing the kinds: "%0.1f m/s" is text, pair and real, yet is fk_Text. "%d/%d" is pair and
  // integer, yet is fk_Pair. "%0.1f deg" is integer and real, yet is fk_Integer. So the rows rank
  // Text, then Pair, then Integer, then Real, else Other. "%0.3e" counts as none of them.
  const std::vector<TCase> cases = {
      {"%0.1f", false, false, false, false, true, fk_Real},
      {"%0.1F", false, false, false, false, true, fk_Real},
      {"%0.4g", false, false, false, true, true, fk_Real},
      {"%0.1G", false, false, false, true, true, fk_Real},
      {"%d", false, false, true, false, false, fk_Integer},
      {"%D", false, false, true, false, false, fk_Integer},
      {"%s", true, false, false, false, false, fk_Text},
      {"%S", true, false, false, false, false, fk_Text},
      {"%0.1f/%0.1f", false, true, false, false, true, fk_Pair},
      {"%d/%d", false, true, true, false, false, fk_Pair},
      {"%0.3e", false, false, false, false, false, fk_Other},
      {"", false, false, false, false, false, fk_Other},
      // Plain substring tests: literal text counts as much as a directive.
      {"%0.1f m/s", true, true, false, false, true, fk_Text},
      {"%0.1f deg", false, false, true, true, true, fk_Integer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(IsTextFormat(c.Format), c.Text);
    EXPECT_EQ(IsPairFormat(c.Format), c.Pair);
    EXPECT_EQ(IsIntegerFormat(c.Format), c.Integer);
    EXPECT_EQ(IsGeneralFormat(c.Format), c.General);
    EXPECT_EQ(IsRealFormat(c.Format), c.Real);
    EXPECT_EQ(FormatKind(c.Format), c.Kind);
  }
}

TEST(FormatKinds, Precision) {
  // As the rows show, one digit character is read, the one after the first point. So "%0.12f"
  // gives 1, and a non-digit there ("%0.f", "a.b.3") gives 0.
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"%0.1f", 1}, {"%0.4g", 4}, {"%0.12f", 1}, {"%d", 0},   {"%s", 0},    {"", 0},
      {"%0.f", 0},  {"%0.", 0},   {"5", 5},      {"%.9f", 9}, {"a.b.3", 0},
  };
  for (const auto& [format, expected] : cases) {
    SCOPED_TRACE(format);
    EXPECT_EQ(GetFormatPrecision(format), expected);
  }
}

struct TAutoDecimalsCase {
  const char* Name;
  double Value;
  int32_t Decimals;
  const char* Shown;
};

void PrintTo(const TAutoDecimalsCase& c, std::ostream* os) { *os << c.Name; }

// Each row checks three things together: the decimal count, that AutoFormatStr writes it as
// "%0.<n>f", and the text that format produces. For example, 123.456 has three characters before
// the point, so 5 - 3 = 2 decimals give "123.46". -12.5 also has three, so it gets 2.
const TAutoDecimalsCase AutoDecimalsCases[] = {
    {"0", 0, 3, "0.000"},
    {"0p5", 0.5, 3, "0.500"},
    {"0p05", 0.05, 4, "0.0500"},
    {"0p000123", 0.000123, 6, "0.000123"},
    {"1p5", 1.5, 3, "1.500"},
    {"9p99", 9.99, 3, "9.990"},
    {"12p345", 12.345, 3, "12.345"},
    {"123p456", 123.456, 2, "123.46"},
    {"1234p5", 1234.5, 1, "1234.5"},
    {"12345p6", 12345.6, 0, "12346"},
    {"1234567p8", 1234567.8, 0, "1234568"},
    {"1eMinus11", 0.00000000001, 12, "0.000000000010"},
    {"7", 7, 3, "7.000"},
    {"1p05", 1.05, 4, "1.0500"},
    // The minus sign counts as a character before the point.
    {"Minus1p5", -1.5, 3, "-1.500"},
    {"Minus0p05", -0.05, 3, "-0.050"},
    {"0p001", 0.001, 5, "0.00100"},
    {"Minus0p001", -0.001, 3, "-0.001"},
    {"Minus12p5", -12.5, 2, "-12.50"},
    {"Minus123456", -123456.0, 0, "-123456"},
};

class AutoDecimalsTest : public ::testing::TestWithParam<TAutoDecimalsCase> {};

TEST_P(AutoDecimalsTest, FiveSignificantDigits) {
  const TAutoDecimalsCase& c = GetParam();
  EXPECT_EQ(AutoDecimals(5, MaxAutoDecimals, c.Value), c.Decimals);
  // The format is built from the same arguments as AutoDecimals, so the two must agree on every
  // row.
  const std::string format = AutoFormatStr(5, MaxAutoDecimals, c.Value);
  EXPECT_EQ(format, "%0." + std::to_string(c.Decimals) + "f");
  EXPECT_EQ(Format(format, c.Value), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, AutoDecimalsTest, ::testing::ValuesIn(AutoDecimalsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AutoDecimals, OtherDigitsAndCaps) {
  // With 3 significant digits; one character before the point ignores them.
  EXPECT_EQ(Format(AutoFormatStr(3, MaxAutoDecimals, 12.345), 12.345), "12.3");
  // 150 has three characters before the point, which uses up all 3 digits, so no decimals remain.
  EXPECT_EQ(Format(AutoFormatStr(3, MaxAutoDecimals, 150.0), 150.0), "150");
  EXPECT_EQ(Format(AutoFormatStr(3, MaxAutoDecimals, 1.5), 1.5), "1.500");
  // The cap bounds both branches; no cap or a negative one gives 0.
  EXPECT_EQ(AutoDecimals(5, 2, 0.000123), 2);
  // 20 digits less the two characters of "12.5" would give 18, but the cap of 4 wins.
  EXPECT_EQ(AutoDecimals(20, 4, 12.5), 4);
  EXPECT_EQ(AutoDecimals(5, 0, 0.5), 0);
  EXPECT_EQ(AutoDecimals(5, -3, 0.5), 0);
  // The probe text holds cap decimals: 0.0004 shows no digit within 3.
  EXPECT_EQ(AutoDecimals(5, 3, 0.0004), 3);
  // A very large cap reaches the smallest double's first digit.
  EXPECT_EQ(AutoDecimals(5, 1000, 4.9406564584124654e-324), 326);
  EXPECT_EQ(AutoDecimals(-5, MaxAutoDecimals, 123.0), 0);
  // Not numbers: any input is accepted.
  EXPECT_EQ(AutoDecimals(5, MaxAutoDecimals, Inf), 2);  // "inf" has three characters
  EXPECT_NO_THROW(AutoDecimals(5, MaxAutoDecimals, NaN));
  // Extreme arguments must not overflow. A digit count of INT32_MIN gives 0. INT32_MAX less the
  // two characters of "12" gives INT32_MAX - 2, which the INT32_MAX cap lets through.
  EXPECT_EQ(AutoDecimals(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 123.0), 0);
  EXPECT_EQ(AutoDecimals(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 12.0),
            std::numeric_limits<int32_t>::max() - 2);
}

struct TFormatByTypeCase {
  const char* Name;
  TFormatType Type;
  const char* Format;
  // Passed to FormatByType separately from Format; the override rows vary it together with the
  // format string.
  int32_t Precision;
  double Value;
  const char* Shown;
};

void PrintTo(const TFormatByTypeCase& c, std::ostream* os) { *os << c.Name; }

// ft_Auto ignores the format and uses five-digit auto decimals, while ft_Fixed and ft_Manual use
// the format. ft_AutoOverride uses auto decimals below a threshold and the format at or above it.
// The rows place that threshold at 10 for precision 1, 1 for precision 2, 100 for precision 0 and
// 0.1 for precision 3.
const TFormatByTypeCase FormatByTypeCases[] = {
    {"Auto_F1_0p05", ft_Auto, "%0.1f", 1, 0.05, "0.0500"},
    {"Auto_F1_98765p4", ft_Auto, "%0.1f", 1, 98765.4, "98765"},
    {"Fixed_F1_12p345", ft_Fixed, "%0.1f", 1, 12.345, "12.3"},
    {"Fixed_F1_0p05", ft_Fixed, "%0.1f", 1, 0.05, "0.1"},
    {"AutoOverride_F1_5p26", ft_AutoOverride, "%0.1f", 1, 5.26, "5.260"},
    {"AutoOverride_F1_25p26", ft_AutoOverride, "%0.1f", 1, 25.26, "25.3"},
    {"AutoOverride_F1_Minus3", ft_AutoOverride, "%0.1f", 1, -3, "-3.000"},
    // every negative value is below the threshold
    {"AutoOverride_F1_Minus300", ft_AutoOverride, "%0.1f", 1, -300, "-300.0"},
    {"AutoOverride_F1_9p99", ft_AutoOverride, "%0.1f", 1, 9.99, "9.990"},
    // the threshold itself takes the format string
    {"AutoOverride_F1_10", ft_AutoOverride, "%0.1f", 1, 10, "10.0"},
    {"AutoOverride_F2_0p5", ft_AutoOverride, "%0.2f", 2, 0.5, "0.500"},
    {"AutoOverride_F2_1", ft_AutoOverride, "%0.2f", 2, 1, "1.00"},
    {"AutoOverride_F0_99p5", ft_AutoOverride, "%0.0f", 0, 99.5, "99.500"},
    {"AutoOverride_F0_100", ft_AutoOverride, "%0.0f", 0, 100, "100"},
    {"AutoOverride_F3_0p05", ft_AutoOverride, "%0.3f", 3, 0.05, "0.0500"},
    {"AutoOverride_F3_0p1", ft_AutoOverride, "%0.3f", 3, 0.1, "0.100"},
    {"AutoOverride_G4_0p001", ft_AutoOverride, "%0.4g", 4, 0.001, "0.00100"},
    {"AutoOverride_G4_0p5", ft_AutoOverride, "%0.4g", 4, 0.5, "0.5"},
    {"Manual_F1_98765p4", ft_Manual, "%0.1f", 1, 98765.4, "98765.4"},
    {"Manual_E3_1234p5", ft_Manual, "%0.3e", 3, 1234.5, "1.234e+03"},
};

class FormatByTypeTest : public ::testing::TestWithParam<TFormatByTypeCase> {};

TEST_P(FormatByTypeTest, EveryFormatType) {
  const TFormatByTypeCase& c = GetParam();
  EXPECT_EQ(FormatByType(c.Value, c.Format, c.Type, 5, c.Precision), c.Shown);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatByTypeTest, ::testing::ValuesIn(FormatByTypeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FormatByType, FormatThatDoesNotFitARealFails) {
  // Under ft_Fixed, the format must take exactly one real. Integer, text, pair and unknown
  // directives all throw.
  for (const char* format : {"%d", "%s", "%0.1f/%0.1f", "%q"}) {
    SCOPED_TRACE(format);
    EXPECT_THROW(FormatByType(1.0, format, ft_Fixed, 5, 1), EConvertError);
  }
  // Automatic decimals do not look at the format string at all.
  EXPECT_EQ(FormatByType(1.0, "%d", ft_Auto, 5, 0), "1.000");
}

// ---------------------------------------------------------------------------
// Typed number text

TEST(NumberText, StripBlanksAndKeepFirstChar) {
  // Only space characters are removed, and the rest of the text keeps its order.
  EXPECT_EQ(StripBlanks(" 1 2.5 "), "12.5");
  EXPECT_EQ(StripBlanks("\t1\n"), "\t1\n");  // only blanks go
  EXPECT_EQ(StripBlanks("   "), "");
  // Keeps the first occurrence of the given character and drops every later one, so "a/b/c/d"
  // becomes "a/bcd". Text without the character is returned unchanged.
  EXPECT_EQ(KeepFirstChar("1.2.3", '.'), "1.23");
  EXPECT_EQ(KeepFirstChar("..", '.'), ".");
  EXPECT_EQ(KeepFirstChar("a/b/c/d", '/'), "a/bcd");
  EXPECT_EQ(KeepFirstChar("abc", '.'), "abc");
  EXPECT_EQ(KeepFirstChar("", '.'), "");
}

struct TCleanNumberTextCase {
  const char* Name;
  const char* Typed;
  const char* Cleaned;
};

void PrintTo(const TCleanNumberTextCase& c, std::ostream* os) { *os << c.Name; }

// From the rows: blanks go, points after the first go, and only a leading minus stays. e becomes
// E, and a bare exponent gets a mantissa of 1. An empty side, or one that is only a minus, becomes
// 0, around a single '/'. Exponent digits are dropped from the end until the size is at most 300:
// 2E500 becomes 2E50 and 1E301 becomes 1E30, while 1E300 stays.
const TCleanNumberTextCase CleanNumberTextCases[] = {
    {"Blank1Blank2p5Blank", " 1 2.5 ", "12.5"},
    {"1p2p3", "1.2.3", "1.23"},
    {"MinusMinus5", "--5", "-5"},
    {"5Minus3", "5-3", "53"},
    {"Minus0Minus1", "-0-1", "-01"},
    {"1eMinus5", "1e-5", "1E-5"},
    {"e3", "e3", "1E3"},
    {"1p5E2p5", "1.5E2.5", "1.5E25"},
    {"1E2p5", "1E2.5", "1E25"},
    {"Minus1p5EMinus2Minus", "-1.5E-2-", "-1.5E-2"},
    {"eMinus5", "e-5", "1E5"},
    {"Empty", "", "0"},
    {"Minus", "-", "0"},
    {"BlankMinusBlank", " - ", "0"},
    {"3Slash4", "3/4", "3/4"},
    {"1Slash2Slash3", "1/2/3", "1/23"},
    {"Slash4", "/4", "0/4"},
    {"3Slash", "3/", "3/0"},
    {"MinusSlashMinus", "-/-", "0/0"},
    {"Blank1BlankSlashBlankMinus2e1Blank", " 1 / -2e1 ", "1/-2E1"},
    {"2E500", "2E500", "2E50"},
    {"2eMinus400", "2e-400", "2E-4"},
    {"1E300", "1E300", "1E300"},
    {"1EMinus300", "1E-300", "1E-300"},
    {"1E301", "1E301", "1E30"},
    {"1EPlus500", "1E+500", "1E+5"},
    {"1E", "1E", "1E"},
    {"E", "E", "1E"},
    {"EMinus", "E-", "1E"},
    {"1eE5", "1eE5", "1E5"},
    {"1EPlus5", "1E+5", "1E+5"},
    {"12", "12", "12"},
    {"1E99999999999999999999999", "1E99999999999999999999999", "1E99"},
    {"1E3p45", "1E3.45", "1E3."},  // cut before the point went: the reader refuses the result
    {"abc", "abc", "abc"},         // not judged here
};

class NumberTextTest : public ::testing::TestWithParam<TCleanNumberTextCase> {};

TEST_P(NumberTextTest, CleanNumberText) {
  const TCleanNumberTextCase& c = GetParam();
  EXPECT_EQ(CleanNumberText(c.Typed), c.Cleaned);
}

INSTANTIATE_TEST_SUITE_P(Rows, NumberTextTest, ::testing::ValuesIn(CleanNumberTextCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A sign with no digits, or letters after the exponent, throws instead of being cleaned. This
// applies on either side of the '/'.
TEST(NumberText, CleanNumberTextFailsOnMalformedExponent) {
  for (const char* typed : {"1E-", "1E--", "1Ex", "1E5a", "1E+", "1/1E-", "1E-/2", "e+", "1E5/2E3x"}) {
    SCOPED_TRACE(typed);
    try {
      CleanNumberText(typed);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_NE(e.Message().find("not a valid exponent"), std::string::npos) << e.Message();
    }
  }
}

// A cleaned single number has no '/', so ParseNumberPair returns false, sets first, and leaves the
// 99 in second untouched.
TEST(NumberText, CleanedTextReadsBack) {
  const std::vector<std::pair<const char*, double>> cases = {
      {" 1 2.5 ", 12.5}, {"--5", -5}, {"e3", 1000}, {"2e-400", 2e-4}, {"-1.5E-2-", -0.015}, {"", 0}, {"-", 0},
  };
  for (const auto& [typed, value] : cases) {
    SCOPED_TRACE(typed);
    double first = 99, second = 99;
    EXPECT_FALSE(ParseNumberPair(CleanNumberText(typed), first, second));
    EXPECT_EQ(first, value);
    EXPECT_EQ(second, 99);
  }
}

TEST(NumberText, ParseNumberPair) {
  double first = 0, second = 0;
  // With a '/', both values are set and the result is true.
  EXPECT_TRUE(ParseNumberPair("3/4", first, second));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);

  second = -7;
  EXPECT_FALSE(ParseNumberPair("2.5", first, second));
  EXPECT_EQ(first, 2.5);
  EXPECT_EQ(second, -7);  // not touched

  EXPECT_TRUE(ParseNumberPair("-1.5E2/+.5", first, second));
  EXPECT_EQ(first, -150);
  EXPECT_EQ(second, 0.5);

  // Raw "3/" is refused (see below), but cleaning turns it into "3/0", which parses.
  EXPECT_TRUE(ParseNumberPair(CleanNumberText("3/"), first, second));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 0);
}

TEST(NumberText, ParseNumberPairFailsWithoutPartialResult) {
  // Blanks, commas, extra or empty sides, and out-of-range values all throw.
  for (const char* text : {"3/", "/4", "/", "", "1/2/3", "a/1", "1/a", " 3/4", "3 /4", "1,5/2", "1/1E400", "1e400"}) {
    SCOPED_TRACE(text);
    double first = 11, second = 22;
    // All or nothing: even when only the second side is bad, as in "1/a", first keeps its old 11.
    EXPECT_THROW(ParseNumberPair(text, first, second), EConvertError);
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 22);
  }
}

}  // namespace
