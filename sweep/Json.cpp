/*
 * Parses JSON text into a TJsonValue tree and writes such a tree back as text. TJsonParser walks
 * the text once with a single position, with a recursive Value for each value, and keeps object
 * members in their order. Strings come in as UTF-8 and are held as Windows-1252; JsonQuote turns
 * them back into UTF-8. Each syntax error raises EJsonError with the byte offset where parsing
 * stopped. The As accessors check the kind, and operator[] gives a shared null value for a missing
 * member.
 */
#include "sweep/Json.h"

#include <charconv>
#include <cmath>

#include "platform/sysutils/Windows1252.h"

namespace {
// A member lookup that finds nothing returns a reference to this, so it lives for the whole
// program.
const TJsonValue NullValue;
// Each object or array level adds one to depth; the 65th nested level fails before any deeper
// recursion.
constexpr int MaxDepth = 64;  // a hostile file cannot exhaust the stack
}  // namespace

class TJsonParser {
public:
  explicit TJsonParser(std::string_view text) : FText(text) {}

  TJsonValue Document() {
    TJsonValue value = Value(0);
    SkipBlanks();
    // Blanks may follow the document; anything else fails.
    if (FPos != FText.size()) Fail("text after the end of the document");
    return value;
  }

private:
  [[noreturn]] void Fail(const std::string& what) const { throw EJsonError(FPos, what); }

  void SkipBlanks() {
    while (FPos < FText.size() &&
           (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\n' || FText[FPos] == '\r'))
      ++FPos;
  }

  // Skips blanks first, so separators and closing brackets may have white space before them.
  bool Take(char c) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }

  // Skips no blanks and checks no word boundary: in "truex" the x is left for the caller to
  // reject.
  bool TakeWord(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }

  TJsonValue Value(int depth) {
    if (depth > MaxDepth) Fail("nested deeper than " + std::to_string(MaxDepth) + " levels");
    SkipBlanks();
    if (FPos >= FText.size()) Fail("expected a value");
    TJsonValue v;
    const char c = FText[FPos];
    if (c == '{') {
      ++FPos;
      v.FKind = TJsonValue::TKind::jkObject;
      if (Take('}')) return v;
      do {
        SkipBlanks();
        if (FPos >= FText.size() || FText[FPos] != '"') Fail("expected a member name");
        std::string name = String();
        Expect(':');
        // Members keep their order and duplicate names are all kept; operator[] finds the first.
        v.FObject.emplace_back(std::move(name), Value(depth + 1));
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++FPos;
      v.FKind = TJsonValue::TKind::jkArray;
      if (Take(']')) return v;
      do v.FArray.push_back(Value(depth + 1));
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.FKind = TJsonValue::TKind::jkString;
      v.FString = String();
    } else if (TakeWord("true")) {
      v.FKind = TJsonValue::TKind::jkBool;
      v.FBool = true;
    } else if (TakeWord("false")) {
      v.FKind = TJsonValue::TKind::jkBool;
    } else if (TakeWord("null")) {
    } else {
      // Anything else must be a number; Number fails at this position when it is not.
      v.FKind = TJsonValue::TKind::jkNumber;
      v.FNumber = Number();
    }
    return v;
  }

  double Number() {
    const size_t start = FPos;
    if (FPos < FText.size() && FText[FPos] == '-') ++FPos;
    // Takes a run of the characters a number may hold, and from_chars must then use all of it:
    // "1e5" gives 100000, while "1-2" or "abc" fails. Letters such as inf or nan never enter the
    // run.
    while (FPos < FText.size() && std::string_view("0123456789+-.eE").find(FText[FPos]) != std::string_view::npos)
      ++FPos;
    double value = 0;
    const char* first = FText.data() + start;
    const char* last = FText.data() + FPos;
    const auto [end, error] = std::from_chars(first, last, value);
    if (start == FPos || error != std::errc() || end != last) {
      // Resetting FPos makes the error point at the value's start.
      FPos = start;
      Fail("expected a value");
    }
    return value;
  }

  // Reads four hex digits and leaves FPos after them: "00e9" gives 0xE9.
  unsigned Hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i, ++FPos) {
      if (FPos >= FText.size()) Fail("unfinished \\u escape");
      const char h = FText[FPos];
      code <<= 4;
      if (h >= '0' && h <= '9')
        code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        code |= static_cast<unsigned>(h - 'A' + 10);
      else
        Fail("expected a hexadecimal digit");
    }
    return code;
  }

  // A string literal, into Windows-1252 text (what the core holds).
  std::string String() {
    ++FPos;  // the opening quote
    std::string text;
    for (;;) {
      if (FPos >= FText.size()) Fail("unfinished string");
      const unsigned char c = static_cast<unsigned char>(FText[FPos]);
      if (c == '"') {
        ++FPos;
        return text;
      }
      // Raw control bytes are not allowed in a JSON string; they must be escaped.
      if (c < 0x20) Fail("a control character in a string");
      if (c == '\\') {
        if (++FPos >= FText.size()) Fail("unfinished escape");
        const char e = FText[FPos++];
        switch (e) {
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case '/': text += '/'; break;
          case 'b': text += '\b'; break;
          case 'f': text += '\f'; break;
          case 'n': text += '\n'; break;
          case 'r': text += '\r'; break;
          case 't': text += '\t'; break;
          case 'u': text += Windows1252::Encode(static_cast<char16_t>(Hex4())); break;
          // FPos steps back so the error position points at the escape's letter.
          default: --FPos, Fail("an unknown escape");
        }
        continue;
      }
      // UTF-8 in, one Windows-1252 character out.
      char32_t code = c;
      // The lead byte gives the count of continuation bytes and, masked by 0x3F >> more, its
      // payload bits. For é (C3 A9), more is 1, code starts at 0xC3 & 0x1F = 3, and (3 << 6) |
      // 0x29 = 0xE9.
      int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
      if (more < 0) Fail("not UTF-8");
      if (more > 0) code = c & (0x3F >> more);
      ++FPos;
      for (; more > 0; --more, ++FPos) {
        if (FPos >= FText.size() || (static_cast<unsigned char>(FText[FPos]) & 0xC0) != 0x80) Fail("not UTF-8");
        code = (code << 6) | (static_cast<unsigned char>(FText[FPos]) & 0x3F);
      }
      // Characters beyond the 16-bit range cannot be passed to Encode, so they become '?'.
      text += code > 0xFFFF ? '?' : Windows1252::Encode(static_cast<char16_t>(code));
    }
  }

  std::string_view FText;
  size_t FPos = 0;
};

TJsonValue TJsonValue::Parse(std::string_view text) { return TJsonParser(text).Document(); }

bool TJsonValue::AsBool() const {
  // Position 0: a value does not keep where it stood in the text.
  if (FKind != TKind::jkBool) throw EJsonError(0, "expected true or false");
  return FBool;
}

double TJsonValue::AsNumber() const {
  if (FKind != TKind::jkNumber) throw EJsonError(0, "expected a number");
  return FNumber;
}

const std::string& TJsonValue::AsString() const {
  if (FKind != TKind::jkString) throw EJsonError(0, "expected a string");
  return FString;
}

const std::vector<TJsonValue>& TJsonValue::AsArray() const {
  if (FKind != TKind::jkArray) throw EJsonError(0, "expected an array");
  return FArray;
}

const TJsonValue& TJsonValue::operator[](std::string_view name) const {
  for (const auto& [key, value] : FObject)
    if (key == name) return value;
  return NullValue;
}

bool TJsonValue::Has(std::string_view name) const {
  for (const auto& member : FObject)
    if (member.first == name) return true;
  return false;
}

std::string TJsonValue::Compact() const {
  switch (FKind) {
    case TKind::jkNull: return "null";
    case TKind::jkBool: return FBool ? "true" : "false";
    case TKind::jkNumber: return JsonNumber(FNumber);
    case TKind::jkString: return JsonQuote(FString);
    case TKind::jkArray: {
      std::string text = "[";
      // text.size() > 1 once something follows the bracket, so commas go only between items; no
      // blanks are written.
      for (const TJsonValue& v : FArray) text += (text.size() > 1 ? "," : "") + v.Compact();
      return text + "]";
    }
    case TKind::jkObject: {
      std::string text = "{";
      for (const auto& [name, v] : FObject) text += (text.size() > 1 ? "," : "") + JsonQuote(name) + ":" + v.Compact();
      return text + "}";
    }
  }
  return "null";
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      static const char* const hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c < 0x80) {
      out += ch;
    } else {
      // The byte's Unicode character is written as two UTF-8 bytes below 0x800 and three
      // otherwise: 0xE9 becomes U+00E9, which is C3 A9, and 0x80 becomes U+20AC, which is E2 82
      // AC.
      const char16_t u = Windows1252::Decode(c);
      if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
      } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out + "\"";
}

std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // to_chars gives the shortest text that reads back to the same double, and 32 chars hold any
  // such text.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("null");
}
