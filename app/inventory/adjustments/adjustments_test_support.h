// What the adjustment windows' tests share: a scratch company (fiscal year 2026, default period
// 3/2026) with two warehouses and three items (one suspended), the windows registered as the
// program registers them, and the adjustments and their lines read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/adjustments/adjustment_list.h"
#include "app/inventory/adjustments/adjustment_window.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/inventory/warehouses/warehouse_windows.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::adjustments_testing {

using kit_testing::ShowActive;

// A line as stored: (Seq, ItemID, Quantity).
struct StoredLine {
  int32_t seq;
  int32_t item;
  double quantity;
  // Quantities are compared exactly, so expected values should be ones a double holds exactly,
  // such as -2.5; a computed 0.1 + 0.2 would not equal 0.3.
  bool operator==(const StoredLine&) const = default;
};
using StoredLines = std::vector<StoredLine>;

// Gives one text for each dialog shown, in order. Comparing the result with a one-element vector
// therefore also proves that no second dialog appeared.
inline std::vector<std::string> Texts(const platform::ModalScript& script) {
  std::vector<std::string> texts;
  for (const platform::ShownModal& shown : script.Shown()) texts.push_back(shown.text);
  return texts;
}

class AdjustmentsTest : public kit_testing::WindowTest {
 protected:
  static constexpr int32_t kMain = 1, kAnnex = 2;
  static constexpr int32_t kBolts = 10, kNuts = 11, kOldWidget = 12;

  AdjustmentsTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
    RegisterWarehouseWindows(windows_);
    RegisterItemPicker(windows_);
    RegisterAdjustmentWindows(windows_);
    // The context holds only a pointer to this fixture's registry, and Make goes through that
    // context, so this must be set before a test makes a window.
    context_->windows = &windows_;
    AddRow("Warehse", {{"WarehouseID", kMain}, {"WarehouseName", "Main"}});
    AddRow("Warehse", {{"WarehouseID", kAnnex}, {"WarehouseName", "Annex"}});
    AddRow("Item", {{"ItemID", kBolts}, {"ItemNo", "A100"}, {"ItemDescription", "Bolts"}, {"Suspended", false}});
    AddRow("Item", {{"ItemID", kNuts}, {"ItemNo", "A200"}, {"ItemDescription", "Nuts"}, {"Suspended", false}});
    AddRow("Item",
           {{"ItemID", kOldWidget}, {"ItemNo", "Z900"}, {"ItemDescription", "Old widget"}, {"Suspended", true}});
  }
  ~AdjustmentsTest() override { FreeWindows(); }  // before the registry the windows use

  // An adjustment written straight into the tables, its lines numbered 1, 2, ...
  void WriteAdjustment(int32_t id, const std::string& description, int32_t warehouse,
                       const std::vector<std::pair<int32_t, double>>& lines, bool posted = false, int period = 3) {
    // Period doubles as the month, so it must be 1 to 12. The day is id % 28 + 1, which stays
    // within 1 to 28 and so exists in any month: id 5 gives the 6th, id 40 the 13th.
    AddRow("IAdjust", {{"AdjustmentID", id},
                       {"AdjDescription", description},
                       {"WarehouseID", warehouse},
                       {"GLYear", 2026},
                       {"GLPeriod", period},
                       {"AdjDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, period, id % 28 + 1))},
                       {"Posted", posted}});
    int32_t seq = 0;
    for (const auto& [item, quantity] : lines) {
      AddRow("IAdjDet", {{"AdjustmentID", id}, {"Seq", ++seq}, {"ItemID", item}, {"Quantity", quantity}});
    }
  }

  // Reads through a table of its own, so it shows what is stored and not what a window holds
  // unsaved. Lines come in the table's order, without sorting, and an id without lines gives an
  // empty result.
  StoredLines LinesOf(int32_t id) {
    StoredLines lines;
    auto table = OpenTable("IAdjDet");
    for (table->First(); !table->Eof(); table->Next()) {
      if (table->FieldByName("AdjustmentID").AsInteger() != id) continue;
      lines.push_back({table->FieldByName("Seq").AsInteger(), table->FieldByName("ItemID").AsInteger(),
                       table->FieldByName("Quantity").AsFloat()});
    }
    return lines;
  }

  // The window as the list makes it: through the window registry, by its form name.
  AdjustmentWindow& Make() { return dynamic_cast<AdjustmentWindow&>(MakeEntryWindow(*context_, kAdjustmentForm)); }
  // The reference is good only until the window closes, because closing frees it.
  AdjustmentWindow& New() {
    AdjustmentWindow& entry = Make();
    entry.Insert();
    ShowActive(entry);
    return entry;
  }
  AdjustmentWindow& Open(int32_t id) {
    AdjustmentWindow& entry = Make();
    // A missing key fails the test but does not stop it: ASSERT_TRUE needs a function returning
    // void, and this one must return the window.
    EXPECT_TRUE(entry.LocateKey(platform::Variant(id)));
    ShowActive(entry);
    return entry;
  }
  // Goes through the window's own events: setting ItemID runs its item check, and Post runs the
  // line check that gives Seq. That is why no number is set here, and why a refused item surfaces
  // at the call.
  static void AddLine(AdjustmentWindow& entry, int32_t item, double quantity) {
    cairn::TCairnTable& lines = *entry.Lines();
    lines.Append();
    lines.FieldByName("ItemID").SetAsInteger(item);
    lines.FieldByName("Quantity").SetAsFloat(quantity);
    lines.Post();
  }
  // Ask only after ProcessMessages when a window has just been closed, since its release is
  // completed by the message loop.
  static bool WindowExists(const char* form) { return platform::Application::Instance().FindForm(form) != nullptr; }

  WindowRegistry windows_;
};

}  // namespace kestal::adjustments_testing
