// The carrier list and window offscreen, with scripted answers, in a scratch company.
#include "app/salesorders/carriers/carrier_windows.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using kit_testing::ShowActive;
using kit_testing::ShownBy;
using platform::mrOk;

class CarrierWindowsTest : public kit_testing::WindowTest {
 protected:
  CarrierWindowsTest() {
    RegisterCarrierWindows(windows_);
    context_->windows = &windows_;
  }
  // Runs before windows_ is destroyed, so the windows are freed while the registry they were
  // opened from still exists.
  ~CarrierWindowsTest() override { FreeWindows(); }

  CarriersList& List() {
    // The cast is to a reference, so a form registered with another class throws here instead of
    // giving a null list.
    auto& list = dynamic_cast<CarriersList&>(windows_.Window(kCarriersForm, *context_));
    ShowActive(list);
    return list;
  }
  // A new carrier named `name`, saved: the save's refusal, or "".
  std::string Add(CarriersList& list, const std::string& name) {
    list.New();
    CarrierWindow& entry = *list.LastEntry();
    ShowActive(entry);
    // With an empty name the field is left untouched, so the save meets a record whose name was
    // never entered.
    if (!name.empty()) entry.Header().FieldByName("CarrierName").SetAsString(name);
    // The script has to be in place before Save, since a refusal is shown as a modal message that
    // needs its mrOk.
    platform::ModalScript script;
    script.Answer(mrOk);
    const bool saved = entry.Save();
    platform::Application::ProcessMessages();
    if (saved) return "";
    // Drops the refused record, so the window is not left holding an unsaved edit when the next
    // carrier is added.
    entry.CancelEdits();
    // A save that fails without a message gives "?", which keeps it apart from the "" of a
    // success.
    return script.Shown().empty() ? "?" : script.Shown()[0].text;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (auto& row : Rows("Carrier", {"CarrierID", "CarrierName"}))
      names.push_back(row["CarrierID"] + " " + row["CarrierName"]);
    return names;
  }

  WindowRegistry windows_;
};

// The first carrier gets key 1; names may repeat; the highest key, once deleted, is given again.
TEST_F(CarrierWindowsTest, ANewCarrierNeedsANameAndTakesTheNextKey) {
  CarriersList& list = List();
  // The refused save uses up no key: the Alpine added next still gets 1.
  EXPECT_EQ(Add(list, ""), "Field 'Carrier Name' must have a value");
  EXPECT_EQ(Add(list, "Alpine"), "");
  EXPECT_EQ(Add(list, "Alpine"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1 Alpine", "2 Alpine"}));
  // Both carriers are called Alpine, so the one to delete is found by its key; the prompt alone
  // could not tell them apart.
  ASSERT_TRUE(list.Table().Locate("CarrierID", platform::Variant(2), {}));
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Alpine'?"});
  // With key 2 deleted the largest key left is 1, so Coastal gets 1 + 1 = 2.
  EXPECT_EQ(Add(list, "Coastal"), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1 Alpine", "2 Coastal"}));
}

// A carrier any sales order (whatever its status), shipment or purchase order names stays; one
// nothing names goes.
TEST_F(CarrierWindowsTest, ACarrierADocumentNamesIsNotDeleted) {
  struct Case {
    const char* table;
    const char* reason;
  } const cases[] = {
      {"SOrder", "Sales Orders exists for this carrier"},
      {"Shipment", "Shipments exist for this carrier"},
      {"POrder", "Purchase Orders exist for this carrier"},
  };
  // Each pass adds a new carrier, with key 1, 2 or 3, named by one table alone, so the reason
  // shown can come from no other table.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ++id;
    AddRow("Carrier", {{"CarrierID", id}, {"CarrierName", std::string("Used by ") + c.table}});
    if (std::string(c.table) == "SOrder") {
      AddRow(c.table, {{"CarrierID", id}, {"OrderStatus", 4}});  // even a cancelled order
    } else {
      AddRow(c.table, {{"CarrierID", id}});
    }
    CarriersList& list = List();
    // The row was added behind the list's back, so the list is refreshed before the carrier is
    // looked up in it.
    list.Refresh();
    ASSERT_TRUE(list.Table().Locate("CarrierID", platform::Variant(id), {}));
    const std::string name = std::string("Used by ") + c.table;
    // The first mrOk confirms the delete and the second closes the refusal, so the documents are
    // checked only after the user has agreed.
    EXPECT_EQ(ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
              (std::vector<std::string>{"Delete '" + name + "'?", "Unable to delete '" + name + "'...\r" + c.reason}));
  }
  AddRow("Carrier", {{"CarrierID", 9}, {"CarrierName", "Idle"}});
  CarriersList& list = List();
  list.Refresh();
  ASSERT_TRUE(list.Table().Locate("CarrierID", platform::Variant(9), {}));
  EXPECT_EQ(ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete 'Idle'?"});
  // The three carriers in use remain: 3 + 1 added - 1 deleted = 3.
  EXPECT_EQ(RowCount("Carrier"), 3);
}

// The list, the window and the report as a bookkeeper sees them.
TEST_F(CarrierWindowsTest, TheListWindowAndReportShowTheCarriersByName) {
  // The keys run against the names, so a list in key order would put intercity first and fail the
  // check on the first row.
  AddRow("Carrier", {{"CarrierID", 1}, {"CarrierName", "intercity"}});
  AddRow("Carrier", {{"CarrierID", 2}, {"CarrierName", "Alpine Freight Co."}});
  CarriersList& list = List();
  list.Refresh();
  EXPECT_EQ(list.Table().FieldByName("CarrierName").AsString(), "Alpine Freight Co.");
  ASSERT_TRUE(list.grab().toImage().save("carrier_list.png"));
  // The list still stands on its first row by name, so this opens Alpine Freight Co., key 2.
  list.Edit();
  ShowActive(*list.LastEntry());
  EXPECT_EQ(list.LastEntry()->Caption(), "Alpine Freight Co.");
  ASSERT_TRUE(list.LastEntry()->grab().toImage().save("carrier_window.png"));
  EXPECT_GT(QFileInfo("carrier_window.png").size(), 1500);
  const std::string pdf = folder() + "/carriers.pdf";
  // Takes the prepared report into a PDF, whose text can then be read back. The handler must be
  // set before Print is called.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // Each search starts just past the previous match, so the texts must appear in this order:
  // Alpine Freight Co. printed after intercity would not be found.
  size_t at = 0;
  for (const char* printed : {"Carriers", "Name", "Alpine Freight Co.", "intercity", "Printed at", "Page 1"}) {
    const size_t found = text.find(printed, at);
    ASSERT_NE(found, std::string::npos) << printed << " in:\n" << text;
    at = found + 1;
  }
}

}  // namespace
}  // namespace kestal
