// The run record beside a results file, read back by the next run: any text
// may be refused with EJsonError at a position inside it; nothing else may
// escape. A document that parses writes back as compact JSON that parses to
// the same compact text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sweep/Json.h"

namespace {
void Check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const TJsonValue value = TJsonValue::Parse(text);
    const std::string compact = value.Compact();
    Check(TJsonValue::Parse(compact).Compact() == compact);
    for (const char* member : {"kelt:run", "study", "points", "flagged"}) (void)value[member].Compact();
  } catch (const EJsonError& e) {
    Check(e.Position() <= size);
  }
  return 0;
}
