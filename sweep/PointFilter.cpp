/*
 * Turns a filter text into a postfix program and runs it per point. Scan splits the text into
 * tokens and closes them with an End token placed at the text's length. TParser walks those tokens
 * by recursive descent, one function per binding level. As it goes it appends steps to the
 * filter's FProgram and marks each named input in FUses. In debug builds Parse then replays the
 * steps to check that they leave exactly one value and never exceed StackCapacity. Holds evaluates
 * the program over a fixed array, and the constructor is private, so filters come only from Parse.
 */
#include "sweep/PointFilter.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

namespace {

// Every pending operand waits at one of five levels (or, and, comparison, sum,
// product) of one parenthesis, and only parentheses open a new set of levels:
// no program that parses needs a deeper evaluation stack than this.
constexpr size_t StackCapacity = 5 * (TPointFilter::MaxDepth + 1) + 1;

// Word and symbol spellings share one kind ("and" and "&&" are both And, "not" and "!" both Not),
// so the parser sees a single kind for each.
enum class TTok {
  End,
  Number,
  Name,
  LParen,
  RParen,
  Plus,
  Minus,
  Star,
  Slash,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  And,
  Or,
  Not
};

// Pos is the 0-based offset of the token's first character, used in every syntax message. Number
// is filled only for Number tokens; Input, an index into InputNames, only for Name tokens.
struct TToken {
  TTok Kind;
  size_t Pos;
  double Number = 0;
  int Input = 0;
};

// Only ASCII is recognised: any byte with the high bit set is neither digit, letter nor space, and
// Scan rejects it as an unexpected character.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character as a message shows it: printable ASCII as it is, any other byte in hex.
std::string Shown(char c) {
  if (c >= ' ' && c <= '~') return std::string(1, c);
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  // For example byte 0xE9 shows as "\xE9", since 0xE9 >> 4 is 14 and 0xE9 & 15 is 9.
  return std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
}

std::string Quoted(std::string_view text) {
  std::string shown = "\"";
  for (char c : text) shown += Shown(c);
  return shown + "\"";
}

// A number runs on through letters, digits, "." and an exponent's sign, so that
// "2.5.1", "1e" or "2DBi" are one malformed number, not a number and something else.
TToken ScanNumber(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size()) {
    const char c = text[i];
    // The first character is always a digit or '.', so text[i - 1] is only read once i > start. In
    // "1e-3" the '-' follows 'e' and stays in the number, while in "2-1" it ends it.
    const bool exponentSign = (c == '+' || c == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E');
    if (!IsDigit(c) && !IsLetter(c) && c != '.' && !exponentSign) break;
    ++i;
  }
  const std::string_view lexeme = text.substr(start, i - start);
  TToken token{TTok::Number, start};
  // The whole lexeme must be consumed: "2DBi" parses as 2 and stops early, so it is reported as
  // malformed rather than taken as 2 followed by a name.
  const auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), token.Number);
  // For example "1e999" overflows a double.
  if (ec == std::errc::result_out_of_range) throw EFilterSyntax(start, "number " + Quoted(lexeme) + " is out of range");
  if (ec != std::errc() || end != lexeme.data() + lexeme.size())
    throw EFilterSyntax(start, "malformed number " + Quoted(lexeme));
  return token;
}

TToken ScanWord(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && (IsLetter(text[i]) || IsDigit(text[i]))) ++i;
  const std::string_view word = text.substr(start, i - start);
  if (word == "and") return {TTok::And, start};
  if (word == "or") return {TTok::Or, start};
  if (word == "not") return {TTok::Not, start};
  for (size_t k = 0; k < TPointFilter::InputNames.size(); ++k)
    if (word == TPointFilter::InputNames[k]) return {TTok::Name, start, 0, static_cast<int>(k)};
  throw EFilterSyntax(start, "unknown name " + Quoted(word) + "; expected Vfi, DBi, WBi or tc");
}

std::vector<TToken> Scan(std::string_view text) {
  std::vector<TToken> tokens;
  size_t i = 0;
  // "<" or "<=", ">" or ">=", "!" or "!=".
  auto oneOrTwo = [&](TTok one, TTok two) {
    // i has moved past the first character; a following '=' is joined to it.
    const size_t start = i++;
    if (i == text.size() || text[i] != '=') return TToken{one, start};
    ++i;
    return TToken{two, start};
  };
  // "&&", "||" and "==": the character alone means nothing.
  auto doubled = [&](TTok kind) {
    const size_t start = i;
    // The end check stops a lone trailing '=', '&' or '|' from reading past the text. "a = b"
    // fails here at the '='.
    if (i + 1 == text.size() || text[i + 1] != text[i])
      throw EFilterSyntax(start, "expected \"" + std::string(2, text[i]) + "\"");
    i += 2;
    return TToken{kind, start};
  };
  while (true) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == text.size()) break;
    const char c = text[i];
    if (IsDigit(c) || c == '.') {
      tokens.push_back(ScanNumber(text, i));
      continue;
    }
    if (IsLetter(c)) {
      tokens.push_back(ScanWord(text, i));
      continue;
    }
    switch (c) {
      case '(': tokens.push_back({TTok::LParen, i++}); break;
      case ')': tokens.push_back({TTok::RParen, i++}); break;
      case '+': tokens.push_back({TTok::Plus, i++}); break;
      case '-': tokens.push_back({TTok::Minus, i++}); break;
      case '*': tokens.push_back({TTok::Star, i++}); break;
      case '/': tokens.push_back({TTok::Slash, i++}); break;
      case '<': tokens.push_back(oneOrTwo(TTok::Less, TTok::LessEqual)); break;
      case '>': tokens.push_back(oneOrTwo(TTok::Greater, TTok::GreaterEqual)); break;
      case '!': tokens.push_back(oneOrTwo(TTok::Not, TTok::NotEqual)); break;
      case '=': tokens.push_back(doubled(TTok::Equal)); break;
      case '&': tokens.push_back(doubled(TTok::And)); break;
      case '|': tokens.push_back(doubled(TTok::Or)); break;
      default: throw EFilterSyntax(i, "unexpected character " + Quoted(text.substr(i, 1)));
    }
  }
  // The End token's position is the text's length, which places "expected ..." errors at the end
  // of the text. The parser never reads past it: a primary that meets End throws.
  tokens.push_back({TTok::End, text.size()});
  return tokens;
}

}  // namespace

// The message reads, for example, "at 7: unmatched \")\"".
EFilterSyntax::EFilterSyntax(size_t position, const std::string& what)
    : Exception("at " + std::to_string(position) + ": " + what), FPosition(position) {}

// Recursive descent, one function per binding level, emitting postfix steps as
// it goes. Each value remembers whether it is a number or a condition and where
// it starts, so that a misplaced one is reported where it begins.
class TPointFilter::TParser {
public:
  TParser(const std::vector<TToken>& tokens, TPointFilter& filter) : FTokens(tokens), FFilter(filter) {}

  // Empty or all-blank text yields End first. A leftover ")" after a complete expression gets its
  // own message, ahead of the general one.
  void ParseWhole() {
    if (Peek().Kind == TTok::End) throw EFilterSyntax(Peek().Pos, "expected a condition such as \"WBi <= DBi\"");
    const TValue whole = ParseOr();
    if (Peek().Kind == TTok::RParen) throw EFilterSyntax(Peek().Pos, "unmatched \")\"");
    if (Peek().Kind != TTok::End) throw EFilterSyntax(Peek().Pos, "expected an operator or the end");
    RequireCondition(whole);
  }

private:
  enum class TKind { Number, Condition };
  // Pos is where the value begins. In "(tc > 0) + 1" the condition is therefore reported at the
  // "(", not at "tc".
  struct TValue {
    TKind Kind;
    size_t Pos;
  };

  const std::vector<TToken>& FTokens;
  TPointFilter& FFilter;
  size_t FNext = 0;
  // Counts the parentheses, "not" and unary minus open right now, which bounds both the recursion
  // and the evaluation stack.
  int FDepth = 0;

  const TToken& Peek() const { return FTokens[FNext]; }
  const TToken& Take() { return FTokens[FNext++]; }
  void Emit(TOp op) { FFilter.FProgram.push_back({op}); }

  static void RequireCondition(const TValue& value) {
    if (value.Kind != TKind::Condition) throw EFilterSyntax(value.Pos, "expected a condition, found a number");
  }
  static void RequireNumber(const TValue& value) {
    if (value.Kind != TKind::Number) throw EFilterSyntax(value.Pos, "expected a number, found a condition");
  }

  void Enter(size_t pos) {
    // The counter is not lowered when this throws; the parse is abandoned at that point anyway.
    if (++FDepth > MaxDepth) throw EFilterSyntax(pos, "nested deeper than " + std::to_string(MaxDepth) + " levels");
  }
  void Leave() { --FDepth; }

  using TBindings = std::span<const std::pair<TTok, TOp>>;

  // The operator of `ops` that comes next, if any.
  const TOp* NextOf(TBindings ops) const {
    for (const auto& [tok, op] : ops)
      if (Peek().Kind == tok) return &op;
    return nullptr;
  }

  // A left-associative chain of one binding level: values of one kind joined by
  // the operators of `ops`, each giving a value of that kind again.
  TValue Chain(TValue (TParser::*next)(), TBindings ops, TKind kind) {
    // The kind is checked only when an operator follows, so a lone value of another kind passes up
    // to the level above. For "1 - 2 - 3" the steps are 1, 2, Subtract, 3, Subtract, i.e. (1 - 2)
    // - 3. The result keeps first's kind and position.
    const TValue first = (this->*next)();
    while (const TOp* op = NextOf(ops)) {
      Require(first, kind);
      Take();
      Require((this->*next)(), kind);
      Emit(*op);
    }
    return first;
  }

  static void Require(const TValue& value, TKind kind) {
    if (kind == TKind::Condition)
      RequireCondition(value);
    else
      RequireNumber(value);
  }

  TValue ParseOr() {
    static constexpr std::pair<TTok, TOp> ops[] = {{TTok::Or, TOp::Or}};
    return Chain(&TParser::ParseAnd, ops, TKind::Condition);
  }

  TValue ParseAnd() {
    static constexpr std::pair<TTok, TOp> ops[] = {{TTok::And, TOp::And}};
    return Chain(&TParser::ParseNot, ops, TKind::Condition);
  }

  TValue ParseNot() {
    // Recursing on itself allows "not not x". "not" binds looser than a comparison, so "not tc >
    // 0" negates (tc > 0).
    if (Peek().Kind != TTok::Not) return ParseComparison();
    const size_t pos = Take().Pos;
    Enter(pos);
    RequireCondition(ParseNot());
    Leave();
    Emit(TOp::Not);
    return {TKind::Condition, pos};
  }

  TValue ParseComparison() {
    static constexpr std::pair<TTok, TOp> ops[] = {
        {TTok::Less, TOp::Less},       {TTok::LessEqual, TOp::LessEqual},
        {TTok::Greater, TOp::Greater}, {TTok::GreaterEqual, TOp::GreaterEqual},
        {TTok::Equal, TOp::Equal},     {TTok::NotEqual, TOp::NotEqual}};
    // One operator only: after "1 < tc" a second comparison such as "< 3" is rejected at its own
    // position. The result is a condition positioned at the left operand.
    const TValue left = ParseSum();
    const TOp* op = NextOf(ops);
    if (!op) return left;
    RequireNumber(left);
    Take();
    RequireNumber(ParseSum());
    Emit(*op);
    if (NextOf(ops)) throw EFilterSyntax(Peek().Pos, "comparisons do not chain; expected \"and\" or \"or\"");
    return {TKind::Condition, left.Pos};
  }

  TValue ParseSum() {
    static constexpr std::pair<TTok, TOp> ops[] = {{TTok::Plus, TOp::Add}, {TTok::Minus, TOp::Subtract}};
    return Chain(&TParser::ParseProduct, ops, TKind::Number);
  }

  TValue ParseProduct() {
    static constexpr std::pair<TTok, TOp> ops[] = {{TTok::Star, TOp::Multiply}, {TTok::Slash, TOp::Divide}};
    return Chain(&TParser::ParseUnary, ops, TKind::Number);
  }

  TValue ParseUnary() {
    // Binds tighter than "*": "-tc * 2" negates tc first. Each minus in "- -1" counts toward
    // MaxDepth.
    if (Peek().Kind != TTok::Minus) return ParsePrimary();
    const size_t pos = Take().Pos;
    Enter(pos);
    RequireNumber(ParseUnary());
    Leave();
    Emit(TOp::Negate);
    return {TKind::Number, pos};
  }

  TValue ParsePrimary() {
    const TToken& token = Take();
    switch (token.Kind) {
      case TTok::Number: FFilter.FProgram.push_back({TOp::Number, token.Number}); return {TKind::Number, token.Pos};
      case TTok::Name:
        FFilter.FProgram.push_back({TOp::Input, 0, token.Input});
        // Uses reports this flag.
        FFilter.FUses[token.Input] = true;
        return {TKind::Number, token.Pos};
      case TTok::LParen: {
        Enter(token.Pos);
        const TValue inner = ParseOr();
        if (Peek().Kind != TTok::RParen) throw EFilterSyntax(Peek().Pos, "expected \")\"");
        Take();
        Leave();
        // The inner kind is kept, so "(tc) + 1" is arithmetic and "(tc > 0) and x" is logic. The
        // position is that of the "(".
        return {inner.Kind, token.Pos};
      }
      default: throw EFilterSyntax(token.Pos, "expected a number, a name or \"(\"");
    }
  }
};

TPointFilter TPointFilter::Parse(std::string_view text) {
  // The length check comes before scanning; its error is positioned at MaxLength.
  if (text.size() > MaxLength)
    throw EFilterSyntax(MaxLength, "longer than " + std::to_string(MaxLength) + " characters");
  TPointFilter filter;
  filter.FText = std::string(text);
  const std::vector<TToken> tokens = Scan(text);
  TParser(tokens, filter).ParseWhole();

#ifndef NDEBUG
  size_t depth = 0, deepest = 0;
  for (const TStep& step : filter.FProgram) {
    const bool pushes = step.Op == TOp::Number || step.Op == TOp::Input;
    const bool unary = step.Op == TOp::Negate || step.Op == TOp::Not;
    // Simulates the stack: a push adds one, a unary step leaves the depth as it is, a binary step
    // removes one. "DBi - WBi >= 2" gives depths 1, 2, 1, 2, 1.
    depth = pushes ? depth + 1 : unary ? depth : depth - 1;
    deepest = std::max(deepest, depth);
  }
  assert(depth == 1 && deepest <= StackCapacity);
#endif
  return filter;
}

bool TPointFilter::Holds(const TCoilInputs& inputs) const {
  // The array is sized by StackCapacity and left uninitialised; a program built by Parse leaves
  // its single result in stack[0].
  std::array<double, StackCapacity> stack;
  size_t top = 0;  // values on the stack
  for (const TStep& step : FProgram) {
    switch (step.Op) {
      case TOp::Number: stack[top++] = step.Number; continue;
      case TOp::Input: stack[top++] = inputs[step.Input]; continue;
      case TOp::Negate: stack[top - 1] = -stack[top - 1]; continue;
      case TOp::Not: stack[top - 1] = stack[top - 1] == 0; continue;
      default: break;
    }
    // A binary step: its result takes the place of its first operand.
    const double b = stack[--top];
    double& a = stack[top - 1];
    // IEEE comparisons with NaN are already false except "!="; this makes "!=" false too. For
    // example "tc / 0 != 1" is false.
    const bool comparable = !std::isnan(a) && !std::isnan(b);
    switch (step.Op) {
      case TOp::Add: a += b; break;
      case TOp::Subtract: a -= b; break;
      case TOp::Multiply: a *= b; break;
      // Negative zero also compares equal to 0, so both "1 / 0" and "1 / -0" give NaN rather than
      // an infinity.
      case TOp::Divide: a = b == 0 ? std::numeric_limits<double>::quiet_NaN() : a / b; break;
      case TOp::Less: a = comparable && a < b; break;
      case TOp::LessEqual: a = comparable && a <= b; break;
      case TOp::Greater: a = comparable && a > b; break;
      case TOp::GreaterEqual: a = comparable && a >= b; break;
      case TOp::Equal: a = comparable && a == b; break;
      case TOp::NotEqual: a = comparable && a != b; break;
      // Both operands are already evaluated, so there is no short-circuit; the result is 1 or 0.
      case TOp::And: a = a != 0 && b != 0; break;
      case TOp::Or: a = a != 0 || b != 0; break;
      default: break;
    }
  }
  return stack[0] != 0;
}

bool TPointFilter::Uses(int input) const {
  // Any index outside 0..3 gives false, with no out-of-range read.
  return input >= 0 && input < static_cast<int>(FUses.size()) && FUses[input];
}
