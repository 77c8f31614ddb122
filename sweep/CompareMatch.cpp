/*
 * Matches the points of two results files and hands each pair to the point comparer. Run checks
 * the separators, sets both sides to A's units, reads both headers and fixes the compared columns,
 * then walks both files together while line k of each is the same point. If both files still have
 * lines where they part, the rest with fewer bytes is indexed by a hash of its quantized inputs
 * and the other rest is looked up in it. If either file has ended, what remains of the other
 * counts as only in that file. Consumed is called as reading moves on.
 */
#include "sweep/CompareMatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sweep/CompareColumns.h"
#include "sweep/CompareSide.h"

namespace {

using CompareFile::DecimalsOf;
using CompareFile::InputColumns;
using CompareFile::TFields;
using CompareFile::TLines;
using CompareFile::TPointComparer;
using CompareFile::Trim;
using CompareFile::TSide;

// How far reading moves between calls to Consumed: 4 MiB.
constexpr size_t ConsumedStep = size_t{4} << 20;
using TKey = std::array<int64_t, 4>;

// Mixes the bits of h so that the low bits, used as the slot index, depend on all of its bits.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// Folds the four quantized inputs into one hash, mixing each one in after the last; equal keys
// give equal hashes.
uint64_t HashOf(const TKey& key) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const int64_t k : key) h = Mix(h ^ static_cast<uint64_t>(k));
  return h;
}

class TComparer {
public:
  // FPoints holds references to FA, FB and FResult, which are declared before it and so are built
  // first.
  TComparer(const TComparedText& a, const TComparedText& b, const TCompareOptions& options, TCompareSink& sink)
      : FA(a, 'A'), FB(b, 'B'), FPoints(FA, FB, options, sink, FResult) {}

  TComparison Run() {
    if (FA.Text().Dialect.FieldSeparator.empty() || FB.Text().Dialect.FieldSeparator.empty())
      throw ECompareUnreadable("a file's field separator is empty");
    // B is converted to A's units. A is converted to its own, which checks A's units and marks
    // none of its columns as converted.
    FB.ConvertTo(FA.Text());
    FA.ConvertTo(FA.Text());
    TLines la{FA.Text().Text}, lb{FB.Text().Text};
    FA.ReadHeader(la);
    FB.ReadHeader(lb);
    FPoints.AddColumns();
    // Inputs can be matched by their text only when both files write decimals alike and no input
    // column is converted.
    FTextInputs = FA.Text().Dialect.DecimalSeparator == FB.Text().Dialect.DecimalSeparator;
    for (const int column : InputColumns) FTextInputs = FTextInputs && !FB.Converts(column);

    WalkAligned(la, lb);
    std::string_view line;
    // The copies peek without moving la and lb. If both rests still hold a line, the files parted
    // there, so the rest is matched through an index.
    if (TLines peekA = la, peekB = lb; peekA.Next(line) && peekB.Next(line)) {
      FResult.Indexed = true;
      // The smaller rest is indexed: by its bytes, which tell it without reading it.
      if (la.Text.size() - la.Pos <= lb.Text.size() - lb.Pos)
        MatchThroughIndex(FA, la, FB, lb);
      else
        MatchThroughIndex(FB, lb, FA, la);
    } else {
      // One file has ended: each remaining line of the other is a point only there, and its inputs
      // are still checked.
      CountRest(FA, la, FResult.OnlyA);
      CountRest(FB, lb, FResult.OnlyB);
    }
    // Line counts the header, so there is one point fewer than lines.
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
      // Positions are kept so that the line that ends the walk, by the end of a file or by another
      // point, is read again by the index or by CountRest.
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
      FPoints.Compare(fa, la.Line, fb, lb.Line);
      Progress(FA, la.Pos, FNextA);
      Progress(FB, lb.Pos, FNextB);
    }
  }

  bool SamePoint(const TFields& fa, int64_t lineA, const TFields& fb, int64_t lineB) {
    // Equal input texts are the same point without any parsing. When the texts differ, the numbers
    // are compared, so "1.50" and "1.5" still match.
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
    // The quanta come from the first pair compared by number and stay fixed for the rest of the
    // run.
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
      // For example, A writing two decimals (step 0.01) and B one decimal (step 0.1), with a scale
      // of 1, give a quantum of 0.1.
      FQuanta[i] = std::max(stepA, stepB);
      // Any converted input column widens Near to a whole quantum and makes lookups probe
      // neighbouring keys.
      FConverted = FConverted || FB.Converts(column);
    }
  }

  // Each input is divided by its quantum and rounded, so close points share a key. A quotient
  // beyond about 9e18 is pinned to an int64 limit, where llround would be out of range.
  TKey KeyOf(const TCoilInputs& inputs) const {
    TKey key{};
    for (size_t i = 0; i < key.size(); ++i) {
      const double q = inputs[i] / FQuanta[i];
      key[i] =
          std::abs(q) < 9e18 ? std::llround(q) : (q < 0 ? std::numeric_limits<int64_t>::min() : 0x7FFFFFFFFFFFFFFF);
    }
    return key;
  }

  // Two points' inputs are the same within the coarser file's last digit.
  bool Near(const TCoilInputs& a, const TCoilInputs& b) const {
    for (size_t i = 0; i < a.size(); ++i) {
      // Half a quantum for inputs as written, a whole one when a conversion may have moved a value
      // across a rounding step. The factor 1 + 1e-9 keeps an exact half step from failing on
      // rounding.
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
      // Comparing the address with FA's picks which progress mark moves.
      Progress(side, lines.Pos, &side == &FA ? FNextA : FNextB);
    }
  }

  // A slot holds where its line is, not the line's text or inputs, so the index stays small
  // whatever the length of the lines; lookups read the line again.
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
    // The rest's lines are consecutive from here, so a slot's Line minus firstLine indexes
    // matched.
    const int64_t firstLine = smallLines.Line + 1;
    // Linear probing: the table size is a power of two, so masking wraps the index.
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
      // Growing before each insert keeps the table at most half full, so every probe sequence
      // reaches an empty slot and ends.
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
    const auto find = [&](const TCoilInputs& inputs) -> const TSlot* {
      const TKey key = KeyOf(inputs);
      const int reach = FConverted ? 1 : 0;  // converted inputs may round to a neighbouring step
      // With a reach of 1, all 3^4 = 81 neighbouring keys are probed; with 0, only the key itself.
      for (int d0 = -reach; d0 <= reach; ++d0)
        for (int d1 = -reach; d1 <= reach; ++d1)
          for (int d2 = -reach; d2 <= reach; ++d2)
            for (int d3 = -reach; d3 <= reach; ++d3) {
              const TKey near = {key[0] + d0, key[1] + d1, key[2] + d2, key[3] + d3};
              const uint64_t hash = HashOf(near);
              for (size_t at = hash & (capacity - 1); slots[at].Line >= 0; at = (at + 1) & (capacity - 1)) {
                // An equal hash only makes a candidate: the line is read again and its inputs
                // checked with Near, which also settles colliding keys.
                if (slots[at].Hash != hash) continue;
                // Starting at the slot's offset with Line one before it, so Next yields that line
                // under its own number.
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
        // Marked so that onlySmall counts only the smaller file's points that no point of the
        // larger file found.
        matched[static_cast<size_t>(slot->Line - firstLine)] = true;
        // find left the smaller file's fields of that point in fs
        if (&small == &FA)
          FPoints.Compare(fs, slot->Line, fl, largeLines.Line);
        else
          FPoints.Compare(fl, largeLines.Line, fs, slot->Line);
      }
      Progress(large, largeLines.Pos, &large == &FA ? FNextA : FNextB);
      if (largeLines.Pos >= releaseSmall && small.Text().Consumed) {
        small.Text().Consumed(smallEnd);
        releaseSmall = largeLines.Pos + ConsumedStep;
      }
    }
    // The unmatched points of each side are added to that side's count, whichever file was the
    // smaller.
    const auto onlySmall = static_cast<int64_t>(std::count(matched.begin(), matched.end(), false));
    (&small == &FA ? FResult.OnlyA : FResult.OnlyB) += onlySmall;
    (&large == &FA ? FResult.OnlyA : FResult.OnlyB) += onlyLarge;
  }

  // Calls Consumed at most once per step. With next at 4 MiB, positions below it return at once,
  // and a call at 4.2 MiB moves next to 8.2 MiB. Without a Consumed callback, nothing happens.
  void Progress(const TSide& side, size_t pos, size_t& next) const {
    if (pos < next || !side.Text().Consumed) return;
    side.Text().Consumed(pos);
    next = pos + ConsumedStep;
  }

  TSide FA, FB;
  TComparison FResult;
  TPointComparer FPoints;
  bool FTextInputs = false;
  bool FQuantaSet = false;
  bool FConverted = false;
  // Replaced by SetQuanta before the first numeric comparison of inputs.
  std::array<double, 4> FQuanta{0.01, 0.01, 0.01, 0.01};
  // The offset in each file at which Progress next calls Consumed.
  size_t FNextA = ConsumedStep, FNextB = ConsumedStep;
};

}  // namespace

// Each call builds a fresh comparer, so no matching state carries over from one comparison to the
// next.
TComparison CompareResults(const TComparedText& a, const TComparedText& b, const TCompareOptions& options,
                           TCompareSink& sink) {
  return TComparer(a, b, options, sink).Run();
}
