// The AR invoice window offscreen, with scripted answers, in a scratch company: numbering, the
// buckets, taxes and amount counted from the lines, the fourth code refused before it is stored,
// prices in the customer's currency, exemptions, the printed flag cleared by changes, the save
// checks, and the invoices it must not change.
#include "app/receivables/invoices/ar_invoice_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "app/inventory/item_picker/item_search.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/receivables/invoice_numbers.h"
#include "app/receivables/invoices/ar_invoices_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::ar_invoice_window_test {
namespace {

using kit_testing::ShowActive;
using platform::Variant;
using testing_support::MessageOf;

using ARInvoiceWindowTest = ar_invoices_testing::ARInvoicesTest;
using ar_invoices_testing::Money;

TEST_F(ARInvoiceWindowTest, ANewInvoiceTakesKey0AndNumber10001FromAnEmptyRowAndTheFirstWarehouse) {
  ARInvoiceWindow& entry = New(0);
  EXPECT_EQ(entry.Header().FieldByName("ARInvoiceID").AsInteger(), 0);
  EXPECT_EQ(entry.Header().FieldByName("InvoiceNo").AsString(), "10001");
  EXPECT_EQ(entry.Header().FieldByName("WarehouseID").AsInteger(), 2) << "North comes first";
  EXPECT_FALSE(entry.Header().FieldByName("Printed").AsBoolean());
  EXPECT_EQ(entry.Caption(), "New Invoice");
}

TEST_F(ARInvoiceWindowTest, BucketsTaxesAndAmountAreCountedFromTheLinesAsTheyChange) {
  ARInvoiceWindow& entry = New(1);
  AddLine(entry, 1, 1);
  AddLine(entry, 1, 2);
  EXPECT_DOUBLE_EQ(Amount(entry), 218);
  EXPECT_EQ(entry.Header().FieldByName("TaxableAmtCode2").AsString(), "P");
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 10.00     PST: 8.00");
  // The second line's quantity to 0: P's bucket is freed, G keeps 100.00.
  cairn::TCairnTable& lines = *entry.Lines();
  lines.Last();
  lines.Edit();
  lines.FieldByName("Quantity").SetAsFloat(0);
  lines.Post();
  EXPECT_DOUBLE_EQ(Amount(entry), 105);
  EXPECT_TRUE(entry.Header().FieldByName("TaxableAmtCode2").IsNull());
  EXPECT_DOUBLE_EQ(entry.Header().FieldByName("TaxableAmount1").AsFloat(), 100);
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 5.00     ");
  // 3 × 0.335 is 1.01.
  lines.Edit();
  lines.FieldByName("Quantity").SetAsFloat(3);
  lines.FieldByName("UnitPrice").SetAsCurrency(Money(0.335));
  lines.Post();
  EXPECT_DOUBLE_EQ(Amount(entry), 100 + 1.01 + 5.05 + 0.08);
}

// Once its customer is chosen a new invoice without lines amounts to 0, as its lines would count
// it, and its box shows so; deleting its last line leaves it no amount.
TEST_F(ARInvoiceWindowTest, ANewInvoiceAmountsTo0OnceItsCustomerIsChosenAndToNothingOnceItsLinesAreGone) {
  ARInvoiceWindow& entry = New(0);
  EXPECT_TRUE(entry.Header().FieldByName("InvoiceAmount").IsNull());
  entry.Header().FieldByName("CustomerID").SetAsInteger(1);
  ASSERT_FALSE(entry.Header().FieldByName("InvoiceAmount").IsNull());
  EXPECT_DOUBLE_EQ(Amount(entry), 0);
  EXPECT_EQ(entry.editInvoiceAmount->Text(), "0.00");
  EXPECT_EQ(entry.editOwing->Text(), "0.00");
  AddLine(entry, 1, 1);
  EXPECT_EQ(entry.editInvoiceAmount->Text(), "105.00");
  entry.Lines()->First();
  entry.Lines()->Delete();
  EXPECT_TRUE(entry.Header().FieldByName("InvoiceAmount").IsNull());
  EXPECT_EQ(entry.editInvoiceAmount->Text(), "");
}

TEST_F(ARInvoiceWindowTest, AFourthTaxCodeIsRefusedBeforeTheLineIsStored) {
  ARInvoiceWindow& entry = New(1);
  AddLine(entry, 1, 2);
  AddLine(entry, 1, 3);
  const double amount = Amount(entry);
  EXPECT_EQ(MessageOf([&] { AddLine(entry, 1, 4); }), kTooManyTaxes);
  entry.Lines()->Cancel();
  int stored = 0;
  entry.Detail()->ForEachStored([&](platform::TDataSet&) { ++stored; });
  EXPECT_EQ(stored, 2);
  EXPECT_DOUBLE_EQ(Amount(entry), amount);
}

TEST_F(ARInvoiceWindowTest, PricesAreInTheCustomersCurrencyAndExemptTaxesAreNotCharged) {
  ARInvoiceWindow& euros = New(2);
  AddLine(euros, 1, 3);
  EXPECT_DOUBLE_EQ(euros.Lines()->FieldByName("UnitPrice").AsFloat(), 6.67);
  // The customer cannot change to one of another currency while lines exist.
  EXPECT_EQ(MessageOf([&] { euros.Header().FieldByName("CustomerID").SetAsInteger(1); }), kCustomerOfAnotherCurrency);
  EXPECT_EQ(euros.Header().FieldByName("CustomerID").AsInteger(), 2);

  ARInvoiceWindow& exempt = New(3);
  EXPECT_TRUE(exempt.Header().FieldByName("Tax1ID").IsNull());
  EXPECT_EQ(exempt.Header().FieldByName("Tax2ID").AsInteger(), 2);
  AddLine(exempt, 1, 2);
  EXPECT_DOUBLE_EQ(Amount(exempt), 108);

  ARInvoiceWindow& none = New(0);
  EXPECT_EQ(MessageOf([&] { AddLine(none, 1, 1); }), "Field 'Customer' must have a value");
}

TEST_F(ARInvoiceWindowTest, SuspendedCustomersAreRefused) {
  ARInvoiceWindow& entry = New(0);
  EXPECT_EQ(MessageOf([&] { entry.Header().FieldByName("CustomerID").SetAsInteger(4); }),
            "Customer '1004: Customer 1004' has been suspended");
}

TEST_F(ARInvoiceWindowTest, SaveChecksRefuseWithoutLinesAndADuplicateNumber) {
  AddRow("ARInv", {{"ARInvoiceID", 40}, {"InvoiceNo", "777"}, {"CustomerID", 1}, {"Posted", false}});
  ARInvoiceWindow& entry = New(1);
  platform::ModalScript script;
  script.Answer(platform::mrOk).Answer(platform::mrOk);
  EXPECT_FALSE(entry.Save());
  AddLine(entry, 1, 1);
  entry.Header().FieldByName("InvoiceNo").SetAsString("777");
  EXPECT_FALSE(entry.Save());
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].text, "Items have not been entered");
  EXPECT_EQ(script.Shown()[1].text, kInvoiceNoExists);
  entry.Header().FieldByName("InvoiceNo").SetAsString("778");
  EXPECT_TRUE(entry.Save());
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", 0, "InvoiceAmount"), "105");
}

TEST_F(ARInvoiceWindowTest, ChangingAPrintedInvoiceClearsItsPrintedFlagAndOpenedInvoicesShowTheirTaxes) {
  {
    ARInvoiceWindow& entry = New(1);
    AddLine(entry, 1, 2);
    entry.Header().FieldByName("Printed").SetAsBoolean(true);
    ASSERT_TRUE(entry.Save());
  }
  ARInvoiceWindow& entry = Make();
  ASSERT_TRUE(entry.LocateKey(Variant(0)));
  ShowActive(entry);
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 5.00     PST: 8.00");
  AddLine(entry, 2, 1);
  ASSERT_TRUE(entry.Save());
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", 0, "Printed"), "False");
  EXPECT_EQ(StoredField("ARInv", "ARInvoiceID", 0, "InvoiceAmount"), "323");
}

TEST_F(ARInvoiceWindowTest, ShipmentInvoicesRefuseChangesAndTheWindowIsDrawnOffscreen) {
  Customer(9, "C9", 1, {{"CustomerName", "Kingsway Industrial Distributors Ltd."}});
  AddRow("ARInv", {{"ARInvoiceID", 41},
                   {"InvoiceNo", "900"},
                   {"CustomerID", 9},
                   {"SOInvoice", true},
                   {"Posted", false},
                   {"WarehouseID", 1},
                   {"InvoiceAmount", 10.0}});
  AddRow("ARInvDet", {{"ARInvoiceID", 41}, {"Seq", 1}, {"Quantity", 1.0}, {"ItemID", 5}, {"UnitPrice", 10.0}});
  ARInvoiceWindow& entry = Make();
  ASSERT_TRUE(entry.LocateKey(Variant(41)));
  ShowActive(entry);
  EXPECT_EQ(entry.Caption(), "Invoice 900");
  EXPECT_EQ(MessageOf([&] { entry.Header().Edit(); }), kShipmentInvoiceFixed);
  QApplication::processEvents();
  const auto* customer_name = entry.findChild<platform::DBLookupComboBox*>("cboCustomerNo")->findChild<QLineEdit*>();
  EXPECT_EQ(customer_name->text().toStdString(), "Kingsway Industrial Distributors Ltd.");
  kit_testing::ExpectTextShownWhole(*customer_name, "the invoice's customer");
  EXPECT_TRUE(entry.grab().toImage().save("ar_invoice_window.png"));
  EXPECT_GT(QFileInfo("ar_invoice_window.png").size(), 1000);
}

// Enter along a line, the main one or the keypad's, passes the counted amount (from the price to the
// override description), and from the amount, as from the override description, goes on to the
// next line, appending one after the last; Shift+Tab from the first cell leaves the lines for the
// warehouse.
TEST_F(ARInvoiceWindowTest, EnterPassesTheAmountAndShiftTabLeavesTheLinesForTheWarehouse) {
  ARInvoiceWindow& entry = New(1);
  AddLine(entry, 1, 1);
  AddLine(entry, 2, 5);
  cairn::TCairnTable& lines = *entry.Lines();
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } enters[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
  struct Step {
    int from_column;
    int column;
    int seq;  // the line then current; 0: a new line
  } steps[] = {{ARInvoiceWindow::kPriceColumn, ARInvoiceWindow::kOverrideColumn, 1},
               {ARInvoiceWindow::kOverrideColumn, 0, 2},
               {ARInvoiceWindow::kAmountColumn, 0, 0}};
  for (const auto& enter : enters) {
    SCOPED_TRACE(enter.what);
    lines.First();
    entry.DBGrid1->setFocus();
    // Keys go where a person's would: to the grid's view that has the focus.
    for (const Step& step : steps) {
      SCOPED_TRACE(step.from_column);
      entry.DBGrid1->SetSelectedIndex(step.from_column);
      QTest::keyClick(QApplication::focusWidget(), enter.key, enter.modifiers);
      EXPECT_EQ(entry.DBGrid1->SelectedIndex(), step.column);
      if (step.seq == 0) {
        EXPECT_EQ(lines.State(), platform::dsInsert) << "a line appended after the last";
      } else {
        EXPECT_EQ(lines.FieldByName("Seq").AsInteger(), step.seq);
      }
    }
    lines.Cancel();
  }
  lines.First();
  entry.DBGrid1->setFocus();
  entry.DBGrid1->SetSelectedIndex(0);
  {
    platform::ModalScript script;
    script.Answer(platform::mrCancel);  // reaching the item column offers the picker
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(entry.DBGrid1->SelectedIndex(), 1) << "Tab moves along the line";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(entry.DBGrid1->SelectedIndex(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(entry.cboWarehouse->hasFocus() || entry.cboWarehouse->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace
}  // namespace kestal::ar_invoice_window_test
