// The item picker offscreen, reached as the line grids reach it (the kit's Pick by form name),
// with scripted answers, over a scratch company.
#include "app/inventory/item_picker/item_search.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTableView>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/modal.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// Item numbers in byte order put upper case before lower case: "A-100", "A-200", "B-300",
// "a-400"; types 1 "Fasteners" and 2 "Brackets".
class ItemSearchTest : public kit_testing::WindowTest {
 protected:
  // Pick finds the picker by form name through the context, so the registry must be filled and
  // context_->windows set here before a test can open it.
  ItemSearchTest() {
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Fasteners"}});
    AddRow("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Brackets"}});
    AddItem(10001, "A-100", "Anchor Bolt", 1);
    AddItem(10002, "A-200", "bracket, large", 2);
    AddItem(10003, "B-300", "Bracket, Small", 2);
    AddItem(10004, "a-400", "Cable", 1);
    RegisterItemPicker(windows_);
    context_->windows = &windows_;
  }
  // The windows go while windows_ still exists: C++ destroys this class's members before the base
  // class's destructor runs, so freeing them there would come after the registry is gone.
  ~ItemSearchTest() override { FreeWindows(); }

  void AddItem(int id, const char* number, const char* description, int type) {
    AddRow("Item", {{"ItemID", id}, {"ItemNo", number}, {"ItemDescription", description}, {"ItemTypeID", type}});
  }
  // Picks from `key` with `respond` working the picker; answers what Pick does.
  bool PickWith(platform::Variant& key, const std::function<platform::ModalResult(ItemSearch&)>& respond) {
    // The answer is scripted before Pick because the dialog is worked inside that call. The
    // dynamic_cast to a reference throws std::bad_cast if some other dialog comes up.
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& picker = dynamic_cast<ItemSearch&>(dialog);
      // QApplication::focusWidget() answers a widget of the active window, so the picker is made
      // active and the waiting events are handled before `respond` looks at the focus.
      QApplication::setActiveWindow(&picker);
      QApplication::processEvents();
      return respond(picker);
    });
    return Pick(*context_, kItemSearchForm, key);
  }

  WindowRegistry windows_;
};

// Each search starts from empty boxes on the first item; a key that would leave a text no item
// begins with is dropped.
TEST_F(ItemSearchTest, NumbersAreSearchedMindingCaseAndDescriptionsIgnoringIt) {
  enum Box { kNumber, kDescription };
  struct Case {
    const char* what;
    Box box;
    const char* typed;
    std::string kept;  // the box's text after the typing
    std::string at;    // the item number the picker stands on
  };
  // In byte order "a-400" follows the three upper-case numbers, so a typed "a" passes over
  // "A-100". In "A-1x" the "x" is dropped, as no number begins that way, and "A-1" stays on A-100.
  // "BRACKET, " still fits "bracket, large" first; the "S" moves on to "Bracket, Small", which is
  // B-300.
  const Case cases[] = {
      {"a number prefix", kNumber, "A-2", "A-2", "A-200"},
      {"lower case reaches only lower case", kNumber, "a", "a", "a-400"},
      {"a key no number goes on with", kNumber, "A-1x", "A-1", "A-100"},
      {"a letter of the wrong case", kNumber, "A-100b", "A-100", "A-100"},
      {"a description in another case", kDescription, "BRACKET, S", "BRACKET, S", "B-300"},
      {"a description prefix", kDescription, "br", "br", "A-200"},
      {"a key no description goes on with", kDescription, "cz", "c", "a-400"},
  };
  platform::Variant key(0);
  const bool picked = PickWith(key, [&](ItemSearch& picker) {
    EXPECT_EQ(picker.Caption(), "Item");
    EXPECT_EQ(picker.Table().FieldByName("ItemNo").AsString(), "A-100") << "no item yet: the first one";
    EXPECT_TRUE(QApplication::focusWidget() == picker.editItemNo) << "the number box takes the focus";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      platform::Edit* box = c.box == kNumber ? picker.editItemNo : picker.editItemDescription;
      box->setFocus();
      box->SetText("");
      // No item has key 0, so this puts the picker back on A-100. Otherwise a case could pass on
      // the place the one before it left.
      picker.SetItemID(0);
      QTest::keyClicks(box, c.typed);
      EXPECT_EQ(box->Text(), c.kept);
      EXPECT_EQ(picker.Table().FieldByName("ItemNo").AsString(), c.at);
    }
    // The last number case left "A-100" in this box and the description cases clear just their
    // own, so it is the picker that emptied it.
    EXPECT_EQ(picker.editItemNo->Text(), "") << "the description box emptied the number box";
    // The last case left "c" in the box and the picker on a-400. Backspace takes the letter away,
    // yet the picker does not go back to Anchor Bolt, the first description.
    QTest::keyClick(picker.editItemDescription, Qt::Key_Backspace);
    EXPECT_EQ(picker.editItemDescription->Text(), "");
    EXPECT_EQ(picker.Table().FieldByName("ItemNo").AsString(), "a-400") << "Backspace does not search";
    QTest::keyClick(picker.editItemDescription, Qt::Key_Down);
    EXPECT_TRUE(picker.Grid().isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == &picker.Grid());
    return mrCancel;
  });
  EXPECT_FALSE(picked);
  EXPECT_EQ(key.AsInteger(), 0) << "Cancel leaves the line's item";
}

TEST_F(ItemSearchTest, TheTypeListShowsOneTypesItemsAndADoubleClickChooses) {
  platform::Variant key(10004);
  EXPECT_TRUE(PickWith(key, [](ItemSearch& picker) {
    EXPECT_EQ(picker.GetItemID(), 10004) << "on the line's item";
    picker.editItemNo->setFocus();
    QTest::keyClicks(picker.editItemNo, "a");
    picker.cboItemType->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(picker.editItemNo->Text(), "") << "entering the type list empties the searches";
    picker.cboItemType->DropDown();
    picker.cboItemType->ChooseRow(0);  // "Brackets", the first by name
    // Type 2 has A-200 and B-300, so the picker leaves a-400, a fastener the filter hides, for the
    // first item left.
    EXPECT_EQ(picker.Table().RecordCount(), 2);
    EXPECT_EQ(picker.Table().FieldByName("ItemNo").AsString(), "A-200");
    QTableView* rows = nullptr;
    for (QTableView* view : picker.Grid().findChildren<QTableView*>()) {
      if (view->isVisible() && (rows == nullptr || view->width() > rows->width())) rows = view;
    }
    EXPECT_NE(rows, nullptr);
    // Row 1 is the second of the two filtered items, B-300 with key 10003. The handler then
    // returns mrNone, so the choice Pick reports comes from the double click.
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(1, 0)).center());
    return platform::mrNone;
  }));
  EXPECT_EQ(key.AsInteger(), 10003);

  // Shown again: no filter, empty boxes.
  EXPECT_TRUE(PickWith(key, [](ItemSearch& picker) {
    EXPECT_EQ(picker.Table().RecordCount(), 4);
    EXPECT_EQ(picker.cboItemType->Text(), "");
    EXPECT_EQ(picker.GetItemID(), 10003);
    picker.SetItemID(10002);
    return mrOk;
  }));
  EXPECT_EQ(key.AsInteger(), 10002);
}

TEST_F(ItemSearchTest, OkOverNoItemsLeavesTheLinesItem) {
  auto items = OpenTable("Item");
  while (!items->IsEmpty()) items->Delete();
  platform::Variant key(10001);
  // OK is answered, yet Pick returns false: the picker has no item to stand on, and the caller's
  // key is not overwritten with the 0 that GetItemID gives.
  EXPECT_FALSE(PickWith(key, [](ItemSearch& picker) {
    EXPECT_EQ(picker.GetItemID(), 0);
    return mrOk;
  }));
  EXPECT_EQ(key.AsInteger(), 10001);
}

// On a screen scaled by 1.5 the columns widen by the scale, each search box stands over its
// column, and the grid shows ten rows below its column titles.
TEST_F(ItemSearchTest, OnAScaledScreenTheBoxesStandOverTheirWidenedColumns) {
  context_->scale = 1.5;
  platform::Variant key(10001);
  PickWith(key, [](ItemSearch& picker) {
    const std::vector<platform::GridColumn>& columns = picker.Grid().Columns();
    // The widths are in scaled pixels: 186 is 124 * 1.5 and 372 is 248 * 1.5.
    EXPECT_EQ(columns.at(0).width, 186);
    EXPECT_EQ(columns.at(1).width, 372);
    EXPECT_EQ(columns.at(2).width, 329);
    EXPECT_TRUE(picker.Grid().Options().titles);
    QTableView* table = nullptr;  // the grid's own view, not its frozen columns'
    for (QTableView* view : picker.Grid().findChildren<QTableView*>()) {
      if (table == nullptr || view->width() > table->width()) table = view;
    }
    // ASSERT_NE cannot stand here: on failure it returns without a value, which a lambda answering
    // a ModalResult may not do. The failure is recorded by hand and the dialog still gets an
    // answer.
    if (table == nullptr) {
      ADD_FAILURE() << "the grid has no table";
      return mrCancel;
    }
    EXPECT_TRUE(table->horizontalHeader()->isVisible());
    std::vector<std::string> titles;
    for (int section = 0; section < table->model()->columnCount(); ++section) {
      const QString title = table->model()->headerData(section, Qt::Horizontal).toString();
      if (!title.isEmpty()) titles.push_back(title.toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Item no.", "Description", "Item Type"}));
    QWidget* boxes[] = {picker.editItemNo, picker.editItemDescription, picker.cboItemType};
    // The first column starts inside the grid's frame, so the frame's width is added before the
    // position is mapped to the picker's coordinates.
    int column_left = picker.Grid().mapTo(&picker, QPoint(picker.Grid().frameWidth(), 0)).x();
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(boxes[i]->mapTo(&picker, QPoint(0, 0)).x(), column_left);
      // Each column is followed by one grid line, which its box covers too, so the next box starts
      // exactly where this one ends: the second at the first's left edge + 186 + the line.
      EXPECT_EQ(boxes[i]->width(), columns.at(static_cast<size_t>(i)).width + picker.Grid().GridLineWidth());
      column_left += boxes[i]->width();
    }
    EXPECT_GE(picker.Grid().height(), picker.Grid().HeightForRows(10));
    EXPECT_EQ(picker.editItemNo->placeholderText().toStdString(), "Item no.");
    EXPECT_EQ(picker.editItemDescription->placeholderText().toStdString(), "Description");
    const QRect grid(picker.Grid().mapTo(&picker, QPoint(0, 0)), picker.Grid().size());
    for (const platform::Button* button : picker.findChildren<platform::Button*>()) {
      EXPECT_FALSE(grid.intersects(QRect(button->mapTo(&picker, QPoint(0, 0)), button->size())))
          << button->Caption() << " lies over the grid";
    }
    EXPECT_TRUE(picker.grab().toImage().save("item_picker.png"));
    EXPECT_GT(QFileInfo("item_picker.png").size(), 3000);
    return mrCancel;
  });
}

}  // namespace
}  // namespace kestal
