// The AP cheque list offscreen, with scripted answers: its view, filter, delete, reconciled flag,
// New, posting on close and report.
#include "app/payables/cheques/ap_cheques_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/cheques/cheques_test_support.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::cheques_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;
using testing_support::MessageOf;

class ChequesListTest : public ChequesTest {
 protected:
  ChequesListTest() {
    // Globex's cheque 502 of bank 2, posted and reconciled, 80.00 on G-1.
    WriteCheque(4, 11, 502, true, {{201, 80}});
    auto cheques = OpenTable("APCheq");
    cheques->Locate("ChequeID", platform::Variant(4), {});
    cheques->Edit();
    cheques->FieldByName("Reconciled").SetAsBoolean(true);
    cheques->Post();
  }
  APChequesList& List() { return dynamic_cast<APChequesList&>(*OpenWindow(*context_, "frmAPCheques")); }
  // The cheques as the list shows their numbers, in its order.
  static std::vector<std::string> Shown(APChequesList& list) {
    std::vector<std::string> shown;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) shown.push_back(rows.FieldByName("ChequeNoText").AsString());
    rows.First();
    std::sort(shown.begin(), shown.end());
    return shown;
  }
  std::string PrintedText(APChequesList& list, const std::string& name) {
    const std::string pdf = folder() + "/" + name + ".pdf";
    context_->on_preview = [&](platform::Report& report) {
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
    };
    list.Print();
    return platform::testing_support::PdfPageText(pdf, 1);
  }
};

TEST_F(ChequesListTest, FilterTextsCaptionsAndTheCurrencyOfTheVendor) {
  APChequesList& list = List();
  EXPECT_EQ(list.Caption(), "AP Cheques");
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"500", "501", "502", "Not Printed "}));
  list.mnuOutstanding->trigger();
  EXPECT_EQ(list.Table().Filter(), "Reconciled <> true");
  EXPECT_EQ(list.Caption(), "AP Cheques (Outstanding)");
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"500", "501", "Not Printed "}));

  FilterDialog& filter = *list.MakeFilterDialog();
  filter.SetKey("VendorID", 10);
  filter.findChildren<platform::RadioGroup*>().front()->SetItemIndex(1);
  filter.Apply();
  EXPECT_EQ(list.Table().Filter(), "(VendorID = 10) AND (Posted <> true) AND (Reconciled <> true)");
  EXPECT_EQ(list.Caption(), "AP Cheques (Outstanding, Filtered)");
  EXPECT_EQ(Shown(list), std::vector<std::string>{"Not Printed "});
  list.mnuOutstanding->trigger();

  // A currency alone: a test of each row's vendor, which leaves the void cheque out.
  filter.Reset();
  filter.SetKey("CurrencyID", 1);
  filter.Apply();
  EXPECT_EQ(list.Table().Filter(), "");
  EXPECT_EQ(list.Caption(), "AP Cheques (Filtered)");
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"500", "Not Printed "}));
  const std::string text = PrintedText(list, "dollar");
  EXPECT_NE(text.find("Report Total:"), std::string::npos) << text;
  EXPECT_NE(text.find("65.00"), std::string::npos) << "40.00 + 25.00:\n" << text;
  EXPECT_EQ(text.find("502"), std::string::npos) << "the report tests the currency too:\n" << text;
}

// Delete asks by number, or by vendor while the cheque has none, refuses a posted cheque, and
// takes an unposted cheque's lines with it, the invoices untouched; Reconciled flips any cheque.
TEST_F(ChequesListTest, DeleteAndReconciled) {
  APChequesList& list = List();
  ASSERT_TRUE(list.Table().Locate("ChequeNo", platform::Variant(500), {}));
  {
    ModalScript script;
    script.Answer(mrOk);
    EXPECT_EQ(MessageOf([&] { list.Delete(); }), "Unable to delete cheque '500'...\rIt has already been posted");
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Delete cheque '500'?"});
  }
  list.ToggleReconciled();
  EXPECT_EQ(Rows("APCheq", {"ChequeID", "Reconciled"})[1].at("Reconciled"), "True") << "a posted cheque too";
  ASSERT_TRUE(list.Table().Locate("ChequeID", platform::Variant(1), {}));
  {
    ModalScript script;
    script.Answer(mrOk);
    list.Delete();
    EXPECT_EQ(Texts(script), std::vector<std::string>{"Delete cheque for 'Acme Supply'?"});
  }
  EXPECT_EQ(RowCount("APCheq"), 3);
  for (const Row& row : Rows("APInvChq", {"ChequeID"})) EXPECT_NE(row.at("ChequeID"), "1");
  EXPECT_EQ(Rows("APInv", {"APInvoiceID", "Owing"})[4].at("Owing"), "40") << "A-5 still owes what it did";
}

// New asks first: a batch writes its cheques and the list shows them; a single cheque opens the
// cheque window.
TEST_F(ChequesListTest, NewAsksForASingleChequeOrABatch) {
  APChequesList& list = List();
  ShowActive(list);
  APChequeNewDialog& dialog = list.NewDialog();
  dialog.cboCurrency->SetItemIndex(1);
  dialog.SetDates(platform::EncodeDate(2026, 3, 31), platform::EncodeDate(2026, 3, 10));
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      dialog.Run();
      return dialog.GetModalResult();
    });
    script.Answer(mrOk);
    list.New();
    EXPECT_EQ(Texts(script).back(), "1 cheque(s) were created.");
  }
  EXPECT_EQ(Shown(list).size(), 5u);
  EXPECT_FALSE(WindowOpen("frmAPCheque"));
  dialog.optSingleCheque->SetChecked(true);
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      dialog.Run();
      return dialog.GetModalResult();
    });
    list.New();
  }
  EXPECT_TRUE(WindowOpen("frmAPCheque"));
  FreeWindows();
}

// Closing the list offers the posting of the numbered, unposted cheques.
TEST_F(ChequesListTest, ClosingOffersThePostingOfNumberedCheques) {
  auto cheques = OpenTable("APCheq");
  cheques->Locate("ChequeID", platform::Variant(1), {});
  cheques->Edit();
  cheques->FieldByName("ChequeNo").SetAsInteger(503);
  cheques->Post();
  APChequesList& list = List();
  ShowActive(list);
  ModalScript script;
  std::string counted;
  script.Respond([&](QDialog& dialog) {
    counted = dynamic_cast<PostingDialog&>(dialog).CountText();
    return platform::mrCancel;
  });
  list.Close();
  EXPECT_EQ(counted, "1 printed cheque(s) to be posted");
}

// "Find Cheque" finds by vendor and cheque number among the rows the list shows, and names what it
// cannot find.
TEST_F(ChequesListTest, TheFindNamesWhatItCannotFind) {
  APChequesList& list = List();
  ShowActive(list);
  struct Case {
    const char* name;
    const char* vendor;  // typed into the vendor's number box
    std::string cheque;
    std::string message;  // empty: found
  } const cases[] = {
      {"cheque and vendor", "1001", "500", ""},
      {"cheque only", "", "502", ""},
      {"cheque of another vendor", "1002", "500", "Cheque '500' not found for 'Globex Europe'"},
      {"no such cheque", "", "999", "Cheque '999' not found"},
      {"vendor without cheques", "1003", "", "No cheques found for 'Credit Only'"},
      {"no such vendor", "1009", "500", "Vendor no. '1009' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalScript script;
    std::string refused;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
      find.Master().Box().SetText(c.vendor);
      find.Number().SetText(c.cheque);
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    list.ShowFind();
    EXPECT_EQ(refused, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(list.Table().FieldByName("ChequeNo").AsString(), c.cheque);
    }
  }
}

// The File menu prints the list and the cheques; without a default printer the cheques' printing
// is refused before anything is made.
TEST_F(ChequesListTest, FileMenuPrintsTheListOrTheCheques) {
  APChequesList& list = List();
  QMenu* file = list.MenuBar()->actions().at(0)->menu();
  std::vector<std::string> captions;
  for (QAction* action : file->actions()) {
    if (!action->isSeparator()) captions.push_back(action->text().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"&Print List...", "Print &Cheques...", "E&xit"}));
  context_->printer_defined = false;
  EXPECT_EQ(MessageOf([&] { list.PrintCheques(); }), kNoDefaultPrinter);
  EXPECT_EQ(platform::Application::Instance().FindForm(kAPChequesPrintForm), nullptr);
}

TEST_F(ChequesListTest, Screenshot) {
  APChequesList& list = List();
  ShowActive(list);
  QApplication::processEvents();
  ASSERT_TRUE(list.grab().toImage().save("payables_ap_cheques_list.png"));
}

}  // namespace
}  // namespace kestal::cheques_testing
