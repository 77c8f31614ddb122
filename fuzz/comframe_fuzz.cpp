// Arbitrary bytes as the local-server channel's input: cut into frames the way
// either side reads its socket, and each body decoded on its own. A body that
// decodes must encode back to exactly the same bytes (the format has one
// spelling per frame), so that nothing is half read or silently changed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComWire.h"

namespace {

void CheckRoundTrip(const ComWire::TFrame& frame, const uint8_t* body, size_t size) {
  const std::vector<uint8_t> again = ComWire::Encode(frame);
  if (again.size() != size + 4 || std::memcmp(again.data() + 4, body, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (auto frame = ComWire::DecodeBody({data, size}, error)) CheckRoundTrip(*frame, data, size);

  // The stream, in pieces whose size the first byte chooses.
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  ComWire::TFrameBuffer buffer;
  for (size_t at = 1; at < size; at += piece) {
    buffer.Append(data + at, std::min(piece, size - at));
    for (;;) {
      ComWire::TFrame frame;
      const auto result = buffer.Next(frame, error);
      if (result == ComWire::TFrameBuffer::TResult::Bad) return 0;  // the channel would be closed here
      if (result == ComWire::TFrameBuffer::TResult::NeedMore) break;
      const std::vector<uint8_t> bytes = ComWire::Encode(frame);
      std::string again;
      if (!ComWire::DecodeBody({bytes.data() + 4, bytes.size() - 4}, again)) __builtin_trap();
    }
  }
  return 0;
}
