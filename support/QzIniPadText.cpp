/*
 * Converts a text file's bytes into the UTF-8 text the editor holds and back again. TTextFormat
 * records the encoding, byte order mark and line ends the bytes were read with. DecodeTextFile
 * rejects NUL bytes, records the first line end, and takes valid UTF-8 as it is, less any mark;
 * any other bytes are read as Windows-1252 and re-encoded. EncodeTextFile does the reverse from
 * the recorded format. The mapping between code page and Unicode is Windows1252's; the helpers
 * here do only the UTF-8 byte work.
 */
#include "support/QzIniPadText.h"

#include <cstdint>
#include <cstring>

namespace {

// Writes one, two or three bytes, with no four-byte form, so it covers values up to U+FFFF. For
// example, U+20AC becomes E2 82 AC.
void AppendUtf8(QByteArray& out, char32_t ch) {
  if (ch < 0x80) {
    out.append(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.append(static_cast<char>(0xC0 | (ch >> 6)));
    out.append(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.append(static_cast<char>(0xE0 | (ch >> 12)));
    out.append(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.append(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// The three bytes of the UTF-8 byte order mark, ended by the C string's terminator, which
// startsWith and + rely on.
const char Utf8Bom[] = "\xEF\xBB\xBF";

// The file name is converted for the message string that Exception takes.
std::string Quoted(const QString& fileName) { return "\"" + QStringToWindows1252(fileName) + "\""; }

}  // namespace

bool IsValidUtf8(const char* data, qsizetype size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* end = p + size;
  while (p < end) {
    // Plain ASCII, eight bytes at a time: the bulk of a results file.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // Each byte's top bit is clear, so all eight bytes are ASCII and are skipped at once.
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int follow;
    char32_t ch;
    // Leads C0 and C1 could only start overlong two-byte forms, so the two-byte range starts at
    // C2.
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
      ch = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      ch = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      ch = c & 0x07;
    } else {
      return false;  // a continuation byte first, an overlong lead, or beyond U+10FFFF
    }
    // The lead needs follow more bytes after it. A two-byte lead as the last byte gives end - p =
    // 1, which is not more than 1, so the input is rejected.
    if (end - p <= follow) return false;
    for (int i = 1; i <= follow; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      ch = (ch << 6) | (p[i] & 0x3F);
    }
    // Three- and four-byte forms must not encode values that fit in fewer bytes, and no form may
    // encode a surrogate. For example, E0 80 80 decodes to 0 and is rejected, as ED A0 80 (U+D800)
    // is.
    if ((follow == 2 && ch < 0x800) || (follow == 3 && (ch < 0x10000 || ch > 0x10FFFF)) ||
        (ch >= 0xD800 && ch <= 0xDFFF))
      return false;
    p += follow + 1;
  }
  return true;
}

TLineEnds DetectLineEnds(const QByteArray& bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') return TLineEnds::leLf;
    // Only the first line end decides. CR followed by LF is CRLF, while a CR that ends the bytes,
    // or is followed by anything else, is CR.
    if (bytes[i] == '\r') return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? TLineEnds::leCrLf : TLineEnds::leCr;
  }
  return TLineEnds::leLf;
}

QByteArray Windows1252ToUtf8(const QByteArray& bytes) {
  QByteArray out;
  // An eighth more room is reserved for characters that need two or three bytes.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char b : bytes) AppendUtf8(out, Windows1252::Decode(static_cast<unsigned char>(b)));
  return out;
}

bool Utf8ToWindows1252(const QByteArray& utf8, QByteArray& out) {
  out.clear();
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.constData());
  const auto* end = p + utf8.size();
  while (p < end) {
    char32_t ch = *p;
    // The length comes from the lead byte alone, with no check of the bytes that follow it.
    int follow = ch < 0x80 ? 0 : ch < 0xE0 ? 1 : ch < 0xF0 ? 2 : 3;
    if (follow > 0) {
      if (end - p <= follow) return false;
      // 0x3F >> follow keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07
      // for four.
      ch &= 0x3F >> follow;
      for (int i = 1; i <= follow; ++i) ch = (ch << 6) | (p[i] & 0x3F);
    }
    unsigned char byte = 0;
    // Values above U+FFFF have no Windows-1252 byte and fail at once.
    if (ch > 0xFFFF || !Windows1252::TryEncode(static_cast<char16_t>(ch), byte)) return false;
    out.append(static_cast<char>(byte));
    p += follow + 1;
  }
  return true;
}

QByteArray DecodeTextFile(const QByteArray& bytes, const QString& fileName, TTextFormat& format) {
  // Any NUL rejects the file before its encoding is looked at.
  if (bytes.contains('\0'))
    throw EFileError("Cannot open " + Quoted(fileName) + ": it is not a text file (it holds NUL bytes).");
  TTextFormat read;
  read.LineEnds = DetectLineEnds(bytes);
  QByteArray text;
  // Valid UTF-8 wins. Pure ASCII counts as UTF-8 without a mark, so it is saved back byte for
  // byte.
  if (IsValidUtf8(bytes)) {
    read.Bom = bytes.startsWith(Utf8Bom);
    text = read.Bom ? bytes.mid(3) : bytes;
  } else {
    read.Encoding = TTextEncoding::teWindows1252;
    text = Windows1252ToUtf8(bytes);
  }
  // format is written only once decoding has worked, so a throw leaves the caller's format as it
  // was.
  format = read;
  return text;
}

QByteArray EncodeTextFile(const QByteArray& utf8, const QString& fileName, const TTextFormat& format) {
  // Line ends pass through unchanged in both encodings. Only the mark is added here.
  if (format.Encoding == TTextEncoding::teUtf8) return format.Bom ? Utf8Bom + utf8 : utf8;
  QByteArray bytes;
  if (!Utf8ToWindows1252(utf8, bytes))
    throw EFileError("Cannot save " + Quoted(fileName) +
                     ": the text holds characters that its encoding, Windows-1252, cannot store.");
  return bytes;
}
