// The company the tests of the kit and of the modules work in, and the context a shell would give
// their windows and services.
//
// ScratchCompany: a private folder with every company table made by the schema, the session
// "mySession" (short lock waits, so a test that meets a lock learns it fast) and the database
// "myDatabase" on it, the company record (CompanyNo 1 and the values the test gives) open on
// its row, and a TestContext over them. AddRow writes a row of any company table: the values
// given, and for every key or required field the schema names and the test left out a value of
// its own, so a test says only what it is about. Tables outside the schema (a kit test's own
// document) are made with CreateTable.
//
// The window layer's fixture (app/kit/kit_test_support.h) adds the offscreen application and
// frees the windows a test leaves open before the company goes.
//
// ProgramCopy: another copy of the program on a company folder, as a child process (a poster,
// a lock holder, a copy killed at a chosen file change) opens it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/outside_links.h"
#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "testing/message_of.h"
#include "testing/temp_dir.h"

namespace kestal::kit_testing {

using testing_support::MessageOf;

// What the context was asked, for checks.
struct ContextLog {
  std::vector<std::string> access_asked;
  int edit_errors = 0;
};

// Every access allowed unless refused by flag, edit errors shown as their message, dates typed
// month first, a printer defined, an unscaled screen, and the calendar and the preview answered
// by the test. Messages go to `show_error` (the window layer's fixture shows them in a message
// box, so scripted answers see them).
class TestContext : public ApplicationContext {
 public:
  TestContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, platform::TDataSet& company)
      : session_(session), database_(database), company_(company) {}

  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet&, const std::exception& error, platform::TDataAction& action) override {
    ++log.edit_errors;
    action = platform::daAbort;
    if (show_error) show_error(error.what());
  }
  bool HasAccess(std::string_view flag, std::string_view caption) override {
    log.access_asked.emplace_back(flag);
    for (const std::string& refused : refused_flags) {
      if (refused == flag) {
        if (show_error) {
          show_error("tester is not allowed access to " + std::string(caption.empty() ? flag : caption) + ".");
        }
        return false;
      }
    }
    return true;
  }
  platform::DateTime ParseDateText(std::string_view text) override { return platform::StrToDate(text); }
  bool PrinterDefined() override { return printer_defined; }
  bool PickDate(std::string_view caption, platform::DateTime& date) override {
    calendar_asked.emplace_back(caption);
    calendar_shown = date;
    if (!picked_date) return false;
    date = *picked_date;
    return true;
  }
  // Reports are handed here instead of a preview window.
  void PreviewReport(platform::Report& report) override {
    if (on_preview) on_preview(report);
  }
  // Calls and links are logged instead of reaching the dialer or the desktop.
  void Dial(std::string_view contact, std::string_view number) override {
    dialed.push_back(std::string(contact) + ": " + std::string(number));
  }
  bool OpenLink(const OutsideLink& link) override {
    links_opened.push_back(link.scheme + ":" + link.target);
    return true;
  }
  double ScreenScale() const override { return scale; }
  bool PaperIsA4() const override { return paper_is_a4; }
  const WindowRegistry* Windows() const override { return windows; }
  const CommandTable* Commands() const override { return commands; }

  std::vector<std::string> refused_flags;  // refused with the usual message
  bool printer_defined = true;
  double scale = 1.0;
  bool paper_is_a4 = false;
  std::optional<platform::DateTime> picked_date;  // the calendar's answer; none: cancelled
  std::vector<std::string> calendar_asked;
  platform::DateTime calendar_shown = 0;
  std::function<void(platform::Report&)> on_preview;
  std::function<void(const std::string&)> show_error;
  std::vector<std::string> dialed;        // "<contact>: <number>"
  std::vector<std::string> links_opened;  // "<scheme>:<target>"
  const WindowRegistry* windows = nullptr;
  const CommandTable* commands = nullptr;
  ContextLog log;

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  platform::TDataSet& company_;
};

using CompanyValues = std::vector<std::pair<std::string, platform::Variant>>;

// What a scratch company starts with.
enum class CompanyRow {
  kWritten,  // the company record, CompanyNo 1 and the test's values
  kNone,     // an empty company table (the new company wizard writes the row)
};

class ScratchCompany {
 public:
  explicit ScratchCompany(const CompanyValues& company_values = {}, CompanyRow row = CompanyRow::kWritten,
                          testing_support::Scratch where = testing_support::Scratch::kFast)
      : folder_(std::make_unique<testing_support::TempDir>(where)) {
    cairn::RegisterLocalKinds();
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    session_ = std::make_unique<cairn::TCairnSession>();
    session_->SetSessionName("mySession");
    session_->SetLockRetryCount(3);
    session_->SetLockWaitTime(20);
    session_->Open();
    CopyTemplateCompany(*session_, CompanyFolder());
    database_ = std::make_unique<cairn::TCairnDatabase>();
    database_->SetSessionName("mySession");
    database_->SetDatabaseName("myDatabase");
    database_->SetDirectory(CompanyFolder());
    database_->Open();
    if (row == CompanyRow::kWritten) {
      CompanyValues values = {{"CompanyNo", platform::Variant(1)}};
      values.insert(values.end(), company_values.begin(), company_values.end());
      AddRow("Company", values);
    }
    company_ = Table("Company");
    company_->SetName("tblCompany");
    company_->Open();
    context_ = std::make_unique<TestContext>(*session_, *database_, *company_);
  }
  ~ScratchCompany() {
    context_.reset();
    company_.reset();
  }
  ScratchCompany(const ScratchCompany&) = delete;
  ScratchCompany& operator=(const ScratchCompany&) = delete;

  const std::string& folder() const { return folder_->path(); }
  std::string CompanyFolder() const { return folder_->File("company"); }

  // A closed table component of the company.
  std::unique_ptr<cairn::TCairnTable> Table(std::string_view name) const {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(name);
    return table;
  }
  std::unique_ptr<cairn::TCairnTable> OpenTable(std::string_view name) const {
    auto table = Table(name);
    table->Open();
    return table;
  }

  // Appends a row: `values`, and a value of its own for every key or required field of the
  // schema that `values` leaves out (texts "x", whole numbers 900001 and up, 1 January 2026,
  // false, 0), so that rows of one table never share a key by accident.
  void AddRow(std::string_view table_name, const CompanyValues& values) {
    auto table = OpenTable(table_name);
    table->Append();
    if (const TableSchema* schema = FindCompanyTable(table_name)) {
      const IndexSchema* primary = schema->PrimaryIndex();
      const std::string key_fields = primary == nullptr ? "" : ";" + primary->fields + ";";
      for (const FieldSchema& field : schema->fields) {
        const bool key = key_fields.find(";" + field.name + ";") != std::string::npos;
        if (!field.required && !key) continue;
        bool given = false;
        for (const auto& [name, value] : values) given = given || name == field.name;
        if (!given) FillDistinct(table->FieldByName(field.name), field.type);
      }
    }
    for (const auto& [name, value] : values) table->FieldByName(name).SetValue(value);
    table->Post();
  }

  // Sets fields of the company record (which stays open on its row).
  void SetCompany(const CompanyValues& values) {
    company_->Edit();
    for (const auto& [field, value] : values) company_->FieldByName(field).SetValue(value);
    company_->Post();
  }

  // Creates a table outside the schema from field and index definitions written by `define`.
  void CreateTable(std::string_view name, const std::function<void(cairn::TCairnTable&)>& define) const {
    std::unique_ptr<cairn::TCairnTable> maker = Table(name);
    define(*maker);
    maker->CreateTable();
  }

  // Every row of a table as text, field by field ("<null>" for an empty field), in its primary
  // order.
  std::vector<std::vector<std::string>> Rows(std::string_view table_name) const {
    auto table = OpenTable(table_name);
    std::vector<std::vector<std::string>> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      std::vector<std::string> row;
      for (const auto& field : table->Fields()) row.push_back(field->IsNull() ? "<null>" : field->AsString());
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // The same, the named fields of each row only, by name.
  using Row = std::map<std::string, std::string>;
  std::vector<Row> Rows(std::string_view table_name, const std::vector<std::string>& fields) const {
    auto table = OpenTable(table_name);
    std::vector<Row> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      Row row;
      for (const std::string& field : fields) {
        const platform::TField& value = table->FieldByName(field);
        row[field] = value.IsNull() ? "<null>" : value.AsString();
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  int RowCount(std::string_view table_name) const { return OpenTable(table_name)->RecordCount(); }

 protected:
  // Puts a new company's tables into `folder`: the schema's creation runs once per test program,
  // into a template folder, and each company is a copy of its table files.
  static void CopyTemplateCompany(cairn::TCairnSession& session, const std::string& folder) {
    static testing_support::TempDir templates;
    static const std::string made = [&session] {
      const std::string path = templates.File("company");
      std::filesystem::create_directories(path);
      cairn::TCairnDatabase maker;
      maker.SetSessionName(session.SessionName());
      maker.SetDatabaseName("templateCompany");
      maker.SetDirectory(path);
      maker.Open();
      CreateCompanyTables(maker);
      maker.Close();
      return path;
    }();
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(made)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".dat" || extension == ".idx" || extension == ".blb") {
        std::filesystem::copy_file(entry.path(), std::filesystem::path(folder) / entry.path().filename());
      }
    }
  }

  void FillDistinct(platform::TField& field, platform::TFieldType type) {
    switch (type) {
      case platform::ftString:
        field.SetAsString("x");
        break;
      case platform::ftSmallint:
      case platform::ftWord:
        field.SetAsInteger(1);
        break;
      case platform::ftInteger:
      case platform::ftAutoInc:
        field.SetAsInteger(900000 + ++serial_);
        break;
      case platform::ftDate:
      case platform::ftDateTime:
        field.SetAsDateTime(platform::EncodeDate(2026, 1, 1));
        break;
      case platform::ftFloat:
      case platform::ftCurrency:
        field.SetAsFloat(0);
        break;
      case platform::ftBoolean:
        field.SetAsBoolean(false);
        break;
      default:
        break;
    }
  }

  // Declared in this order so the database goes before its session and the folder outlives both.
  std::unique_ptr<testing_support::TempDir> folder_;
  cairn::DatasetComponents components_;
  std::unique_ptr<cairn::TCairnSession> session_;
  std::unique_ptr<cairn::TCairnDatabase> database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<TestContext> context_;
  int serial_ = 0;
};

// The components of another copy of the program on the company folder `folder`: the session
// "mySession" (short lock waits) and its database "myDatabase", open. Given a kill point
// (kill_test_support.h), the copy's files go through the kill switch from the start.
struct ProgramCopy {
  explicit ProgramCopy(const std::string& folder, const std::optional<std::string>& kill_at = std::nullopt) {
    if (kill_at) kill.emplace(components, *kill_at);
    cairn::RegisterLocalKinds();
    components.Engine().SetTableReadLockWaitTime(1);
    components.Engine().SetTableWriteLockWaitTime(1);
    session.SetSessionName("mySession");
    database.SetSessionName("mySession");
    database.SetDatabaseName("myDatabase");
    database.SetDirectory(folder);
    session.Open();
    database.Open();
  }
  // Closes the database and the session, as a copy that ends its work does.
  void Close() {
    database.Close();
    session.Close();
  }

  cairn::DatasetComponents components;
  std::optional<kill_testing::KillSwitch> kill;
  cairn::TCairnSession session;
  cairn::TCairnDatabase database;
};

// A lock prompt that always asks to try again, after a short pause; one that must not be asked.
inline bool RetryAfterPause(const std::string&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}
inline bool NeverAsked(const std::string& message) {
  ADD_FAILURE() << "asked: " << message;
  return false;
}

// The scratch company as a test fixture.
class CompanyTest : public ::testing::Test, protected ScratchCompany {
 protected:
  explicit CompanyTest(const CompanyValues& company_values = {}, CompanyRow row = CompanyRow::kWritten,
                       testing_support::Scratch where = testing_support::Scratch::kFast)
      : ScratchCompany(company_values, row, where) {}
};

}  // namespace kestal::kit_testing
