// The company fixture of the tests of windows: the scratch company of the kit's core
// (core/company_test_support.h), the context's messages shown in message boxes (so scripted
// answers see them), and the windows a test leaves open freed before the company goes. Each
// test program registers the offscreen application (platform::OffscreenApplication) once.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMargins>
#include <QRect>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal::kit_testing {

class WindowTest : public CompanyTest {
 protected:
  explicit WindowTest(const CompanyValues& company_values = {}, CompanyRow row = CompanyRow::kWritten)
      : CompanyTest(company_values, row) {
    platform::Application::Instance().SetTitle("KESTAL ERP");
    context_->show_error = [](const std::string& text) { platform::MessageBox(text, platform::MessageIcon::kError); };
  }
  ~WindowTest() override { FreeWindows(); }

  // The stored value of a field of the row of `table` whose `key` is `id` ("<null>" for an empty
  // one, "<none>" without the row).
  std::string StoredField(std::string_view table, std::string_view key, int id, const char* field) const {
    auto rows = OpenTable(table);
    if (!rows->Locate(key, platform::Variant(id), {})) return "<none>";
    const platform::TField& value = rows->FieldByName(field);
    return value.IsNull() ? "<null>" : value.AsString();
  }

  // Frees every window; a fixture whose own members the windows use calls it first in its own
  // destructor.
  static void FreeWindows() {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }
};

// The kit's own tests.
using KitTest = WindowTest;

// Shows a window and makes it the active one, as a person's click would.
inline void ShowActive(platform::Form& form) {
  form.Show();
  QApplication::setActiveWindow(&form);
  QApplication::processEvents();
}

// The texts of the boxes a call shows, answering each with `answers` in turn.
inline std::vector<std::string> ShownBy(const std::vector<platform::ModalResult>& answers,
                                        const std::function<void()>& call) {
  platform::ModalScript script;
  for (platform::ModalResult answer : answers) script.Answer(answer);
  platform::RunHandler(call);
  std::vector<std::string> shown;
  for (const platform::ShownModal& box : script.Shown()) shown.push_back(box.text);
  return shown;
}

// The message a refused save of a window shows ("" when it saves).
template <class Window>
std::string SaveRefusal(Window& window) {
  platform::ModalScript script;
  script.Answer(platform::mrOk);
  if (window.Save()) return {};
  return script.Shown().empty() ? "<nothing shown>" : script.Shown().at(0).text;
}

// The fixture of a list of records and the entry window it opens on one: the list by its form
// name, shown and active, or on a record by its id; the entry window of a record or of a new one;
// a record's stored field. A test registers its windows in `windows_`.
template <class RecordList, class RecordWindow>
class RecordWindowsTest : public WindowTest {
 protected:
  RecordWindowsTest(std::string_view list_form, std::string_view table, std::string_view id_field,
                    const CompanyValues& company_values = {}, CompanyRow row = CompanyRow::kWritten)
      : WindowTest(company_values, row), list_form_(list_form), table_(table), id_field_(id_field) {
    context_->windows = &windows_;
  }
  ~RecordWindowsTest() override { FreeWindows(); }  // before the registry the windows use

  RecordList& List() {
    auto& list = dynamic_cast<RecordList&>(windows_.Window(list_form_, *context_));
    ShowActive(list);
    return list;
  }
  RecordList& ListOn(int id) {
    RecordList& list = List();
    EXPECT_TRUE(list.Table().Locate(id_field_, platform::Variant(id), {}));
    return list;
  }
  // The entry window on the record `id`, shown.
  RecordWindow& Edit(int id) {
    RecordList& list = ListOn(id);
    list.Edit();
    ShowActive(*list.LastEntry());
    return *list.LastEntry();
  }
  RecordWindow& New() {
    RecordList& list = List();
    list.New();
    ShowActive(*list.LastEntry());
    return *list.LastEntry();
  }
  // The stored value of a record's field ("<null>" for an empty one, "<none>" without the record).
  std::string Stored(int id, const char* field) const { return StoredField(table_, id_field_, id, field); }

  WindowRegistry windows_;

 private:
  std::string list_form_;
  std::string table_;
  std::string id_field_;
};

// What a screenshot of a grid must show of its date columns: a date of any month whole in the
// column's format, none cut to "17 Dec ..." (a cell leaves its text 3 px a side).
inline void ExpectDatesShownWhole(const platform::DBGrid& grid, const std::string& window) {
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    const auto* field = dynamic_cast<const platform::TDateTimeField*>(grid.ColumnField(i));
    const platform::GridColumn& column = grid.Columns()[static_cast<size_t>(i)];
    if (field == nullptr || field->DataType() != platform::ftDate || !column.visible) continue;
    const std::string format = field->DisplayFormat().empty() ? "ddddd" : field->DisplayFormat();
    for (int month = 1; month <= 12; ++month) {
      const std::string date = platform::FormatDateTime(format, platform::EncodeDate(2026, month, 17));
      EXPECT_LE(grid.fontMetrics().horizontalAdvance(QString::fromStdString(date)) + 6, column.width)
          << window << ": the date '" << date << "' is cut in column '" << column.field_name << "'";
    }
  }
}

// What a screenshot of a window with a grid must show: every column whole, its title uncut, its
// dates uncut, and no column beyond the window's edge (unless the window is as wide as the screen:
// it is whole on the screen first, and a screen too narrow for its columns scrolls them).
inline void ExpectColumnsShownWhole(const platform::DBGrid& grid, const std::string& window) {
  const bool as_wide_as_the_screen =
      grid.window()->frameGeometry().width() >= platform::Application::WorkArea().width();
  if (!as_wide_as_the_screen) {
    EXPECT_GE(grid.width(), grid.WidthForColumns()) << window << ": the columns run past the window's edge";
  }
  for (int i = 0; i < grid.ColumnCount(); ++i) {
    EXPECT_GE(grid.Columns()[static_cast<size_t>(i)].width, grid.TitleWidth(i))
        << window << ": the title of column " << i << " is cut";
  }
  ExpectDatesShownWhole(grid, window);
}

// What a screenshot of a document window's header must show: its year box right after the "/"
// of its period, whatever width the rest of the header leaves (answers the gap in pixels).
inline int ExpectYearBesideItsPeriod(const platform::Form& window, const QWidget& year, const std::string& what) {
  for (auto* label : window.findChildren<platform::Label*>()) {
    if (label->Caption() != "/" || !label->isVisible()) continue;
    // The "/" as drawn: its text from the label's left edge, however wide the label was made.
    const int slash_end = label->mapTo(&window, QPoint(label->sizeHint().width(), 0)).x();
    const int gap = year.mapTo(&window, QPoint(0, 0)).x() - slash_end;
    EXPECT_GE(gap, 0) << what;
    EXPECT_LE(gap, 8) << what << ": the year box drifts away from its period";
    return gap;
  }
  ADD_FAILURE() << what << ": no \"/\" before the year";
  return -1;
}

// What a screenshot of a window laid out on a grid of captions and boxes must show: each caption
// that follows a box on its row has its text right before its own box (the next column), however
// wide other rows made the caption's column. The first column's captions line up on the left.
inline void ExpectCaptionsBesideTheirBoxes(const platform::Form& window, const std::string& what) {
  for (auto* grid : window.findChildren<QGridLayout*>()) {
    for (int index = 0; index < grid->count(); ++index) {
      auto* caption = qobject_cast<platform::Label*>(grid->itemAt(index)->widget());
      if (caption == nullptr || !caption->isVisible() || caption->Caption().empty()) continue;
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      if (column == 0) continue;
      QLayoutItem* box = grid->itemAtPosition(row, column + columns);
      if (box == nullptr || box->isEmpty()) continue;
      // The caption's text as drawn: from its left edge, or ending at its right edge.
      const QRect at = caption->geometry();
      const int text_end =
          (caption->alignment() & Qt::AlignRight) ? at.left() + at.width() : at.left() + caption->sizeHint().width();
      const int gap = box->geometry().left() - text_end;
      EXPECT_LE(gap, 12) << what << ": '" << caption->Caption() << "' stands " << gap << " px from its box";
    }
  }
}

// What a screenshot must show of a box or list: its whole text, none of it cut at its edge.
inline void ExpectTextShownWhole(const QLineEdit& box, const std::string& what) {
  const QMargins margins = box.textMargins();
  // The room a line edit leaves its text: its contents less its text margins and its own 2 px a side.
  const int room = box.contentsRect().width() - margins.left() - margins.right() - 4;
  EXPECT_LE(box.fontMetrics().horizontalAdvance(box.text()), room)
      << what << ": '" << box.text().toStdString() << "' is cut";
}

// What a screenshot of a dialog must show: room around its contents (no control on the window's
// edge) and its whole title, beside the title bar's icon and buttons (what a title bar is
// given on this screen: its height for each, three of them).
inline void ExpectDialogRoom(const platform::Form& dialog, const std::string& what) {
  QRect contents;
  for (const auto* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) contents = contents.united(child->geometry());
  }
  const QRect inside = dialog.rect().marginsRemoved(QMargins(6, 6, 6, 6));
  EXPECT_TRUE(inside.contains(contents)) << what << ": its contents reach the window's edge (" << contents.x() << ","
                                         << contents.y() << " " << contents.width() << "x" << contents.height()
                                         << " in " << dialog.width() << "x" << dialog.height() << ")";
  const int title_bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const int title = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(dialog.windowTitle());
  EXPECT_GE(dialog.width(), title + 3 * title_bar) << what << ": its title '" << dialog.Caption() << "' is cut";
}

// What a screenshot of a list window must show: every command of its tool bar, none of them
// hidden behind the bar's extension button ("»").
inline void ExpectToolBarShownWhole(platform::Form& window, const std::string& name) {
  QToolBar* bar = window.ToolBar();
  for (QAction* action : bar->actions()) {
    const QWidget* shown = bar->widgetForAction(action);
    EXPECT_TRUE(!action->isVisible() || (shown != nullptr && shown->isVisible()))
        << name << ": '" << action->text().toStdString() << "' is not on the tool bar";
  }
  const auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(more == nullptr || !more->isVisible()) << name << ": commands hide behind the tool bar's \u00bb";
}

}  // namespace kestal::kit_testing
