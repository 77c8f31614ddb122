#include "sweep/CompareMatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "numeric/QzFields.h"
#include "units/QzConv.h"

namespace {

constexpr size_t MaxFields = 32;
constexpr size_t ConsumedStep = size_t{4} << 20;
constexpr std::array<int, 4> InputColumns = LoopInputColumns;
using TFields = std::array<std::string_view, MaxFields>;
using TKey = std::array<int64_t, 4>;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A field as a number; NaN for an empty field (a point without results).
// False for text that is no finite number in the file's dialect.
bool ReadField(std::string_view field, char decimalSeparator, double& value) {
  field = Trim(field);
  if (field.empty()) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  char buffer[64];
  if (field.size() >= sizeof buffer) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == decimalSeparator)
      buffer[i] = '.';
    else if (c == '.' || !((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
    else
      buffer[i] = c;
  }
  const char* first = buffer;
  const char* last = buffer + field.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && std::isfinite(value);
}

// Digits after the decimal separator of a number's text.
int DecimalsOf(std::string_view field, char decimalSeparator) {
  field = Trim(field);
  const size_t at = field.find(decimalSeparator);
  if (at == std::string_view::npos) return 0;
  size_t digits = 0;
  while (at + 1 + digits < field.size() && field[at + 1 + digits] >= '0' && field[at + 1 + digits] <= '9') ++digits;
  return static_cast<int>(std::min<size_t>(digits, 12));
}

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

uint64_t HashOf(const TKey& key) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const int64_t k : key) h = Mix(h ^ static_cast<uint64_t>(k));
  return h;
}

// The lines of a text, one at a time. A last line without its line end (torn
// by a run that is still writing) is left out.
struct TLines {
  std::string_view Text;
  size_t Pos = 0;
  int64_t Line = 0;  // lines read so far

  bool Next(std::string_view& line) {
    if (Pos >= Text.size()) return false;
    const void* end = std::memchr(Text.data() + Pos, '\n', Text.size() - Pos);
    if (!end) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(end) - Text.data());
    line = Text.substr(Pos, at - Pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Pos = at + 1;
    ++Line;
    return true;
  }
};

// One file as the comparison reads it: its dialect, where each column is,
// and what turns its values into A's units.
class TSide {
public:
  TSide(const TComparedText& text, char name) : FText(text), FName(name) {}

  const TComparedText& Text() const { return FText; }
  char Name() const { return FName; }
  int FieldOf(int column) const { return FFieldOf[static_cast<size_t>(column)]; }

  void ReadHeader(TLines& lines) {
    std::string_view header;
    if (!lines.Next(header)) throw ECompareUnreadable(What() + " has no header line");
    TFields fields;
    FFieldCount = Split(header, fields, 1);
    FFieldOf.fill(-1);
    for (size_t f = 0; f < FFieldCount; ++f) {
      const int column = FindResultsColumn(Trim(fields[f]));
      if (column < 0) continue;
      if (FFieldOf[static_cast<size_t>(column)] >= 0)
        throw ECompareUnreadable(What() + ": the header names " + std::string(ResultsColumns[column].Name) + " twice");
      FFieldOf[static_cast<size_t>(column)] = static_cast<int>(f);
    }
    for (const int column : InputColumns)
      if (FFieldOf[static_cast<size_t>(column)] < 0)
        throw ECompareIncompatible(What() + " has no column " + std::string(ResultsColumns[column].Name) +
                                   " (the inputs by which points are matched)");
  }

  // The line's fields; raises ECompareUnreadable for a line of another count of fields.
  void Fields(std::string_view line, int64_t lineNumber, TFields& fields) const {
    if (Split(line, fields, lineNumber) != FFieldCount)
      throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": " + std::to_string(FFieldCount) +
                               " fields expected");
  }

  double Value(const TFields& fields, int column, int64_t lineNumber) const {
    double value = 0;
    const std::string_view field = fields[static_cast<size_t>(FieldOf(column))];
    if (!ReadField(field, FText.Dialect.DecimalSeparator, value))
      throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": " +
                               std::string(ResultsColumns[column].Name) + " \"" +
                               std::string(Trim(field.substr(0, 40))) + "\" is not a number");
    return value;
  }
  // The point's inputs in A's units; raises for a point without them.
  std::array<double, 4> Inputs(const TFields& fields, int64_t lineNumber) const {
    std::array<double, 4> inputs{};
    for (size_t i = 0; i < InputColumns.size(); ++i) {
      const double value = Value(fields, InputColumns[i], lineNumber);
      if (std::isnan(value))
        throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": no " +
                                 std::string(ResultsColumns[InputColumns[i]].Name));
      inputs[i] = ToA(InputColumns[i], value);
    }
    return inputs;
  }

  // B's value in A's unit (A's values pass as they are).
  double ToA(int column, double value) const {
    const auto c = static_cast<size_t>(column);
    return FConverts[c] ? ToUnits(FromUnits(value, FFactor[c], FOffset[c]), FFactorA[c], FOffsetA[c]) : value;
  }
  void ConvertTo(const TComparedText& a) {
    for (int column = 0; column < ResultColumnCount; ++column) {
      const auto c = static_cast<size_t>(column);
      const TUnitsType quantity = ResultsColumns[c].Quantity;
      const int count = static_cast<int>(UnitsLists[quantity].size());
      for (const TComparedText* side : {&a, &FText})
        if (side->Units[c] < 0 || side->Units[c] >= count)
          throw ECompareIncompatible(side->Name + ": column " + std::string(ResultsColumns[c].Name) +
                                     " has a unit that is no " + UnitsTypeNames[quantity] + " unit");
      FConverts[c] = a.Units[c] != FText.Units[c];
      std::string text, format;
      FFactor[c] = 1, FOffset[c] = 0, FFactorA[c] = 1, FOffsetA[c] = 0;
      GetUnitsConversion(quantity, FText.Units[c], 0, text, FFactor[c], FOffset[c], format);
      GetUnitsConversion(quantity, a.Units[c], 0, text, FFactorA[c], FOffsetA[c], format);
    }
  }
  bool Converts(int column) const { return FConverts[static_cast<size_t>(column)]; }
  // The size of one step of the last digit in A's unit.
  double Scale(int column) const {
    const auto c = static_cast<size_t>(column);
    return FConverts[c] && FFactor[c] != 0 ? std::abs(FFactorA[c] / FFactor[c]) : 1.0;
  }

  std::string What() const { return std::string(1, FName) + " (" + FText.Name + ")"; }

private:
  size_t Split(std::string_view line, TFields& fields, int64_t lineNumber) const {
    const std::string_view separator = FText.Dialect.FieldSeparator;
    size_t count = 0;
    for (size_t from = 0;;) {
      if (count == MaxFields)
        throw ECompareUnreadable(What() + ", line " + std::to_string(lineNumber) + ": more than " +
                                 std::to_string(MaxFields) + " fields");
      const size_t at = separator.size() == 1 ? line.find(separator[0], from) : line.find(separator, from);
      fields[count++] = line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
      if (at == std::string_view::npos) break;
      from = at + separator.size();
    }
    return count;
  }

  const TComparedText& FText;
  char FName;
  size_t FFieldCount = 0;
  std::array<int, ResultColumnCount> FFieldOf{};
  std::array<bool, ResultColumnCount> FConverts{};
  std::array<double, ResultColumnCount> FFactor{}, FOffset{}, FFactorA{}, FOffsetA{};
};

class TComparer {
public:
  TComparer(const TComparedText& a, const TComparedText& b, const TCompareOptions& options, TCompareSink& sink)
      : FA(a, 'A'), FB(b, 'B'), FOptions(options), FSink(sink) {}

  TComparison Run() {
    if (FA.Text().Dialect.FieldSeparator.empty() || FB.Text().Dialect.FieldSeparator.empty())
      throw ECompareUnreadable("a file's field separator is empty");
    FB.ConvertTo(FA.Text());
    FA.ConvertTo(FA.Text());
    TLines la{FA.Text().Text}, lb{FB.Text().Text};
    FA.ReadHeader(la);
    FB.ReadHeader(lb);
    for (int column = 0; column < ResultColumnCount; ++column)
      if (ResultsColumns[column].Kind == TColumnKind::ckResult && FA.FieldOf(column) >= 0 && FB.FieldOf(column) >= 0) {
        TColumnComparison c;
        c.Column = column;
        c.Tolerance = FOptions.Of(column);
        FResult.Columns.push_back(c);
      }
    FTextInputs = FA.Text().Dialect.DecimalSeparator == FB.Text().Dialect.DecimalSeparator;
    for (const int column : InputColumns) FTextInputs = FTextInputs && !FB.Converts(column);

    WalkAligned(la, lb);
    std::string_view line;
    if (TLines peekA = la, peekB = lb; peekA.Next(line) && peekB.Next(line)) {
      FResult.Indexed = true;
      // The smaller rest is indexed: by its bytes, which tell it without reading it.
      if (la.Text.size() - la.Pos <= lb.Text.size() - lb.Pos)
        MatchThroughIndex(FA, la, FB, lb);
      else
        MatchThroughIndex(FB, lb, FA, la);
    } else {
      CountRest(FA, la, FResult.OnlyA);
      CountRest(FB, lb, FResult.OnlyB);
    }
    FResult.PointsA = la.Line - 1;
    FResult.PointsB = lb.Line - 1;
    if (FResult.Common == 0)
      throw ECompareIncompatible("A (" + FA.Text().Name + ", " + std::to_string(FResult.PointsA) + " points) and B (" +
                                 FB.Text().Name + ", " + std::to_string(FResult.PointsB) +
                                 " points) have no point in common");
    return FResult;
  }

private:
  // Line k of A and line k of B, while they are the same point.
  void WalkAligned(TLines& la, TLines& lb) {
    TFields fa, fb;
    std::string_view a, b;
    for (;;) {
      const TLines keepA = la, keepB = lb;
      if (!la.Next(a) || !lb.Next(b)) {
        la = keepA, lb = keepB;
        return;
      }
      FA.Fields(a, la.Line, fa);
      FB.Fields(b, lb.Line, fb);
      if (!SamePoint(fa, la.Line, fb, lb.Line)) {
        la = keepA, lb = keepB;
        return;
      }
      ComparePoint(fa, la.Line, fb, lb.Line);
      Progress(FA, la.Pos, FNextA);
      Progress(FB, lb.Pos, FNextB);
    }
  }

  bool SamePoint(const TFields& fa, int64_t lineA, const TFields& fb, int64_t lineB) {
    if (FTextInputs) {
      bool same = true;
      for (const int column : InputColumns)
        same = same &&
               Trim(fa[static_cast<size_t>(FA.FieldOf(column))]) == Trim(fb[static_cast<size_t>(FB.FieldOf(column))]);
      if (same) {
        (void)FA.Inputs(fa, lineA);  // refuses a line without inputs
        return true;
      }
    }
    SetQuanta(fa, fb);
    return Near(FA.Inputs(fa, lineA), FB.Inputs(fb, lineB));
  }

  // The step by which inputs are told apart: the coarser last digit of the two files.
  void SetQuanta(const TFields& fa, const TFields& fb) {
    if (FQuantaSet) return;
    FQuantaSet = true;
    for (size_t i = 0; i < InputColumns.size(); ++i) {
      const int column = InputColumns[i];
      const double stepA =
          std::pow(10.0, -DecimalsOf(fa[static_cast<size_t>(FA.FieldOf(column))], FA.Text().Dialect.DecimalSeparator));
      const double stepB =
          std::pow(10.0, -DecimalsOf(fb[static_cast<size_t>(FB.FieldOf(column))], FB.Text().Dialect.DecimalSeparator)) *
          FB.Scale(column);
      FQuanta[i] = std::max(stepA, stepB);
      FConverted = FConverted || FB.Converts(column);
    }
  }

  TKey KeyOf(const std::array<double, 4>& inputs) const {
    TKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
      const double q = inputs[i] / FQuanta[i];
      key[i] =
          std::abs(q) < 9e18 ? std::llround(q) : (q < 0 ? std::numeric_limits<int64_t>::min() : 0x7FFFFFFFFFFFFFFF);
    }
    return key;
  }

  // Two points' inputs are the same within the coarser file's last digit.
  bool Near(const std::array<double, 4>& a, const std::array<double, 4>& b) const {
    for (size_t i = 0; i < a.size(); ++i) {
      const double allowed = (FConverted ? 1.0 : 0.5) * FQuanta[i] * (1 + 1e-9);
      if (!(std::abs(a[i] - b[i]) <= allowed)) return false;
    }
    return true;
  }

  void CountRest(const TSide& side, TLines& lines, int64_t& only) {
    TFields fields;
    std::string_view line;
    while (lines.Next(line)) {
      side.Fields(line, lines.Line, fields);
      (void)side.Inputs(fields, lines.Line);
      ++only;
      Progress(side, lines.Pos, &side == &FA ? FNextA : FNextB);
    }
  }

  struct TSlot {
    uint64_t Hash = 0;
    size_t Offset = 0;  // where the line starts
    int64_t Line = -1;  // its line number; -1: an empty slot
  };

  // The rest of the smaller file indexed by its points' inputs; the rest of
  // the larger file looked up in it.
  void MatchThroughIndex(const TSide& small, TLines& smallLines, const TSide& large, TLines& largeLines) {
    TFields fs, fl;
    std::string_view line;
    size_t nextSmall = smallLines.Pos + ConsumedStep;
    // Open addressing, at most half full: a table that fills doubles.
    size_t capacity = 1024, used = 0;
    std::vector<TSlot> slots(capacity);
    std::vector<bool> matched;
    const int64_t firstLine = smallLines.Line + 1;
    const auto insert = [](std::vector<TSlot>& table, const TSlot& slot) {
      size_t at = slot.Hash & (table.size() - 1);
      while (table[at].Line >= 0) at = (at + 1) & (table.size() - 1);
      table[at] = slot;
    };
    {
      // The quanta from the first lines of both rests.
      TLines peekS = smallLines, peekL = largeLines;
      std::string_view s, l;
      if (peekS.Next(s) && peekL.Next(l)) {
        small.Fields(s, peekS.Line, fs);
        large.Fields(l, peekL.Line, fl);
        if (&small == &FA)
          SetQuanta(fs, fl);
        else
          SetQuanta(fl, fs);
      }
    }
    for (;;) {
      const size_t offset = smallLines.Pos;
      if (!smallLines.Next(line)) break;
      small.Fields(line, smallLines.Line, fs);
      if (++used * 2 > capacity) {
        std::vector<TSlot> larger(capacity *= 2);
        for (const TSlot& slot : slots)
          if (slot.Line >= 0) insert(larger, slot);
        slots.swap(larger);
      }
      insert(slots, {HashOf(KeyOf(small.Inputs(fs, smallLines.Line))), offset, smallLines.Line});
      matched.push_back(false);
      Progress(small, smallLines.Pos, nextSmall);
    }
    // Lookups read the smaller file again where they find its points: what
    // they read is given back as the larger file's walk goes on.
    const size_t smallEnd = small.Text().Text.size();
    size_t releaseSmall = largeLines.Pos + ConsumedStep;
    // Looks for the point of these inputs among the smaller file's rest.
    const auto find = [&](const std::array<double, 4>& inputs) -> const TSlot* {
      const TKey key = KeyOf(inputs);
      const int reach = FConverted ? 1 : 0;  // converted inputs may round to a neighbouring step
      for (int d0 = -reach; d0 <= reach; ++d0)
        for (int d1 = -reach; d1 <= reach; ++d1)
          for (int d2 = -reach; d2 <= reach; ++d2)
            for (int d3 = -reach; d3 <= reach; ++d3) {
              const TKey near = {key[0] + d0, key[1] + d1, key[2] + d2, key[3] + d3};
              const uint64_t hash = HashOf(near);
              for (size_t at = hash & (capacity - 1); slots[at].Line >= 0; at = (at + 1) & (capacity - 1)) {
                if (slots[at].Hash != hash) continue;
                TLines one{small.Text().Text, slots[at].Offset, slots[at].Line - 1};
                std::string_view text;
                one.Next(text);
                small.Fields(text, slots[at].Line, fs);
                if (Near(small.Inputs(fs, slots[at].Line), inputs)) return &slots[at];
              }
            }
      return nullptr;
    };
    int64_t onlyLarge = 0;
    while (largeLines.Next(line)) {
      large.Fields(line, largeLines.Line, fl);
      const TSlot* slot = find(large.Inputs(fl, largeLines.Line));
      if (!slot) {
        ++onlyLarge;
      } else {
        matched[static_cast<size_t>(slot->Line - firstLine)] = true;
        // find left the smaller file's fields of that point in fs
        if (&small == &FA)
          ComparePoint(fs, slot->Line, fl, largeLines.Line);
        else
          ComparePoint(fl, largeLines.Line, fs, slot->Line);
      }
      Progress(large, largeLines.Pos, &large == &FA ? FNextA : FNextB);
      if (largeLines.Pos >= releaseSmall && small.Text().Consumed) {
        small.Text().Consumed(smallEnd);
        releaseSmall = largeLines.Pos + ConsumedStep;
      }
    }
    const auto onlySmall = static_cast<int64_t>(std::count(matched.begin(), matched.end(), false));
    (&small == &FA ? FResult.OnlyA : FResult.OnlyB) += onlySmall;
    (&large == &FA ? FResult.OnlyA : FResult.OnlyB) += onlyLarge;
  }

  void Progress(const TSide& side, size_t pos, size_t& next) const {
    if (pos < next || !side.Text().Consumed) return;
    side.Text().Consumed(pos);
    next = pos + ConsumedStep;
  }

  TComparedState StateOf(const TSide& side, const TFields& fields, int64_t line) const {
    for (const TColumnComparison& c : FResult.Columns)
      if (Trim(fields[static_cast<size_t>(side.FieldOf(c.Column))]).empty()) return TComparedState::csNoResults;
    const std::vector<int64_t>& flagged = side.Text().Flagged;
    if (!flagged.empty() && std::binary_search(flagged.begin(), flagged.end(), PointOf(side, line)))
      return TComparedState::csFlagged;
    return TComparedState::csResults;
  }

  static int64_t PointOf(const TSide& side, int64_t line) { return side.Text().FirstPoint + line - 2; }

  TMatchedPoint Matched(const TFields& fa, int64_t lineA, int64_t lineB) const {
    return {PointOf(FA, lineA), PointOf(FB, lineB), FA.Inputs(fa, lineA)};
  }

  void ComparePoint(const TFields& fa, int64_t lineA, const TFields& fb, int64_t lineB) {
    ++FResult.Common;
    const TComparedState stateA = StateOf(FA, fa, lineA), stateB = StateOf(FB, fb, lineB);
    if (stateA != stateB) {
      ++FResult.Apart;
      FSink.Apart({Matched(fa, lineA, lineB), stateA, stateB});
      return;
    }
    if (stateA != TComparedState::csResults) {
      ++FResult.FlaggedInBoth;
      return;
    }
    const bool sameText = FA.Text().Dialect.DecimalSeparator == FB.Text().Dialect.DecimalSeparator;
    bool beyond = false;
    std::array<bool, ResultColumnCount> beyondIn{};
    for (TColumnComparison& c : FResult.Columns) {
      ++c.Compared;
      const std::string_view ta = fa[static_cast<size_t>(FA.FieldOf(c.Column))];
      const std::string_view tb = fb[static_cast<size_t>(FB.FieldOf(c.Column))];
      if (sameText && !FB.Converts(c.Column) && Trim(ta) == Trim(tb)) continue;
      const double a = FA.Value(fa, c.Column, lineA);
      const double b = FB.ToA(c.Column, FB.Value(fb, c.Column, lineB));
      const double difference = std::abs(b - a);
      const double relative =
          a != 0 ? difference / std::abs(a) : (difference == 0 ? 0 : std::numeric_limits<double>::infinity());
      if (difference > c.MaxAbsolute) {
        c.MaxAbsolute = difference;
        c.AtMaxAbsolute = Matched(fa, lineA, lineB);
        c.MaxAbsoluteA = a, c.MaxAbsoluteB = b;
      }
      if (relative > c.MaxRelative) {
        c.MaxRelative = relative;
        c.AtMaxRelative = Matched(fa, lineA, lineB);
      }
      // A difference in the last bits of two texts' numbers is no difference.
      const double slack = 1e-9 * std::max(std::abs(a), std::abs(b));
      const double allowed = c.Tolerance.Relative ? c.Tolerance.Value * std::abs(a) : c.Tolerance.Value;
      if (difference > allowed + slack) {
        ++c.Beyond;
        beyond = true;
        beyondIn[static_cast<size_t>(c.Column)] = true;
      }
    }
    if (!beyond) return;
    ++FResult.PointsBeyond;
    TPointDifference d;
    d.Point = Matched(fa, lineA, lineB);
    d.A.fill(std::numeric_limits<double>::quiet_NaN());
    d.B = d.A;
    for (const TColumnComparison& c : FResult.Columns) {
      d.A[static_cast<size_t>(c.Column)] = FA.Value(fa, c.Column, lineA);
      d.B[static_cast<size_t>(c.Column)] = FB.ToA(c.Column, FB.Value(fb, c.Column, lineB));
    }
    d.Beyond = beyondIn;
    FSink.Beyond(d);
  }

  TSide FA, FB;
  const TCompareOptions& FOptions;
  TCompareSink& FSink;
  TComparison FResult;
  bool FTextInputs = false;
  bool FQuantaSet = false;
  bool FConverted = false;
  std::array<double, 4> FQuanta{0.01, 0.01, 0.01, 0.01};
  size_t FNextA = ConsumedStep, FNextB = ConsumedStep;
};

}  // namespace

std::optional<TTolerance> ParseTolerance(std::string_view text) {
  text = Trim(text);
  TTolerance tolerance;
  if (!text.empty() && text.back() == '%') {
    tolerance.Relative = true;
    text.remove_suffix(1);
  }
  double value = 0;
  if (!ReadField(text, '.', value) || std::isnan(value) || value < 0) return std::nullopt;
  tolerance.Value = tolerance.Relative ? value / 100 : value;
  return tolerance;
}

std::string ToleranceText(const TTolerance& tolerance) {
  return tolerance.Relative ? Format("%0.10g%%", tolerance.Value * 100) : Format("%0.10g", tolerance.Value);
}

std::string_view ComparedStateName(TComparedState state) {
  switch (state) {
    case TComparedState::csResults: return "results";
    case TComparedState::csFlagged: return "flagged";
    case TComparedState::csNoResults: return "no results";
  }
  return "?";
}

TComparison CompareResults(const TComparedText& a, const TComparedText& b, const TCompareOptions& options,
                           TCompareSink& sink) {
  return TComparer(a, b, options, sink).Run();
}
