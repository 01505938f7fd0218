// ListWindow: the list window over one company table, which also opens, deletes and sorts its
// records (what every list shares is DataListWindow, data_list_window.h).
//
// Its Records menu starts with "&New", "&Edit" and "&Delete" (the tool bar and the pop-up menu
// repeat them), and Enter and a double-click run Edit; a read-only list (SetReadOnly) offers
// none of the three. "&Sort by" switches the table's index. Refresh reads the table anew.
//
// A module's list says what differs: its table (presented by its field list) and columns, its
// sort orders, the entry window it opens (by form name), the question and the checks of a
// delete and the lines that go with a deleted document, its filter, find and report, and what
// happens when it closes (a list of postable documents offers the posting, UsePosting).
// Opened with arguments naming its key, it stands on that record (or on the first one).
//
// Deleting asks the module's question (anything but OK ends the delete silently). A document
// with lines (DeleteLinesWith) is then deleted with its lines in one transaction: its record is
// locked and read afresh, the module's checks run on it, its lines go, then the record; a refusal,
// a failure or a kill on the way leaves the document and every line as they were
// (core/record_references.h). A record without lines is checked and deleted alone.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/dataset_events.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/record_references.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace kestal {

class EntryWindow;

// The posting dialog registered as `form` offered: made, and shown when it counted documents
// (nothing when none is registered). True when it ended with OK.
bool OfferPostingOf(ApplicationContext& context, std::string_view form);

class ListWindow : public DataListWindow {
  Q_OBJECT

 public:
  // The listed company table `table_name`, with the fields `fields` presents (none: the table's
  // own), in the order of `index_name` (empty: its primary order); the window opens it with the
  // context's edit-error handler, and owns it.
  ListWindow(ApplicationContext& context, std::string_view form_name, std::string title, std::string_view table_name,
             const FieldList* fields = nullptr, std::string_view index_name = {});
  ~ListWindow() override;

  cairn::TCairnTable& Table() const { return *table_; }
  DataSetEvents& TableEvents() { return *table_events_; }

  // ---- What the module says.
  // The sort orders; the first one with `initial` index, or the table's index when none matches.
  void SetSortOrders(std::vector<SortOrder> orders, std::string_view initial_index);
  // The entry window New and Edit open, by its form name in the window registry.
  void SetEntryForm(std::string form) { entry_form_ = std::move(form); }
  // A question New asks before it opens the entry window (one document or a batch of them, say):
  // false ends New there.
  void SetNewQuestion(std::function<bool()> ask) { new_question_ = std::move(ask); }
  // The lines of a deleted document: the rows of `table_name` whose `key_field` holds the deleted
  // record's key go with it, in the record's transaction (see the file comment). Each call adds a
  // table (a vendor's balance, contacts and items), deleted in the order given.
  void DeleteLinesWith(std::string table_name, std::string key_field);
  // A list that only shows its rows: no New, Edit or Delete, and Enter runs the default action
  // the module names (nothing without one).
  void SetReadOnly();
  // The find dialog, of the module's class D (made on first use from this list).
  template <class D>
  void UseFindDialog() {
    SetFindMaker([this]() -> FindDialog& { return platform::Application::Instance().CreateForm<D>(*this); });
  }

  // A list of postable documents, posted by the dialog registered as `form` (nothing is offered
  // while none is): closing the list makes the dialog (which counts the unposted documents) and
  // shows it when it counted any; when that posting ends with OK the list is refreshed and the
  // posting registered as `then` is offered the same way (the ledger's, after a module's own).
  void UsePosting(std::string form, std::string then = {});

  // ---- Commands (what the menus run).
  void New();
  void Edit();
  void Delete();
  void Refresh() override;
  void SortBy(const SortOrder& order);
  void ReadAnew() override;
  // The Post command of UsePosting: the dialog shown, and after OK the list refreshed and the
  // posting `then` offered.
  void RunPosting();

 protected:
  // The module's entry window, made for one record: the one of SetEntryForm by default.
  virtual EntryWindow& MakeEntryWindow();
  // Copy: a new entry window made a copy of the document whose key is `key` (DocumentCopyTarget,
  // document_window.h) and shown; the list shows the copy once it is saved. A refused copy
  // releases the window and raises the refusal.
  void CopyIntoNewWindow(int32_t key);
  // The delete question ("Delete JV '1001'?"); empty: deletes are not offered.
  virtual std::string DeleteQuestion() { return {}; }
  // The module's checks before a delete: raise the refusal ("Unable to delete ...").
  virtual void CheckDelete() {}
  void PrintDesign(ReportDesign design) override;
  void SetIndexAndRange(const ListView& view) override;

 private:
  void BeforeDelete();
  void AskDelete();

  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> table_;
  std::unique_ptr<DataSetEvents> table_events_;
  std::string own_index_;                 // the index the list was made with or sorted by
  bool view_index_ = false;               // the index is a view's, not the list's own
  std::vector<platform::Variant> range_;  // the range the rows are read in (empty: none)
  std::string entry_form_;
  std::function<bool()> new_question_;
  std::string posting_form_, then_posting_form_;
  std::vector<DependentRows> lines_;
  bool deleting_with_lines_ = false;  // asked and checked already: the delete event passes
  platform::MenuItem* new_item_ = nullptr;
  platform::MenuItem* edit_item_ = nullptr;
  platform::MenuItem* delete_item_ = nullptr;
};

}  // namespace kestal
