#pragma once
// The point filter of a sweep: a small condition over the four inputs of a
// point (keltsweep's --where), e.g. "WBi <= DBi" or "DBi - WBi >= 2 and tc > 0".
// Parsed once into a postfix program that Holds runs per point with a stack of
// its own; nothing is ever handed to a shell or an interpreter.
//
// The language, loosest binding first:
//   or ||      and &&      not !      < <= > >= == != (one per operand pair,
//   they do not chain)      + -      * /      unary -      ( )
// Operands are decimal numbers ("." only, exponent allowed, read strictly by
// std::from_chars) and the names Vfi, DBi, WBi and tc (case-sensitive). A
// whole expression is a condition, never a bare number; a condition is never
// an operand of arithmetic or of a comparison.
//
// Arithmetic is IEEE double, except that a division by zero gives NaN. A
// comparison with a NaN operand is false, "!=" included, so a point whose
// inputs divide by zero or are NaN fails the comparison (and passes its "not").
// "==" and "!=" compare exactly: a computed sweep value may differ from the
// decimal constant in its last bit, so a margin is the safer test.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils/SysUtils.h"
#include "sweep/CoilInputs.h"

// A filter text that is not an expression of the language: the message is
// "at N: " and what was expected there, N being the 0-based Position() in the
// text; the caller adds what the text was given as (e.g. --where "...").
class EFilterSyntax : public Exception {
public:
  EFilterSyntax(size_t position, const std::string& what);
  size_t Position() const noexcept { return FPosition; }

private:
  size_t FPosition;
};

class TPointFilter {
public:
  // The names of the inputs, in the order Holds takes them and Uses numbers them.
  static constexpr std::array<std::string_view, 4> InputNames = {"Vfi", "DBi", "WBi", "tc"};
  // Bounds on hostile text: its length in characters, and how deep parentheses,
  // unary minus and "not" may nest.
  static constexpr size_t MaxLength = 4096;
  static constexpr int MaxDepth = 64;

  // EFilterSyntax when the text is not a condition of the language.
  static TPointFilter Parse(std::string_view text);

  // Whether the point with these inputs (Vfi, DBi, WBi, tc) passes; safe to
  // call from several threads at once.
  bool Holds(const TCoilInputs& inputs) const;
  // The expression as given, for the run record.
  std::string Text() const { return FText; }
  // Whether the expression names input (0 Vfi to 3 tc); false for any other index.
  bool Uses(int input) const;

private:
  enum class TOp : uint8_t {
    Number,
    Input,
    Negate,
    Add,
    Subtract,
    Multiply,
    Divide,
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
  struct TStep {
    TOp Op;
    double Number = 0;  // of TOp::Number
    int Input = 0;      // of TOp::Input
  };
  class TParser;

  TPointFilter() = default;

  std::string FText;
  std::vector<TStep> FProgram;
  std::array<bool, 4> FUses{};
};
