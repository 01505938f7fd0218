// The adjustments list offscreen, with scripted answers, in a scratch company: its rows and
// order, the filter, delete, posting from the list and on closing, the report and its drawing.
#include "app/inventory/adjustments/adjustment_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <memory>

#include "app/inventory/adjustments/adjustments_test_support.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal::adjustments_testing {
namespace {

using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;

// Three adjustments are written before the list exists; the window is made only when a test first
// calls List().
class AdjustmentListTest : public AdjustmentsTest {
 protected:
  AdjustmentListTest() {
    // The last argument is the period, 1 to 3, so newest first means adjustment 3, then 2, then 1.
    // Only the first is posted, which leaves two for the posting dialog to count.
    WriteAdjustment(1, "January count", kMain, {{kBolts, 5}, {kNuts, -1}}, /*posted=*/true, 1);
    WriteAdjustment(2, "Breakage", kAnnex, {{kNuts, -3}}, false, 2);
    WriteAdjustment(3, "Found stock", kMain, {{kBolts, 2}, {kBolts, 1}}, false, 3);
  }

  AdjustmentList& List() {
    // Later calls return the same window, so filter and position carry over within a test. The
    // cast relies on kAdjustmentsForm being registered with AdjustmentList.
    if (list_ == nullptr) {
      list_ = static_cast<AdjustmentList*>(&windows_.Window(kAdjustmentsForm, *context_));
      ShowActive(*list_);
    }
    return *list_;
  }
  // Returns void because ASSERT_TRUE needs that; a failed assertion leaves this helper only, not
  // the calling test.
  void GoTo(int32_t id) { ASSERT_TRUE(List().Table().Locate("AdjustmentID", platform::Variant(id), {})); }
  std::vector<std::string> Descriptions() {
    std::vector<std::string> shown;
    for (int row = 0; row < List().Table().RecordCount(); ++row) {
      // Column 2 is the description, after period and date in the order the list's constructor
      // sets.
      shown.push_back(List().Grid().CellText(row, 2));
    }
    return shown;
  }
  // Reads the stored table and not the grid, so it shows what posting wrote even if the list has
  // not been refreshed.
  std::vector<bool> PostedFlags() {
    std::vector<bool> flags;
    for (const auto& row : Rows("IAdjust", {"Posted"})) flags.push_back(row.at("Posted") == "True");
    return flags;
  }

  AdjustmentList* list_ = nullptr;
};

TEST_F(AdjustmentListTest, ShowsNewestPeriodFirstWithTheWarehouseNameAndPostedFlag) {
  EXPECT_EQ(List().Caption(), "Inventory Adjustments");
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Found stock", "Breakage", "January count"}));
  std::vector<std::string> first;
  for (int column = 0; column < List().Grid().ColumnCount(); ++column)
    first.push_back(List().Grid().CellText(0, column));
  EXPECT_EQ(first, (std::vector<std::string>{"3/2026", "04 Mar 26", "Found stock", "Main", "No"}));
}

TEST_F(AdjustmentListTest, TheFilterJoinsTheWarehouseAndPostedChoices) {
  struct Case {
    int32_t warehouse;  // 0: none
    int posted;         // 0 Yes, 1 No, 2 All
    std::string text;
    std::vector<std::string> rows;
  };
  // The cases run one after another on the same list, so each must also replace the filter of the
  // case before it; the last one, with no conditions, must switch the filter off and bring all
  // three rows back.
  for (const Case& c : {Case{kAnnex, 1, "(WarehouseID = 2) AND (Posted = false)", {"Breakage"}},
                        Case{0, 0, "(Posted = true)", {"January count"}},
                        Case{kMain, 2, "(WarehouseID = 1)", {"Found stock", "January count"}},
                        Case{0, 2, "", {"Found stock", "Breakage", "January count"}}}) {
    SCOPED_TRACE(c.text);
    ModalScript script;
    // ShowFilter is modal, so the choices are made in this callback, which runs while the dialog
    // is up; Apply has to come before the dialog is answered.
    script.Respond([&](QDialog& dialog) {
      auto& filter = static_cast<FilterDialog&>(dialog);
      EXPECT_EQ(filter.Caption(), "Inventory Adjustments Filter");
      filter.SetKey("WarehouseID", c.warehouse);
      filter.findChild<platform::RadioGroup*>()->SetItemIndex(c.posted);
      filter.Apply();
      return mrOk;
    });
    List().ShowFilter();
    EXPECT_EQ(List().FilterOn(), !c.text.empty());
    if (!c.text.empty()) {
      EXPECT_EQ(List().Table().Filter(), c.text);
    }
    EXPECT_EQ(Descriptions(), c.rows);
    EXPECT_EQ(List().Caption(), c.text.empty() ? "Inventory Adjustments" : "Inventory Adjustments (Filtered)");
  }
}

TEST_F(AdjustmentListTest, DeleteRefusesAPostedAdjustmentAndTakesTheLinesOfAnother) {
  struct Case {
    int32_t id;
    platform::ModalResult answer;
    std::string refusal;  // empty: deleted when answered OK
  };
  // Adjustment 3 comes twice: answered Cancel it must keep its lines, and the OK that follows can
  // delete it only if it is still there.
  for (const Case& c : {Case{1, mrOk, "Unable to delete adjustment 'January count'...\rIt has already been posted"},
                        Case{3, mrCancel, ""}, Case{3, mrOk, ""}}) {
    GoTo(c.id);
    // Taken before Delete, since afterwards the table no longer stands on the deleted row.
    const std::string description = List().Table().FieldByName("AdjDescription").AsString();
    ModalScript script;
    script.Answer(c.answer);
    // A refusal shows two boxes, the question and then the reason, so the script needs a second
    // answer.
    if (!c.refusal.empty()) script.Answer(mrOk);
    const bool deleted = c.refusal.empty() && c.answer == mrOk;
    EXPECT_EQ(platform::RunHandler([&] { List().Delete(); }), deleted) << c.id;
    EXPECT_EQ(script.Shown().at(0).text, "Delete adjustment '" + description + "'?");
    if (!c.refusal.empty()) {
      EXPECT_EQ(script.Shown().at(1).text, c.refusal);
    }
    // Holds for all three cases: lines are gone after the one real delete and still there after
    // the refusal and the Cancel.
    EXPECT_EQ(LinesOf(c.id).empty(), deleted) << c.id;
  }
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Breakage", "January count"}));
  EXPECT_EQ(LinesOf(2).size(), 1u) << "other adjustments keep their lines";
}

TEST_F(AdjustmentListTest, PostAndClosingOfferThePostingDialog) {
  {
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& posting = static_cast<PostingDialog&>(dialog);
      EXPECT_EQ(posting.Caption(), "Post Inventory Adjustments");
      EXPECT_EQ(posting.CountText(), "2 adjustment(s) to be posted");
      return mrCancel;
    });
    // Adjustments 2 and 3 are unposted, so closing brings up the posting dialog; its Cancel gives
    // up the posting but not the closing.
    List().Close();
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_FALSE(List().isVisible()) << "the list closes anyway";
  EXPECT_EQ(PostedFlags(), (std::vector<bool>{true, false, false}));

  // The closed list was hidden and not freed, so the same window can be shown again.
  ShowActive(List());
  {
    ModalScript script;
    // Posting runs inside the callback, while the dialog is still up. Its closing message takes
    // the second scripted answer and is therefore entry 1 of the shown boxes, after the dialog at
    // entry 0.
    script.Respond([&](QDialog& dialog) {
      static_cast<PostingDialog&>(dialog).Run();
      return mrOk;
    });
    script.Answer(mrOk);
    List().RunPosting();
    EXPECT_EQ(script.Shown().at(1).text, "2 adjustment(s) posted.");
  }
  EXPECT_EQ(PostedFlags(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(List().Grid().CellText(0, 4), "Yes") << "the list is read anew";
  // A script without answers: with everything posted, closing must ask nothing.
  ModalScript script;
  List().Close();
  EXPECT_TRUE(script.Shown().empty()) << "nothing left to post";
}

TEST_F(AdjustmentListTest, TheReportListsTheAdjustmentsAsTheListShowsThem) {
  List().SetFilterOn("(Posted = false)");
  std::string text;
  // Takes the place of the preview and reads the report back from a PDF. If the writing fails, the
  // assertion leaves only this lambda, `text` stays empty and the searches below fail.
  context_->on_preview = [&](platform::Report& report) {
    const std::string pdf = folder() + "/adjustments.pdf";
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    text = platform::testing_support::PdfPageText(pdf, 1);
  };
  List().Print();
  auto at = [&](const std::string& part) { return text.find(part); };
  for (const char* part : {"Inventory Adjustments", "Period", "Description", "Date", "Warehouse", "Posted",
                           "Found stock", "Breakage", "Annex", "2/2026", "03 Feb 26", "No"}) {
    EXPECT_NE(at(part), std::string::npos) << part;
  }
  EXPECT_EQ(at("January count"), std::string::npos) << "the list's filter is taken over";
  // Compares positions in the page's text: period 3 must come before period 2.
  EXPECT_LT(at("Found stock"), at("Breakage")) << "newest period first";
}

TEST_F(AdjustmentListTest, TheListIsDrawnOffscreen) {
  ShowActive(List());
  // Lets pending layout and paint events run before the columns are measured and the picture is
  // taken.
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(List().Grid(), "adjustments list");
  QImage image = List().grab().toImage();
  ASSERT_TRUE(image.save("inventory_adjustments_list.png"));
  // Only a lower bound on the file size; the picture's content is not compared.
  EXPECT_GT(QFileInfo("inventory_adjustments_list.png").size(), 3000);
}

}  // namespace
}  // namespace kestal::adjustments_testing
