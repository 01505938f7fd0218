// The program put together as kestal is (every module's windows in the command table), offscreen
// on the sample company a first start creates: a refused key in a voucher of another source, GL
// Reports from the ledger's menu, SIGTERM over the account picker, a read-only company, the ledger's
// totals, history and budgets.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/inventory/count/count_windows.h"
#include "app/inventory/physical_count.h"
#include "app/kit/core/command_table.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/lists/picker.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_selection.h"
#include "app/ledger/banks/bank_book.h"
#include "app/ledger/budgets/budget_list.h"
#include "app/ledger/history/history_list.h"
#include "app/ledger/totals/totals_list.h"
#include "app/ledger/voucher_poster.h"
#include "app/main/modules.h"
#include "app/main/program_test_support.h"
#include "app/receivables/reports/ar_reports_window.h"
#include "app/shell/calendar_form.h"
#include "app/shell/company/company_database_form.h"
#include "app/shell/main_form.h"
#include "app/shell/program_commands.h"
#include "app/shell/welcome_form.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_environment_test_support.h"
#include "platform/ui/settings_file.h"
#include "platform/ui/termination.h"
#include "testing/temp_dir.h"
#include "testing/test_paths.h"

namespace kestal {
namespace {

using platform::ModalScript;
using program_testing::RowsOf;
using program_testing::ScriptFirstStart;
using program_testing::WaitUntilClosed;

// The control of `window` bound to `field`.
template <class Control>
Control* ControlOf(QWidget& window, const std::string& field) {
  for (Control* control : window.findChildren<Control*>()) {
    if (control->DataField() == field) return control;
  }
  return nullptr;
}

// The controls of a dialog keep the platform's layout margin from its edges, and the dialog is
// drawn into "<build>/dialog_<name>.png" for a reviewer.
void ExpectPlatformMarginsAndDraw(QWidget& dialog, const std::string& name) {
  QApplication::processEvents();
  const int margin = std::min({dialog.style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                               dialog.style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                               dialog.style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                               dialog.style()->pixelMetric(QStyle::PM_LayoutBottomMargin)});
  QRect used;
  for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && !child->isWindow()) used |= child->geometry();
  }
  EXPECT_GE(used.left(), margin) << name;
  EXPECT_GE(used.top(), margin) << name;
  EXPECT_LE(used.right(), dialog.width() - 1 - margin) << name;
  EXPECT_LE(used.bottom(), dialog.height() - 1 - margin) << name;
  const QString file = QString::fromStdString(testing_support::BuildPath("dialog_" + name + ".png"));
  EXPECT_TRUE(dialog.grab().toImage().save(file)) << name;
}

// A responder that checks and draws the dialog, then cancels it.
ModalScript::Responder Drawn(const std::string& name) {
  return [name](QDialog& dialog) {
    ExpectPlatformMarginsAndDraw(dialog, name);
    return platform::mrCancel;
  };
}

class WholeProgramTest : public testing::Test {
 protected:
  WholeProgramTest() {
    SetUpProgramEngine(components_);
    components_.Engine().SetTableReadLockWaitTime(1);
    components_.Engine().SetTableWriteLockWaitTime(1);
    platform::Application::Instance().SetTitle(kApplicationTitle);
    FillProgram(commands_, windows_);
  }
  ~WholeProgramTest() override {
    platform::Application::Instance().FreeAllForms();
    RunTheLoopOnce();
  }

  // A closed main window ends the program's loop; Qt refuses later modal loops until the
  // application's loop has run again.
  static void RunTheLoopOnce() {
    platform::Application::ProcessMessages();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }

  std::string SettingsDir() const { return folder_.File("settings") + "/"; }
  std::string SampleFolder() const { return SettingsDir() + "Data"; }

  // The main window as the program makes it (no backup on exit), with `arguments`.
  TfrmTavromel& MakeMain(const std::vector<std::string>& arguments = {}) {
    MainWindowOptions options;
    options.arguments = arguments;
    options.settings_dir = SettingsDir();
    options.sample_clock = LocalToday;
    return platform::Application::Instance().CreateForm<TfrmTavromel>(commands_, windows_, options);
  }

  // A first start that takes the sample company: it is created, filled and opened.
  TfrmTavromel& StartOnTheSample() {
    TfrmTavromel& main = MakeMain();
    ModalScript script;
    ScriptFirstStart(script);
    main.Show();
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_TRUE(main.Company().Company().Active()) << "the sample company is open";
    return main;
  }

  // The voucher window on the sample's last voucher that payables or receivables made, shown
  // and active.
  EntryWindow& OpenVoucherOfAnotherSource(TfrmTavromel& main) {
    auto vouchers = main.Context().NewTable("JV");
    vouchers->Open();
    int32_t jv_id = 0;
    for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
      if (vouchers->FieldByName("Source").AsString() != "GL") jv_id = vouchers->FieldByName("JVID").AsInteger();
    }
    vouchers->Close();
    EXPECT_NE(jv_id, 0) << "the sample has vouchers of payables and receivables";
    auto& window = dynamic_cast<EntryWindow&>(windows_.Window("frmJV", main.Context()));
    EXPECT_TRUE(window.LocateKey(platform::Variant(jv_id)));
    window.Show();
    QApplication::setActiveWindow(&window);
    return window;
  }

  testing_support::TempDir folder_;
  cairn::DatasetComponents components_;
  CommandTable commands_;
  WindowRegistry windows_;
};

// A voucher payables or receivables made refuses to change: a letter typed into its description,
// or a click on Auto-Reverse, shows the refusal once and the window goes on; nothing in the
// voucher changes.
TEST_F(WholeProgramTest, AVoucherThatRefusesToChangeSaysSoAndTheProgramGoesOn) {
  TfrmTavromel& main = StartOnTheSample();
  EntryWindow& window = OpenVoucherOfAnotherSource(main);
  auto* description = ControlOf<platform::DBEdit>(window, "TransDescription");
  auto* auto_reverse = ControlOf<platform::DBCheckBox>(window, "AutoReverse");
  ASSERT_NE(description, nullptr);
  ASSERT_NE(auto_reverse, nullptr);
  const std::string before = description->Text();
  const bool reversed = auto_reverse->isChecked();

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a letter in the description",
       [&] {
         description->setFocus(Qt::TabFocusReason);
         QApplication::processEvents();
         QTest::keyClick(description, Qt::Key_A);
       }},
      {"a click on Auto-Reverse", [&] { QTest::mouseClick(auto_reverse, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModalScript script;
    script.Answer(platform::mrOk);
    ASSERT_NO_THROW(c.act());
    ASSERT_EQ(script.Shown().size(), 1u) << "one refusal";
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kInformation) << script.Shown()[0].text;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Header().State(), platform::dsBrowse);
    EXPECT_EQ(description->Text(), before);
    EXPECT_EQ(auto_reverse->isChecked(), reversed);
  }
}

// The accounts, voucher, item, item type and warehouse lists, the stock totals and the stock
// history as the program opens them on the sample company, at the size they choose: every column
// of the grid shows without scrolling. Each is drawn into "<build>/list_<form>.png" for a reviewer.
TEST_F(WholeProgramTest, TheListsShowEveryColumnAndAreDrawnOffscreen) {
  TfrmTavromel& main = StartOnTheSample();
  for (const char* form :
       {"frmGLAccounts", "frmJVs", "frmItems", "frmItemTypes", "frmWarehouses", "frmInvTotals", "frmInvHistory"}) {
    SCOPED_TRACE(form);
    platform::Form& list = windows_.Window(form, main.Context());
    list.Show();
    QApplication::processEvents();
    // The grid's table (a frozen part, when there is one, lies over its left columns).
    QTableView* table = nullptr;
    for (QTableView* view : list.findChildren<QTableView*>()) {
      if (table == nullptr || view->horizontalHeader()->length() > table->horizontalHeader()->length()) table = view;
    }
    ASSERT_NE(table, nullptr);
    // A window is whole on the screen first: on a screen too narrow for its columns they scroll.
    if (list.frameGeometry().width() < platform::Application::WorkArea().width()) {
      EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "columns beyond the window";
      EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0);
    }
    const QString file = QString::fromStdString(testing_support::BuildPath(std::string("list_") + form + ".png"));
    EXPECT_TRUE(list.grab().toImage().save(file));
    ModalScript script;
    script.Answer(platform::mrCancel);  // the voucher list offers to post the sample's vouchers
    list.Close();
  }
}

// The receivables menu's Customers, Salesmen and Customer Types open their lists on the sample's
// records, and again from the menu once closed.
TEST_F(WholeProgramTest, TheReceivablesCommandsOpenTheCustomerAndCodeLists) {
  TfrmTavromel& main = StartOnTheSample();
  struct Case {
    const char* handler;
    const char* form;
    const char* caption;
    const char* table;
  };
  for (const Case& c : {Case{"mnuCustomersClick", "frmCustomers", "Customers", "Customer"},
                        Case{"mnuSalesmenClick", "frmSalesmen", "Salesmen", "Salesman"},
                        Case{"mnuCustomerTypesClick", "frmCusTypes", "Customer Types", "CusType"}}) {
    SCOPED_TRACE(c.form);
    for (int opening = 0; opening < 2; ++opening) {
      main.RunCommand(c.handler);
      auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(c.form));
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->isVisible());
      EXPECT_EQ(list->Caption(), c.caption);
      EXPECT_EQ(list->Data().RecordCount(), RowsOf(SampleFolder(), c.table));
      list->Close();
    }
  }
}

// The ledger's Reports menu opens "GL Reports" on its report list, and again once closed.
TEST_F(WholeProgramTest, TheLedgerReportsCommandOpensGLReports) {
  TfrmTavromel& main = StartOnTheSample();
  for (int opening = 0; opening < 2; ++opening) {
    main.RunCommand("mnuGLReportsClick");
    auto* reports = dynamic_cast<ReportSelectionWindow*>(platform::Application::Instance().FindForm("frmGLReports"));
    ASSERT_NE(reports, nullptr);
    EXPECT_TRUE(reports->isVisible());
    EXPECT_EQ(reports->Caption(), "GL Reports");
    EXPECT_EQ(reports->Reports().Items(),
              (std::vector<std::string>{"General Ledger", "Trial Balance", "Financial Statements"}));
    EXPECT_FALSE(reports->OnOptionsPage());
    reports->Close();
  }
}

// The inventory's count and reports open from their menu commands on the sample.
TEST_F(WholeProgramTest, ThePhysicalCountAndInventoryReportsCommandsOpenTheirWindows) {
  TfrmTavromel& main = StartOnTheSample();
  main.RunCommand("mnuPhysicalCountClick");
  platform::Form* count = platform::Application::Instance().FindForm("frmPhysicalCount");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->isVisible());
  EXPECT_EQ(count->Caption(), "Physical Count");
  count->Close();
  main.RunCommand("mnuInvReportsClick");
  auto* reports = dynamic_cast<ReportSelectionWindow*>(platform::Application::Instance().FindForm("frmInvReports"));
  ASSERT_NE(reports, nullptr);
  EXPECT_TRUE(reports->isVisible());
  EXPECT_EQ(reports->Caption(), "Inventory Reports");
  ASSERT_EQ(reports->Reports().Items().size(), 12u);
  EXPECT_EQ(reports->Reports().Items().front(), "Value by Item");
  EXPECT_EQ(reports->Reports().Items().back(), "Perpetual Summary by Type /Item");
  reports->Close();
}

// The tool bar's "Reports" can be pressed exactly when its module's "&Reports" command can be
// chosen; for the ledger it opens GL Reports, whose preview is the program's preview window: the
// title + " Reports" in its caption, whole on the screen, closed by Escape.
TEST_F(WholeProgramTest, TheReportsButtonFollowsItsMenuCommandAndPreviewsInThePreviewWindow) {
  TfrmTavromel& main = StartOnTheSample();
  const std::map<std::string, std::string> menus = {{"AP", "&File|A&P"},
                                                    {"AR", "&File|A&R"},
                                                    {"GL", "&File|&GL"},
                                                    {"Inventory", "&File|&Inventory"},
                                                    {"Purchase Orders", "&File|P&urchase Orders"},
                                                    {"Sales Orders", "&File|Sales &Orders"},
                                                    {"Sales Analysis", "&File|&Sales Analysis"}};
  for (const auto& [system, menu] : menus) {
    SCOPED_TRACE(system);
    main.SelectSystem(system);
    platform::MenuItem* command = main.CommandItem(menu, "&Reports");
    ASSERT_NE(command, nullptr);
    ASSERT_NE(main.ToolbarButtonShown("Reports"), nullptr);
    EXPECT_EQ(main.ToolbarButtonShown("Reports")->isEnabled(), command->isEnabled());
  }
  main.SelectSystem("GL");
  ASSERT_TRUE(main.ToolbarButtonShown("Reports")->isEnabled());
  main.ToolbarButtonShown("Reports")->click();
  auto* reports = dynamic_cast<ReportSelectionWindow*>(platform::Application::Instance().FindForm("frmGLReports"));
  ASSERT_NE(reports, nullptr);
  ASSERT_TRUE(reports->isVisible());
  reports->Reports().SetItemIndex(reports->Reports().IndexOf("Trial Balance"));
  reports->Next();
  ModalScript script;
  script.Respond([](QDialog& preview) {
    EXPECT_EQ(preview.objectName(), "frmPreview");
    EXPECT_EQ(preview.windowTitle(), "KESTAL ERP Reports");
    const QRect area = platform::Application::WorkArea();
    EXPECT_TRUE(area.contains(preview.frameGeometry()));
    if (area.height() > 600) {
      const QSize frame = preview.frameGeometry().size() - preview.size();
      EXPECT_EQ(preview.size(), QSize(827, 630).boundedTo(area.size() - frame)) << "where the screen has room";
    } else {
      EXPECT_EQ(preview.frameGeometry(), area) << "a small screen: the whole work area";
    }
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible()) << "Escape closed it";
    return platform::mrNone;
  });
  reports->Next();
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(script.Shown().size(), 1u) << "the preview and nothing else";
  EXPECT_FALSE(reports->OnOptionsPage()) << "a preview returns one page";
}

// The inventory menu's commands open their lists on the sample's records (the totals one row per
// stock row, the history one per movement), and again from the menu once closed; the lists reach
// one another's windows by their form names.
TEST_F(WholeProgramTest, TheInventoryCommandsOpenTheirListsAndTheListsReachEachOther) {
  TfrmTavromel& main = StartOnTheSample();
  struct Case {
    const char* handler;
    const char* form;
    const char* caption;
    const char* table;
  };
  for (const Case& c : {Case{"mnuItemsClick", "frmItems", "Items", "Item"},
                        Case{"mnuItemTypesClick", "frmItemTypes", "Item Types", "ItemType"},
                        Case{"mnuWarehousesClick", "frmWarehouses", "Warehouses", "Warehse"},
                        Case{"mnuInvTotalsClick", "frmInvTotals", "Inventory Totals", "IBalance"},
                        Case{"mnuInvHistoryClick", "frmInvHistory", "Inventory History", "IHist"}}) {
    SCOPED_TRACE(c.form);
    for (int opening = 0; opening < 2; ++opening) {
      main.RunCommand(c.handler);
      auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(c.form));
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->isVisible());
      EXPECT_EQ(list->Caption(), c.caption);
      EXPECT_EQ(list->Data().RecordCount(), RowsOf(SampleFolder(), c.table));
      list->Close();
    }
  }
  // The item list and the totals share the items' "Find Item"; the totals reach it by its name.
  for (const auto& [handler, form] : {std::pair{"mnuItemsClick", "frmItems"}, {"mnuInvTotalsClick", "frmInvTotals"}}) {
    SCOPED_TRACE(form);
    main.RunCommand(handler);
    auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(form));
    ASSERT_NE(list, nullptr);
    int shown = 0;
    ModalScript script;
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<CallerFindDialog&>(dialog);
      EXPECT_EQ(find.Name(), "frmItemsFind");
      EXPECT_EQ(find.Caption(), "Find Item");
      EXPECT_EQ(find.CallerName(), form);
      ++shown;
      return platform::mrCancel;
    });
    list->ShowFind();
    EXPECT_EQ(shown, 1);
    list->Close();
  }

  // The item list drills down to the totals and the history of its item, the totals to the
  // history of its item in its warehouse: each list shows the rows of those keys, no other.
  auto rows_with = [&](const char* table_name, int32_t item_id, int32_t warehouse_id) {
    auto table = main.Context().NewTable(table_name);
    table->Open();
    int rows = 0;
    for (table->First(); !table->Eof(); table->Next()) {
      rows += table->FieldByName("ItemID").AsInteger() == item_id &&
              (warehouse_id == 0 || table->FieldByName("WarehouseID").AsInteger() == warehouse_id);
    }
    table->Close();
    return rows;
  };
  // Rows a list shows (a filter is not counted by RecordCount).
  auto shown_rows = [](DataListWindow& list) {
    EXPECT_TRUE(list.Data().Filtered());
    int rows = 0;
    for (list.Data().First(); !list.Data().Eof(); list.Data().Next()) ++rows;
    return rows;
  };
  auto list_of = [](const char* form) -> DataListWindow& {
    auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(form));
    EXPECT_NE(list, nullptr) << form;
    return *list;
  };
  auto trigger = [](platform::Form& window, const char* caption) {
    for (QAction* action : window.findChildren<QAction*>()) {
      if (action->text() == caption && action->isEnabled()) {
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << caption << " is not offered";
  };
  main.RunCommand("mnuItemsClick");
  DataListWindow& items = list_of("frmItems");
  ASSERT_TRUE(items.Data().Locate("ItemNo", platform::Variant("1001"), {}));
  const int32_t item_id = items.Data().FieldByName("ItemID").AsInteger();
  const std::string item_term = "(ItemID = " + std::to_string(item_id) + ")";
  trigger(items, "&History");
  EXPECT_EQ(list_of("frmInvHistory").Data().Filter(), item_term);
  EXPECT_EQ(shown_rows(list_of("frmInvHistory")), rows_with("IHist", item_id, 0));
  trigger(items, "&Totals");
  DataListWindow& totals = list_of("frmInvTotals");
  EXPECT_EQ(totals.Data().Filter(), item_term);
  EXPECT_EQ(shown_rows(totals), rows_with("IBalance", item_id, 0));
  ASSERT_EQ(rows_with("IBalance", item_id, 0), 2) << "the sample keeps 1001 in both warehouses";
  totals.Data().Last();
  const int32_t warehouse_id = totals.Data().FieldByName("WarehouseID").AsInteger();
  trigger(totals, "&History");
  DataListWindow& history = list_of("frmInvHistory");
  EXPECT_EQ(history.Data().Filter(), item_term + " AND (WarehouseID = " + std::to_string(warehouse_id) + ")");
  EXPECT_EQ(shown_rows(history), rows_with("IHist", item_id, warehouse_id));
  EXPECT_LT(rows_with("IHist", item_id, warehouse_id), rows_with("IHist", item_id, 0));
}

// GL Totals, GL History and GL Budget open from the GL menu on the sample company (its vouchers
// posted), each drawn into "<build>/list_<form>.png" for a reviewer.
TEST_F(WholeProgramTest, TheLedgersTotalsHistoryAndBudgetOpenFromTheMenu) {
  TfrmTavromel& main = StartOnTheSample();
  ASSERT_TRUE(PostUnposted<VoucherPoster>(main.Context().Database(), [](const std::string&) {
                return false;
              }).failures.empty());
  struct Case {
    const char* handler;
    const char* form;
    const char* caption;
  } const cases[] = {
      {"mnuGLTotalsClick", "frmGLBalances", "GL Totals"},
      {"mnuGLHistoryClick", "frmGLHistory", "GL History"},
      {"mnuBudgetClick", "frmGLBudget", "GL Budget"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    main.RunCommand(c.handler);
    platform::Form* list = platform::Application::Instance().FindForm(c.form);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->Caption(), c.caption);
    QApplication::processEvents();
    const QString file = QString::fromStdString(testing_support::BuildPath(std::string("list_") + c.form + ".png"));
    EXPECT_TRUE(list->grab().toImage().save(file));
  }
}

// Every list and report window the menu opens shows whole on the screen, frame and all, those as
// wide as the screen (totals, budgets) and those wider than a small one (AP invoices, histories),
// and every date in its grids whole.
TEST_F(WholeProgramTest, EveryListTheMenuOpensShowsWholeOnTheScreen) {
  TfrmTavromel& main = StartOnTheSample();
  const QRect area = platform::Application::WorkArea();
  int opened = 0;
  for (const Command& command : commands_.Commands()) {
    const std::optional<WindowKind> kind = windows_.KindOf(command.form);
    const ProgramCommand* program = FindProgramCommandByForm(command.form);
    if (!kind || (*kind != WindowKind::kList && *kind != WindowKind::kReportSelection) || program == nullptr) continue;
    SCOPED_TRACE(command.form);
    main.RunCommand(program->handler);
    QApplication::processEvents();
    platform::Form* window = platform::Application::Instance().FindForm(command.form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width()
        << "x" << window->frameGeometry().height();
    for (const auto* grid : window->findChildren<platform::DBGrid*>()) {
      kit_testing::ExpectDatesShownWhole(*grid, command.form);
    }
    ++opened;
  }
  EXPECT_GE(opened, 10);
}

// Every account and year of the sample company, its vouchers posted: each mode's twelve columns
// are what an independent reading of the period totals gives, blanks included, and an account
// without totals shows once, blank.
TEST_F(WholeProgramTest, TheTotalsShowWhatPostingWroteInEveryMode) {
  TfrmTavromel& main = StartOnTheSample();
  const PostingOutcome outcome =
      PostUnposted<VoucherPoster>(main.Context().Database(), [](const std::string&) { return false; });
  ASSERT_TRUE(outcome.failures.empty());
  ASSERT_GT(outcome.posted, 0);

  using Amounts = std::array<std::optional<platform::Currency>, 13>;  // opening, periods 1 to 12
  std::map<std::pair<int32_t, int32_t>, Amounts> stored;
  std::map<int32_t, int> types;
  {
    auto accounts = main.Context().NewTable("GLAccnt");
    accounts->Open();
    for (accounts->First(); !accounts->Eof(); accounts->Next()) {
      types[accounts->FieldByName("GLAccountID").AsInteger()] = accounts->FieldByName("AccountType").AsInteger();
    }
    auto totals = main.Context().NewTable("GLActual");
    totals->Open();
    for (totals->First(); !totals->Eof(); totals->Next()) {
      Amounts amounts;
      for (int n = 0; n <= 12; ++n) {
        const platform::TField& field =
            totals->FieldByName(n == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(n));
        if (!field.IsNull()) amounts[static_cast<size_t>(n)] = field.AsCurrency();
      }
      stored[{totals->FieldByName("GLAccountID").AsInteger(), totals->FieldByName("GLYear").AsInteger()}] = amounts;
    }
  }
  ASSERT_FALSE(stored.empty());
  std::map<int32_t, int> years_of;
  for (const auto& [key, amounts] : stored) ++years_of[key.first];

  main.RunCommand("mnuGLTotalsClick");
  auto* totals = dynamic_cast<TotalsList*>(platform::Application::Instance().FindForm("frmGLBalances"));
  ASSERT_NE(totals, nullptr);
  for (PeriodMode mode : {PeriodMode::kAuto, PeriodMode::kBalance, PeriodMode::kNetChange}) {
    SCOPED_TRACE(static_cast<int>(mode));
    totals->SetMode(mode);
    platform::TDataSet& rows = totals->Query();
    size_t listed = 0;
    for (rows.First(); !rows.Eof(); rows.Next(), ++listed) {
      const int32_t account = rows.FieldByName("GLAccountID").AsInteger();
      const platform::TField& year = rows.FieldByName("GLYear");
      Amounts amounts;
      if (year.IsNull()) {
        EXPECT_EQ(years_of.count(account), 0u) << "account " << account << " has totals but shows blank";
      } else {
        ASSERT_TRUE(stored.contains({account, year.AsInteger()})) << account << " " << year.AsInteger();
        amounts = stored[{account, year.AsInteger()}];
      }
      const int type = types[account];
      const bool net_change = mode == PeriodMode::kNetChange || (mode == PeriodMode::kAuto && (type == 3 || type == 4));
      platform::Currency balance = amounts[0].value_or(0);
      for (int n = 1; n <= 12; ++n) {
        std::optional<platform::Currency> expected = amounts[static_cast<size_t>(n)];
        if (!net_change) {
          balance += expected.value_or(0);
          if (expected || balance != 0) expected = balance;
        }
        const platform::TField& shown = rows.FieldByName("Period" + std::to_string(n));
        const std::optional<platform::Currency> value =
            shown.IsNull() ? std::nullopt : std::optional<platform::Currency>(shown.AsCurrency());
        EXPECT_EQ(value, expected) << "account " << account << " year " << year.AsString() << " period " << n;
      }
    }
    EXPECT_EQ(listed, stored.size() + (types.size() - years_of.size())) << "each account once per year, or once";
  }
}

// Every account of the sample company, its vouchers posted: the history the list shows on the
// account adds up, period by period, to the totals posting wrote, and shows no row of another
// account.
TEST_F(WholeProgramTest, TheHistoryOfEachAccountAddsUpToItsTotals) {
  TfrmTavromel& main = StartOnTheSample();
  ASSERT_TRUE(PostUnposted<VoucherPoster>(main.Context().Database(), [](const std::string&) {
                return false;
              }).failures.empty());
  using PeriodKey = std::array<int32_t, 3>;  // account, year, period
  std::map<PeriodKey, platform::Currency> written;
  std::set<int32_t> accounts;
  {
    auto totals = main.Context().NewTable("GLActual");
    totals->Open();
    for (totals->First(); !totals->Eof(); totals->Next()) {
      const int32_t account = totals->FieldByName("GLAccountID").AsInteger();
      accounts.insert(account);
      for (int n = 1; n <= 12; ++n) {
        const platform::TField& amount = totals->FieldByName("Amount" + std::to_string(n));
        if (!amount.IsNull() && amount.AsCurrency() != 0) {
          written[{account, totals->FieldByName("GLYear").AsInteger(), n}] = amount.AsCurrency();
        }
      }
    }
  }
  ASSERT_FALSE(written.empty());

  std::map<PeriodKey, platform::Currency> shown;
  for (int32_t account : accounts) {
    SCOPED_TRACE(account);
    auto* history = dynamic_cast<HistoryList*>(OpenWindow(main.Context(), "frmGLHistory", {{"GLAccountID", account}}));
    ASSERT_NE(history, nullptr);
    cairn::TCairnTable& rows = history->Table();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      ASSERT_EQ(rows.FieldByName("GLAccountID").AsInteger(), account);
      const PeriodKey key{account, rows.FieldByName("GLYear").AsInteger(), rows.FieldByName("GLPeriod").AsInteger()};
      shown[key] += rows.FieldByName("Amount").AsCurrency();
    }
  }
  std::erase_if(shown, [](const auto& entry) { return entry.second == 0; });
  EXPECT_EQ(shown, written);
}

// The sample company's sixteen budgets: each listed once with the amounts stored, every account
// without a budget once with an empty year; the delete question names the budget.
TEST_F(WholeProgramTest, TheBudgetListShowsTheSamplesBudgets) {
  TfrmTavromel& main = StartOnTheSample();
  main.RunCommand("mnuBudgetClick");
  auto* budgets = dynamic_cast<BudgetList*>(platform::Application::Instance().FindForm("frmGLBudget"));
  ASSERT_NE(budgets, nullptr);
  std::map<std::pair<int32_t, int32_t>, std::string> stored;
  auto table = main.Context().NewTable("GLBudget");
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) {
    std::string amounts;
    for (int n = 1; n <= 12; ++n) amounts += table->FieldByName("Amount" + std::to_string(n)).AsString() + "|";
    stored[{table->FieldByName("GLAccountID").AsInteger(), table->FieldByName("GLYear").AsInteger()}] = amounts;
  }
  ASSERT_EQ(stored.size(), 16u);
  const int accounts = RowsOf(SampleFolder(), "GLAccnt");
  std::set<int32_t> budgeted;
  for (const auto& [key, amounts] : stored) budgeted.insert(key.first);

  platform::TDataSet& rows = budgets->Query();
  int with_year = 0;
  int without = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const int32_t account = rows.FieldByName("GLAccountID").AsInteger();
    if (rows.FieldByName("GLYear").IsNull()) {
      ++without;
      EXPECT_FALSE(budgeted.contains(account)) << account;
      continue;
    }
    ++with_year;
    std::string amounts;
    for (int n = 1; n <= 12; ++n) amounts += rows.FieldByName("Amount" + std::to_string(n)).AsString() + "|";
    const std::pair<int32_t, int32_t> key{account, rows.FieldByName("GLYear").AsInteger()};
    EXPECT_EQ(amounts, stored[key]) << account;
  }
  EXPECT_EQ(with_year, 16);
  EXPECT_EQ(without, accounts - static_cast<int>(budgeted.size()));

  ASSERT_TRUE(budgets->Query().Locate("GLAccountID", platform::Variant(*budgeted.begin()), {}));
  const std::string question = "Delete " + budgets->Query().FieldByName("GLYear").AsString() + " budget for '" +
                               budgets->Query().FieldByName("GLAccount").AsString() + ": " +
                               budgets->Query().FieldByName("AccountName").AsString() + "'?";
  ModalScript script;
  script.Answer(platform::mrCancel);
  budgets->mnuDelete->trigger();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, question);
  EXPECT_EQ(RowsOf(SampleFolder(), "GLBudget"), 16);
}

// The bank commands of the menu open their windows on the sample company with its vouchers
// posted: the bank list, and the bank book on the company's default bank, its register read from
// the posted history. Both are drawn into "<build>/list_<form>.png" for a reviewer.
TEST_F(WholeProgramTest, TheBankCommandsOpenTheBankListAndTheBankBook) {
  TfrmTavromel& main = StartOnTheSample();
  const PostingOutcome posted =
      PostUnposted<VoucherPoster>(main.Context().Database(), [](const std::string&) { return false; });
  ASSERT_TRUE(posted.failures.empty());
  main.RunCommand("mnuBanksClick");
  auto* banks = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm("frmBanks"));
  ASSERT_NE(banks, nullptr);
  EXPECT_TRUE(banks->isVisible());
  EXPECT_EQ(banks->Caption(), "Banks");
  EXPECT_EQ(banks->Data().RecordCount(), 3);
  main.RunCommand("mnuBankBookClick");
  auto* book = dynamic_cast<BankBook*>(platform::Application::Instance().FindForm("frmBankBook"));
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(book->isVisible());
  EXPECT_EQ(book->BankBox().Text(), "Bank - Domestic") << "the bank of the default currency";
  EXPECT_GT(book->Register().RowCount(), 1) << "the bank's account has posted rows";
  EXPECT_NE(book->Register().Cell(book->Register().RowCount() - 1, 4), "");
  for (platform::Form* window : {static_cast<platform::Form*>(banks), static_cast<platform::Form*>(book)}) {
    QApplication::processEvents();
    const QString file = QString::fromStdString(testing_support::BuildPath("list_" + window->Name() + ".png"));
    EXPECT_TRUE(window->grab().toImage().save(file));
    window->Close();
  }
}

// The payables menu's Vendors opens the vendor list on the sample's vendors, each with its
// balance, and again once closed; Edit opens the vendor window on the vendor the list stands on.
TEST_F(WholeProgramTest, TheVendorsCommandOpensTheVendorListAndItsVendors) {
  TfrmTavromel& main = StartOnTheSample();
  for (int opening = 0; opening < 2; ++opening) {
    main.RunCommand("mnuVendorsClick");
    auto* vendors = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmVendors"));
    ASSERT_NE(vendors, nullptr);
    EXPECT_TRUE(vendors->isVisible());
    EXPECT_EQ(vendors->Caption(), "Vendors");
    EXPECT_EQ(vendors->Data().RecordCount(), RowsOf(SampleFolder(), "Vendor"));
    if (opening == 1) {
      vendors->Edit();
      auto* vendor = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmVendor"));
      ASSERT_NE(vendor, nullptr);
      EXPECT_EQ(vendor->Caption(), vendors->Data().FieldByName("VendorName").AsString());
      vendor->Close();
    }
    vendors->Close();
  }
}

// The purchase orders menu's Vendor Items opens the vendor item list on the sample's vendor items,
// and again once closed; Edit opens the vendor item window; the picker an order line uses, narrowed
// to one vendor by its form name, lists that vendor's items only.
TEST_F(WholeProgramTest, TheVendorItemsCommandOpensTheVendorItemListAndThePickerNarrowsToAVendor) {
  TfrmTavromel& main = StartOnTheSample();
  for (int opening = 0; opening < 2; ++opening) {
    main.RunCommand("mnuVendorItemsClick");
    auto* items = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmVendorItems"));
    ASSERT_NE(items, nullptr);
    EXPECT_TRUE(items->isVisible());
    EXPECT_EQ(items->Caption(), "Vendor Items");
    EXPECT_EQ(items->Data().RecordCount(), RowsOf(SampleFolder(), "VendItem"));
    if (opening == 1) {
      items->Edit();
      auto* item = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmVendorItem"));
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Caption(), items->Data().FieldByName("VItemDescription").AsString());
      item->Close();
    }
    items->Close();
  }
  auto vendor_items = main.Context().NewTable("VendItem");
  vendor_items->Open();
  const int32_t vendor = vendor_items->FieldByName("VendorID").AsInteger();
  int of_vendor = 0;
  for (vendor_items->First(); !vendor_items->Eof(); vendor_items->Next()) {
    of_vendor += vendor_items->FieldByName("VendorID").AsInteger() == vendor ? 1 : 0;
  }
  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto* picker = dynamic_cast<Picker*>(&dialog);
    EXPECT_NE(picker, nullptr);
    if (picker == nullptr) return platform::mrCancel;
    int listed = 0;  // a filtered table's RecordCount counts every row
    for (picker->Table().First(); !picker->Table().Eof(); picker->Table().Next()) {
      EXPECT_EQ(picker->Table().FieldByName("VendorID").AsInteger(), vendor);
      ++listed;
    }
    EXPECT_EQ(listed, of_vendor);
    return platform::mrCancel;
  });
  platform::Variant key(0);
  EXPECT_FALSE(Pick(main.Context(), "frmVendorItemSearch", key, {}, {{"VendorID", platform::Variant(vendor)}}));
  EXPECT_EQ(script.Shown().size(), 1u);
}

// The shell's dialogs, the posting dialog and the year-end window, as the program shows them:
// inside the platform's margins, a long path shown from its start.
TEST_F(WholeProgramTest, TheDialogsKeepThePlatformsMarginsAndAreDrawnOffscreen) {
  TfrmTavromel& main = MakeMain();
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      ExpectPlatformMarginsAndDraw(dialog, "welcome");
      dynamic_cast<TfrmWelcome&>(dialog).btnOKClick();
      return platform::mrNone;
    });
    script.Respond([](QDialog& dialog) {
      auto& company = dynamic_cast<TfrmCompanyDatabase&>(dialog);
      ExpectPlatformMarginsAndDraw(dialog, "create_sample_data");
      EXPECT_EQ(company.DatabaseEdit().cursorPosition(), 0) << "the folder shows from its start";
      company.btnOKClick();
      return platform::mrNone;
    });
    script.Answer(platform::mrYes);  // the sample's folder is made
    main.Show();
    ASSERT_TRUE(main.Company().Company().Active());
  }
  struct Case {
    const char* name;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"about",
       [&] {
         for (QAction* action : main.findChildren<QAction*>()) {
           if (action->text() == "&About KESTAL ERP") action->trigger();
         }
       }},
      {"new_company", [&] { main.RunCommand("mnuNewCompanyClick"); }},
      {"organize_companies", [&] { main.RunCommand("mnuOrganizeCompaniesClick"); }},
      {"pack", [&] { main.RunCommand("mnuPackRepairClick"); }},
      {"import", [&] { main.RunCommand("mnuImportClick"); }},
      {"backup", [&] { main.RunCommand("mnuBackupClick"); }},
      {"backup_options", [&] { main.RunCommand("mnuBackupOptionsClick"); }},
      {"year_end", [&] { windows_.Window("frmYearEnd", main.Context()).ShowModal(); }},
      {"jv_posting",
       [&] {
         platform::Form& list = windows_.Window("frmJVs", main.Context());
         for (QAction* action : list.findChildren<QAction*>()) {
           if (action->text() == "&Post...") action->trigger();
         }
         list.Release();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModalScript script;
    script.Respond(Drawn(c.name));
    c.show();
    EXPECT_EQ(script.Pending(), 0) << "the dialog was shown";
  }
}

// An engine error that an event's code lets out reaches the application's error handler, which
// shows its message; the program goes on.
TEST_F(WholeProgramTest, AnEngineErrorFromAnEventReachesTheErrorHandler) {
  class Failing : public QObject {
   public:
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      throw cairn::ECairnEngineError(cairn::CAIRN_KEYORRECDELETED,
                                     cairn::MakeErrorContext(cairn::CAIRN_KEYORRECDELETED, {.table = "JV"}));
    }
  } failing;
  const std::string message =
      cairn::ECairnEngineError(cairn::CAIRN_KEYORRECDELETED,
                               cairn::MakeErrorContext(cairn::CAIRN_KEYORRECDELETED, {.table = "JV"}))
          .what();
  ModalScript script;
  script.Answer(platform::mrOk);
  QEvent event(QEvent::User);
  EXPECT_NO_THROW(QCoreApplication::sendEvent(&failing, &event));
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, message);
  EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kError);
  EXPECT_EQ(script.Shown()[0].caption, kApplicationTitle);
}

// SIGTERM while the account picker is open over a new voucher: the picker ends as cancelled,
// the voucher window drops what was typed, the main window closes, and the loop ends; no error
// is shown on the way and no line of the unsaved voucher is left in the company.
TEST_F(WholeProgramTest, SigtermOverTheAccountPickerEndsTheProgramAndLeavesNothingHalfWritten) {
  TfrmTavromel& main = StartOnTheSample();
  const int vouchers = RowsOf(SampleFolder(), "JV");
  const int lines = RowsOf(SampleFolder(), "JVDet");
  platform::TerminationOnSignal termination;
  auto& window = dynamic_cast<EntryWindow&>(windows_.Window("frmJV", main.Context()));
  window.Insert();
  window.Show();
  QApplication::setActiveWindow(&window);
  auto* description = ControlOf<platform::DBEdit>(window, "TransDescription");
  ASSERT_NE(description, nullptr);
  description->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();

  ModalScript script;
  bool picker_closed = false;
  script.Respond([&](QDialog& picker) {
    ::raise(SIGTERM);
    picker_closed = WaitUntilClosed(picker);
    return platform::mrNone;
  });
  QTest::keyClicks(description, "Office rent");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  QTest::keyClicks(QApplication::focusWidget(), "150.25");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_GE(script.Shown().size(), 1u) << "the picker was shown";
  EXPECT_EQ(script.Shown()[0].dialog_class, "kestal::AccountPicker");
  EXPECT_TRUE(picker_closed) << "the termination closed the picker";

  QObject guard;
  QTimer::singleShot(20000, &guard, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(platform::Application::Instance().Exec(), 0) << "the loop ended";
  for (const platform::ShownModal& shown : script.Shown()) {
    EXPECT_NE(shown.icon, platform::MessageIcon::kError) << shown.text;
  }
  for (platform::Form* form : platform::Application::Instance().Forms()) {
    EXPECT_FALSE(form->isVisible()) << form->Name();
  }
  platform::Application::ProcessMessages();
  EXPECT_EQ(RowsOf(SampleFolder(), "JV"), vouchers);
  EXPECT_EQ(RowsOf(SampleFolder(), "JVDet"), lines);
}

// A company whose files cannot be written says so once when it opens, and a posting is refused
// with one message instead of one failure per voucher.
TEST_F(WholeProgramTest, AReadOnlyCompanySaysSoOnceAndPostingIsRefusedWithOneMessage) {
  StartOnTheSample().Close();
  RunTheLoopOnce();
  const int history = RowsOf(SampleFolder(), "GLHist");
  for (const auto& entry : std::filesystem::directory_iterator(SampleFolder())) {
    if (entry.is_regular_file()) std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_read);
  }
  // A second company in the list: the start opens the last company instead of the Welcome window.
  platform::SettingsFile(SettingsDir() + kSettingsFileName).WriteString("Companies", "Other", SampleFolder());
  TfrmTavromel& main = MakeMain({SampleFolder()});
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    main.Show();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, ReadOnlyCompanyMessage(SampleFolder()));
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kWarning);
  }
  EXPECT_EQ(main.CompanyNameShown().empty(), false);

  platform::Form& list = windows_.Window("frmJVs", main.Context());
  list.Show();
  QAction* post = nullptr;
  for (QAction* action : list.findChildren<QAction*>()) {
    if (action->text() == "&Post...") post = action;
  }
  ASSERT_NE(post, nullptr);
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& posting = dynamic_cast<PostingDialog&>(dialog);
    EXPECT_GT(posting.Count(), 0) << "the sample has vouchers to post";
    for (platform::Button* button : posting.findChildren<platform::Button*>()) {
      if (button->Caption() == "OK") button->click();
    }
    return platform::mrCancel;
  });
  script.Answer(platform::mrOk);
  post->trigger();
  ASSERT_EQ(script.Shown().size(), 2u) << "the posting dialog and one message";
  EXPECT_EQ(script.Shown()[1].text, kReadOnlyPosting);
  EXPECT_EQ(RowsOf(SampleFolder(), "GLHist"), history) << "nothing was posted";
}

// The sales order commands open the orders and the carriers, with the sample's rows.
TEST_F(WholeProgramTest, TheSalesOrderCommandsOpenTheOrdersAndTheCarriers) {
  TfrmTavromel& main = StartOnTheSample();
  struct Case {
    const char* handler;
    const char* form;
    const char* caption;
    const char* table;
  };
  for (const Case& c : {Case{"mnuSalesOrdersClick", "frmSalesOrders", "Sales Orders", "SOrder"},
                        Case{"mnuCarriersClick", "frmCarriers", "Carriers", "Carrier"}}) {
    SCOPED_TRACE(c.form);
    for (int opening = 0; opening < 2; ++opening) {
      main.RunCommand(c.handler);
      auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(c.form));
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->isVisible());
      EXPECT_EQ(list->Caption(), c.caption);
      EXPECT_EQ(list->Data().RecordCount(), RowsOf(SampleFolder(), c.table));
      list->Close();
    }
  }
}

// Sales History from the menu: its filter, shown without a modal loop on the company's fiscal
// year; its OK lists that year's posted lines, newest first, in the list captioned as filtered;
// the menu again finds the filter reset, whatever it was left at.
TEST_F(WholeProgramTest, TheSalesHistoryCommandShowsItsFilterWhoseOkListsTheFiscalYear) {
  TfrmTavromel& main = StartOnTheSample();
  const int32_t fiscal_year = main.Context().Company().FieldByName("FiscalYear").AsInteger();
  main.RunCommand("mnuSalesHistoryClick");
  auto* filter = dynamic_cast<FilterDialog*>(platform::Application::Instance().FindForm("frmSalesHistoryFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->isVisible());
  EXPECT_FALSE(filter->ShowingModally());
  EXPECT_EQ(filter->Number("GLYear"), fiscal_year);
  EXPECT_EQ(filter->Number("GLPeriod"), std::nullopt);
  ASSERT_TRUE(platform::RunHandler([filter] { filter->Apply(); }));
  auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm("frmSalesHistory"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  EXPECT_EQ(list->Caption(), "Sales History (Filtered)");
  // Every posted line of the year, as an independent reading of the invoices counts them.
  std::set<int32_t> posted;
  auto invoices = main.Context().NewTable("ARInv");
  invoices->Open();
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    if (invoices->FieldByName("Posted").AsBoolean() && invoices->FieldByName("GLYear").AsInteger() == fiscal_year) {
      posted.insert(invoices->FieldByName("ARInvoiceID").AsInteger());
    }
  }
  invoices->Close();
  auto lines = main.Context().NewTable("ARInvDet");
  lines->Open();
  int expected = 0;
  for (lines->First(); !lines->Eof(); lines->Next())
    expected += posted.count(lines->FieldByName("ARInvoiceID").AsInteger());
  lines->Close();
  EXPECT_GT(expected, 0) << "the sample has posted invoices this year";
  EXPECT_EQ(list->Data().RecordCount(), expected);

  filter->Show();
  filter->findChild<platform::CheckBox*>()->SetChecked(true);
  filter->Close();
  main.RunCommand("mnuSalesHistoryClick");
  EXPECT_TRUE(filter->isVisible());
  EXPECT_EQ(filter->Number("GLYear"), fiscal_year) << "the menu resets the filter";
  filter->Close();
}

// The Shipments command opens the shipments with the sample's rows; closing the list offers the
// posting of what is still unposted.
TEST_F(WholeProgramTest, TheShipmentsCommandOpensTheShipments) {
  TfrmTavromel& main = StartOnTheSample();
  for (int opening = 0; opening < 2; ++opening) {
    main.RunCommand("mnuShipmentsClick");
    auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm("frmShipments"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->Caption(), "Shipments");
    EXPECT_EQ(list->Data().RecordCount(), RowsOf(SampleFolder(), "Shipment"));
    ModalScript script;
    script.Answer(platform::mrCancel);
    list->Close();
  }
}

// The payables menu's Purchase Orders opens the order list on the sample's orders, and again once
// closed; Edit opens the order window on the order the list stands on, its amount its lines' sum.
TEST_F(WholeProgramTest, ThePurchaseOrdersCommandOpensTheOrderListAndItsOrders) {
  TfrmTavromel& main = StartOnTheSample();
  for (int opening = 0; opening < 2; ++opening) {
    main.RunCommand("mnuPurchaseOrdersClick");
    auto* orders = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmPurchaseOrders"));
    ASSERT_NE(orders, nullptr);
    EXPECT_TRUE(orders->isVisible());
    EXPECT_EQ(orders->Caption(), "Purchase Orders");
    EXPECT_EQ(orders->Data().RecordCount(), RowsOf(SampleFolder(), "POrder"));
    if (opening == 1) {
      orders->Edit();
      auto* order = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmPurchaseOrder"));
      ASSERT_NE(order, nullptr);
      EXPECT_EQ(order->Caption(), "Purchase Order " + orders->Data().FieldByName("PurchaseOrderNo").AsString());
      order->Close();
    }
    orders->Close();
  }
}

// The key of the document of `table` with the most lines in `lines_table` that the user may change:
// none that another module made (a voucher of payables or receivables, an invoice of a shipment),
// and a posted one is marked unposted, as a document still being typed is.
std::optional<int32_t> DocumentWithTheMostLines(ApplicationContext& context, const char* table, const char* key,
                                                const char* lines_table) {
  auto documents = context.NewTable(table);
  documents->Open();
  std::map<int32_t, int> counted;
  for (documents->First(); !documents->Eof(); documents->Next()) {
    const platform::TField* source = documents->FindField("Source");
    const platform::TField* shipped = documents->FindField("SOInvoice");
    if ((source == nullptr || source->AsString() == "GL") && (shipped == nullptr || !shipped->AsBoolean())) {
      counted[documents->FieldByName(key).AsInteger()] = 0;
    }
  }
  auto lines = context.NewTable(lines_table);
  lines->Open();
  for (lines->First(); !lines->Eof(); lines->Next()) {
    if (auto line = counted.find(lines->FieldByName(key).AsInteger()); line != counted.end()) ++line->second;
  }
  lines->Close();
  const auto most = std::max_element(counted.begin(), counted.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == counted.end() || most->second == 0) return std::nullopt;
  if (documents->Locate(key, platform::Variant(most->first), {})) {
    platform::TField* posted = documents->FindField("Posted");
    if (posted != nullptr && posted->AsBoolean()) {
      documents->Edit();
      posted->SetAsBoolean(false);
      documents->Post();
    }
  }
  documents->Close();
  return most->first;
}

// Every document's grid, and the physical count's, takes what a user types over its lines: Tab,
// Page Down into the lines, down two lines, the cell rubbed out and 0 typed, up, down, rubbed out
// and 0 typed again. A cell changed by Backspace before its line edited once wrote its text
// without end and the program was gone.
TEST_F(WholeProgramTest, EveryDocumentGridTakesACellRubbedOutAfterMovingBetweenLines) {
  TfrmTavromel& main = StartOnTheSample();
  struct Case {
    const char* form;
    const char* table;  // none: a list opened as it stands
    const char* key;
    const char* lines;
  };
  const Case cases[] = {
      {"frmJV", "JV", "JVID", "JVDet"},
      {"frmInvReceipt", "IReceipt", "ReceiptID", "IRecDet"},
      {"frmInvAdjustment", "IAdjust", "AdjustmentID", "IAdjDet"},
      {"frmAPInvoice", "APInv", "APInvoiceID", "APInvDet"},
      {"frmAPCheque", "APCheq", "ChequeID", "APInvChq"},
      {"frmARInvoice", "ARInv", "ARInvoiceID", "ARInvDet"},
      {"frmARPayment", "ARPmt", "PaymentID", "ARInvPmt"},
      {"frmPurchaseOrder", "POrder", "OrderID", "POrdDet"},
      {"frmSalesOrder", "SOrder", "OrderID", "SOrdDet"},
      {"frmShipment", "Shipment", "ShipmentID", "ShipDet"},
      {"frmPhysicalCount", nullptr, nullptr, nullptr},
  };
  auto press = [](Qt::Key key, int times = 1) {
    for (int n = 0; n < times; ++n) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), key);
    }
  };
  auto type_zero = [] {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), '0');
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    if (c.table == nullptr) StartCount(main.Context().Database(), {}, platform::Variant(platform::Date()));
    platform::Form& window = windows_.Window(c.form, main.Context());
    if (c.table != nullptr) {
      const std::optional<int32_t> key = DocumentWithTheMostLines(main.Context(), c.table, c.key, c.lines);
      // A kind the sample has no lines of (cheques, payments) starts a new document.
      auto& entry = dynamic_cast<EntryWindow&>(window);
      if (key.has_value()) {
        ASSERT_TRUE(entry.LocateKey(platform::Variant(*key)));
      } else {
        entry.Insert();
      }
    }
    window.Show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    auto* grid = window.findChild<platform::DBGrid*>();
    ASSERT_NE(grid, nullptr);
    if (c.table == nullptr) {
      // The count is typed into its counted quantity only.
      grid->setFocus();
      for (int n = 0; n < grid->ColumnCount(); ++n) {
        if (grid->Columns()[static_cast<size_t>(n)].field_name == "PhysicalQtyOnHand") grid->SetSelectedIndex(n);
      }
    }
    // Whatever the window asks on the way (a line refused, a picker) is declined.
    ModalScript script;
    for (int n = 0; n < 40; ++n) script.Respond([](QDialog&) { return platform::mrCancel; });
    if (c.table != nullptr) {  // from the header into the lines
      press(Qt::Key_Tab);
      press(Qt::Key_PageDown);
    }
    press(Qt::Key_Down, 2);
    press(Qt::Key_Backspace, 6);
    type_zero();
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    press(Qt::Key_Backspace, 6);
    type_zero();
    EXPECT_TRUE(window.isVisible());
    std::string shown;
    for (const auto& box : script.Shown()) shown += box.caption + ": " + box.text + " | ";
    if (grid->RowCount() > 1) {
      EXPECT_TRUE(grid->EditorMode()) << shown;
      EXPECT_EQ(grid->InplaceEditor().text(), QStringLiteral("0")) << shown;
    }
    press(Qt::Key_Escape);  // the typed text taken back
    // As the Cancel button does it.
    platform::RunHandler([&window] {
      if (auto* entry = dynamic_cast<EntryWindow*>(&window)) {
        entry->CancelEdits();
      } else {
        window.Close();
      }
    });
  }
}

// Shipments > New on the sample, order 10002 typed into its order box, then the keys a user
// reported: Tab, Page Down into the lines, down two lines, the quantity rubbed out and 0 typed, up,
// down, rubbed out and 0 typed again. The quantity rubbed out before its line edited once wrote
// itself without end and the program was gone; the 0 typed replaces the line's quantity.
TEST_F(WholeProgramTest, ANewShipmentTakesAQuantityRubbedOutAfterMovingBetweenItsLines) {
  TfrmTavromel& main = StartOnTheSample();
  main.RunCommand("mnuShipmentsClick");
  platform::Form* list = platform::Application::Instance().FindForm("frmShipments");
  ASSERT_NE(list, nullptr);
  QAction* new_shipment = nullptr;
  for (QAction* action : list->findChildren<QAction*>()) {
    if (action->text() == "&New") new_shipment = action;
  }
  ASSERT_NE(new_shipment, nullptr);
  new_shipment->trigger();
  auto* shipment = dynamic_cast<EntryWindow*>(platform::Application::Instance().FindForm("frmShipment"));
  ASSERT_NE(shipment, nullptr);
  ASSERT_TRUE(shipment->isVisible());
  QApplication::setActiveWindow(shipment);
  QApplication::processEvents();
  auto* grid = shipment->findChild<platform::DBGrid*>();
  ASSERT_NE(grid, nullptr);
  // Whatever the window asks on the way is declined, and told on a failure.
  ModalScript script;
  for (int n = 0; n < 20; ++n) script.Respond([](QDialog&) { return platform::mrCancel; });
  auto shown = [&script] {
    std::string told;
    for (const auto& box : script.Shown()) told += box.caption + ": " + box.text + " | ";
    return told;
  };
  auto press = [](Qt::Key key, int times = 1) {
    for (int n = 0; n < times; ++n) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      QTest::keyClick(QApplication::focusWidget(), key);
    }
  };
  auto type = [](const char* typed) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), typed);
  };
  ASSERT_EQ(QApplication::focusWidget(), ControlOf<platform::DBEdit>(*shipment, "OrderNo"));
  type("10002");
  press(Qt::Key_Tab);
  platform::TDataSet& lines = *grid->DataSet();
  std::vector<double> quantities;
  for (lines.First(); !lines.Eof(); lines.Next()) quantities.push_back(lines.FieldByName("QtyShipped").AsFloat());
  ASSERT_EQ(quantities.size(), 3u) << "the order's lines taken; " << shown();

  press(Qt::Key_PageDown);
  press(Qt::Key_Down, 2);
  press(Qt::Key_Backspace, 6);
  type("0");
  press(Qt::Key_Up);
  press(Qt::Key_Down);
  press(Qt::Key_Backspace, 6);
  type("0");
  ASSERT_TRUE(shipment->isVisible());
  EXPECT_TRUE(grid->EditorMode()) << shown();
  EXPECT_EQ(grid->InplaceEditor().text(), QStringLiteral("0")) << shown();
  press(Qt::Key_Up);  // the line written
  EXPECT_EQ(lines.State(), platform::dsBrowse) << shown();
  quantities.back() = 0;
  std::vector<double> stored;
  for (lines.First(); !lines.Eof(); lines.Next()) stored.push_back(lines.FieldByName("QtyShipped").AsFloat());
  EXPECT_EQ(stored, quantities) << shown();
  platform::RunHandler([shipment] { shipment->CancelEdits(); });
}

// A voucher's amount typed over after moving to another line replaces the amount there.
TEST_F(WholeProgramTest, AnAmountTypedAfterMovingToAnotherLineReplacesItsAmount) {
  TfrmTavromel& main = StartOnTheSample();
  auto& window = dynamic_cast<EntryWindow&>(windows_.Window("frmJV", main.Context()));
  const std::optional<int32_t> voucher = DocumentWithTheMostLines(main.Context(), "JV", "JVID", "JVDet");
  ASSERT_TRUE(voucher.has_value());
  ASSERT_TRUE(window.LocateKey(platform::Variant(*voucher)));
  window.Show();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
  auto* grid = window.findChild<platform::DBGrid*>();
  ASSERT_NE(grid, nullptr);
  ModalScript script;
  for (int n = 0; n < 10; ++n) script.Respond([](QDialog&) { return platform::mrCancel; });
  auto key = [](int key) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  };
  auto type = [](char typed) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), typed);
  };
  key(Qt::Key_PageDown);
  type('3');
  key(Qt::Key_Down);
  type('4');
  key(Qt::Key_Up);
  type('1');
  key(Qt::Key_Down);
  EXPECT_TRUE(script.Shown().empty());
  platform::TDataSet& lines = *grid->DataSet();
  lines.First();
  EXPECT_EQ(lines.FieldByName("GLAmount").AsFloat(), 1.0);
  lines.Next();
  EXPECT_EQ(lines.FieldByName("GLAmount").AsFloat(), 4.0);
  window.CancelEdits();
}

// The dates of the dialogs are the kit's date boxes: each has its calendar button, which opens
// the program's calendar captioned for the date, and a text that is no date is refused on leaving
// the box, which keeps the focus.
TEST_F(WholeProgramTest, TheDialogsDateBoxesOpenTheCalendarByTheirButtonsAndRefuseATextThatIsNoDate) {
  TfrmTavromel& main = StartOnTheSample();
  struct Shown {
    platform::Form* dialog;
    platform::Edit* box;
    platform::SpeedButton* button;
  };
  std::unique_ptr<TfrmApplyVariances> variances;
  struct Case {
    const char* what;
    const char* calendar;
    std::function<Shown()> show;
  };
  const Case cases[] = {
      {"AR Reports' as-of date", "Report As Of Date",
       [&] {
         main.RunCommand("mnuARReportsClick");
         auto* reports = dynamic_cast<TfrmARReports*>(platform::Application::Instance().FindForm("frmARReports"));
         if (reports == nullptr) return Shown{};
         QApplication::setActiveWindow(reports);
         reports->Next();  // the aged trial balance's options
         return Shown{reports, &reports->AsOfEdit(), &reports->AsOfButton()};
       }},
      {"Apply Variances' date", "Adjustment Date",
       [&] {
         variances = std::make_unique<TfrmApplyVariances>(main.Context());
         variances->Show();
         return Shown{variances.get(), &variances->DateEdit(), &variances->DateButton()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = c.show();
    ASSERT_NE(shown.dialog, nullptr);
    QApplication::setActiveWindow(shown.dialog);
    shown.box->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(shown.button->isVisible());
    EXPECT_FALSE(shown.box->Mask().Empty()) << "typed under the date mask";
    {
      ModalScript script;
      script.Respond([](QDialog& calendar) {
        auto* picker = dynamic_cast<TfrmCalendar*>(&calendar);
        if (picker != nullptr) picker->SetDate(platform::EncodeDate(2024, 2, 29));
        return platform::mrOk;
      });
      shown.button->click();
      ASSERT_EQ(script.Shown().size(), 1u) << "the calendar";
      EXPECT_EQ(script.Shown()[0].dialog_class, "kestal::TfrmCalendar");
      EXPECT_EQ(script.Shown()[0].caption, c.calendar);
    }
    EXPECT_TRUE(shown.box->hasFocus());
    QTest::keyClick(shown.box, Qt::Key_Tab);
    EXPECT_EQ(shown.box->Text(), "29 Feb 24") << "the date picked";
    shown.box->setFocus();
    QTest::keyClicks(shown.box, "abc");
    {
      ModalScript script;
      script.Answer(platform::mrOk);
      QTest::keyClick(shown.box, Qt::Key_Tab);
      ASSERT_EQ(script.Shown().size(), 1u) << "refused on leaving";
      EXPECT_NE(script.Shown()[0].text.find("is not a valid date"), std::string::npos) << script.Shown()[0].text;
    }
    EXPECT_TRUE(shown.box->hasFocus());
    shown.box->setModified(false);  // given up: the box keeps its date
    shown.dialog->Close();
  }
}

}  // namespace
}  // namespace kestal
