#include "platform/report/report_faces.h"

#include <strings.h>

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>
#include <cstddef>
#include <stdexcept>
#include <system_error>

#include "platform/report/report_text.h"

namespace platform {

namespace {

// The families reports may name, and the face that prints each: metric-compatible with it, so
// a text takes the width and a line the height the report was designed for.
struct FaceFiles {
  const char* family;
  const char* face;
  std::array<const char*, 4> files;  // regular, bold, italic, bold italic
};

constexpr FaceFiles kFaceTable[] = {
    {"Arial",
     "Liberation Sans",
     {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
      "LiberationSans-BoldItalic.ttf"}},
};

// Versions before 2 give some characters other widths (the middle dot, for one).
constexpr double kFirstVersion = 2.0;

// The font header table: the face's revision, a 16.16 fixed-point number at byte 4.
constexpr int kHeadRevision = 4;
constexpr int kHeadSize = 54;

size_t StyleIndex(const ReportFont& font) { return (font.bold ? 1 : 0) + (font.italic ? 2 : 0); }

std::string FolderList(const std::vector<std::filesystem::path>& folders) {
  std::string list;
  for (const std::filesystem::path& folder : folders) list += (list.empty() ? "" : ", ") + folder.string();
  return list;
}

}  // namespace

std::vector<std::filesystem::path> InstalledFaceFolders() {
  return {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation"};
}

ReportFaces::ReportFaces(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

ReportFaces& ReportFaces::Installed() {
  static ReportFaces faces(InstalledFaceFolders());
  return faces;
}

std::string ReportFaces::Load(size_t index) {
  if (faces_.contains(index)) return {};
  const FaceFiles& files = kFaceTable[index];
  const std::string needs = std::string("Reports print ") + files.family + " in " + files.face + " " +
                            std::to_string(static_cast<int>(kFirstVersion)) + " (the Debian package " + kFacePackage +
                            ")";
  const std::filesystem::path* folder = nullptr;
  for (const std::filesystem::path& candidate : folders_) {
    std::error_code error;
    if (std::filesystem::exists(candidate / files.files[0], error)) {
      folder = &candidate;
      break;
    }
  }
  if (folder == nullptr) {
    return needs + ", which is not installed: no " + files.files[0] + " in " + FolderList(folders_) + ".";
  }
  Face face;
  std::array<QByteArray, 4> data;
  for (size_t style = 0; style < data.size(); ++style) {
    const std::string path = (*folder / files.files[style]).string();
    QFile file(ReportPathQString(path));
    if (!file.open(QIODevice::ReadOnly)) {
      return needs + ": " + path + " cannot be read (" + file.errorString().toStdString() + ").";
    }
    data[style] = file.readAll();
    const QRawFont raw(data[style], 12);
    const QByteArray head = raw.fontTable("head");
    if (!raw.isValid() || head.size() < kHeadSize || raw.familyName() != QLatin1String(files.face)) {
      return needs + ": " + path + " does not hold " + files.face + ".";
    }
    const double version = qFromBigEndian<qint32>(head.constData() + kHeadRevision) / 65536.0;
    if (version < kFirstVersion) {
      return needs + ": " + path + " is version " + QString::number(version, 'f', 2).toStdString() + ".";
    }
    face.heads[style] = head;
  }
  for (size_t style = 0; style < data.size(); ++style) {
    const int id = QFontDatabase::addApplicationFontFromData(data[style]);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
      return needs + ": the font system cannot load " + (*folder / files.files[style]).string() + ".";
    }
    face.family = families.front();
  }
  faces_.emplace(index, std::move(face));
  return {};
}

QFont ReportFaces::Font(const ReportFont& font) {
  size_t index = 0;
  while (index < std::size(kFaceTable) && strcasecmp(kFaceTable[index].family, font.family.c_str()) != 0) ++index;
  if (index == std::size(kFaceTable)) {
    throw std::runtime_error("Reports have no face for the font family \"" + font.family + "\".");
  }
  std::lock_guard lock(mutex_);
  if (std::string error = Load(index); !error.empty()) throw std::runtime_error(error);
  const Face& face = faces_.at(index);
  QFont qfont(face.family);
  qfont.setPointSizeF(font.size);
  qfont.setBold(font.bold);
  qfont.setItalic(font.italic);
  qfont.setUnderline(font.underline);
  // Unhinted outlines measure the same at every resolution, so a line wrapped at 96 per inch
  // still fits when a printer draws it.
  qfont.setHintingPreference(QFont::PreferNoHinting);
  // Another face of the same family name (an older version installed for the whole machine)
  // must not take the place of the files read above.
  if (QRawFont::fromFont(qfont).fontTable("head") != face.heads[StyleIndex(font)]) {
    throw std::runtime_error(std::string("Reports print ") + kFaceTable[index].family + " in " +
                             face.family.toStdString() + ", but the font system draws it from another file.");
  }
  return qfont;
}

}  // namespace platform
