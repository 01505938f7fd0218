// What every window and service of the program asks of the program around it.
//
// The shell owns the session and the database the company's tables are reached through, the
// open company's record and the services of its main window; module windows and the kit's
// patterns see them only through this interface, so they never name the shell, and tests give
// them a small context of their own over a scratch company. The program's windows are found
// through it too, by form name (app/kit/window_registry.h), so a module opens another module's
// window without naming its class or the application object.
//
// This header names no window type it would need Qt for: the kit's window layer defines the
// registry and the report, and a context without windows answers nullptr for them.
#pragma once

#include <exception>
#include <memory>
#include <string_view>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/dataset.h"
#include "platform/locale/date_calendar.h"

namespace platform {
class Report;
}

namespace kestal {

class CommandTable;
class WindowRegistry;
struct OutsideLink;

class ApplicationContext {
 public:
  virtual ~ApplicationContext() = default;

  // The session and database every window opens its tables on (their names are what a table
  // component's SessionName and DatabaseName take).
  virtual cairn::TCairnSession& Session() = 0;
  virtual cairn::TCairnDatabase& Database() = 0;
  // The open company's record (the company table, positioned on its one row): fiscal year,
  // allowed and expected posting ranges, default period.
  virtual platform::TDataSet& Company() = 0;

  // The shared edit and delete error handler of the company's tables: record-locked and
  // record-changed errors become their prompts, anything else its message; sets `action`.
  virtual void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) = 0;
  // Whether the logged-in user may use the function whose access flag is `flag`; a refusal is
  // shown to the user here. `caption` names the function in that message (empty: the flag).
  virtual bool HasAccess(std::string_view flag, std::string_view caption) = 0;
  // A typed date, with two-digit years between 1950 and 2049; raises the conversion error.
  virtual platform::DateTime ParseDateText(std::string_view text) = 0;
  // Whether a default printer exists (reports refuse to preview or print without one).
  virtual bool PrinterDefined() = 0;

  // Pixels per inch of the screen divided by 96.
  virtual double ScreenScale() const = 0;
  // The default printer uses A4 paper.
  virtual bool PaperIsA4() const = 0;

  // The calendar behind the buttons of date fields: shows `date` under the field's label
  // `caption`; answers true with the picked date in `date`, false when cancelled. Without a
  // calendar (this default) nothing is picked.
  virtual bool PickDate(std::string_view caption, platform::DateTime& date);
  // Shows a report in the print preview; returns when the preview closes.
  virtual void PreviewReport(platform::Report& report) = 0;

  // Outside the program. Windows reach these through app/kit/outside_links.h, which checks every
  // text first (core/outside_links.h): what arrives here is safe to hand on.
  // The program's dialer shows "Phone '<contact>'" and dials `number`, which holds dial
  // characters only. Without a dialer (this default) nothing is dialed.
  virtual void Dial(std::string_view contact, std::string_view number);
  // Opens a checked link its own way (a test's log) and answers true; false (this default) lets
  // the window layer hand it to the desktop's program for its scheme.
  virtual bool OpenLink(const OutsideLink& link);

  // The program's windows, by form name, and its commands (the access flag a window is opened
  // behind); nullptr in a context without windows.
  virtual const WindowRegistry* Windows() const { return nullptr; }
  virtual const CommandTable* Commands() const { return nullptr; }

  // A closed table component of the company's table `table_name` on the context's session and
  // database.
  std::unique_ptr<cairn::TCairnTable> NewTable(std::string_view table_name);

  // Hands the context's EditError to a table as its edit-error handler (and, with
  // `delete_errors`, as its delete-error handler); the context must outlive the table.
  void AttachEditError(platform::TDataSet& dataset, bool delete_errors = false);
};

}  // namespace kestal
