/*
 * Carries Windows-1252 text into and out of Qt strings through UTF-16, but decodes paths as UTF-8.
 */
#include "platform/report/report_text.h"

#include "platform/locale/cp1252.h"

namespace platform {

QString ReportQString(std::string_view text) {
  const std::u16string wide = Cp1252ToUtf16(text);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ReportStringOf(const QString& text) {
  // The cast only views QString's 16-bit units, and the explicit size keeps embedded nulls.
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString ReportPathQString(std::string_view path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace platform
