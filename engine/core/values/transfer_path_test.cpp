#include "engine/core/values/transfer_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

TEST(TransferFilePath, ABareNameLandsInTheFolderAndAnythingElseIsRefusedNamingTheDatabaseAndTheName) {
  const std::string transfer = std::string("db") + kPathDelimiterChar + "Transfer";
  EXPECT_EQ(TransferFilePath(transfer, "db", "week.bak"), transfer + kPathDelimiterChar + "week.bak");
  for (const auto& [folder, name] : {std::pair{"", "week.bak"}, {"t", "../week.bak"}, {"t", ".."}, {"t", "c:week"}}) {
    SCOPED_TRACE(std::string(folder) + " " + name);
    try {
      TransferFilePath(folder, "db", name);
      ADD_FAILURE() << "not refused";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_REMOTEINVREQUEST);
      EXPECT_EQ(error.Database(), "db");
      EXPECT_EQ(error.Table(), name);
    }
  }
}

// An export may write again only the file it wrote itself, while the path still names it: a file
// another writer puts at the name (a backup renamed over it, during the export or after it), or a
// change to the export's file, makes the name nobody's export, and that file is never touched.
TEST(ExportedFiles, AnExportWritesAgainOnlyTheFileItWroteWhileThePathNamesIt) {
  using testing_support::ReadText;
  using testing_support::WriteText;
  struct Case {
    const char* what;
    bool during;  // the change comes while the first export writes, else after it
    std::function<void(const std::string& path, const std::string& other)> change;
    bool written_again;
  };
  const auto renamed_over = [](const std::string& path, const std::string& other) {
    WriteText(other, "the backup");
    std::filesystem::rename(other, path);
  };
  const Case cases[] = {
      {"nothing changes", false, [](const std::string&, const std::string&) {}, true},
      {"a file renamed over it while the export writes", true, renamed_over, false},
      {"a file renamed over it afterwards", false, renamed_over, false},
      {"the export's file changed afterwards", false,
       [](const std::string& path, const std::string&) { WriteText(path, "another writer's words"); }, false},
      {"the export's file removed afterwards", false,
       [](const std::string& path, const std::string&) { std::filesystem::remove(path); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const std::string path = dir.File("week.txt");
    const std::string other = dir.File("week.tmp");
    ExportedFiles exports;
    exports.Export(path, "db", "Ledger", [&](const ExportSink& sink) {
      sink("first ");
      if (c.during) c.change(path, other);
      sink("export");
    });
    if (!c.during) c.change(path, other);
    const std::string before = ReadText(path);
    bool written = true;
    try {
      exports.Export(path, "db", "Ledger", [&](const ExportSink& sink) { sink("second export"); });
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_EXPORTERROR);
      written = false;
    }
    EXPECT_EQ(written, c.written_again);
    EXPECT_EQ(ReadText(path), written ? std::string("second export") : before);
  }
}

}  // namespace
}  // namespace cairn
