// Text at the boundary with Qt.
//
// Texts of this layer's interface (captions, messages, field texts, settings values) are
// Windows-1252 bytes, as the engine stores them and the datasets hand them out; paths are the
// file system's bytes (UTF-8). Qt speaks UTF-16: these are the only conversions between them.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/dataset/db_types.h"

namespace platform {

QString ToQt(std::string_view text);
// Characters without a Windows-1252 byte become "?".
std::string FromQt(const QString& text);

QString PathToQt(std::string_view path);
std::string PathFromQt(const QString& path);

// A field's or column's alignment, vertically centred.
Qt::Alignment QtAlignment(TAlignment alignment);

// The "\r" line breaks of the application's messages as Qt's line breaks ("\r\n" counts once).
QString MessageToQt(std::string_view text);

}  // namespace platform
