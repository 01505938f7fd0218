#include "app/ledger/bank_register.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_query.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"

namespace kestal {
namespace {

// "AP Cheque " and the cheque number after it: the description payables cheque posting writes.
constexpr size_t kChequePrefix = 10;
constexpr size_t kChequeNumber = 10;

// The "<name> (<number>)" of vendors or customers, each read once per register, from the table
// `records` holds (opened into it at the first name needed, and kept there by the reader).
class PartyNames {
 public:
  PartyNames(cairn::TCairnDatabase& database, std::unique_ptr<cairn::TCairnTable>& records, std::string table,
             std::string key, std::string name, std::string number)
      : database_(database),
        records_(records),
        table_(std::move(table)),
        key_(std::move(key)),
        name_(std::move(name)),
        number_(std::move(number)) {}

  // Empty when no record has the key.
  const std::string& Of(int32_t id) {
    auto found = names_.find(id);
    if (found != names_.end()) return found->second;
    if (records_ == nullptr) records_ = OpenCompanyTable(database_, table_);
    std::string text;
    if (id != 0 && records_->Locate(key_, platform::Variant(id), {})) {
      text = records_->FieldByName(name_).AsString() + " (" + records_->FieldByName(number_).AsString() + ")";
    }
    return names_.emplace(id, std::move(text)).first->second;
  }

 private:
  cairn::TCairnDatabase& database_;
  std::unique_ptr<cairn::TCairnTable>& records_;
  std::string table_, key_, name_, number_;
  std::map<int32_t, std::string> names_;
};

}  // namespace

int32_t BankAccountOf(cairn::TCairnDatabase& database, int32_t bank_id) {
  auto banks = OpenCompanyTable(database, "Bank");
  if (!banks->Locate("BankID", platform::Variant(bank_id), {})) return 0;
  return IntegerOf(banks->FieldByName("BankGLAccountID"));
}

BankRegisterReader::BankRegisterReader(cairn::TCairnDatabase& database)
    : database_(database), history_(OpenCompanyTable(database, "GLHist")) {}

BankRegisterReader::~BankRegisterReader() = default;

BankRegister BankRegisterReader::Read(int32_t gl_account_id, int shown) {
  // The engine compares a table's header change count when a read lock is taken, and a read that
  // finds its pages in the cache takes none: each reading asks, so that a change made since, by
  // this program or another process, drops what the cache holds of that table.
  for (cairn::TCairnTable* held : {history_.get(), vendors_.get(), customers_.get()}) {
    if (held != nullptr) held->Refresh();
  }
  cairn::TCairnQuery query;
  query.SetSessionName(database_.SessionName());
  query.SetDatabaseName(database_.DatabaseName());
  query.SetSQL(kRegisterSql);
  query.ParamByName("SelectedGLAccountID").SetAsInteger(gl_account_id);
  query.Open();
  const platform::TField& date = query.FieldByName("TransDate");
  const platform::TField& source = query.FieldByName("Source");
  const platform::TField& amount = query.FieldByName("Amount");
  const platform::TField& description = query.FieldByName("TransDescription");
  const platform::TField& vendor = query.FieldByName("VendorID");
  const platform::TField& customer = query.FieldByName("CustomerID");
  PartyNames vendors(database_, vendors_, "Vendor", "VendorID", "VendorName", "VendorNo");
  PartyNames customers(database_, customers_, "Customer", "CustomerID", "CustomerName", "CustomerNo");

  BankRegister result;
  const int64_t first_shown = static_cast<int64_t>(query.RecordCount()) - shown;
  result.lines.reserve(static_cast<size_t>(std::max(0, shown)));
  for (query.First(); !query.Eof(); query.Next()) {
    const platform::Currency line_amount = AmountOf(amount);
    result.balance = AddMoney(result.balance, line_amount);
    if (++result.rows <= first_shown) continue;
    RegisterLine line;
    line.date = date.IsNull() ? std::string() : platform::FormatDateTime(kDateFormat, date.AsDateTime());
    const std::string kind = source.AsString();
    const std::string own = description.AsString();
    line.description = own;
    if (kind == "AP") {
      if (own.size() > kChequePrefix) line.cheque = own.substr(kChequePrefix, kChequeNumber);
      if (const std::string& name = vendors.Of(IntegerOf(vendor)); !name.empty()) line.description = name;
    } else if (kind == "AR") {
      line.cheque = "Deposit";
      if (const std::string& name = customers.Of(IntegerOf(customer)); !name.empty()) line.description = name;
    }
    line.amount = platform::FormatCurr(kMoneyFormat, line_amount);
    line.balance = platform::FormatCurr(kMoneyFormat, result.balance);
    result.lines.push_back(std::move(line));
  }
  query.Close();
  return result;
}

BankRegister ReadBankRegister(cairn::TCairnDatabase& database, int32_t gl_account_id, int shown) {
  return BankRegisterReader(database).Read(gl_account_id, shown);
}

}  // namespace kestal
