// A general ledger kept as the accounting program keeps it: entries posted through the cursor four
// to a transaction into a table whose indexes outgrow small caches, so that index pages leave the
// cache between transactions and are read back by the next one. Every index must still verify, a
// range on one account must show exactly that account's entries with the count it reports, and
// deleting entries must find their keys.
//
// CAIRN_LEDGER_ENTRIES (environment) posts that many entries in every run instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/values/bcd.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::EveryIndexVerifies;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::Index;
using cursor_testing::MakeTable;

constexpr int16_t kEntryNo = 1;
constexpr int16_t kAccount = 2;
constexpr int16_t kEntryDate = 3;
constexpr int16_t kEntryAmount = 4;
constexpr int16_t kEntryMemo = 5;
constexpr int32_t kAccounts = 500;
constexpr int32_t kPerTransaction = 4;

struct LedgerRun {
  const char* what;
  int32_t entries;
  int32_t data_cache;   // bytes
  int32_t index_cache;  // bytes
};

// The caches a workstation gives a table, which the indexes of a year's ledger outgrow many times
// over; and the engine's smallest caches, which they outgrow after a few hundred entries.
const LedgerRun kRuns[] = {{"workstation caches", 100'000, 256 * 1'024, 1'792 * 1'024},
                           {"smallest caches", 6'000, 8'192, 32'768}};

void PrintTo(const LedgerRun& run, std::ostream* out) { *out << run.what; }

int32_t EntryCount(const LedgerRun& run) {
  const char* text = std::getenv("CAIRN_LEDGER_ENTRIES");
  return text ? std::max(1, std::atoi(text)) : run.entries;
}

TableDefinition LedgerDefinition() {
  TableDefinition definition;
  FieldDescriptor amount = Field(kEntryAmount, "Amount", kFieldTypeBcd);
  amount.SetDecimals(2);
  definition.Fields = {Field(kEntryNo, "EntryNo", kFieldTypeInteger, 0, kSubtypeAutoInc),
                       Field(kAccount, "Account", kFieldTypeString, 10), Field(kEntryDate, "EntryDate", kFieldTypeDate),
                       amount, Field(kEntryMemo, "Memo", kFieldTypeString, 40)};
  definition.Primary = Index({.name = "", .fields = {kEntryNo}, .unique = true});
  definition.Secondaries = {Index({.name = "ByAccount", .fields = {kAccount}}),
                            Index({.name = "ByDate", .fields = {kEntryDate}})};
  definition.Header.index_page_size = 4'096;
  definition.Header.blob_block_size = 512;
  return definition;
}

std::string AccountName(int32_t n) { return "4" + std::to_string(1'000 + n); }

class Ledger {
 public:
  explicit Ledger(LocalDatabase& database) : database_(database) {
    MakeTable(database, "Ledger", LedgerDefinition(), {});
    cursor_ = std::make_unique<LocalCursor>(database);
    cursor_->SetTableName("Ledger");
    cursor_->Open();
  }

  // Posts the entries, kPerTransaction to a transaction, each to a random account.
  void Post(int32_t count) {
    std::mt19937 random(20260101u);
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->GetRecordSize()));
    for (int32_t posted = 0; posted < count;) {
      database_.StartTransaction();
      for (int32_t i = 0; i < kPerTransaction && posted < count; ++i, ++posted) {
        const int32_t account = static_cast<int32_t>(random() % kAccounts);
        cursor_->InitRecord(record);
        const std::string name = AccountName(account);
        cursor_->SetFieldData(kAccount, record, reinterpret_cast<const uint8_t*>(name.c_str()));
        const int32_t day = 738'000 + posted / 150;
        cursor_->SetFieldData(kEntryDate, record, reinterpret_cast<const uint8_t*>(&day));
        TBcd bcd{};
        ASSERT_TRUE(CurrencyToBCD(2, bcd, static_cast<Currency>(random() % 2'000'000) * 100 - 100'000'000));
        std::array<uint8_t, kBcdSize> amount{};
        WriteBcd(bcd, amount.data());
        cursor_->SetFieldData(kEntryAmount, record, amount.data());
        const std::string memo = "Posting " + std::to_string(posted) + " to " + name;
        cursor_->SetFieldData(kEntryMemo, record, reinterpret_cast<const uint8_t*>(memo.c_str()));
        cursor_->AppendRecord(record);
        entries_[account].insert(EntryNo(cursor_->GetCurrentRecordBuffer()));
      }
      database_.Commit();
    }
  }

  // The entry numbers a range over the account shows, read one by one; and the count it reports.
  std::pair<std::set<int32_t>, int32_t> Range(int32_t account) {
    cursor_->SetIndexName("ByAccount");
    std::vector<uint8_t> bound(static_cast<size_t>(cursor_->GetRecordSize()));
    cursor_->InitRecord(bound);
    const std::string name = AccountName(account);
    cursor_->SetFieldData(kAccount, bound, reinterpret_cast<const uint8_t*>(name.c_str()));
    cursor_->SetRange({.record = bound}, {.record = bound});
    std::set<int32_t> shown;
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->GetRecordSize()));
    cursor_->First();
    while (cursor_->GetNextRecord(record) == 0) {
      std::vector<uint8_t> value(11);
      cursor_->GetFieldData(kAccount, record, value);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), name);
      shown.insert(EntryNo(record));
    }
    const int32_t count = cursor_->GetRecordCount();
    return {shown, count};
  }

  // Deletes every other entry of the account through its range, kPerTransaction to a transaction.
  void DeleteHalf(int32_t account) {
    std::set<int32_t>& entries = entries_[account];
    std::vector<int32_t> doomed;
    bool take = true;
    for (const int32_t entry : entries) {
      if (take) doomed.push_back(entry);
      take = !take;
    }
    cursor_->SetIndexName("");
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->GetRecordSize()));
    for (size_t i = 0; i < doomed.size();) {
      database_.StartTransaction();
      for (size_t j = 0; j < kPerTransaction && i < doomed.size(); ++j, ++i) {
        cursor_->InitRecord(record);
        cursor_->SetFieldData(kEntryNo, record, reinterpret_cast<const uint8_t*>(&doomed[i]));
        ASSERT_TRUE(cursor_->FindKey({.record = record})) << doomed[i];
        ASSERT_EQ(cursor_->GetCurrentRecord(record), 0);
        cursor_->DeleteRecord(record);
        entries.erase(doomed[i]);
      }
      database_.Commit();
    }
  }

  int32_t EntryNo(std::span<const uint8_t> record) const {
    std::vector<uint8_t> value(4);
    cursor_->GetFieldData(kEntryNo, record, value);
    return bytes::GetI32(value, 0);
  }
  // The account with the most entries.
  int32_t BusiestAccount() const {
    int32_t busiest = 0;
    for (const auto& [account, entries] : entries_) {
      if (entries.size() > entries_.at(busiest).size()) busiest = account;
    }
    return busiest;
  }
  const std::set<int32_t>& Entries(int32_t account) { return entries_[account]; }
  LocalCursor& Cursor() { return *cursor_; }

 private:
  LocalDatabase& database_;
  std::unique_ptr<LocalCursor> cursor_;
  std::map<int32_t, std::set<int32_t>> entries_;  // per account
};

class CursorLedger : public ::testing::TestWithParam<LedgerRun> {};

TEST_P(CursorLedger, EntriesPostedInSmallTransactionsKeepEveryIndexSoundPastTheCaches) {
  const LedgerRun& run = GetParam();
  const int32_t entries = EntryCount(run);
  testing_support::TempDir dir;
  Fixture fixture(dir.path(), [&](EngineSettings& settings) {
    settings.SetMaxTableDataBufferSize(run.data_cache);
    settings.SetMaxTableIndexBufferSize(run.index_cache);
  });
  Ledger ledger(*fixture.database);
  ledger.Post(entries);
  LocalTable& table = ledger.Cursor().Table();
  ASSERT_EQ(table.RecordCount(), entries);
  ASSERT_GT(table.IndexFile().GetBufferCount(), table.IndexFile().GetMaxBufferCount())
      << "the indexes should outgrow their cache";
  ASSERT_TRUE(EveryIndexVerifies(table));

  const int32_t account = ledger.BusiestAccount();
  const auto [shown, count] = ledger.Range(account);
  EXPECT_EQ(shown, ledger.Entries(account));
  EXPECT_EQ(count, static_cast<int32_t>(ledger.Entries(account).size()));
  ledger.Cursor().ResetRange();

  for (const int32_t victim : {account, (account + 1) % kAccounts, (account + 250) % kAccounts}) {
    ledger.DeleteHalf(victim);
  }
  ASSERT_TRUE(EveryIndexVerifies(table));
  const auto [left, left_count] = ledger.Range(account);
  EXPECT_EQ(left, ledger.Entries(account));
  EXPECT_EQ(left_count, static_cast<int32_t>(ledger.Entries(account).size()));

  // A fresh engine reads the same ledger, and the table's own verification finds it sound.
  ledger.Cursor().Close();
  Fixture fresh(dir.path());
  LocalCursor checker(*fresh.database);
  checker.SetTableName("Ledger");
  checker.SetOpenOptions({.exclusive = true});
  EXPECT_TRUE(checker.VerifyOrRepairTable({}));
}

INSTANTIATE_TEST_SUITE_P(Runs, CursorLedger, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<LedgerRun>& info) {
                           std::string name = info.param.what;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace cairn
