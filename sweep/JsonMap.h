#pragma once
// An object's members said once for writing and reading: a mapping function
// template <class TIO> void Map(TIO& io, T& value) names each member with
// io.Member (always there), io.Optional (written when a rule says so; absent
// or null when read: the default stays), io.Derived (written, not read back)
// and io.Object (a nested object, written when a rule says so). TJsonWriter
// runs it to write the text, TJsonReader to read a parsed value back.
// Values convert with JsonText (writing) and ReadJson (reading): overloads for
// numbers, text and lists are here, a type of its own adds its own.
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sweep/Json.h"

// JSON text written as it is (a document made elsewhere, e.g. with its own layout).
struct TRawJson {
  const std::string& Text;
};

template <class T>
requires std::is_integral_v<T> std::string JsonText(T value) { return std::to_string(value); }
inline std::string JsonText(double value) { return JsonNumber(value); }
inline std::string JsonText(const std::string& value) { return JsonQuote(value); }
inline std::string JsonText(const TRawJson& value) { return value.Text; }
template <class T>
std::string JsonText(const std::vector<T>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + JsonText(values[i]);
  return text + "]";
}

// A number beyond the type's range raises EJsonError, as does a value of
// another kind.
template <class T>
requires std::is_integral_v<T> && std::is_signed_v<T>
void ReadJson(const TJsonValue& json, T& value) {
  const double number = json.AsNumber();
  // -min is max + 1, which a double holds exactly.
  const double least = static_cast<double>(std::numeric_limits<T>::min());
  if (!(number >= least && number < -least)) throw EJsonError(0, "a number out of range");
  value = static_cast<T>(number);
}
inline void ReadJson(const TJsonValue& json, double& value) { value = json.AsNumber(); }
inline void ReadJson(const TJsonValue& json, std::string& value) { value = json.AsString(); }
inline void ReadJson(const TJsonValue& json, TJsonValue& value) { value = json; }
template <class T>
void ReadJson(const TJsonValue& json, std::vector<T>& values) {
  for (const TJsonValue& item : json.AsArray()) ReadJson(item, values.emplace_back());
}

// Writes an object's members, each "name": value, after `opening` (the first)
// or `between` (the others); the braces are the caller's. Nested objects go on
// one line: {"a": 1, "b": 2}.
class TJsonWriter {
public:
  TJsonWriter(std::string& text, std::string_view opening, std::string_view between)
      : FText(text), FOpening(opening), FBetween(between) {}

  template <class T>
  void Member(std::string_view name, const T& value) {
    Name(name);
    FText += JsonText(value);
  }
  template <class T>
  void Optional(std::string_view name, const T& value, bool written = true) {
    if (written) Member(name, value);
  }
  template <class T>
  void Derived(std::string_view name, const T& value) {
    Member(name, value);
  }
  template <class TMembers>
  void Object(std::string_view name, bool written, TMembers&& members) {
    if (!written) return;
    Name(name);
    FText += "{";
    TJsonWriter inner(FText, "", ", ");
    members(inner);
    FText += "}";
  }

private:
  void Name(std::string_view name) {
    FText += FFirst ? FOpening : FBetween;
    FFirst = false;
    FText += JsonQuote(name);
    FText += ": ";
  }

  std::string& FText;
  std::string_view FOpening, FBetween;
  bool FFirst = true;
};

// Reads an object's members into values; raises EJsonError for a member that
// must be there and is not, or holds another kind.
class TJsonReader {
public:
  explicit TJsonReader(const TJsonValue& object) : FObject(object) {}

  template <class T>
  void Member(std::string_view name, T&& value) {
    ReadJson(FObject[name], value);
  }
  template <class T>
  void Optional(std::string_view name, T&& value, bool /*written*/ = true) {
    const TJsonValue& json = FObject[name];
    if (!json.IsNull()) ReadJson(json, value);
  }
  template <class T>
  void Derived(std::string_view /*name*/, const T& /*value*/) {}
  template <class TMembers>
  void Object(std::string_view name, bool /*written*/, TMembers&& members) {
    const TJsonValue& json = FObject[name];
    if (json.IsNull()) return;
    TJsonReader inner(json);
    members(inner);
  }

private:
  const TJsonValue& FObject;
};
