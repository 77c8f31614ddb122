/*
 * Loads a file's whole version block into an owned buffer at construction and answers queries from
 * it. The constructor fails unless the block has a translation entry of at least four bytes and a
 * complete fixed record, so GetVerString and GetFileVersion read both without checking again.
 * FTranslation and FFixedInfo point into FBuffer, which is why the object cannot be copied.
 * FileVersionOf turns any failure into an empty result, while VersionCaption lets it through.
 */
#include "support/QzVerInfo.h"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/version/Version.h"

namespace {

// The position here is the index that GetVerString takes; GetProductName depends on ProductName
// staying at 7.
constexpr std::array<const char*, 10> VerStringKeys = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

struct TFlagWord {
  std::uint32_t Bit;
  const char* Word;
};
// Flags() lists the words in this order, whatever the order of the bits.
constexpr std::array<TFlagWord, 4> FlagWords = {{{VS_FF_PRERELEASE, "Pre-release"},
                                                 {VS_FF_PRIVATEBUILD, "Private build"},
                                                 {VS_FF_SPECIALBUILD, "Special build"},
                                                 {VS_FF_DEBUG, "Debug"}}};

// Low byte first, read byte by byte so alignment does not matter: bytes 0x34, 0x12 give 0x1234.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Four upper-case hexadecimal digits, zero-padded.
void AppendHex4(std::string& s, std::uint16_t v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Shifts of 12, 8, 4 and 0 take the nibbles from the top down: 0x00AF gives "00AF".
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
}

void AppendDecimal(std::string& s, unsigned v) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 16 characters hold any unsigned value of 16 bits
  s.append(buf, end);
}

TVSFixedFileInfo ReadFixed(const std::uint8_t* p) {
  // The record sits in a byte buffer; copy it rather than alias it.
  TVSFixedFileInfo info;
  std::memcpy(&info, p, sizeof info);
  return info;
}

}  // namespace

TVerInfoRes::TVerInfoRes(const std::string& fileName) : FFileName(fileName) {
  const TVerDword size = GetFileVersionInfoSizeA(FFileName.c_str(), &FHandle);
  FSize = static_cast<std::int32_t>(size);
  // A size of zero means the file has no version block.
  if (FSize <= 0) throw ENoVerInfoError("No Version Info Available.");

  FBuffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(FSize));
  if (!GetFileVersionInfoA(FFileName.c_str(), FHandle, static_cast<TVerDword>(FSize), FBuffer.get()))
    throw EVerInfoError("Cannot obtain version info.");

  void* value = nullptr;
  TVerUint length = 0;
  // A translation entry is a language word and a code-page word.
  if (!VerQueryValueA(FBuffer.get(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
    throw EVerInfoError("No language info.");
  FTranslation = static_cast<const std::uint8_t*>(value);

  if (!VerQueryValueA(FBuffer.get(), "\\", &value, &length) || length < sizeof(TVSFixedFileInfo))
    throw eNoFixeVerInfo("No fixed file info");
  FFixedInfo = static_cast<const std::uint8_t*>(value);

  const TVSFixedFileInfo fixed = ReadFixed(FFixedInfo);
  // Only bits that the mask marks valid count: a bit set in dwFileFlags but clear in
  // dwFileFlagsMask is ignored.
  const std::uint32_t flags = fixed.dwFileFlags & fixed.dwFileFlagsMask;
  for (const TFlagWord& f : FlagWords)
    if (flags & f.Bit) FFlags.emplace_back(f.Word);
}

TVerInfoRes::~TVerInfoRes() = default;

std::string TVerInfoRes::GetVerString(int index) const {
  if (index < 0 || index >= static_cast<int>(VerStringKeys.size())) return {};
  std::string path = "\\StringFileInfo\\";
  // Language then code page make eight hex digits: translation bytes 34 12 78 56 give
  // "\StringFileInfo\12345678\" before the key.
  AppendHex4(path, Word(FTranslation));
  AppendHex4(path, Word(FTranslation + 2));
  path += '\\';
  path += VerStringKeys[static_cast<std::size_t>(index)];

  void* value = nullptr;
  TVerUint length = 0;
  // A key that the block lacks gives an empty string, not an error.
  if (!VerQueryValueA(FBuffer.get(), path.c_str(), &value, &length)) return {};
  const char* text = static_cast<const char*>(value);
  // The value ends at its NUL, or at its stated length when a writer left it out.
  return std::string(text, strnlen(text, length));
}

std::string TVerInfoRes::GetProductName() const { return GetVerString(7); }

std::string TVerInfoRes::GetFileVersion() const {
  const TVSFixedFileInfo fixed = ReadFixed(FFixedInfo);
  return VersionToText(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
}

std::string VersionToText(std::uint32_t ms, std::uint32_t ls) {
  std::string s;
  AppendDecimal(s, ms >> 16);
  s += '.';
  AppendDecimal(s, ms & 0xFFFF);
  s += '.';
  AppendDecimal(s, ls >> 16);
  s += '.';
  AppendDecimal(s, ls & 0xFFFF);
  return s;
}

std::string VersionCaption(const std::string& fileName) {
  TVerInfoRes info(fileName);
  return info.GetProductName() + " " + info.GetFileVersion();
}

std::string FileVersionOf(const std::string& fileName) {
  // An empty name returns at once without asking the system.
  if (fileName.empty()) return {};
  try {
    return TVerInfoRes(fileName).GetFileVersion();
  } catch (const Exception&) {
    return {};
  }
}
