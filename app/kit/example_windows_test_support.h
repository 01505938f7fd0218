// The fixture of the tests of the kit's example windows (example_windows_fixture_test_support.h): the example's
// tables in a scratch company, its windows registered, and what the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/example_windows_fixture_test_support.h"
#include "app/kit/registry/kit_test_support.h"

namespace kestal::kit_testing {

using kit_testing::ShowActive;

// One stored line reduced to its sequence and amount. The defaulted comparison lets a test compare
// the whole vector from StoredLines with an expected one, order included.
struct LineValue {
  int seq;
  int amount;
  bool operator==(const LineValue&) const = default;
};

class ExampleWindowsTest : public KitTest {
 protected:
  // The order matters: each table has to exist before AddVoucher or the control row writes to it.
  // The context receives the addresses of registry_ and commands_, which are already constructed
  // when this body runs.
  ExampleWindowsTest() {
    RegisterExampleWindows(registry_);
    context_->windows = &registry_;
    context_->commands = &commands_;
    CreateTable("Voucher", [](cairn::TCairnTable& table) {
      auto& fields = table.TableFieldDefs();
      fields.Add("VoucherID", platform::ftInteger, {.required = true});
      fields.Add("Number", platform::ftInteger);
      fields.Add("VoucherDate", platform::ftDate);
      fields.Add("GLYear", platform::ftSmallint);
      fields.Add("GLPeriod", platform::ftSmallint);
      fields.Add("Description", platform::ftString, {.size = 30});
      fields.Add("Posted", platform::ftBoolean);
      fields.Add("Code", platform::ftString, {.size = 10});
      fields.Add("BookID", platform::ftInteger);
      table.IndexDefs().Add("", "VoucherID", {platform::ixPrimary, platform::ixUnique});
      // Neither unique nor required, so the table itself accepts two vouchers with the same number
      // or one without any; only VoucherID is guarded by the key.
      table.IndexDefs().Add("Number", "Number", {});
      // Sorting the three starting vouchers by description gives Accruals, Bank fees, Rent, that
      // is 3, 2, 1: the reverse of their order by Number, so a change of index shows in the rows.
      table.IndexDefs().Add("ByDescription", "Description", {platform::ixCaseInsensitive});
      table.IndexDefs().Add("Code", "Code", {});
    });
    CreateTable("Book", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("BookID", platform::ftInteger, {.required = true});
      table.TableFieldDefs().Add("BookName", platform::ftString, {.size = 20});
      table.TableFieldDefs().Add("Suspended", platform::ftBoolean);
      table.IndexDefs().Add("", "BookID", {platform::ixPrimary, platform::ixUnique});
      table.IndexDefs().Add("ByName", "BookName", {platform::ixCaseInsensitive});
    });
    CreateTable("VoucherBalance", [](cairn::TCairnTable& table) {
      auto& fields = table.TableFieldDefs();
      fields.Add("VoucherID", platform::ftInteger, {.required = true});
      fields.Add("BookID", platform::ftInteger, {.required = true});
      fields.Add("QtyIn", platform::ftFloat);
      fields.Add("QtyOut", platform::ftFloat);
      // The key is the pair, so a voucher has at most one balance row per book but may have rows
      // in several books.
      table.IndexDefs().Add("", "VoucherID;BookID", {platform::ixPrimary, platform::ixUnique});
    });
    CreateTable("VoucherHistory", [](cairn::TCairnTable& table) {
      auto& fields = table.TableFieldDefs();
      fields.Add("HistID", platform::ftInteger, {.required = true});
      fields.Add("VoucherID", platform::ftInteger);
      fields.Add("BookID", platform::ftInteger);
      fields.Add("GLYear", platform::ftSmallint);
      fields.Add("GLPeriod", platform::ftSmallint);
      fields.Add("TransType", platform::ftSmallint);
      fields.Add("Quantity", platform::ftFloat);
      fields.Add("Corrected", platform::ftBoolean);
      fields.Add("Note", platform::ftString, {.size = 30});
      table.IndexDefs().Add("", "HistID", {platform::ixPrimary, platform::ixUnique});
      // VoucherID leads, so the movements of one voucher lie together in order of year and period.
      // For voucher 1 in AddBooksBalancesAndHistory that is HistID 5 (2023/1), 1 (2024/1), 2
      // (2024/2), not the order of the key.
      table.IndexDefs().Add("ByVoucherPeriod", "VoucherID;GLYear;GLPeriod", {});
    });
    CreateTable("VoucherLine", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("VoucherID", platform::ftInteger, {.required = true});
      table.TableFieldDefs().Add("Seq", platform::ftInteger, {.required = true});
      table.TableFieldDefs().Add("Amount", platform::ftInteger);
      table.TableFieldDefs().Add("OtherID", platform::ftInteger);
      // VoucherID must stay the first field of this key: a range on VoucherID alone then covers
      // all lines of a voucher, whatever their Seq, and reads them in Seq order.
      table.IndexDefs().Add("", "VoucherID;Seq", {platform::ixPrimary, platform::ixUnique});
    });
    CreateTable("VoucherCtl", [](cairn::TCairnTable& table) {
      table.TableFieldDefs().Add("NextID", platform::ftInteger);
      table.TableFieldDefs().Add("NextNumber", platform::ftInteger);
    });
    // The default period is 3 of 2024, while the starting vouchers lie in periods 1, 1 and 2, so a
    // record that took the default can be told from them.
    SetCompany({{"FiscalYear", 2024},
                {"EPeriodFromYYYY", 2024},
                {"EPeriodFromPP", 1},
                {"DefaultPeriodPP", 3},
                {"DefaultPeriodYYYY", 2024}});
    // The three cases differ: voucher 1 is unposted with two lines that add up to 0, voucher 2 is
    // the posted one, and voucher 3 is unposted with no lines at all.
    AddVoucher(1, 1001, "Rent", false, {100, -100});
    AddVoucher(2, 1002, "Bank fees", true, {25, -25});
    AddVoucher(3, 1003, "Accruals", false, {});
    // The control table holds a single row with the next free values, one past the vouchers above:
    // 4 after VoucherID 3 and 1004 after Number 1003. AddVoucher does not advance them, so a test
    // adding voucher 4 that way must allow for it.
    auto control = Table("VoucherCtl");
    control->Open();
    control->Append();
    control->FieldByName("NextID").SetAsInteger(4);
    control->FieldByName("NextNumber").SetAsInteger(1004);
    control->Post();
  }

  // Writes a voucher and its lines straight to the tables, past the windows and their checks. The
  // id is also the day in March 2024, so it must lie between 1 and 31.
  void AddVoucher(int id, int number, const std::string& description, bool posted, std::vector<int> amounts) {
    auto voucher = Table("Voucher");
    voucher->Open();
    voucher->Append();
    voucher->FieldByName("VoucherID").SetAsInteger(id);
    voucher->FieldByName("Number").SetAsInteger(number);
    voucher->FieldByName("VoucherDate").SetAsDateTime(platform::EncodeDate(2024, 3, id));
    voucher->FieldByName("GLYear").SetAsInteger(2024);
    voucher->FieldByName("GLPeriod").SetAsInteger(id == 3 ? 2 : 1);
    voucher->FieldByName("Description").SetAsString(description);
    voucher->FieldByName("Posted").SetAsBoolean(posted);
    // The codes mix upper and lower case. Ignoring case they sort as A-300, b-200, R-100 (vouchers
    // 3, 2, 1); by character code the small b comes last, giving vouchers 3, 1, 2. An id above 3
    // gets a code made from itself, so 4 becomes X-4.
    static const char* const codes[] = {"R-100", "b-200", "A-300"};
    voucher->FieldByName("Code").SetAsString(id <= 3 ? codes[id - 1] : "X-" + std::to_string(id));
    voucher->FieldByName("BookID").SetAsInteger(id == 2 ? 2 : 1);
    voucher->Post();
    auto lines = Table("VoucherLine");
    lines->Open();
    // Seq starts at 1 for each voucher: amounts {100, -100} are stored as lines (1, 100) and (2,
    // -100), and an empty vector stores none.
    int seq = 0;
    for (int amount : amounts) {
      lines->Append();
      lines->FieldByName("VoucherID").SetAsInteger(id);
      lines->FieldByName("Seq").SetAsInteger(++seq);
      lines->FieldByName("Amount").SetAsInteger(amount);
      lines->Post();
    }
  }

  // Two books, what four vouchers hold in them, and five movements.
  void AddBooksBalancesAndHistory() {
    AddRow("Book", {{"BookID", 1}, {"BookName", "Main"}});
    AddRow("Book", {{"BookID", 2}, {"BookName", "Annex"}});
    struct Balance {
      int voucher, book;
      platform::Variant in, out;
    };
    // Either quantity may be null. Counting null as 0, what remains is 6 and 5 for voucher 1 in
    // books 1 and 2, -3 for voucher 2 and 0 for voucher 3.
    for (const Balance& balance : {Balance{1, 1, 10.0, 4.0}, Balance{1, 2, 5.0, platform::Variant::Null()},
                                   Balance{2, 1, platform::Variant::Null(), 3.0}, Balance{3, 2, 7.0, 7.0}}) {
      AddRow(
          "VoucherBalance",
          {{"VoucherID", balance.voucher}, {"BookID", balance.book}, {"QtyIn", balance.in}, {"QtyOut", balance.out}});
    }
    struct Movement {
      int id, voucher, book, year, period, type;
      double quantity;
      bool corrected;
      platform::Variant note;
    };
    // The rows cover the awkward values: a note with an apostrophe, a null note, one corrected
    // movement (2), and two movements in 2023 (3 and 5) among those of 2024.
    for (const Movement& movement :
         {Movement{1, 1, 1, 2024, 1, 1, 12, false, "O'Brien's delivery"}, Movement{2, 1, 2, 2024, 2, 2, 3, true, "x"},
          Movement{3, 2, 1, 2023, 12, 1, 20, false, "y"}, Movement{4, 3, 1, 2024, 1, 2, 5, false, "z"},
          Movement{5, 1, 1, 2023, 1, 1, 4, false, platform::Variant::Null()}}) {
      AddRow("VoucherHistory", {{"HistID", movement.id},
                                {"VoucherID", movement.voucher},
                                {"BookID", movement.book},
                                {"GLYear", movement.year},
                                {"GLPeriod", movement.period},
                                {"TransType", movement.type},
                                {"Quantity", movement.quantity},
                                {"Corrected", movement.corrected},
                                {"Note", movement.note}});
    }
  }

  // Reads through a table object of its own, so it sees what was posted and not what a window
  // still holds in editing. A voucher without lines, or an unknown id, gives an empty vector.
  std::vector<LineValue> StoredLines(int id) {
    auto lines = Table("VoucherLine");
    lines->Open();
    std::vector<LineValue> found;
    for (lines->First(); !lines->Eof(); lines->Next()) {
      if (lines->FieldByName("VoucherID").AsInteger() == id) {
        found.push_back({lines->FieldByName("Seq").AsInteger(), lines->FieldByName("Amount").AsInteger()});
      }
    }
    return found;
  }

  // The marker for a missing voucher keeps it apart from a voucher whose description is empty.
  std::string StoredDescription(int id) {
    auto voucher = Table("Voucher");
    voucher->Open();
    return voucher->Locate("VoucherID", platform::Variant(id), {}) ? voucher->FieldByName("Description").AsString()
                                                                   : "<none>";
  }

  // The cast to a reference throws std::bad_cast if the registry holds a window of another class
  // under this name, so a wrong registration ends the test at once.
  VouchersList& List() { return dynamic_cast<VouchersList&>(registry_.Window("frmVouchers", *context_)); }
  // The list positioned on a voucher number, then its voucher window opened by Edit.
  VoucherWindow& EditVoucher(int number) {
    // The number must be among the rows the list shows, because Edit opens whichever row the list
    // stands on.
    List().Table().Locate("Number", platform::Variant(number), {});
    List().Edit();
    VoucherWindow& entry = *List().last_entry;
    ShowActive(entry);
    return entry;
  }
  static bool Alive(const std::string& form_name) {
    // Pending messages run first, so that a form closed just before has the chance to go before it
    // is looked up by name.
    platform::Application::ProcessMessages();
    return platform::Application::Instance().FindForm(form_name) != nullptr;
  }
  int CurrentNumber() { return List().Table().FieldByName("Number").AsInteger(); }

  WindowRegistry registry_;
  CommandTable commands_;
};

}  // namespace kestal::kit_testing
