#pragma once
// Finds the raw VS_VERSIONINFO block in an image: the RT_VERSION resource of a
// PE file, or the ".kelt_verinfo" section of one of our ELF executables.
// Internal to the version reader; kregsvr also reads a Windows server's
// machine type here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/version/Version.h"

namespace VersionImage {

struct TRange {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};

// Where the block lies in an image in memory; of several language copies, the
// one the resource loader would take for a user of userLanguage.
std::optional<TRange> Find(std::span<const std::uint8_t> image, VersionBlock::TLangId userLanguage);
// The length of a file's block; nullopt when the file has none or cannot be read.
std::optional<std::size_t> BlockLength(const char* fileName, VersionBlock::TLangId userLanguage);
// The machine type in a PE file's header (0x8664 x64, 0x14C x86, ...);
// nullopt for a file that is no PE image.
std::optional<std::uint16_t> PeMachine(const char* fileName);
constexpr std::uint16_t MachineX64 = 0x8664;
constexpr std::uint16_t MachineX86 = 0x14C;
// A file's block, read into memory.
std::optional<std::vector<std::uint8_t>> ReadBlock(const char* fileName, VersionBlock::TLangId userLanguage);

}  // namespace VersionImage
