/*
 * Locates the raw version-information block inside an executable image, held in memory or in a
 * file, by trying the PE resource tree first and then a named ELF section. All reads go through
 * TSource, whose memory and file subclasses share its bounds-checked little-endian readers, so a
 * malformed image yields nullopt instead of an out-of-range read. TPeImage reads the headers, maps
 * RVAs to file offsets through the section table and walks the type, name and language directory
 * levels. FindBlock joins both formats and trims the result to the block's own 16-bit length, and
 * the public functions wrap it for a span or a file name.
 */
#include "platform/version/VersionImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using VersionBlock::TLangId;
using VersionImage::TRange;

// Everything read from an image goes through TSource, which refuses any range
// that does not lie inside the image; offsets are 64-bit so that sums of
// 32-bit fields cannot wrap.
namespace {

class TSource {
public:
  virtual ~TSource() = default;
  virtual std::uint64_t Size() const = 0;
  virtual bool Read(std::uint64_t offset, void* dst, std::size_t len) const = 0;

  // Compares len with the room left after offset instead of forming offset + len; e.g. Size 100,
  // offset 98 and len 4 is refused, while offset 100 with len 0 is accepted.
  bool Contains(std::uint64_t offset, std::uint64_t len) const { return offset <= Size() && len <= Size() - offset; }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const {
    std::uint8_t b[2];
    if (!Read(offset, b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::optional<std::uint32_t> U32(std::uint64_t offset) const {
    std::uint8_t b[4];
    if (!Read(offset, b, 4)) return std::nullopt;
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  // Low word first; if offset + 4 runs past the end, the second read fails and the whole value is
  // nullopt.
  std::optional<std::uint64_t> U64(std::uint64_t offset) const {
    auto lo = U32(offset), hi = U32(offset + 4);
    if (!lo || !hi) return std::nullopt;
    return static_cast<std::uint64_t>(*hi) << 32 | *lo;
  }
};

// A non-owning view: the bytes must outlive the source, which holds in Find because the source
// there is a temporary that lives only through the FindBlock call.
class TMemorySource : public TSource {
public:
  explicit TMemorySource(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
  std::uint64_t Size() const override { return FBytes.size(); }
  bool Read(std::uint64_t offset, void* dst, std::size_t len) const override {
    if (!Contains(offset, len)) return false;
    if (len) std::memcpy(dst, FBytes.data() + offset, len);
    return true;
  }

private:
  std::span<const std::uint8_t> FBytes;
};

// Owns one read-only descriptor, closed once in the destructor, hence no copies. Size is taken
// once from fstat, and every read is checked against that size.
class TFileSource : public TSource {
public:
  explicit TFileSource(const char* fileName) {
    if (!fileName) return;
    // Non-blocking, so that a FIFO given as the file cannot hang the caller.
    FFd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0) return;
    struct stat st {};
    // Directories, devices and pipes leave the source closed, so IsOpen is false and every public
    // caller returns nullopt.
    if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(FFd);
      FFd = -1;
      return;
    }
    FSize = static_cast<std::uint64_t>(st.st_size);
  }
  ~TFileSource() override {
    if (FFd >= 0) ::close(FFd);
  }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  std::uint64_t Size() const override { return FSize; }
  // pread leaves no shared file position, so reads are independent of each other; the loop resumes
  // after short reads and retries on EINTR.
  bool Read(std::uint64_t offset, void* dst, std::size_t len) const override {
    if (FFd < 0 || !Contains(offset, len)) return false;
    auto* out = static_cast<char*>(dst);
    while (len > 0) {
      const ssize_t n = ::pread(FFd, out, len, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // shrunk since fstat, or an I/O error
      out += n;
      offset += static_cast<std::uint64_t>(n);
      len -= static_cast<std::size_t>(n);
    }
    return true;
  }

private:
  int FFd = -1;
  std::uint64_t FSize = 0;
};

// --- PE: resource directory, type RT_VERSION -------------------------------

constexpr std::uint32_t RT_VERSION = 16;
constexpr std::uint32_t VS_VERSION_INFO_ID = 1;
constexpr std::uint32_t HighBit = 0x80000000u;

struct TPeSection {
  std::uint32_t VirtualAddress, RawSize, RawPointer;
};

// ReadHeaders, run at the start of FindVersion, fills FSections and the resource directory's RVA
// and size. FRsrc then holds the file range from the resource root on, and every directory and
// data-entry offset read afterwards is relative to its Offset and bounded by its Length.
class TPeImage {
public:
  // A directory's (name, data) entries.
  using TEntries = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

  explicit TPeImage(const TSource& src) : FSrc(src) {}

  // Descends three levels: the RT_VERSION subdirectory among the types, the entry with ID 1 among
  // its names (else their first subdirectory), then the language data entry ChooseLanguage picks,
  // whose RVA and size are mapped back to file bytes.
  std::optional<TRange> FindVersion(TLangId userLanguage) {
    if (!ReadHeaders()) return std::nullopt;
    auto rsrc = MapToSectionEnd(FRsrcRva);
    if (!rsrc) return std::nullopt;
    // The directory tree cannot reach past the section that holds its root.
    FRsrc = *rsrc;
    if (FRsrcSize && FRsrcSize < FRsrc.Length) FRsrc.Length = FRsrcSize;

    auto types = Entries(0);
    if (!types) return std::nullopt;
    std::optional<std::uint32_t> names;
    for (auto [name, data] : *types)
      if (!(name & HighBit) && name == RT_VERSION && (data & HighBit)) {
        names = data & ~HighBit;
        break;
      }
    if (!names) return std::nullopt;

    auto nameEntries = Entries(*names);
    if (!nameEntries) return std::nullopt;
    std::optional<std::uint32_t> langs;
    for (auto [name, data] : *nameEntries) {
      if (!(data & HighBit)) continue;
      // The first subdirectory is kept as the fallback until an ID equal to VS_VERSION_INFO_ID
      // replaces it.
      if (!langs) langs = data & ~HighBit;
      if (name == VS_VERSION_INFO_ID) {
        langs = data & ~HighBit;
        break;
      }
    }
    if (!langs) return std::nullopt;

    auto langEntries = Entries(*langs);
    if (!langEntries) return std::nullopt;
    auto data = ChooseLanguage(*langEntries, userLanguage);
    if (!data) return std::nullopt;
    auto dataRva = FSrc.U32(FRsrc.Offset + *data);
    auto dataSize = FSrc.U32(FRsrc.Offset + *data + 4);
    // The data entry spans 16 bytes, and all of them must lie in the resource area although only
    // its first eight are read.
    if (!FRsrc.Length || !dataRva || !dataSize || static_cast<std::uint64_t>(*data) + 16 > FRsrc.Length)
      return std::nullopt;
    // A resource that declares no bytes has no data, whatever follows its address.
    if (*dataSize == 0) return std::nullopt;
    return Map(*dataRva, *dataSize);
  }

private:
  // Checks both signatures and picks the PE32 (0x10B) or PE32+ (0x20B) offsets from the optional
  // header's magic. The resource data directory (index 2, hence dirsAt + 16) must exist by both
  // the directory count and the optional header size. Every section row is then copied.
  bool ReadHeaders() {
    auto mz = FSrc.U16(0);
    if (!mz || *mz != 0x5A4D) return false;
    auto peOffset = FSrc.U32(0x3C);
    if (!peOffset) return false;
    auto sig = FSrc.U32(*peOffset);
    if (!sig || *sig != 0x00004550) return false;
    const std::uint64_t coff = static_cast<std::uint64_t>(*peOffset) + 4;
    auto sectionCount = FSrc.U16(coff + 2);
    auto optSize = FSrc.U16(coff + 16);
    if (!sectionCount || !optSize) return false;
    const std::uint64_t opt = coff + 20;
    auto magic = FSrc.U16(opt);
    if (!magic) return false;
    std::uint64_t countAt, dirsAt;
    if (*magic == 0x10B) {
      countAt = 92, dirsAt = 96;
    } else if (*magic == 0x20B) {
      countAt = 108, dirsAt = 112;
    } else {
      return false;
    }
    const std::uint64_t resourceDir = dirsAt + 2 * 8;
    // For PE32, resourceDir is 96 + 16 = 112, so the optional header must hold at least 120 bytes.
    if (*optSize < resourceDir + 8) return false;
    auto dirCount = FSrc.U32(opt + countAt);
    if (!dirCount || *dirCount <= 2) return false;
    auto rva = FSrc.U32(opt + resourceDir), size = FSrc.U32(opt + resourceDir + 4);
    if (!rva || !size || *rva == 0) return false;
    FRsrcRva = *rva;
    FRsrcSize = *size;

    const std::uint64_t table = opt + *optSize;
    // The section table follows the optional header at its declared size, 40 bytes per row; the
    // whole table is checked before any row is read.
    if (!FSrc.Contains(table, static_cast<std::uint64_t>(*sectionCount) * 40)) return false;
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
      const std::uint64_t at = table + static_cast<std::uint64_t>(i) * 40;
      auto va = FSrc.U32(at + 12), rawSize = FSrc.U32(at + 16), rawPtr = FSrc.U32(at + 20);
      if (!va || !rawSize || !rawPtr) return false;
      FSections.push_back({*va, *rawSize, *rawPtr});
    }
    return true;
  }

  // The file bytes from rva to the end of its section's data in the file.
  std::optional<TRange> MapToSectionEnd(std::uint32_t rva) const {
    // The first section whose file-backed part holds rva wins; an rva lying only in a virtual tail
    // past RawSize matches none. Example: VirtualAddress 0x3000, RawSize 0x800, RawPointer 0x1200
    // and rva 0x3100 give offset 0x1300 and length min(0x700, file size - 0x1300).
    for (const TPeSection& s : FSections) {
      if (rva < s.VirtualAddress) continue;
      const std::uint64_t delta = rva - s.VirtualAddress;
      if (delta >= s.RawSize) continue;
      const std::uint64_t offset = static_cast<std::uint64_t>(s.RawPointer) + delta;
      if (offset > FSrc.Size()) return std::nullopt;
      return TRange{offset, std::min<std::uint64_t>(s.RawSize - delta, FSrc.Size() - offset)};
    }
    return std::nullopt;
  }

  // The file bytes behind rva..rva+len, all of them present.
  std::optional<TRange> Map(std::uint32_t rva, std::uint32_t len) const {
    auto range = MapToSectionEnd(rva);
    if (!range || len > range->Length) return std::nullopt;
    range->Length = len;
    return range;
  }

  // The data entry of the language copy the resource loader would take: the
  // language-neutral one, the user's language, the user's language without a
  // sublanguage, US English, else the first. Subdirectories are no data.
  static std::optional<std::uint32_t> ChooseLanguage(const TEntries& entries, TLangId userLanguage) {
    // With a neutral user language, the two user entries are skipped, leaving neutral and then US
    // English; a repeated value only repeats a lookup.
    std::vector<std::uint32_t> wanted = {VersionBlock::LangNeutral};
    if (userLanguage != VersionBlock::LangNeutral) {
      wanted.push_back(userLanguage);
      wanted.push_back(VersionBlock::PrimaryLanguage(userLanguage));
    }
    wanted.push_back(VersionBlock::LangEnglishUS);
    for (std::uint32_t lang : wanted)
      for (auto [name, data] : entries)
        if (name == lang && !(data & HighBit)) return data;
    for (auto [name, data] : entries)
      if (!(data & HighBit)) return data;
    return std::nullopt;
  }

  // The (name, data) entries of the directory at an offset in the resource area.
  std::optional<TEntries> Entries(std::uint64_t dir) const {
    // The header counts named entries at 12 and ID entries at 14, and all 8-byte entries must fit
    // before any is read. Example: dir 0x18 with 1 named and 2 ID entries needs 0x18 + 16 + 24 =
    // 64 bytes of area.
    if (dir + 16 > FRsrc.Length) return std::nullopt;
    auto named = FSrc.U16(FRsrc.Offset + dir + 12), ids = FSrc.U16(FRsrc.Offset + dir + 14);
    if (!named || !ids) return std::nullopt;
    const std::uint64_t count = static_cast<std::uint64_t>(*named) + *ids;
    if (dir + 16 + count * 8 > FRsrc.Length) return std::nullopt;
    TEntries entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = FRsrc.Offset + dir + 16 + i * 8;
      auto name = FSrc.U32(at), data = FSrc.U32(at + 4);
      if (!name || !data) return std::nullopt;
      entries.emplace_back(*name, *data);
    }
    return entries;
  }

  const TSource& FSrc;
  std::uint32_t FRsrcRva = 0, FRsrcSize = 0;
  TRange FRsrc;
  std::vector<TPeSection> FSections;
};

// --- ELF: the section our build writes ---------------------------------------

constexpr char VersionSectionName[] = ".kelt_verinfo";

// Needs a 32- or 64-bit little-endian header and reads the section header table's offset, entry
// size, count and string-table index at its class's offsets. Returns the file range of the first
// section whose name is exactly VersionSectionName.
std::optional<TRange> FindInElf(const TSource& src) {
  std::uint8_t ident[6];
  if (!src.Read(0, ident, sizeof ident)) return std::nullopt;
  if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return std::nullopt;
  if (ident[5] != 1) return std::nullopt;  // little-endian only: what we build
  const bool is64 = ident[4] == 2;
  if (!is64 && ident[4] != 1) return std::nullopt;

  std::optional<std::uint64_t> shoff;
  std::optional<std::uint16_t> entSize, count, strIndex;
  if (is64) {
    shoff = src.U64(0x28), entSize = src.U16(0x3A), count = src.U16(0x3C), strIndex = src.U16(0x3E);
  } else {
    auto off32 = src.U32(0x20);
    if (off32) shoff = *off32;
    entSize = src.U16(0x2E), count = src.U16(0x30), strIndex = src.U16(0x32);
  }
  if (!shoff || !entSize || !count || !strIndex) return std::nullopt;
  const std::uint64_t minEntry = is64 ? 64 : 40;
  if (*entSize < minEntry || *strIndex >= *count) return std::nullopt;
  if (*shoff > src.Size() || !src.Contains(*shoff, static_cast<std::uint64_t>(*count) * *entSize)) return std::nullopt;

  struct TSection {
    std::uint32_t Name, Type;
    std::uint64_t Offset, Size;
  };
  auto section = [&](std::uint16_t i) -> std::optional<TSection> {
    const std::uint64_t at = *shoff + static_cast<std::uint64_t>(i) * *entSize;
    auto name = src.U32(at), type = src.U32(at + 4);
    std::optional<std::uint64_t> offset, size;
    if (is64) {
      offset = src.U64(at + 0x18), size = src.U64(at + 0x20);
    } else {
      auto o = src.U32(at + 0x10), s = src.U32(at + 0x14);
      if (o) offset = *o;
      if (s) size = *s;
    }
    if (!name || !type || !offset || !size) return std::nullopt;
    return TSection{*name, *type, *offset, *size};
  };

  constexpr std::uint32_t SHT_NOBITS = 8;
  auto strings = section(*strIndex);
  if (!strings || strings->Type == SHT_NOBITS || !src.Contains(strings->Offset, strings->Size)) return std::nullopt;
  // Comparing the terminator too means that a longer name merely starting with the same text does
  // not match.
  constexpr std::size_t nameLen = sizeof VersionSectionName;  // with its NUL
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto s = section(i);
    if (!s || s->Type == SHT_NOBITS) continue;
    if (s->Name > strings->Size || strings->Size - s->Name < nameLen) continue;
    char name[nameLen];
    if (!src.Read(strings->Offset + s->Name, name, nameLen)) continue;
    if (std::memcmp(name, VersionSectionName, nameLen) != 0) continue;
    if (!src.Contains(s->Offset, s->Size)) return std::nullopt;
    return TRange{s->Offset, s->Size};
  }
  return std::nullopt;
}

// The raw block inside an image: the resource or section, cut to the root
// node's own length (a section may carry alignment padding behind it).
std::optional<TRange> FindBlock(const TSource& src, TLangId userLanguage) {
  std::optional<TRange> range = TPeImage(src).FindVersion(userLanguage);
  if (!range) range = FindInElf(src);
  if (!range || range->Length < 6) return std::nullopt;
  auto rootLength = src.U16(range->Offset);
  if (!rootLength) return std::nullopt;
  // The first 16-bit word is the block's own length. It trims the range only when plausible (at
  // least 6 and not past the range); otherwise the range stays. Example: a 0x400-byte section with
  // root length 0x3A8 yields 0x3A8.
  if (*rootLength >= 6 && *rootLength <= range->Length) range->Length = *rootLength;
  // A block is at most 64 KiB (its length is a 16-bit field); anything larger is not one.
  if (range->Length > 0xFFFF) return std::nullopt;
  return range;
}

}  // namespace

namespace VersionImage {

std::optional<TRange> Find(std::span<const std::uint8_t> image, TLangId userLanguage) {
  return FindBlock(TMemorySource(image), userLanguage);
}

// Each call opens and parses the file anew, so this length and a later ReadBlock agree only while
// the file is unchanged.
std::optional<std::size_t> BlockLength(const char* fileName, TLangId userLanguage) {
  TFileSource src(fileName);
  if (!src.IsOpen()) return std::nullopt;
  std::optional<TRange> range = FindBlock(src, userLanguage);
  if (!range) return std::nullopt;
  return static_cast<std::size_t>(range->Length);
}

std::optional<std::vector<std::uint8_t>> ReadBlock(const char* fileName, TLangId userLanguage) {
  TFileSource src(fileName);
  if (!src.IsOpen()) return std::nullopt;
  std::optional<TRange> range = FindBlock(src, userLanguage);
  if (!range) return std::nullopt;
  std::vector<std::uint8_t> raw(range->Length);
  if (!src.Read(range->Offset, raw.data(), raw.size())) return std::nullopt;
  return raw;
}

// Needs no resource section: returns the 16-bit field right after the PE signature.
std::optional<std::uint16_t> PeMachine(const char* fileName) {
  TFileSource src(fileName);
  if (!src.IsOpen()) return std::nullopt;
  auto mz = src.U16(0);
  if (!mz || *mz != 0x5A4D) return std::nullopt;
  auto peOffset = src.U32(0x3C);
  if (!peOffset) return std::nullopt;
  auto sig = src.U32(*peOffset);
  if (!sig || *sig != 0x00004550) return std::nullopt;
  return src.U16(static_cast<std::uint64_t>(*peOffset) + 4);
}

}  // namespace VersionImage
