#pragma once
// The Windows-1252 codec at the Qt boundary: the single-byte core's text
// becomes QString here and nowhere else. Only Qt targets include this header.
#include <QString>
#include <string>
#include <string_view>

#include "platform/sysutils/Windows1252.h"

inline QString QStringFromWindows1252(std::string_view text) {
  QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* out = result.data();
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = QChar(Windows1252::Decode(static_cast<unsigned char>(text[i])));
  return result;
}

inline std::string QStringToWindows1252(const QString& text) {
  return Windows1252::FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}
