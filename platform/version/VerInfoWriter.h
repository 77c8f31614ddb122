#pragma once
// Writes VS_VERSIONINFO blocks: build-time code for the generator that embeds
// our executables' block, and for tests that need blocks of their own. The
// runtime reader (Version.h) does not carry it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/version/Version.h"

namespace VersionBlock {

// What the build writes into our own executables.
struct TBlockContents {
  std::uint32_t FileVersionMS = 0, FileVersionLS = 0;
  std::uint32_t ProductVersionMS = 0, ProductVersionLS = 0;
  std::uint32_t FileFlagsMask = VS_FFI_FILEFLAGSMASK;
  std::uint32_t FileFlags = 0;
  std::uint32_t FileOS = 0;
  std::uint32_t FileType = VFT_APP;
  std::uint16_t Language = 0x0409;
  std::uint16_t CodePage = 0x04E4;
  // Name and value pairs, in order; texts are UTF-8.
  std::vector<std::pair<std::string, std::string>> Strings;
};
// Writes a VS_VERSIONINFO block as a resource compiler lays it out.
std::vector<std::uint8_t> Build(const TBlockContents& contents);

}  // namespace VersionBlock
