/*
 * Serialises TBlockContents into the binary VS_VERSIONINFO tree. Each node holds a length word, a
 * value-length word and a type word, then a NUL-terminated UTF-16 key, padding to 4 bytes, its
 * value, then its children. TWriter appends little-endian words to one byte vector. Begin returns
 * a node's offset so SetValueLength and End can patch that header once the value and children are
 * written. End must run innermost first, because a node's length is measured from its start to the
 * current end of the buffer.
 */
#include "platform/version/VerInfoWriter.h"

namespace VersionBlock {

namespace {

// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD.
std::vector<std::uint16_t> Utf16(const std::string& text) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0xFFFD;
    // Sequence length from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4; a
    // continuation byte or 0xF8 and above gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A bad lead byte, or a sequence running past the end, yields one U+FFFD and consumes one
    // byte.
    if (n == 0 || i + n > text.size()) {
      ++i;
    } else {
      // 0x7F >> n keeps the lead byte's payload bits: n=2 gives 0x1F, n=3 gives 0x0F, n=4 gives
      // 0x07.
      cp = n == 1 ? c : c & (0x7F >> n);
      bool ok = true;
      for (std::size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc >> 6) != 2) ok = false;
        cp = cp << 6 | (cc & 0x3F);
      }
      if (!ok || cp > 0x10FFFF) cp = 0xFFFD;
      // After a bad continuation byte only the lead is consumed, so the following byte is decoded
      // on its own.
      i += ok ? n : 1;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the pair 0xD83D, 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 | cp >> 10));
      out.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

class TWriter {
public:
  // Pads first so every node starts 4-byte aligned; both length words start as 0 and are patched
  // later.
  std::size_t Begin(const std::string& key, std::uint16_t type) {
    Pad();
    const std::size_t start = FOut.size();
    Put16(0);
    Put16(0);
    Put16(type);
    for (std::uint16_t c : Utf16(key)) Put16(c);
    Put16(0);
    // Aligns the value that follows the key.
    Pad();
    return start;
  }
  void SetValueLength(std::size_t node, std::uint16_t length) { Set16(node + 2, length); }
  void Bytes(const void* data, std::size_t len) {
    auto* p = static_cast<const std::uint8_t*>(data);
    FOut.insert(FOut.end(), p, p + len);
  }
  void Put16(std::uint16_t v) {
    FOut.push_back(static_cast<std::uint8_t>(v & 0xFF));
    FOut.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  // The length covers header, value and children but not trailing padding; the next Begin adds
  // that. The word holds at most 0xFFFF.
  void End(std::size_t node) { Set16(node, static_cast<std::uint16_t>(FOut.size() - node)); }
  void Pad() {
    while (FOut.size() % 4) FOut.push_back(0);
  }
  std::vector<std::uint8_t> Take() { return std::move(FOut); }

private:
  void Set16(std::size_t at, std::uint16_t v) {
    FOut[at] = static_cast<std::uint8_t>(v & 0xFF);
    FOut[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::vector<std::uint8_t> FOut;
};

std::string Hex4(std::uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  // Fills from the last digit: 0x0409 gives "0409", so with code page 0x04E4 the table key is
  // "040904E4".
  for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
  return s;
}

}  // namespace

std::vector<std::uint8_t> Build(const TBlockContents& c) {
  TWriter w;
  const std::size_t root = w.Begin("VS_VERSION_INFO", 0);
  // The last three words are the file subtype and the two file-date words.
  const std::uint32_t fixed[13] = {VS_FFI_SIGNATURE,
                                   VS_FFI_STRUCVERSION,
                                   c.FileVersionMS,
                                   c.FileVersionLS,
                                   c.ProductVersionMS,
                                   c.ProductVersionLS,
                                   c.FileFlagsMask,
                                   c.FileFlags,
                                   c.FileOS,
                                   c.FileType,
                                   0,
                                   0,
                                   0};
  for (std::uint32_t v : fixed) w.Put32(v);
  // A binary value's length counts bytes: 52 here.
  w.SetValueLength(root, sizeof(TVSFixedFileInfo));

  const std::size_t sfi = w.Begin("StringFileInfo", 1);
  const std::size_t table = w.Begin(Hex4(c.Language) + Hex4(c.CodePage), 1);
  for (const auto& [name, value] : c.Strings) {
    const std::size_t node = w.Begin(name, 1);
    std::vector<std::uint16_t> text = Utf16(value);
    text.push_back(0);
    for (std::uint16_t ch : text) w.Put16(ch);
    // A text's length counts UTF-16 units including the NUL, so "1.0" gives 4.
    w.SetValueLength(node, static_cast<std::uint16_t>(text.size()));
    w.End(node);
  }
  w.End(table);
  w.End(sfi);

  const std::size_t vfi = w.Begin("VarFileInfo", 1);
  const std::size_t translation = w.Begin("Translation", 0);
  w.Put16(c.Language);
  w.Put16(c.CodePage);
  // Four bytes: the language word, then the code-page word.
  w.SetValueLength(translation, 4);
  w.End(translation);
  w.End(vfi);
  // Ended last so its length spans the whole block.
  w.End(root);
  return w.Take();
}

}  // namespace VersionBlock
