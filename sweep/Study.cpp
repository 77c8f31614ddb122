// The study: its canonical JSON and fingerprint, the plan read back from a
// record, and the differences between two studies.
#include "sweep/Study.h"

#include <cstdint>

namespace {

// FNV-1a, 64 bits: stable across builds and machines, which a study's
// fingerprint must be.
std::string Hash64(std::string_view text) {
  // FNV-1a: each byte is XORed into the hash, which is then multiplied by the prime. The unsigned
  // char cast keeps bytes above 0x7F from sign-extending, so the hash does not depend on whether
  // char is signed.
  uint64_t h = 14695981039346656037ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  static const char* const hex = "0123456789abcdef";
  // The 64 bits become 16 lowercase hex digits, filled from the right one nibble at a time, so
  // leading zeros are kept.
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = hex[h & 15];
  return out;
}

// Shows a swept list as "name=start:end:count" items joined by ", ", e.g. "Dry Bulb On=20:30:3". A
// non-array is shown as compact JSON and an empty array as "nothing".
std::string SweptText(const TJsonValue& swept) {
  std::string text;
  if (swept.Kind() != TJsonValue::TKind::jkArray) return swept.Compact();
  for (const TJsonValue& v : swept.AsArray()) {
    if (!text.empty()) text += ", ";
    text += (v["name"].Kind() == TJsonValue::TKind::jkString ? v["name"].AsString() : v["name"].Compact()) + "=" +
            v["start"].Compact() + ":" + v["end"].Compact() + ":" + v["count"].Compact();
  }
  return text.empty() ? "nothing" : text;
}

// A string is shown without its quotes; any other value is shown as compact JSON.
std::string Plain(const TJsonValue& v) { return v.Kind() == TJsonValue::TKind::jkString ? v.AsString() : v.Compact(); }

// The two sides of a difference, as people are told of them ("then", "now").
struct TSides {
  std::string_view First, Second;
  // Joins the two values with their side words: Said("KC-1", "KC-2") with "then" and "now" gives
  // "KC-1 then, KC-2 now".
  std::string Said(const std::string& first, const std::string& second) const {
    return first + " " + std::string(First) + ", " + second + " " + std::string(Second);
  }
};

// Only what differs between the swept lists: a variable swept on one side
// alone, one whose range changed, or the nesting order of the same variables.
std::string SweptDifference(const TJsonValue& first, const TJsonValue& second, const TSides& sides) {
  // Lists that are not both arrays are shown whole, side by side.
  if (first.Kind() != TJsonValue::TKind::jkArray || second.Kind() != TJsonValue::TKind::jkArray)
    return "the swept variables: " + sides.Said(SweptText(first), SweptText(second));
  // Finds an entry by name with a linear search; the first match wins.
  const auto find = [](const TJsonValue& list, const std::string& name) -> const TJsonValue* {
    for (const TJsonValue& v : list.AsArray())
      if (Plain(v["name"]) == name) return &v;
    return nullptr;
  };
  const auto range = [](const TJsonValue& v) {
    return v["start"].Compact() + ":" + v["end"].Compact() + ":" + v["count"].Compact();
  };
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  // Each variable of the first list is reported once: as absent from the second, as having another
  // START:END:COUNT, or else as differing elsewhere in its entry (its values or zip). The parts
  // are joined with "; ".
  for (const TJsonValue& v : first.AsArray()) {
    const std::string name = Plain(v["name"]);
    const TJsonValue* is = find(second, name);
    if (!is)
      add(name + " swept " + std::string(sides.First) + ", not " + std::string(sides.Second));
    else if (range(v) != range(*is))
      add(name + " " + sides.Said(range(v), range(*is)));
    else if (v.Compact() != is->Compact())
      add(name + " " + sides.Said(v.Compact(), is->Compact()));
  }
  // Then the variables swept only in the second list are added.
  for (const TJsonValue& v : second.AsArray())
    if (!find(first, Plain(v["name"])))
      add(Plain(v["name"]) + " swept " + std::string(sides.Second) + ", not " + std::string(sides.First));
  // When no variable differs on its own, the difference is given as the order of the names, e.g.
  // "the nesting order: A, B then, B, A now".
  if (text.empty()) {
    const auto names = [](const TJsonValue& list) {
      std::string joined;
      for (const TJsonValue& v : list.AsArray()) joined += (joined.empty() ? "" : ", ") + Plain(v["name"]);
      return joined;
    };
    text = "the nesting order: " + sides.Said(names(first), names(second));
  }
  return text;
}

}  // namespace

// Walks the grid's levels, outermost first. Each level's row gives the swept variable. Its input
// gives the design's explicit values, or an empty list when it has none. A zipped row adds its
// name and values, or an empty pair. So SweptValues and SweptZips always have one entry per
// element of Swept.
TStudy TStudy::Of(const TLoopVars& vars, const TSweepGrid& grid, const TStudyInfo& info, std::string model,
                  const TCoilInputs& inputs, char decimalSeparator) {
  TStudy study;
  for (int level = 0; level < grid.Levels(); ++level) {
    study.Swept.push_back(vars[grid.Row(level)]);
    const int input = grid.Input(level);
    study.SweptValues.push_back(input >= 0 ? grid.Design().Values[static_cast<size_t>(input)] : std::vector<double>{});
    if (grid.ZipRow(level) >= 0)
      study.SweptZips.emplace_back(vars[grid.ZipRow(level)].Name, grid.Design().Values[grid.ZipRow(level)]);
    else
      study.SweptZips.emplace_back();
  }
  study.Where = grid.Design().Where;
  study.Info = info;
  study.Model = std::move(model);
  study.Inputs = inputs;
  study.DecimalSeparator = decimalSeparator;
  // The program's version is part of the study, so the fingerprint changes with the version.
  study.Version = KELT_VERSION;
  return study;
}

// The text is built by hand in a fixed member order and layout because the fingerprint hashes
// these exact bytes. Any change to spacing, order or number formatting changes the fingerprint of
// every study.
std::string TStudy::Json() const {
  std::string text = "{\n      \"swept\": [";
  for (size_t i = 0; i < Swept.size(); ++i) {
    const TLoopVar& v = Swept[i];
    text += (i ? ", " : "") + std::string("{\"name\": ") + JsonQuote(v.Name) + ", \"start\": " + JsonNumber(v.Start) +
            ", \"end\": " + JsonNumber(v.End) + ", \"count\": " + std::to_string(v.Count);
    // A design's values and zips are said only where there are some, so that
    // a START:END:COUNT study keeps its fingerprint.
    const auto list = [](const std::vector<double>& values) {
      std::string text = "[";
      for (size_t k = 0; k < values.size(); ++k) text += (k ? ", " : "") + JsonNumber(values[k]);
      return text + "]";
    };
    // The size checks let a study whose design lists are shorter than Swept still be written, with
    // those levels as START:END:COUNT.
    if (i < SweptValues.size() && !SweptValues[i].empty()) text += ", \"values\": " + list(SweptValues[i]);
    if (i < SweptZips.size() && !SweptZips[i].first.empty())
      text +=
          ", \"zip\": {\"name\": " + JsonQuote(SweptZips[i].first) + ", \"values\": " + list(SweptZips[i].second) + "}";
    text += "}";
  }
  text += "],\n      \"serverClass\": " + JsonQuote(Info.ServerClass);
  text += ",\n      \"coilModel\": " + JsonQuote(Model);
  text += ",\n      \"inputs\": {";
  // Every one of the LoopVarCount inputs is written under its LoopInputs name, in that order.
  for (int i = 0; i < LoopVarCount; ++i)
    text += (i ? ", " : "") + JsonQuote(LoopInputs[i].Name) + ": " + JsonNumber(Inputs[i]);
  text += "},\n      \"setup\": [";
  for (size_t i = 0; i < Info.Setup.size(); ++i) text += (i ? ", " : "") + JsonQuote(Info.Setup[i]);
  text += "],\n      \"decimalSeparator\": " + JsonQuote(std::string(1, DecimalSeparator));
  // Only a separator other than the file's own form is said, so that studies
  // recorded before it could be chosen keep their fingerprints.
  if (Info.FieldSeparator != ", ") text += ",\n      \"fieldSeparator\": " + JsonQuote(Info.FieldSeparator);
  // An empty condition is left out, so a study that keeps every point has no "where" member.
  if (!Where.empty()) text += ",\n      \"where\": " + JsonQuote(Where);
  text += ",\n      \"version\": " + JsonQuote(Version) + "\n    }";
  return text;
}

std::string TStudy::Fingerprint() const { return Hash64(Json()); }

// Starts from the default variables with none swept. Each swept entry then gets its 1-based
// nesting order, and a nonzero Order also marks a variable already seen, which catches one swept
// twice.
TStudyPlan StudyPlanOf(const TJsonValue& study) {
  TStudyPlan plan;
  plan.Vars = DefaultLoopVars();
  for (TLoopVar& v : plan.Vars) v.Order = 0, v.Checked = false;
  const auto row = [](const TJsonValue& name) {
    const int index = FindLoopInput(name.AsString());
    if (index < 0) throw EJsonError(0, "the study sweeps an unknown variable \"" + name.AsString() + "\"");
    return index;
  };
  const auto values = [](const TJsonValue& list) {
    std::vector<double> out;
    for (const TJsonValue& v : list.AsArray()) out.push_back(v.AsNumber());
    if (out.size() < 2) throw EJsonError(0, "a list of the study has fewer than two values");
    return out;
  };
  int32_t order = 0;
  for (const TJsonValue& swept : study["swept"].AsArray()) {
    const int index = row(swept["name"]);
    TLoopVar& v = plan.Vars[static_cast<size_t>(index)];
    if (v.Order > 0) throw EJsonError(0, "the study sweeps " + v.Name + " twice");
    v.Start = swept["start"].AsNumber();
    v.End = swept["end"].AsNumber();
    // The count is read as a double and checked against the int32 range before the cast; the
    // negated comparison also rejects NaN.
    const double count = swept["count"].AsNumber();
    if (!(count >= 0 && count <= 2147483647.0)) throw EJsonError(0, "a count of the study is no count");
    v.Count = static_cast<int32_t>(count);
    v.Order = ++order;
    v.Checked = true;
    if (swept.Has("values")) plan.Design.Values[static_cast<size_t>(index)] = values(swept["values"]);
    // A zip names another row that steps along with this one. It must be neither this row nor a
    // row already zipped. Its start, end and count come from its values: values [1, 2, 4] give
    // start 1, end 4 and count 3.
    if (swept.Has("zip")) {
      const int zipped = row(swept["zip"]["name"]);
      if (zipped == index || plan.Design.ZipWith[static_cast<size_t>(zipped)] >= 0)
        throw EJsonError(0, "a zip of the study does not hold together");
      plan.Design.Values[static_cast<size_t>(zipped)] = values(swept["zip"]["values"]);
      plan.Design.ZipWith[static_cast<size_t>(zipped)] = index;
      TLoopVar& z = plan.Vars[static_cast<size_t>(zipped)];
      z.Start = plan.Design.Values[static_cast<size_t>(zipped)].front();
      z.End = plan.Design.Values[static_cast<size_t>(zipped)].back();
      z.Count = static_cast<int32_t>(plan.Design.Values[static_cast<size_t>(zipped)].size());
    }
  }
  if (study.Has("where")) plan.Design.Where = study["where"].AsString();
  if (study.Has("serverClass")) plan.ServerClass = study["serverClass"].AsString();
  // setup, inputs and decimalSeparator are read without a Has check, unlike where, serverClass and
  // fieldSeparator.
  for (const TJsonValue& step : study["setup"].AsArray()) plan.Setup.push_back(step.AsString());
  for (int i = 0; i < LoopVarCount; ++i)
    plan.Inputs[static_cast<size_t>(i)] = study["inputs"][LoopInputs[i].Name].AsNumber();
  const std::string& decimal = study["decimalSeparator"].AsString();
  if (decimal.size() != 1) throw EJsonError(0, "the study's decimal separator is not one character");
  plan.DecimalSeparator = decimal[0];
  if (study.Has("fieldSeparator")) plan.FieldSeparator = study["fieldSeparator"].AsString();
  // Only the two separators a study can choose are accepted; when the member is absent, the
  // default ", " stays.
  if (plan.FieldSeparator != ", " && plan.FieldSeparator != ";")
    throw EJsonError(0, "the study's field separator is neither \", \" nor \";\"");
  return plan;
}

// The current study is parsed from its own canonical JSON, so both sides are compared as the same
// kind of value.
std::string StudyDifference(const TJsonValue& recorded, const TStudy& now) {
  return StudyDifference(recorded, TJsonValue::Parse(now.Json()));
}

// Members are compared in the table's fixed order, and only the first that differs is reported, so
// the text names one difference. Members whose compact JSON is equal are skipped.
std::string StudyDifference(const TJsonValue& first, const TJsonValue& second, std::string_view firstWord,
                            std::string_view secondWord) {
  const TSides sides{firstWord, secondWord};
  struct {
    const char* Key;
    const char* What;
  } const members[] = {
      {"swept", "the swept variables"},
      {"serverClass", "the server class"},
      {"coilModel", "the coil model"},
      {"inputs", "the server's inputs before the run"},
      {"setup", "the inputs set before the run"},
      {"decimalSeparator", "the decimal separator"},
      {"fieldSeparator", "the field separator"},
      {"where", "the condition on the points"},
      {"version", "the program's version"},
  };
  for (const auto& m : members) {
    const TJsonValue& then = first[m.Key];
    const TJsonValue& is = second[m.Key];
    if (then.Compact() == is.Compact()) continue;
    if (std::string_view(m.Key) == "swept") return SweptDifference(then, is, sides);
    std::string a, b;
    if (std::string_view(m.Key) == "inputs") {
      // For the inputs, names the first input of the second side whose value differs, e.g. "Dry
      // Bulb On 27 then, 30 now". When none differs this way, both objects are shown whole.
      for (const auto& [name, value] : is.Members())
        if (then[name].Compact() != value.Compact()) {
          a = name + " " + Plain(then[name]), b = Plain(value);
          break;
        }
      if (a.empty()) a = then.Compact(), b = is.Compact();
    } else {
      // A member said only where it is not the default: its absence is the default.
      const auto said = [&](const TJsonValue& v) {
        const std::string_view key = m.Key;
        if (key == "fieldSeparator" || key == "decimalSeparator")
          return "\"" + (v.IsNull() ? std::string(key == "fieldSeparator" ? ", " : ".") : Plain(v)) + "\"";
        if (v.IsNull()) return std::string(key == "where" ? "every point" : "none");
        return Plain(v);
      };
      // A separator that is null is shown as its default, ", " or ".". A null where is shown as
      // "every point", and any other null member as "none".
      a = said(then), b = said(is);
    }
    return std::string(m.What) + ": " + sides.Said(a, b);
  }
  // Empty when every listed member is the same on both sides.
  return {};
}
