// The bank book offscreen over a scratch company: the register it shows, the bank each opener
// chooses, the rows a refresh shows after changes made meanwhile, and its picture.
#include "app/ledger/banks/bank_book.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <string>
#include <vector>

#include "app/kit/core/posting_run.h"
#include "app/ledger/banks/bank_windows.h"
#include "app/ledger/banks/banks_test_support.h"
#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"
#include "testing/child_process.h"

namespace kestal::banks_testing {
namespace {

// Appends a history row of account args[1], args[2] units, dated 21 March 2026, to the company in
// folder args[0], as another copy of the program posting would; exits with 0 when it was written.
KESTAL_CHILD(append_history) {
  // The child is a process of its own and shares nothing with the fixture, so it registers the
  // table kinds and makes its own components, session and database before it can open a table.
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  cairn::TCairnSession session;
  // The database and the table below find their session by this name, and the table its database
  // by "otherDatabase", so the names must agree throughout.
  session.SetSessionName("otherSession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("otherSession");
  database.SetDatabaseName("otherDatabase");
  database.SetDirectory(args.at(0));
  database.Open();
  cairn::TCairnTable history;
  history.SetSessionName("otherSession");
  history.SetDatabaseName("otherDatabase");
  history.SetTableName("GLHist");
  history.Open();
  history.Append();
  history.FieldByName("GLAccountID").SetAsInteger(std::stoi(args.at(1)));
  history.FieldByName("GLYear").SetAsInteger(2026);
  history.FieldByName("GLPeriod").SetAsInteger(3);
  history.FieldByName("Source").SetAsString("GL");
  history.FieldByName("JVNumber").SetAsInteger(3001);
  // Later than any other row of the refresh test, so the new row comes last in the register and
  // its balance is the last one.
  history.FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(2026, 3, 21));
  // The argument is in whole units: "-5" is stored as -5 times the currency scale and shows as
  // (5.00).
  history.FieldByName("Amount").SetAsCurrency(std::stoll(args.at(2)) * platform::kCurrencyScale);
  history.FieldByName("TransDescription").SetAsString("Posted elsewhere");
  history.Post();
  // The row is posted and the table closed before 0 is returned, so the waiting test can take exit
  // code 0 as proof that the row is there to be read.
  history.Close();
  return 0;
}

// The texts of one column from top to bottom: 0 date, 1 cheque, 2 description, 3 amount, 4
// balance. An empty register still has its one blank row, so it gives a single "" and not an empty
// vector.
std::vector<std::string> Column(const platform::StringGrid& grid, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < grid.RowCount(); ++row) texts.push_back(grid.Cell(row, column));
  return texts;
}

class BankBookTest : public BanksTest {
 protected:
  // `count` rows of the account, the i-th of i units, "Row <i>", in date order.
  void WriteRows(int32_t account, int count) {
    auto history = OpenTable("GLHist");
    for (int i = 1; i <= count; ++i) {
      history->Append();
      history->FieldByName("GLAccountID").SetAsInteger(account);
      history->FieldByName("GLYear").SetAsInteger(2026);
      // The register query selects by account alone, so period 3 beside dates in January makes no
      // difference to what is shown.
      history->FieldByName("GLPeriod").SetAsInteger(3);
      history->FieldByName("Source").SetAsString("GL");
      history->FieldByName("JVNumber").SetAsInteger(i);
      // Integer division puts up to ten rows on a day: rows 1 to 9 on 1 January, 10 to 19 on the
      // 2nd, and 305 on the 31st. Rows of one day keep their order through GLHistID.
      history->FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(2026, 1, 1) + i / 10);
      history->FieldByName("Amount").SetAsCurrency(i * platform::kCurrencyScale);
      history->FieldByName("TransDescription").SetAsString("Row " + std::to_string(i));
      history->Post();
    }
  }

  BankBook& OpenFromMainWindow() {
    // The cast to a reference throws std::bad_cast if the name opens a window of another type. The
    // events run before returning, so that checks see the window after its pending layout and
    // painting.
    auto& book = dynamic_cast<BankBook&>(*OpenWindow(*context_, "frmBankBook"));
    QApplication::processEvents();
    return book;
  }
};

TEST_F(BankBookTest, TheRegisterShowsEachLinesBalanceRightAlignedWithTheLastLineSelected) {
  WriteBank(1, "First Trust", 1, 2);
  // The last number counts days from 1 March 2026, so 1 gives "02 Mar 26" in the date column
  // below.
  WriteHistory(2, Money(1000), 1);
  // An AR row without a customer: the cheque column still reads "Deposit", and the row keeps its
  // own description.
  WriteHistory(2, Money(100), 2, "AR", "Payment 88");
  WriteHistory(2, Money(50.25), 3);
  WriteHistory(3, Money(9), 3);  // another account
  BankBook* book = BankBook::Open(*context_, 1);
  ASSERT_NE(book, nullptr);
  QApplication::processEvents();
  platform::StringGrid& grid = book->Register();
  EXPECT_EQ(Column(grid, 4), (std::vector<std::string>{"1,000.00", "1,100.00", "1,150.25"}));
  EXPECT_EQ(Column(grid, 3), (std::vector<std::string>{"1,000.00", "100.00", "50.25"}));
  EXPECT_EQ(Column(grid, 1), (std::vector<std::string>{"", "Deposit", ""}));
  EXPECT_EQ(Column(grid, 0), (std::vector<std::string>{"02 Mar 26", "03 Mar 26", "04 Mar 26"}));
  for (int column : {3, 4}) {
    EXPECT_TRUE(grid.item(0, column)->textAlignment() & Qt::AlignRight) << column;
    // The headings of the two money columns are centred while their cells are right-aligned, so
    // both are checked.
    EXPECT_TRUE(grid.horizontalHeaderItem(column)->textAlignment() & Qt::AlignHCenter) << column;
  }
  EXPECT_TRUE(grid.item(0, 2)->textAlignment() & Qt::AlignLeft);
  EXPECT_EQ(grid.SelectedRow(), 2);
  EXPECT_EQ(book->Caption(), "Bank Book");
}

TEST_F(BankBookTest, ALongRegisterShowsItsLast300RowsScrolledToTheEnd) {
  WriteBank(1, "First Trust", 1, 2);
  // Of 305 rows the first 5 are added to the balance but get no line. The first line is therefore
  // row 6 with 1 + 2 + ... + 6 = 21, and the last balance is 305 * 306 / 2 = 46,665.
  WriteRows(2, 305);
  BankBook* book = BankBook::Open(*context_, 1);
  QApplication::processEvents();
  platform::StringGrid& grid = book->Register();
  ASSERT_EQ(grid.RowCount(), 300);
  EXPECT_EQ(grid.Cell(0, 2), "Row 6");
  EXPECT_EQ(grid.Cell(0, 4), "21.00") << "rows 1 to 5 in the first balance";
  EXPECT_EQ(grid.Cell(299, 4), "46,665.00");
  EXPECT_EQ(grid.SelectedRow(), 299);
  EXPECT_EQ(grid.verticalScrollBar()->value(), grid.verticalScrollBar()->maximum());
}

// The main window's command takes the company's default bank, the first by name in its default
// currency; the bank list names its current bank; a choice in the box reads that bank's register.
TEST_F(BankBookTest, EachOpenerChoosesItsBank) {
  // The arguments are the bank's ID, name, currency and ledger account. Zenith has the lower ID
  // but Alpine comes first by name, which tells the two orders apart when currency 2 is the
  // default.
  WriteBank(1, "Zenith", 2, 1);
  WriteBank(2, "Alpine", 2, 2);
  WriteBank(3, "Beacon", 1, 3);
  WriteBank(4, "Dormant", 1, 0);
  WriteHistory(1, Money(10), 1);
  WriteHistory(2, Money(20), 1);
  WriteHistory(3, Money(30), 1);

  BankBook& book = OpenFromMainWindow();
  EXPECT_EQ(book.BankID(), 0) << "no default currency, no bank";
  EXPECT_EQ(book.BankBox().Text(), "");
  EXPECT_EQ(Column(book.Register(), 3), std::vector<std::string>{""}) << "one empty row";

  SetCompany({{"DefaultCurrencyID", 2}});
  auto& list = dynamic_cast<BanksList&>(*OpenWindow(*context_, "frmBanks"));
  // Makes Beacon the list's current bank, the one OpenBankBook names. Its currency is 1, so the
  // default choice for currency 2 could not lead to it.
  ASSERT_TRUE(list.Table().Locate("BankID", 3, {}));
  list.OpenBankBook();
  EXPECT_EQ(book.BankID(), 3);
  EXPECT_EQ(Column(book.Register(), 3), std::vector<std::string>{"30.00"});
  // The same window is opened again without a named bank: Beacon must not linger from the opening
  // before, and the default, Alpine, takes its place.
  OpenFromMainWindow();
  EXPECT_EQ(book.BankID(), 2);
  EXPECT_EQ(book.BankBox().Text(), "Alpine");
  EXPECT_EQ(Column(book.Register(), 3), std::vector<std::string>{"20.00"});

  book.BankBox().DropDown();
  ASSERT_EQ(book.BankBox().ListCount(), 4);
  EXPECT_EQ(book.BankBox().ListText(3, 0), "Zenith");
  // The box lists the banks by name: Alpine 0, Beacon 1, Dormant 2, Zenith 3. Choosing a row is
  // enough to read the register; no refresh is called.
  book.BankBox().ChooseRow(3);
  EXPECT_EQ(Column(book.Register(), 3), std::vector<std::string>{"10.00"});
  book.BankBox().DropDown();
  book.BankBox().ChooseRow(2);  // Dormant: no ledger account
  EXPECT_EQ(Column(book.Register(), 3), std::vector<std::string>{""});

  // No bank has currency 7, so the search runs to the end of the table and the box is cleared of
  // Dormant, chosen just before.
  SetCompany({{"DefaultCurrencyID", 7}});
  OpenFromMainWindow();
  EXPECT_EQ(book.BankID(), 0) << "no bank in the default currency";
}

// The book keeps the tables its register reads open between refreshes; a refresh still shows
// every row added meanwhile to the bank's account: by a voucher this program posts, by another
// table of this program, and by another process.
TEST_F(BankBookTest, ARefreshShowsTheRowsAddedSinceTheLastOne) {
  WriteBank(1, "First Trust", 1, 2);
  WriteHistory(2, Money(10), 1);
  WriteHistory(3, Money(7), 2);  // another account
  BankBook* book = BankBook::Open(*context_, 1);
  ASSERT_NE(book, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(Column(book->Register(), 4), std::vector<std::string>{"10.00"});

  // On 15 March 2026.
  ledger_testing::WriteVoucher(context_->Database(),
                               {.jv_id = 1, .period = {2026, 3}, .lines = {{2, Money(25)}, {3, Money(-25)}}});
  // The voucher puts 25 on account 2 and -25 on account 3. Only the first belongs to this bank, so
  // the balance goes from 10 to 35.
  ASSERT_EQ(PostUnposted<VoucherPoster>(context_->Database(), kit_testing::NeverAsked).posted, 1);
  book->RefreshRegister();
  EXPECT_EQ(Column(book->Register(), 4), (std::vector<std::string>{"10.00", "35.00"}));

  {
    // Its GLHistID from the table's counter, as posting takes it.
    auto history = OpenTable("GLHist");
    history->Append();
    history->FieldByName("GLAccountID").SetAsInteger(2);
    history->FieldByName("GLYear").SetAsInteger(2026);
    history->FieldByName("GLPeriod").SetAsInteger(3);
    history->FieldByName("Source").SetAsString("GL");
    history->FieldByName("JVNumber").SetAsInteger(2001);
    // After the voucher's 15 March, so the row is added at the end and the earlier balances stay
    // as they were.
    history->FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(2026, 3, 19));
    history->FieldByName("Amount").SetAsCurrency(Money(100));
    history->Post();
  }
  book->RefreshRegister();
  EXPECT_EQ(Column(book->Register(), 4), (std::vector<std::string>{"10.00", "35.00", "135.00"}));

  // The book still holds its tables open while the child writes, so pages kept from the last
  // reading would leave the balance at 135 instead of 130.
  ASSERT_EQ(testing_support::RunChild("append_history", {CompanyFolder(), "2", "-5"}), 0);
  book->RefreshRegister();
  EXPECT_EQ(Column(book->Register(), 4), (std::vector<std::string>{"10.00", "35.00", "135.00", "130.00"}));
  EXPECT_EQ(Column(book->Register(), 2).back(), "Posted elsewhere");

  // Closed, the book lets its tables go; shown again, it reads them afresh.
  book->Close();
  // Written while the book is closed and holds no reader. It has the same date as the child's
  // earlier row and follows it by GLHistID, so the last balance is 130 + 1 = 131.
  ASSERT_EQ(testing_support::RunChild("append_history", {CompanyFolder(), "2", "1"}), 0);
  BankBook::Open(*context_, 1);
  QApplication::processEvents();
  EXPECT_EQ(Column(book->Register(), 4).back(), "131.00");
}

TEST_F(BankBookTest, TheBankBookIsDrawnOffscreenWithItsColumnsWhole) {
  WriteBank(1, "First Trust", 1, 2);
  AddRow("Vendor", {{"VendorID", 7}, {"VendorNo", "V1007"}, {"VendorName", "Northern Office Supplies Limited"}});
  AddRow("Customer", {{"CustomerID", 9}, {"CustomerNo", "C2009"}, {"CustomerName", "Harbourview Restaurants"}});
  // Day 0 is 1 March, the date of the loop's first row too; written first, it stays grid row 0,
  // and the row of each day in the loop has that day as its index.
  WriteHistory(2, Money(1250000), 0, "GL", "Opening deposit");
  for (int day = 1; day <= 14; ++day) {
    // Each row carries a vendor, a customer and a cheque description, so that Source alone decides
    // what shows: odd days are deposits naming the customer, even days cheques naming the vendor.
    AddRow("GLHist", {{"GLAccountID", 2},
                      {"GLYear", 2026},
                      {"GLPeriod", 3},
                      {"Source", day % 2 == 0 ? "AP" : "AR"},
                      {"TransDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, day))},
                      {"Amount", platform::Variant::FromCurrency(Money(day % 2 == 0 ? -48765.43 : 12345.67))},
                      {"TransDescription", "AP Cheque " + std::to_string(1040 + day)},
                      {"VendorID", 7},
                      {"CustomerID", 9}});
  }
  BankBook* book = BankBook::Open(*context_, 1);
  QApplication::processEvents();
  platform::StringGrid& grid = book->Register();
  EXPECT_EQ(grid.Cell(1, 2), "Harbourview Restaurants (C2009)");
  // Day 2 is an AP row described "AP Cheque 1042"; the ten characters of the prefix are cut off
  // and the number is left.
  EXPECT_EQ(grid.Cell(2, 1), "1042");
  EXPECT_EQ(grid.Cell(2, 2), "Northern Office Supplies Limited (V1007)");
  EXPECT_GE(grid.width(), grid.WidthForColumns()) << "every column shows whole";
  const QFontMetrics metrics(grid.font());
  for (int column = 0; column < 5; ++column) {
    for (int row = 0; row < grid.RowCount(); ++row) {
      // Compares the drawn width of the text with the column, since a cell's text reads back in
      // full even when it is cut on screen.
      EXPECT_LE(metrics.horizontalAdvance(grid.item(row, column)->text()), grid.columnWidth(column))
          << row << ", " << column << " is cut";
    }
  }
  // rowAt gives -1 when the bottom edge lies below the last row, which means the grid has room to
  // spare. Otherwise the rows from the top one in view to this one are counted, both included.
  const int last_in_view = grid.rowAt(grid.viewport()->height() - 1);
  EXPECT_TRUE(last_in_view < 0 || last_in_view - grid.rowAt(0) + 1 >= 12) << "twelve rows show";
  // The picture goes to the working directory of the test, and the test fails if it cannot be
  // written.
  EXPECT_TRUE(book->grab().toImage().save("bank_book.png"));
}

}  // namespace
}  // namespace kestal::banks_testing
