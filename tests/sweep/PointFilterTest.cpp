// The point filter: what expressions mean, where bad ones are refused and why,
// and the bounds that keep hostile text from exhausting the stack.
#include "sweep/PointFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TInputs = std::array<double, 4>;  // Vfi, DBi, WBi, tc

// Used as an input to show that the filter's comparisons with NaN are false for ==, != and every
// other operator.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds the long and deeply nested texts below; 0 times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Names each input beside its value, so a failed expectation shows which point it met.
std::string Shown(const TInputs& inputs) {
  std::string text;
  for (size_t i = 0; i < inputs.size(); ++i)
    text += std::string(TPointFilter::InputNames[i]) + "=" + std::to_string(inputs[i]) + " ";
  return text;
}

// Each expression with points it passes and points it refuses, chosen so that a
// wrong precedence, grouping or NaN rule would swap at least one of them.
struct TMeaningCase {
  const char* Name;
  const char* Text;
  std::vector<TInputs> Passes;
  std::vector<TInputs> Fails;
};

// Lets gtest print a case by its name instead of dumping its bytes; the other case types do the
// same.
void PrintTo(const TMeaningCase& c, std::ostream* os) { *os << c.Name; }

// For example, ProductBindsTighterThanDifference passes 10 - 4*2 = 2 and fails 10 - 6*2 = -2,
// where (10 - 6)*2 = 8 would pass; QuotientIsLeftAssociative needs 100/4/5 = 5, which 100/(4/5) =
// 125 would miss. NegativeZeroDivides shows a zero divisor gives NaN even as -0, where plain IEEE
// division would give -infinity for 1/-0 and pass.
const TMeaningCase MeaningCases[] = {
    {"WetBulbAtMostDryBulb", "WBi <= DBi", {{2, 25, 18, 0}, {2, 25, 25, 0}}, {{2, 25, 25.5, 0}}},
    {"Depression", "DBi - WBi >= 2", {{0, 25, 23, 0}, {0, 25, 20, 0}}, {{0, 25, 23.5, 0}}},
    {"Less", "tc < 5", {{0, 0, 0, 4.5}}, {{0, 0, 0, 5}}},
    {"Greater", "Vfi > 2", {{2.5, 0, 0, 0}}, {{2, 0, 0, 0}}},
    {"Equal", "tc == 3", {{0, 0, 0, 3}}, {{0, 0, 0, 3.0000001}}},
    {"NotEqual", "tc != 3", {{0, 0, 0, 2}}, {{0, 0, 0, 3}}},
    {"NumberOnTheLeft", "20 < DBi", {{0, 21, 0, 0}}, {{0, 20, 0, 0}}},
    {"ProductBindsTighterThanDifference", "DBi - WBi * 2 > 0", {{0, 10, 4, 0}}, {{0, 10, 6, 0}}},
    {"DifferenceIsLeftAssociative", "DBi - WBi - tc == 1", {{0, 10, 6, 3}}, {{0, 10, 6, 1}}},
    {"QuotientIsLeftAssociative", "DBi / WBi / tc == 5", {{0, 100, 4, 5}}, {{0, 100, 4, 0.8}}},
    {"ParenthesesGroup", "(DBi - WBi) * 2 > 8", {{0, 10, 5, 0}}, {{0, 10, 6, 0}}},
    {"UnaryMinus", "-DBi < -20", {{0, 25, 0, 0}}, {{0, 15, 0, 0}}},
    {"UnaryMinusOfAProduct", "2 * -WBi == -6", {{0, 0, 3, 0}}, {{0, 0, -3, 0}}},
    {"DoubleMinus", "- -DBi == DBi", {{0, 7, 0, 0}}, {{0, NaN, 0, 0}}},
    {"AllFourNames", "Vfi + DBi + WBi + tc == 10", {{1, 2, 3, 4}}, {{1, 2, 3, 5}}},
    {"NoSpaces", "DBi-WBi>=2&&tc>-1", {{0, 5, 3, 0}}, {{0, 5, 4, 0}, {0, 5, 3, -1}}},
    {"OtherWhitespace", "\tDBi\n>=\r\n20 ", {{0, 20, 0, 0}}, {{0, 19, 0, 0}}},
    {"NumberForms",
     "Vfi >= 2.5e0 and Vfi <= 25E-1 and tc > .5 and tc < 1. and WBi == 1e+1",
     {{2.5, 0, 10, 0.75}},
     {{2.4, 0, 10, 0.75}, {2.5, 0, 10, 1}, {2.5, 0, 9, 0.75}}},
    {"AndBindsTighterThanOr", "Vfi > 1 or DBi > 1 and WBi > 1", {{2, 0, 0, 0}, {0, 2, 2, 0}}, {{0, 2, 0, 0}}},
    {"SymbolsForAndOr", "Vfi > 1 || DBi > 1 && WBi > 1", {{2, 0, 0, 0}, {0, 2, 2, 0}}, {{0, 2, 0, 0}}},
    {"NotOfAComparison", "not WBi > DBi", {{0, 25, 18, 0}}, {{0, 18, 25, 0}}},
    {"NotBindsTighterThanAnd", "not Vfi > 1 and DBi > 1", {{0, 2, 0, 0}}, {{2, 0, 0, 0}, {0, 0, 0, 0}}},
    {"Bang", "!(WBi > DBi) && !(tc < 0)", {{0, 25, 18, 0}}, {{0, 18, 25, 0}, {0, 25, 18, -1}}},
    {"NotNot", "not not DBi > 0", {{0, 1, 0, 0}}, {{0, -1, 0, 0}}},
    {"ParenthesisedConditions", "(Vfi > 1 or DBi > 1) and WBi > 1", {{2, 0, 2, 0}}, {{2, 0, 0, 0}}},
    // A division by zero is NaN, and a comparison with NaN is false whatever its operator.
    {"DivisionByZeroFailsGreater", "DBi / tc > 0", {{0, 1, 0, 1}}, {{0, 1, 0, 0}}},
    {"DivisionByZeroFailsAtMost", "DBi / tc <= 0", {{0, -1, 0, 1}}, {{0, -1, 0, 0}, {0, 0, 0, 0}}},
    {"DivisionByZeroFailsNotEqual", "DBi / tc != 1", {{0, 2, 0, 1}}, {{0, 2, 0, 0}}},
    {"NotOfADivisionByZero", "not DBi / tc > 0", {{0, 1, 0, 0}, {0, -1, 0, 1}}, {{0, 1, 0, 1}}},
    {"NegativeZeroDivides", "DBi / (0 * -tc) < 0", {}, {{0, 1, 0, 1}, {0, -1, 0, 1}}},
    {"NaNInputFailsEqual", "DBi == DBi", {{0, 1, 0, 0}}, {{0, NaN, 0, 0}}},
    {"NaNInputFailsNotEqual", "DBi != DBi", {}, {{0, 1, 0, 0}, {0, NaN, 0, 0}}},
    {"NotOfANaNComparison", "not DBi != DBi", {{0, 1, 0, 0}, {0, NaN, 0, 0}}, {}},
    {"OverflowIsInfinity", "DBi * 1e308 * 10 > 1e308", {{0, 1, 0, 0}}, {{0, -1, 0, 0}}},
    {"InfinityMinusInfinityIsNaN", "DBi * 1e308 * 10 - DBi * 1e308 * 10 < 1", {{0, 0, 0, 0}}, {{0, 1, 0, 0}}},
};

// Empty fixture: each instance takes one case from MeaningCases through GetParam.
class PointFilterMeaning : public ::testing::TestWithParam<TMeaningCase> {};

TEST_P(PointFilterMeaning, PassesAndFailsThePointsItShould) {
  const TMeaningCase& c = GetParam();
  // Parse throws on bad text, so a case whose text stops parsing fails here through the exception,
  // not with a wrong verdict.
  const TPointFilter filter = TPointFilter::Parse(c.Text);
  for (const TInputs& inputs : c.Passes) EXPECT_TRUE(filter.Holds(inputs)) << Shown(inputs);
  for (const TInputs& inputs : c.Fails) EXPECT_FALSE(filter.Holds(inputs)) << Shown(inputs);
}

// The lambda names each test after its case, so Names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Expressions, PointFilterMeaning, ::testing::ValuesIn(MeaningCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Text is a std::string so a case can hold a NUL byte, as NulCharacter does, where a const char*
// would end.
struct TSyntaxCase {
  const char* Name;
  std::string Text;
  size_t Position;
  std::string Message;
};

void PrintTo(const TSyntaxCase& c, std::ostream* os) { *os << c.Name; }

// Each error points at the start of the token or operand where the text goes wrong: "DBi - >= 2"
// at 6, the ">=" where an operand must come; "Blank" at 3, the end, once the spaces are skipped;
// "(DBi > 2) + 1 > 0" at 0, the "(" of the condition used as a number; "20 < DBi < 30" at 9, the
// second "<". Bytes outside printable ASCII are shown as \x with two hex digits.
const TSyntaxCase SyntaxCases[] = {
    {"OperandMissing", "DBi - >= 2", 6, "at 6: expected a number, a name or \"(\""},
    {"OperandMissingAtTheEnd", "DBi >", 5, "at 5: expected a number, a name or \"(\""},
    {"UnaryPlus", "+DBi > 2", 0, "at 0: expected a number, a name or \"(\""},
    {"EmptyParentheses", "DBi > ()", 7, "at 7: expected a number, a name or \"(\""},
    {"LeadingAnd", "and DBi > 2", 0, "at 0: expected a number, a name or \"(\""},
    {"Empty", "", 0, "at 0: expected a condition such as \"WBi <= DBi\""},
    {"Blank", "   ", 3, "at 3: expected a condition such as \"WBi <= DBi\""},
    {"BareName", "DBi", 0, "at 0: expected a condition, found a number"},
    {"BareArithmetic", " DBi - WBi", 1, "at 1: expected a condition, found a number"},
    {"BareParenthesis", "(2)", 0, "at 0: expected a condition, found a number"},
    {"NumberBeforeAnd", "DBi and WBi > 2", 0, "at 0: expected a condition, found a number"},
    {"NumberAfterOr", "DBi > 2 or WBi", 11, "at 11: expected a condition, found a number"},
    {"NotOfANumber", "not DBi", 4, "at 4: expected a condition, found a number"},
    {"ConditionInArithmetic", "(DBi > 2) + 1 > 0", 0, "at 0: expected a number, found a condition"},
    {"ConditionCompared", "DBi > (WBi > 2)", 6, "at 6: expected a number, found a condition"},
    {"NegatedCondition", "-(DBi > 2)", 1, "at 1: expected a number, found a condition"},
    {"NamesAreCaseSensitive", "dbi > 2", 0, "at 0: unknown name \"dbi\"; expected Vfi, DBi, WBi or tc"},
    {"KeywordsAreLowerCase", "DBi > 2 AND tc < 3", 8, "at 8: unknown name \"AND\"; expected Vfi, DBi, WBi or tc"},
    {"NoInfinity", "DBi < inf", 6, "at 6: unknown name \"inf\"; expected Vfi, DBi, WBi or tc"},
    {"CommaDecimal", "DBi > 2,5", 7, "at 7: unexpected character \",\""},
    {"TwoPoints", "DBi > 2.5.1", 6, "at 6: malformed number \"2.5.1\""},
    {"ExponentWithoutDigits", "DBi > 1e", 6, "at 6: malformed number \"1e\""},
    {"ExponentSignWithoutDigits", "DBi > 1e+ 2", 6, "at 6: malformed number \"1e+\""},
    {"NumberRunIntoAName", "DBi > 2WBi", 6, "at 6: malformed number \"2WBi\""},
    {"Hexadecimal", "tc > 0x10", 5, "at 5: malformed number \"0x10\""},
    {"PointAlone", "tc > .", 5, "at 5: malformed number \".\""},
    {"NumberOutOfRange", "tc < 1e400", 5, "at 5: number \"1e400\" is out of range"},
    {"SingleEquals", "DBi = 2", 4, "at 4: expected \"==\""},
    {"SingleAmpersand", "DBi > 2 & tc < 3", 8, "at 8: expected \"&&\""},
    {"SingleBar", "DBi > 2 | tc < 3", 8, "at 8: expected \"||\""},
    {"UnknownCharacter", "DBi > 2 # x", 8, "at 8: unexpected character \"#\""},
    {"ControlCharacter", "DBi\x01 > 2", 3, "at 3: unexpected character \"\\x01\""},
    {"NulCharacter", std::string("DBi > 2\0", 8), 7, "at 7: unexpected character \"\\x00\""},
    {"DegreeSign", "DBi > 2\xB0", 7, "at 7: unexpected character \"\\xB0\""},
    {"UnclosedParenthesis", "(DBi > 2", 8, "at 8: expected \")\""},
    {"UnclosedBeforeAName", "(DBi > 2 WBi", 9, "at 9: expected \")\""},
    {"UnmatchedParenthesis", "DBi > 2)", 7, "at 7: unmatched \")\""},
    {"TwoOperands", "DBi > 2 3", 8, "at 8: expected an operator or the end"},
    {"TwoConditions", "(DBi > 2) (tc < 3)", 10, "at 10: expected an operator or the end"},
    {"ChainedComparison", "20 < DBi < 30", 9, "at 9: comparisons do not chain; expected \"and\" or \"or\""},
};

class PointFilterSyntax : public ::testing::TestWithParam<TSyntaxCase> {};

TEST_P(PointFilterSyntax, IsRefusedWhereItGoesWrong) {
  const TSyntaxCase& c = GetParam();
  // Both the offset and the exact message are compared; an exception of another type is not caught
  // and fails the test as well.
  try {
    TPointFilter::Parse(c.Text);
    ADD_FAILURE() << "parsed";
  } catch (const EFilterSyntax& e) {
    EXPECT_EQ(e.Position(), c.Position);
    EXPECT_EQ(e.Message(), c.Message);
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, PointFilterSyntax, ::testing::ValuesIn(SyntaxCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The position and message of the error that parsing text raises.
std::pair<size_t, std::string> ErrorOf(const std::string& text) {
  // Returns npos and "parsed" when the text is accepted, so an expected error that does not occur
  // fails the comparison instead of escaping.
  try {
    TPointFilter::Parse(text);
  } catch (const EFilterSyntax& e) {
    return {e.Position(), e.Message()};
  }
  return {std::string::npos, "parsed"};
}

}  // namespace

TEST(PointFilterTest, KeepsItsTextAsGiven) {
  const std::string text = "  DBi - WBi>=2\tand tc != 0 ";
  // Text() gives back the text exactly, with its leading, trailing and inner spaces and its tab.
  EXPECT_EQ(TPointFilter::Parse(text).Text(), text);
}

TEST(PointFilterTest, KnowsWhichInputsItNames) {
  const struct {
    const char* Text;
    std::array<bool, 4> Uses;
  } cases[] = {
      {"DBi - WBi >= 2", {false, true, true, false}},
      {"Vfi > 1 or (tc < 2)", {true, false, false, true}},
      {"-(-Vfi) > 0 and not (WBi / DBi > 1)", {true, true, true, false}},
      {"1 < 2", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    const TPointFilter filter = TPointFilter::Parse(c.Text);
    // Uses(i) indexes the inputs in TInputs order, Vfi, DBi, WBi, tc; a name counts wherever it
    // appears, under minus, not or parentheses, and "1 < 2" uses none.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(filter.Uses(i), c.Uses[i]) << c.Text << ", input " << i;
    // Indices outside 0 to 3 give false rather than failing.
    EXPECT_FALSE(filter.Uses(-1)) << c.Text;
    EXPECT_FALSE(filter.Uses(4)) << c.Text;
  }
}

TEST(PointFilterTest, TextUpToTheLengthLimitParses) {
  const std::string core = "DBi > 2";
  // Spaces pad the text to exactly MaxLength, so the limit itself is shown to parse.
  const std::string longest = core + std::string(TPointFilter::MaxLength - core.size(), ' ');
  ASSERT_EQ(longest.size(), TPointFilter::MaxLength);
  const TPointFilter filter = TPointFilter::Parse(longest);
  EXPECT_TRUE(filter.Holds({0, 3, 0, 0}));
  EXPECT_FALSE(filter.Holds({0, 1, 0, 0}));

  // One byte more is refused at offset 4096, the first byte past the limit.
  EXPECT_EQ(ErrorOf(longest + " "), std::make_pair(size_t{4096}, std::string("at 4096: longer than 4096 characters")));
  // Checked before anything is read: no other error hides it.
  EXPECT_EQ(ErrorOf(std::string(100000, '(')).first, TPointFilter::MaxLength);
}

// Long flat chains are not nesting: as long as the text limit lets them be.
TEST(PointFilterTest, LongChainsAreNotNesting) {
  // The two texts are 3607 and 3306 characters, with hundreds of terms but a single level, so they
  // must parse though they hold far more terms than MaxDepth.
  const std::string sum = "DBi" + Repeat(" + DBi", 600) + " > 0";
  const std::string conditions = "tc > 0" + Repeat(" and tc > 0", 300);
  ASSERT_LE(sum.size(), TPointFilter::MaxLength);
  ASSERT_LE(conditions.size(), TPointFilter::MaxLength);
  // 601 DBi terms: DBi = 1 sums to 601 > 0, and DBi = -1 to -601.
  EXPECT_TRUE(TPointFilter::Parse(sum).Holds({0, 1, 0, 0}));
  EXPECT_FALSE(TPointFilter::Parse(sum).Holds({0, -1, 0, 0}));
  // All 301 conjuncts are the same, so tc = 1 passes them all and tc = 0 fails the first.
  EXPECT_TRUE(TPointFilter::Parse(conditions).Holds({0, 0, 0, 1}));
  EXPECT_FALSE(TPointFilter::Parse(conditions).Holds({0, 0, 0, 0}));
}

// Parentheses, unary minus and "not" each open a level. At the bound each form
// still means what it says (an even number of minus signs or "not"s cancels);
// one level more is refused where that level opens, and so is text as deep as
// the length limit allows.
struct TNestingCase {
  const char* Name;
  std::string Unit;  // opens one level ...
  size_t Opener;     // ... with the token at this offset in it
  std::string Core;
  std::string Close;  // after the core, once per level
  std::string Tail;

  // For example, ParenthesesAroundANumber at 2 levels gives "((DBi)) > 2", and UnaryMinus gives
  // "--DBi > 2".
  std::string Text(int levels) const { return Repeat(Unit, levels) + Core + Repeat(Close, levels) + Tail; }
  // Offset of the token that opens a 1-based level: level 65 of "not " is at 64*4 + 0 = 256.
  size_t OpenerOf(int level) const { return (level - 1) * Unit.size() + Opener; }
};

void PrintTo(const TNestingCase& c, std::ostream* os) { *os << c.Name; }

// In PendingOperandsAtEveryLevel each 24-character unit leaves an "or" and an "and" waiting for
// their right operands, with its "(" at offset 23.
const TNestingCase NestingCases[] = {
    {"ParenthesesAroundACondition", "(", 0, "DBi > 2", ")", ""},
    {"ParenthesesAroundANumber", "(", 0, "DBi", ")", " > 2"},
    {"UnaryMinus", "-", 0, "DBi", "", " > 2"},
    {"Not", "not ", 0, "DBi > 2", "", ""},
    {"Bang", "!", 0, "DBi > 2", "", ""},
    {"PendingOperandsAtEveryLevel", "DBi > 2 or DBi > 2 and (", 23, "DBi > 2", ")", ""},
};

class PointFilterNesting : public ::testing::TestWithParam<TNestingCase> {};

TEST_P(PointFilterNesting, IsBoundedWithAClearError) {
  const TNestingCase& c = GetParam();
  // MaxDepth is 64, so the deepest text reduces to DBi > 2: DBi = 3 passes and DBi = 1 fails.
  const TPointFilter deepest = TPointFilter::Parse(c.Text(TPointFilter::MaxDepth));
  EXPECT_TRUE(deepest.Holds({0, 3, 0, 0}));
  EXPECT_FALSE(deepest.Holds({0, 1, 0, 0}));

  // The error is placed at level 65's opener, not at the end of the text or at the core.
  const size_t opener = c.OpenerOf(TPointFilter::MaxDepth + 1);
  EXPECT_EQ(ErrorOf(c.Text(TPointFilter::MaxDepth + 1)),
            std::make_pair(opener, "at " + std::to_string(opener) + ": nested deeper than 64 levels"));
  // The unit repeated MaxLength times and cut to MaxLength characters, possibly mid-unit, is as
  // deep as the length limit allows. It must fail at the same opener, so depth is refused as
  // levels open, before the rest is read.
  const std::string hostile = c.Text(TPointFilter::MaxLength).substr(0, TPointFilter::MaxLength);
  EXPECT_EQ(ErrorOf(hostile).first, opener);
}

INSTANTIATE_TEST_SUITE_P(Forms, PointFilterNesting, ::testing::ValuesIn(NestingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The kinds of level count against one bound together.
TEST(PointFilterTest, MixedNestingSharesOneBound) {
  // 32 pairs of "-(" make 64 levels: each minus and each parenthesis counts one.
  const std::string deepest = Repeat("-(", 32) + "DBi" + Repeat(")", 32) + " > 2";
  EXPECT_TRUE(TPointFilter::Parse(deepest).Holds({0, 3, 0, 0}));
  EXPECT_FALSE(TPointFilter::Parse(deepest).Holds({0, 1, 0, 0}));
  // With "not" in front, the last "(" opens level 65.
  EXPECT_EQ(ErrorOf("not " + deepest).first, ("not " + deepest).find("DBi") - 1);
  // One more minus, before DBi, opens level 65 at offset 64, just after the 32 two-character
  // pairs.
  EXPECT_EQ(ErrorOf(Repeat("-(", 32) + "-DBi" + Repeat(")", 32) + " > 2").first, 64u);
}
