#include "engine/core/values/transfer_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"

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

}  // namespace
}  // namespace cairn
