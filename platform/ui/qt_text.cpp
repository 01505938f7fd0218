/*
 * Carries text between Windows-1252 and Qt's UTF-16 strings and paths between UTF-8 and Qt, and
 * maps field alignments to Qt's flags. An alignment other than right or centre counts as left.
 */
#include "platform/ui/qt_text.h"

#include "platform/locale/cp1252.h"

namespace platform {

QString ToQt(std::string_view text) {
  std::u16string wide = Cp1252ToUtf16(text);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQt(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

QString PathToQt(std::string_view path) { return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())); }

std::string PathFromQt(const QString& path) { return path.toUtf8().toStdString(); }

Qt::Alignment QtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

QString MessageToQt(std::string_view text) {
  QString result = ToQt(text);
  // The pair must go first: replacing lone "\r" first would turn "a\r\nb" into two line breaks.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

}  // namespace platform
