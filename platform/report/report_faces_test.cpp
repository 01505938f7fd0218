// The faces reports print in: read from the program's own font files whatever the machine's font
// configuration calls "Arial", and refused by name when they are missing or not the right files.
#include "platform/report/report_faces.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/report/report_text.h"
#include "testing/message_of.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

using ::testing_support::MessageOf;
using ::testing_support::TempDir;

const char* const kFiles[] = {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                              "LiberationSans-BoldItalic.ttf"};

// The folder the program reads its faces from; empty when they are not installed.
std::filesystem::path InstalledFolder() {
  for (const std::filesystem::path& folder : InstalledFaceFolders()) {
    if (std::filesystem::exists(folder / kFiles[0])) return folder;
  }
  return {};
}

QByteArray FileBytes(const std::filesystem::path& path) {
  QFile file(ReportPathQString(path.string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ReportFacesTest, EveryStyleIsDrawnFromTheInstalledFileWithArialsWidthsAndLineHeight) {
  const std::filesystem::path folder = InstalledFolder();
  ASSERT_FALSE(folder.empty()) << MessageOf([] { ReportFaces::Installed().Font(ReportFont{}); });
  // A 96-per-inch device, as reports are laid out on.
  QImage device(1, 1, QImage::Format_RGB32);
  device.setDotsPerMeterX(3780);
  device.setDotsPerMeterY(3780);
  for (const std::string family : {"Arial", "arial", "ARIAL"}) {
    for (int style = 0; style < 4; ++style) {
      ReportFont font;
      font.family = family;
      font.size = 12;
      font.bold = (style & 1) != 0;
      font.italic = (style & 2) != 0;
      font.underline = style == 3;
      SCOPED_TRACE(family + " " + kFiles[style]);
      const QFont qfont = ReportFaces::Installed().Font(font);
      EXPECT_EQ(QFontInfo(qfont).family(), "Liberation Sans");
      EXPECT_EQ(QFontInfo(qfont).bold(), font.bold);
      EXPECT_EQ(QFontInfo(qfont).italic(), font.italic);
      EXPECT_EQ(qfont.underline(), font.underline);
      EXPECT_EQ(QRawFont::fromFont(qfont).fontTable("head"),
                QRawFont(FileBytes(folder / kFiles[style]), 12).fontTable("head"));
      // 12 points are 16 layout units: Arial's digits are 1139/2048 of that wide in every style
      // (each glyph's advance in 64ths of a unit), its lines 2355/2048 of it apart.
      const QFontMetricsF metrics(qfont, &device);
      EXPECT_NEAR(metrics.horizontalAdvance("0123456789"), 10 * 16 * 1139 / 2048.0, 10 / 64.0);
      EXPECT_NEAR(metrics.lineSpacing(), 16 * 2355 / 2048.0, 0.05);
    }
  }
}

TEST(ReportFacesTest, AFaceThatCannotPrintIsRefusedWithItsPackageNamed) {
  const std::filesystem::path installed = InstalledFolder();
  ASSERT_FALSE(installed.empty()) << MessageOf([] { ReportFaces::Installed().Font(ReportFont{}); });
  const std::string needs = "Reports print Arial in Liberation Sans 2 (the Debian package fonts-liberation2)";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;  // fills the folder
    std::string family;
    std::string message;  // "$" stands for the folder
  };
  auto copy = [&](const std::filesystem::path& folder, int style) {
    std::filesystem::copy_file(installed / kFiles[style], folder / kFiles[style]);
  };
  // The font header's revision, a 16.16 number, set to 1.07 in every file.
  auto old_version = [&](const std::filesystem::path& folder) {
    for (const char* file : kFiles) {
      QByteArray bytes = FileBytes(installed / file);
      const QByteArray head = QRawFont(bytes, 12).fontTable("head");
      const qsizetype at = bytes.indexOf(head);
      ASSERT_GT(at, 0);
      const char revision[] = {0x00, 0x01, 0x11, static_cast<char>(0xEB)};
      bytes.replace(at + 4, 4, revision, 4);
      QFile out(ReportPathQString((folder / file).string()));
      ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
  };
  const Case cases[] = {
      {"nothing installed", [](const std::filesystem::path&) {}, "Arial",
       needs + ", which is not installed: no LiberationSans-Regular.ttf in $, $/other."},
      {"a style missing",
       [&](const std::filesystem::path& folder) {
         copy(folder, 0);
         copy(folder, 2);
       },
       "Arial", needs + ": $/LiberationSans-Bold.ttf cannot be read (No such file or directory)."},
      {"not a font",
       [&](const std::filesystem::path& folder) {
         for (int style : {1, 2, 3}) copy(folder, style);
         testing_support::WriteText((folder / kFiles[0]).string(), "Liberation Sans");
       },
       "Arial", needs + ": $/LiberationSans-Regular.ttf does not hold Liberation Sans."},
      {"another face under the name",
       [&](const std::filesystem::path& folder) {
         for (int style : {1, 2, 3}) copy(folder, style);
         std::filesystem::copy_file(installed / "LiberationSerif-Regular.ttf", folder / kFiles[0]);
       },
       "Arial", needs + ": $/LiberationSans-Regular.ttf does not hold Liberation Sans."},
      {"an older version", old_version, "Arial", needs + ": $/LiberationSans-Regular.ttf is version 1.07."},
      {"a family without a face", [&](const std::filesystem::path& folder) { copy(folder, 0); }, "Courier New",
       "Reports have no face for the font family \"Courier New\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path folder = dir.path();
    c.make(folder);
    std::string message = c.message;
    for (size_t at; (at = message.find('$')) != std::string::npos;) message.replace(at, 1, dir.path());
    ReportFaces faces({folder, folder / "other"});
    ReportFont font;
    font.family = c.family;
    EXPECT_EQ(MessageOf([&] { faces.Font(font); }), message);
    // Asked again, the face is refused the same way.
    EXPECT_EQ(MessageOf([&] { faces.Font(font); }), message);
  }
  // Installed after a refusal, the face prints at the next ask.
  TempDir dir;
  ReportFaces faces({dir.path()});
  EXPECT_NE(MessageOf([&] { faces.Font(ReportFont{}); }), "");
  for (int style = 0; style < 4; ++style) copy(dir.path(), style);
  EXPECT_EQ(MessageOf([&] { faces.Font(ReportFont{}); }), "");
}

}  // namespace
}  // namespace platform
