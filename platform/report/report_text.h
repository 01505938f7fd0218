// Text at the report layer's boundary with Qt: the layer's texts (captions, field texts, printer
// names) are Windows-1252 bytes as the datasets hand them out, paths the file system's bytes.
// The conversion itself is the locale layer's; these only wrap it in Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString ReportQString(std::string_view text);
std::string ReportStringOf(const QString& text);
QString ReportPathQString(std::string_view path);

}  // namespace platform
