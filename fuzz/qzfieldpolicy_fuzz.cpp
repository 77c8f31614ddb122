// A numeric field's policy fed whatever a user or a form could give it: a
// format string and a typed text. Reading a value, showing one, committing a
// text and re-reading the units never fail, whatever the format, format type
// or unit (any exception escaping here ends the run); the filter decides
// every character.
//
// Input: <format string> NUL <typed text>. The first byte of the input also
// picks the format type (modulo 4) and whether the field shows temperatures in
// °F with a range, so that the unit conversion and range paths run too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/QzFieldPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string formatStr(input.substr(0, nul));
  const std::string_view typed = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const unsigned char pick = size ? data[0] : 0;

  TFieldPolicy policy;
  policy.SetFormatType(static_cast<TFormatType>(pick % 4));
  if (pick & 4) {
    policy.SetUnitsType(utTemperature);
    policy.SetUnitsValue(1);
    policy.SetRangeLo(-20);
    policy.SetRangeHi(100);
    policy.UpdateUnits("0");
  }
  policy.SetFormatStr(formatStr);

  const FieldValue value = policy.GetValue(typed);
  const std::string shown = policy.ShownText(value);
  const TAppliedText applied = policy.ApplyText(typed);
  if (applied.Shown) policy.ApplyText(*applied.Shown);
  for (size_t i = 0; i + 1 < typed.size() && i < 64; i += 2)
    policy.IsValidChar(std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(typed[i]) |
                                                               static_cast<unsigned char>(typed[i + 1]) << 8)));
  double number = 0;
  if (TryStrToFloat(typed, number)) policy.CheckRange(number);
  policy.UpdateUnits(shown);
  return 0;
}
