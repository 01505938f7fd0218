// EntryRecord: what the parts of an entry window (its detail lines and look-up slots) reach of it:
// the window, its context, its header record with its data source and events, its read-only
// tables, its posted state and its detail lines. EntryWindow (entry_window.h) is the one
// implementation; the parts see only this face, so the window owns them without the two knowing
// each other's classes.
#pragma once

#include <QWidget>

#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/form.h"

namespace kestal {

class DetailLines;

// The end of every refusal of a detail line: the line stays for the person to mend or undo.
inline constexpr char kLineUndo[] = "...\rMake changes or press Esc to undo";

// Shows the tab pages `control` stands on (in every page control around it) and focuses it when
// it can be seen.
void FocusShown(QWidget* control);

class EntryRecord {
 public:
  virtual ~EntryRecord() = default;

  // The entry window itself.
  virtual platform::Form& EntryForm() = 0;
  virtual ApplicationContext& Context() const = 0;
  virtual cairn::TCairnTable& Header() const = 0;
  virtual platform::TDataSource& HeaderSource() = 0;
  virtual DataSetEvents& HeaderEvents() = 0;
  virtual DataSourceEvents& HeaderSourceEvents() = 0;
  virtual ReadTables& Read() = 0;
  // The record shown is a posted document (read-only).
  virtual bool Posted() const = 0;
  // The detail lines, when the window has them.
  virtual DetailLines* Detail() const = 0;
};

}  // namespace kestal
