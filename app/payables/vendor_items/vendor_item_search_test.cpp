// The vendor item picker offscreen, reached as an order line reaches it (the kit's Pick by form
// name, narrowed to the order's vendor or not), with scripted answers, over a scratch company.
#include "app/payables/vendor_items/vendor_item_search.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/payables/vendor_items/vendor_items_test_support.h"
#include "platform/ui/modal.h"

namespace kestal::vendor_items_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

class VendorItemSearchTest : public VendorItemsTest {
 protected:
  // Picks from `key` for `vendor` (0: no narrowing given) with `respond` working the picker;
  // answers what Pick does.
  bool PickWith(platform::Variant& key, int vendor,
                const std::function<platform::ModalResult(VendorItemSearch&)>& respond) {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& picker = dynamic_cast<VendorItemSearch&>(dialog);
      QApplication::setActiveWindow(&picker);
      QApplication::processEvents();
      return respond(picker);
    });
    if (vendor == 0) return Pick(*context_, kVendorItemSearchForm, key);
    return Pick(*context_, kVendorItemSearchForm, key, {}, {{"VendorID", platform::Variant(vendor)}});
  }
};

enum Box { kNumber, kDescription };
struct KeyCase {
  const char* what;
  Box box;
  const char* typed;  // "\b" is Backspace
  std::string kept;   // the box's text after the typing
  std::string at;     // the vendor's item number the picker stands on
};

// Types each case into an emptied box from the first row.
void TypeCases(VendorItemSearch& picker, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Edit* box = c.box == kNumber ? picker.editVItemNo : picker.editVItemDescription;
    box->setFocus();
    box->SetText("");
    picker.SetVItemID(0);
    for (const char* key = c.typed; *key != '\0'; ++key) {
      if (*key == '\b') {
        QTest::keyClick(box, Qt::Key_Backspace);
      } else {
        QTest::keyClick(box, *key);
      }
    }
    EXPECT_EQ(box->Text(), c.kept);
    EXPECT_EQ(picker.Table().FieldByName("VItemNo").AsString(), c.at);
  }
}

// Numbers in byte order put upper case first: "X-100", "X-300", "Y-400", "x-200". A key that would
// leave a text no vendor item begins with is refused (with a beep); Backspace always goes.
TEST_F(VendorItemSearchTest, NumbersAreSearchedMindingCaseAndDescriptionsIgnoringIt) {
  platform::Variant key(0);
  const bool picked = PickWith(key, 0, [](VendorItemSearch& picker) {
    EXPECT_EQ(picker.Caption(), "Vendor Items");
    EXPECT_EQ(picker.Table().RecordCount(), 4);
    EXPECT_EQ(picker.Table().FieldByName("VItemNo").AsString(), "X-100") << "no vendor item yet: the first";
    EXPECT_TRUE(QApplication::focusWidget() == picker.editVItemNo) << "the number box takes the focus";
    TypeCases(picker, {
                          {"a number prefix", kNumber, "X-3", "X-3", "X-300"},
                          {"lower case reaches only lower case", kNumber, "x", "x", "x-200"},
                          {"a key no number goes on with", kNumber, "X-1z", "X-1", "X-100"},
                          {"a first key no number starts with", kNumber, "Z", "", "X-100"},
                          {"Backspace after a refused key", kNumber, "Y-9\b", "Y", "Y-400"},
                          {"a description in another case", kDescription, "WIDGET S", "WIDGET S", "X-300"},
                          {"a description prefix", kDescription, "ca", "ca", "Y-400"},
                          {"a key no description goes on with", kDescription, "cq", "c", "Y-400"},
                      });
    EXPECT_EQ(picker.editVItemNo->Text(), "") << "the description box emptied the number box";
    QTest::keyClick(picker.editVItemDescription, Qt::Key_Down);
    EXPECT_TRUE(picker.Grid().isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == &picker.Grid());
    return mrCancel;
  });
  EXPECT_FALSE(picked);
  EXPECT_EQ(key.AsInteger(), 0) << "Cancel leaves the line's vendor item";
}

// Narrowed to a vendor the picker lists and searches that vendor's items only, under an item chosen
// and again once the item is cleared; the next use without a vendor lists them all.
TEST_F(VendorItemSearchTest, AVendorNarrowsTheListTheSearchesAndTheItemFilter) {
  platform::Variant key(2);
  EXPECT_TRUE(PickWith(key, 10001, [](VendorItemSearch& picker) {
    EXPECT_EQ(picker.Caption(), "Vendor Items - Acme Supply");
    EXPECT_EQ(picker.FilterVendorID(), 10001);
    EXPECT_EQ(picker.GetVItemID(), 2) << "on the line's vendor item";
    EXPECT_EQ(ListedNumbers(picker.Table()), (std::vector<std::string>{"X-300", "x-200"}));
    TypeCases(picker, {{"another vendor's number is refused", kNumber, "X-1", "X-", "X-300"},
                       {"another vendor's description is refused", kDescription, "Widget b", "Widget ", "X-300"}});
    picker.cboItem->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(picker.editVItemDescription->Text(), "") << "entering the item list empties the searches";
    picker.cboItem->DropDown();
    picker.cboItem->ChooseRow(2);  // "Widget", the last by description
    EXPECT_EQ(ListedNumbers(picker.Table()), std::vector<std::string>{"X-300"}) << "the vendor's widgets only";
    QTest::keyClick(picker.cboItem, Qt::Key_Delete);
    EXPECT_EQ(ListedNumbers(picker.Table()), (std::vector<std::string>{"x-200", "X-300"}))
        << "every item of the vendor again, by description as the last search left them";
    picker.SetVItemID(3);
    return mrOk;
  }));
  EXPECT_EQ(key.AsInteger(), 3);

  EXPECT_TRUE(PickWith(key, 0, [](VendorItemSearch& picker) {
    EXPECT_EQ(picker.Caption(), "Vendor Items");
    EXPECT_EQ(picker.FilterVendorID(), 0);
    EXPECT_EQ(picker.Table().RecordCount(), 4) << "no narrowing stays from the last use";
    EXPECT_EQ(picker.cboItem->Text(), "");
    picker.cboItem->DropDown();
    picker.cboItem->ChooseRow(2);
    EXPECT_EQ(ListedNumbers(picker.Table()), (std::vector<std::string>{"X-100", "X-300"})) << "every vendor's widgets";
    picker.SetVItemID(1);
    return mrOk;
  }));
  EXPECT_EQ(key.AsInteger(), 1);
}

TEST_F(VendorItemSearchTest, OkOverNoVendorItemsLeavesTheLinesVendorItem) {
  platform::Variant key(1);
  EXPECT_FALSE(PickWith(key, 10003, [](VendorItemSearch& picker) {
    EXPECT_EQ(picker.Caption(), "Vendor Items - Idle Vendor");
    EXPECT_EQ(picker.GetVItemID(), 0);
    return mrOk;
  }));
  EXPECT_EQ(key.AsInteger(), 1);
}

TEST_F(VendorItemSearchTest, TheBoxesStandOverTheirColumnsAndThePickerIsDrawnOffscreen) {
  platform::Variant key(1);
  PickWith(key, 0, [](VendorItemSearch& picker) {
    QWidget* boxes[] = {picker.editVItemNo, picker.editVItemDescription, picker.cboItem};
    const std::vector<platform::GridColumn>& columns = picker.Grid().Columns();
    int column_left = picker.Grid().mapTo(&picker, QPoint(picker.Grid().frameWidth(), 0)).x();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(boxes[i]->mapTo(&picker, QPoint(0, 0)).x(), column_left);
      EXPECT_EQ(boxes[i]->width(), columns.at(static_cast<size_t>(i)).width + picker.Grid().GridLineWidth());
      column_left += boxes[i]->width();
    }
    EXPECT_EQ(picker.editVItemNo->placeholderText().toStdString(), "Vendor's Item no.");
    kit_testing::ExpectColumnsShownWhole(picker.Grid(), "vendor item picker");
    EXPECT_TRUE(picker.grab().toImage().save("vendor_item_picker.png"));
    EXPECT_GT(QFileInfo("vendor_item_picker.png").size(), 3000);
    return mrCancel;
  });
}

}  // namespace
}  // namespace kestal::vendor_items_testing
