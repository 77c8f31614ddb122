#include "platform/version/Version.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/sysutils/Windows1252.h"
#include "platform/version/VersionImage.h"

// The block: nodes of a UTF-16 key, a value and children, each 32-bit aligned.
namespace {

constexpr std::uint8_t AnsiSignature[4] = {'K', 'A', '1', '2'};

std::size_t Align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Where a node sits: the values of a string table are the only place whose
// meaning does not depend on the node's own type word.
enum class TPlace { Root, StringFileInfo, StringTable, String, Other };

struct TNode {
  std::size_t Start = 0, End = 0;
  std::size_t Key = 0, KeyChars = 0;
  std::size_t Value = 0, ValueBytes = 0;
  bool Text = false;
  std::size_t Children = 0;
  TPlace Place = TPlace::Root;
};

bool KeyEquals(std::span<const std::uint8_t> b, const TNode& node, std::string_view name) {
  if (node.KeyChars != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::uint16_t c = Get16(b, node.Key + 2 * i);
    auto n = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = static_cast<std::uint16_t>(c + 32);
      if (n >= 'A' && n <= 'Z') n = static_cast<unsigned char>(n + 32);
    }
    if (c != n) return false;
  }
  return true;
}

// A node at start that must end by limit; false when it does not fit. A
// string table holds texts only: its values are read as text even when their
// type word says binary (some writers leave it 0), as the system's own reader
// and the resource format's definition of a string have it.
bool ParseNode(std::span<const std::uint8_t> b, std::size_t start, std::size_t limit, TPlace place, TNode& node) {
  if (limit > b.size() || start > limit || limit - start < 6) return false;
  const std::size_t length = Get16(b, start);
  if (length < 6 || length > limit - start) return false;
  node.Start = start;
  node.End = start + length;
  node.Place = place;
  const std::uint16_t valueLength = Get16(b, start + 2);
  const std::uint16_t type = Get16(b, start + 4);
  node.Text = type == 1 || place == TPlace::String;
  node.Key = start + 6;
  std::size_t at = node.Key;
  for (;;) {
    if (node.End - at < 2) return false;  // key without its NUL
    if (Get16(b, at) == 0) break;
    at += 2;
  }
  node.KeyChars = (at - node.Key) / 2;
  node.Value = std::min(Align4(at + 2), node.End);
  std::size_t valueBytes = node.Text ? static_cast<std::size_t>(valueLength) * 2 : valueLength;
  if (valueBytes > node.End - node.Value) {
    // Texts are cut to their node (writers disagree on counting their NUL, and
    // a text typed as binary may give its length in bytes); a binary value
    // that overruns its node is damage.
    if (!node.Text) return false;
    valueBytes = (node.End - node.Value) & ~static_cast<std::size_t>(1);
  }
  node.ValueBytes = valueBytes;
  node.Children = std::min(Align4(node.Value + valueBytes), node.End);
  return true;
}

// The place of a child: the root's "StringFileInfo" holds the string tables.
TPlace ChildPlace(std::span<const std::uint8_t> b, TPlace parent, const TNode& child) {
  switch (parent) {
    case TPlace::Root: return KeyEquals(b, child, "StringFileInfo") ? TPlace::StringFileInfo : TPlace::Other;
    case TPlace::StringFileInfo: return TPlace::StringTable;
    case TPlace::StringTable: return TPlace::String;
    default: return TPlace::Other;
  }
}

template <class F>
void ForEachChild(std::span<const std::uint8_t> b, const TNode& parent, F&& f) {
  // Whether a child is a string is known before its key is read; the other
  // places follow from the key.
  const TPlace parsedAs = parent.Place == TPlace::StringTable ? TPlace::String : TPlace::Other;
  std::size_t at = parent.Children;
  TNode child;
  while (at < parent.End && ParseNode(b, at, parent.End, parsedAs, child)) {
    child.Place = ChildPlace(b, parent.Place, child);
    if (!f(child)) return;
    at = Align4(child.End);
  }
}

// Real blocks are four levels deep; the limit only bounds hostile nesting.
constexpr int MaxDepth = 8;

void ConvertTexts(std::span<const std::uint8_t> b, const TNode& node, std::uint8_t* ansi, int depth) {
  if (node.Text)
    for (std::size_t i = 0; i < node.ValueBytes / 2; ++i) {
      const auto unit = static_cast<char16_t>(Get16(b, node.Value + 2 * i));
      ansi[node.Value / 2 + i] = static_cast<std::uint8_t>(Windows1252::Encode(unit));
    }
  if (depth >= MaxDepth) return;
  ForEachChild(b, node, [&](const TNode& child) {
    ConvertTexts(b, child, ansi, depth + 1);
    return true;
  });
}

bool IsRoot(std::span<const std::uint8_t> b, TNode& root) {
  return ParseNode(b, 0, b.size(), TPlace::Root, root) && KeyEquals(b, root, "VS_VERSION_INFO");
}

std::size_t PreparedSizeFor(std::size_t blockLen) {
  const std::size_t a = Align4(blockLen);
  return a + sizeof AnsiSignature + a / 2 + 4;
}

}  // namespace

namespace VersionBlock {

std::span<const std::uint8_t> FindInImage(std::span<const std::uint8_t> image, TLangId userLanguage) {
  std::optional<VersionImage::TRange> range = VersionImage::Find(image, userLanguage);
  if (!range) return {};
  return image.subspan(range->Offset, range->Length);
}

std::span<const std::uint8_t> FindInImage(std::span<const std::uint8_t> image) {
  return FindInImage(image, UserLanguage());
}

std::size_t PreparedSize(std::size_t rawSize) { return PreparedSizeFor(rawSize); }

bool Prepare(std::span<const std::uint8_t> raw, std::span<std::uint8_t> out) {
  if (raw.size() < 6 || raw.size() > 0xFFFF) return false;
  // A root that claims more than the file holds is a cut-off block.
  std::size_t blockLen = Get16(raw, 0);
  if (blockLen > raw.size()) return false;
  // A caller's buffer that is too small takes the front of the block.
  while (blockLen >= 6 && PreparedSizeFor(blockLen) > out.size()) --blockLen;
  if (blockLen < 6) return false;
  std::fill(out.begin(), out.end(), 0);
  std::memcpy(out.data(), raw.data(), blockLen);
  out[0] = static_cast<std::uint8_t>(blockLen & 0xFF);
  out[1] = static_cast<std::uint8_t>(blockLen >> 8);
  std::span<const std::uint8_t> block(out.data(), blockLen);
  TNode root;
  if (!IsRoot(block, root)) return false;
  const std::size_t a = Align4(blockLen);
  std::memcpy(out.data() + a, AnsiSignature, sizeof AnsiSignature);
  ConvertTexts(block, root, out.data() + a + sizeof AnsiSignature, 0);
  return true;
}

}  // namespace VersionBlock

TVerDword GetFileVersionInfoSizeA(const char* fileName, TVerDword* handle) {
  if (handle) *handle = 0;
  std::optional<std::size_t> length = VersionImage::BlockLength(fileName, VersionBlock::UserLanguage());
  if (!length) return 0;
  return static_cast<TVerDword>(PreparedSizeFor(*length));
}

bool GetFileVersionInfoA(const char* fileName, TVerDword /*handle*/, TVerDword len, void* data) {
  if (!data) return false;
  std::optional<std::vector<std::uint8_t>> raw = VersionImage::ReadBlock(fileName, VersionBlock::UserLanguage());
  if (!raw) return false;
  return VersionBlock::Prepare(*raw, std::span<std::uint8_t>(static_cast<std::uint8_t*>(data), len));
}

bool VerQueryValueA(const void* blockPtr, const char* subBlock, void** buffer, TVerUint* len) {
  if (!blockPtr || !subBlock || !buffer || !len) return false;
  const auto* base = static_cast<const std::uint8_t*>(blockPtr);
  const std::size_t blockLen = static_cast<std::size_t>(base[0] | base[1] << 8);
  std::span<const std::uint8_t> b(base, blockLen);
  TNode node;
  if (!IsRoot(b, node)) return false;

  std::string_view path(subBlock);
  while (!path.empty()) {
    const std::size_t from = path.find_first_not_of('\\');
    if (from == std::string_view::npos) break;
    path.remove_prefix(from);
    const std::size_t to = path.find('\\');
    const std::string_view part = path.substr(0, to);
    path.remove_prefix(to == std::string_view::npos ? path.size() : to);
    bool found = false;
    TNode next;
    ForEachChild(b, node, [&](const TNode& child) {
      if (!KeyEquals(b, child, part)) return true;
      next = child;
      found = true;
      return false;
    });
    if (!found) return false;
    node = next;
  }

  if (node.Text) {
    const std::size_t a = Align4(blockLen);
    if (std::memcmp(base + a, AnsiSignature, sizeof AnsiSignature) != 0) return false;
    const std::uint8_t* ansi = base + a + sizeof AnsiSignature;
    *buffer = const_cast<std::uint8_t*>(ansi + node.Value / 2);
    *len = static_cast<TVerUint>(node.ValueBytes / 2);
    return true;
  }
  if (node.ValueBytes == 0) return false;
  *buffer = const_cast<std::uint8_t*>(base + node.Value);
  *len = static_cast<TVerUint>(node.ValueBytes);
  return true;
}
