// The faces reports print in.
//
// A report names a font family ("Arial"). Asked for it, the machine's font configuration answers
// with whatever it holds under that name or an alias of it: Nimbus Sans where the URW fonts are,
// DejaVu Sans on a bare machine, each with its own widths and line heights, so one report would
// wrap its texts and break its pages differently from one machine to the next. Instead, every
// family a report may name maps to one face the program installs (`kFacePackage`, installed by
// scripts/deps.sh) and loads from its own files here; a style is only handed out after checking
// that Qt draws it from those very files. Where the files are missing, unreadable or of an older
// version whose widths differ, asking for a style raises an error that names the package: a
// report never prints silently in a stand-in face.
//
// What must stay true:
// - A face is registered once per process and stays registered (Qt's font database keeps it).
// - A face's files are read from the first folder of the list that holds its regular file; the
//   other styles must be in the same folder, so a report never mixes versions.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/report/report_element.h"

namespace platform {

// The Debian package that holds the faces, and the folders it puts them in (the first on Debian
// 12; on later releases the package's faces move to the second).
inline constexpr const char* kFacePackage = "fonts-liberation2";
std::vector<std::filesystem::path> InstalledFaceFolders();

class ReportFaces {
 public:
  // Faces read from the first of `folders` that holds them.
  explicit ReportFaces(std::vector<std::filesystem::path> folders);
  ReportFaces(const ReportFaces&) = delete;
  ReportFaces& operator=(const ReportFaces&) = delete;

  // The program's faces, from `InstalledFaceFolders()`.
  static ReportFaces& Installed();

  // A Qt font in the face that prints `font`'s family, with its size, weight, slant and
  // underline. Raises std::runtime_error, naming the family, the face and its package, when the
  // family has no face or its face cannot be loaded; a face that could not be loaded is looked
  // for again at the next ask, so a report prints once the package is installed.
  QFont Font(const ReportFont& font);

 private:
  struct Face {
    QString family;                   // the family name Qt registered the files under
    std::array<QByteArray, 4> heads;  // each style's header table, to recognise its file
  };

  // Reads and registers the face of the family table's entry `index`, once; answers why it
  // cannot print, or nothing.
  std::string Load(size_t index);

  std::vector<std::filesystem::path> folders_;
  std::mutex mutex_;
  std::map<size_t, Face> faces_;  // by index in the family table
};

}  // namespace platform
