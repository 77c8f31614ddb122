#pragma once
// A small JSON reader and the quoting of its writer, for the run record beside
// a results file: plain text a person can read, and that the next run reads
// back. Pure C++; a text that is not JSON raises EJsonError with the position.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils/SysUtils.h"

class EJsonError : public Exception {
public:
  EJsonError(size_t position, const std::string& what)
      : Exception("at " + std::to_string(position) + ": " + what), FPosition(position) {}
  size_t Position() const noexcept { return FPosition; }

private:
  size_t FPosition;
};

class TJsonValue {
public:
  enum class TKind { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };

  TKind Kind() const { return FKind; }
  bool IsNull() const { return FKind == TKind::jkNull; }
  // The value as that kind; raises EJsonError (position 0) for another kind.
  bool AsBool() const;
  double AsNumber() const;
  const std::string& AsString() const;
  const std::vector<TJsonValue>& AsArray() const;
  // A member of an object, or a null value when there is none (or this is no object).
  const TJsonValue& operator[](std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, TJsonValue>>& Members() const { return FObject; }
  // The value written back as compact JSON.
  std::string Compact() const;

  static TJsonValue Parse(std::string_view text);

private:
  friend class TJsonParser;
  TKind FKind = TKind::jkNull;
  bool FBool = false;
  double FNumber = 0;
  std::string FString;
  std::vector<TJsonValue> FArray;
  std::vector<std::pair<std::string, TJsonValue>> FObject;
};

// The text as a JSON string literal, quotes included. Text is Windows-1252:
// bytes above 0x7F are written as the Unicode characters they stand for.
std::string JsonQuote(std::string_view text);
// A number as JSON writes it: the shortest text that reads back to the same
// double; NaN and infinities (which JSON cannot hold) as null.
std::string JsonNumber(double value);
