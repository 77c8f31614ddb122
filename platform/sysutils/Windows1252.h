#pragma once
// The program's one Windows-1252 codec. Every byte decodes to one UTF-16 code
// unit and back: the five bytes the code page leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 controls of the same value, as the system's
// own conversion does, so that no byte is lost on a round trip. Every user
// agrees on that: the numeric field, the editor's texts and files, the
// version reader and the component runtime's BSTRs. A character the code
// page cannot hold encodes as '?' (a surrogate pair as one '?' in a text; a
// caller that must keep one byte per code unit encodes unit by unit).
//
// File names are no core text: they cross in the file system's own encoding
// (QFile::encodeName / decodeName), since the core hands them to open().
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Windows1252 {

namespace Detail {
// 0x80..0x9F; the rest of the code page is Latin-1.
inline constexpr std::array<char16_t, 32> High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace Detail

constexpr char Replacement = '?';

constexpr char16_t Decode(unsigned char byte) noexcept {
  return byte >= 0x80 && byte <= 0x9F ? Detail::High[byte - 0x80] : char16_t(byte);
}

// True when the code page holds the character; then `byte` is its byte.
constexpr bool TryEncode(char16_t unit, unsigned char& byte) noexcept {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    byte = static_cast<unsigned char>(unit);
    return true;
  }
  for (std::size_t i = 0; i < Detail::High.size(); ++i) {
    if (Detail::High[i] == unit) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

constexpr char Encode(char16_t unit) noexcept {
  unsigned char byte = 0;
  return TryEncode(unit, byte) ? static_cast<char>(byte) : Replacement;
}

inline std::u16string ToUtf16(std::string_view text) {
  std::u16string result(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) result[i] = Decode(static_cast<unsigned char>(text[i]));
  return result;
}

// A surrogate pair is one character outside the code page: one '?'.
inline std::string FromUtf16(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
    result.push_back(Encode(unit));
  }
  return result;
}

}  // namespace Windows1252
