// The one Windows-1252 codec against the C library's own table of the code
// page (iconv), every byte both ways, and its QString adapter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>

#include <optional>
#include <set>
#include <string>

#include "platform/sysutils/Windows1252.h"
#include "platform/sysutils/Windows1252Qt.h"

namespace {

// Usable in constant expressions: the codec is constexpr through and through.
static_assert(Windows1252::Decode(0x80) == u'\u20AC');
static_assert(Windows1252::Encode(u'\u2013') == '\x96');
static_assert(Windows1252::Decode(0x8D) == u'\u008D');

// The C library's reading of one byte as Windows-1252; none for a byte that
// it holds unassigned.
class TLibcCodePage {
public:
  TLibcCodePage() : FHandle(iconv_open("UTF-32LE", "CP1252")) {}
  ~TLibcCodePage() {
    if (Valid()) iconv_close(FHandle);
  }
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  std::optional<char32_t> Decode(unsigned char byte) {
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    if (iconv(FHandle, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    return char32_t(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }

private:
  iconv_t FHandle;
};

std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(Windows1252, EveryByteDecodesAsTheCodePageSaysAndEncodesBack) {
  TLibcCodePage libc;
  ASSERT_TRUE(libc.Valid()) << "the C library has no CP1252 table";
  std::set<int> unassigned;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<unsigned char>(b);
    const char16_t unit = Windows1252::Decode(byte);
    if (const std::optional<char32_t> expected = libc.Decode(byte)) {
      EXPECT_EQ(char32_t(unit), *expected);
    } else {
      unassigned.insert(b);
      EXPECT_EQ(unit, char16_t(b));  // the C1 control of the same value
    }
    unsigned char back = 0;
    EXPECT_TRUE(Windows1252::TryEncode(unit, back));
    EXPECT_EQ(back, byte);
    EXPECT_EQ(Windows1252::Encode(unit), static_cast<char>(byte));
  }
  EXPECT_EQ(unassigned, (std::set<int>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
}

TEST(Windows1252, EveryOtherCodeUnitEncodesAsAQuestionMark) {
  std::set<char16_t> decoded;
  for (int b = 0; b < 256; ++b) decoded.insert(Windows1252::Decode(static_cast<unsigned char>(b)));
  ASSERT_EQ(decoded.size(), 256u);  // no two bytes share a character
  int encodable = 0;
  for (int u = 0; u <= 0xFFFF; ++u) {
    const auto unit = static_cast<char16_t>(u);
    unsigned char byte = 0;
    const bool held = Windows1252::TryEncode(unit, byte);
    EXPECT_EQ(held, decoded.count(unit) == 1) << u;
    if (held) {
      ++encodable;
      EXPECT_EQ(Windows1252::Decode(byte), unit) << u;
    } else {
      EXPECT_EQ(Windows1252::Encode(unit), Windows1252::Replacement) << u;
    }
  }
  EXPECT_EQ(encodable, static_cast<int>(decoded.size()));
}

TEST(Windows1252, TextsRoundTripAndCharactersOutsideBecomeOneQuestionMark) {
  const std::string bytes = EveryByte();
  EXPECT_EQ(Windows1252::FromUtf16(Windows1252::ToUtf16(bytes)), bytes);  // the NUL and the unassigned too

  struct TCase {
    std::u16string Text;
    std::string Expected;
  };
  const TCase cases[] = {
      {u"", ""},
      {u"\u20AC 5 \u2013 \u00D6lk\u00FChler", "\x80 5 \x96 \xD6lk\xFChler"},
      {u"\u03A9 \u4E2D", "? ?"},  // outside the code page
      {u"a\U0001F600b", "a?b"},   // a surrogate pair is one character
      {u"\U0001F600\U0001F600", "??"},
      {std::u16string(u"a\xD83D"), "a?"},  // a high surrogate at the end
      {std::u16string(u"\xDE00"
                      u"b"),
       "?b"},  // a lone low surrogate
      {std::u16string(u"\xDE00\xD83D"
                      u"c"),
       "??c"},  // the halves in the wrong order
      {std::u16string(u"\xD83D"
                      u"x\xDE00"),
       "?x?"},  // halves apart
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(Windows1252::FromUtf16(c.Text), c.Expected);
  }
}

TEST(Windows1252Qt, AdapterAgreesWithTheCodec) {
  const std::string bytes = EveryByte();
  const QString text = QStringFromWindows1252(bytes);
  ASSERT_EQ(text.size(), 256);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b].unicode(), Windows1252::Decode(static_cast<unsigned char>(b))) << b;
  EXPECT_EQ(QStringToWindows1252(text), bytes);

  // clang-format off
  EXPECT_EQ(QStringFromWindows1252("Temp \xB0" "C \x80"), QString::fromUtf8("Temp °C €"));
  // clang-format on
  EXPECT_EQ(QStringToWindows1252(QString::fromUtf8("€ 😀 – Ω")), "\x80 ? \x96 ?");
  EXPECT_EQ(QStringToWindows1252(QString()), "");
  EXPECT_TRUE(QStringFromWindows1252("").isEmpty());
}

}  // namespace
