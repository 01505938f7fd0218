/*
 * Runs a list window over one table it owns: opening, sorting, ranging, editing, deleting and
 * posting. Entry windows report back through OnSaved, which brings the list to the saved record.
 * Sorting and filter views share the table's index, so own_index_, view_index_ and range_ record
 * who chose it and which range is set. Deletes reach the module's question and checks by two
 * routes, kept apart by deleting_with_lines_.
 */
#include "app/kit/lists/list_window.h"

#include <stdexcept>

#include "app/kit/core/record_references.h"
#include "app/kit/documents/document_window.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/reports/report_design.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

// Fields, index, error handler and delete event are set before Open, and the base class gets the
// table once it is open. The event also catches deletes that start at the table rather than in
// Delete.
ListWindow::ListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                       std::string_view table_name, const FieldList* fields, std::string_view index_name)
    : DataListWindow(context, form_name, std::move(title)), read_(context), table_(context.NewTable(table_name)) {
  ApplyFieldList(*table_, fields, context, read_);
  if (!index_name.empty()) table_->SetIndexName(index_name);
  own_index_ = std::string(index_name);
  context.AttachEditError(*table_, true);
  table_events_ = std::make_unique<DataSetEvents>(*table_);
  table_events_->BeforeDelete.Add([this](platform::TDataSet&) { BeforeDelete(); });
  table_->Open();
  SetData(*table_);
  new_item_ = new platform::MenuItem("&New", this);
  new_item_->OnClick = [this] { New(); };
  edit_item_ = new platform::MenuItem("&Edit", this);
  edit_item_->OnClick = [this] { Edit(); };
  delete_item_ = new platform::MenuItem("&Delete", this);
  delete_item_->OnClick = [this] { Delete(); };
  PutFirstInRecords({new_item_, edit_item_, delete_item_});
  SetDefaultAction([this] { Edit(); });
}

// The handlers capture this window, so they go first. The base class must let go of the table
// here, because table_ is destroyed before the base destructor runs.
ListWindow::~ListWindow() {
  table_events_->Clear();
  table_events_.reset();
  DetachData();
  table_->Close();
}

void ListWindow::SetReadOnly() {
  for (platform::MenuItem* item : {new_item_, edit_item_, delete_item_}) {
    item->setVisible(false);
    item->setEnabled(false);
  }
  // Drops the Edit action set by the constructor; a module with its own default action must set it
  // after this call.
  SetDefaultAction({});
  HideEmptyMenus();
}

void ListWindow::DeleteLinesWith(std::string table_name, std::string key_field) {
  lines_.push_back({std::move(table_name), std::move(key_field)});
}

namespace {

// The posting dialog registered as `form`, made (nullptr when none is registered).
PostingDialog* MakePostingDialog(ApplicationContext& context, std::string_view form) {
  if (form.empty() || !WindowRegistered(context, form)) return nullptr;
  return &RegisteredWindowAs<PostingDialog>(context, form);
}

}  // namespace

bool OfferPostingOf(ApplicationContext& context, std::string_view form) {
  PostingDialog* dialog = MakePostingDialog(context, form);
  return dialog != nullptr && OfferPosting(*dialog) == platform::mrOk;
}

void ListWindow::UsePosting(std::string form, std::string then) {
  posting_form_ = std::move(form);
  then_posting_form_ = std::move(then);
  // The second posting is offered after the first ends with OK, and the list is refreshed in
  // between.
  OnClose.Add([this](platform::CloseAction&) {
    if (!OfferPostingOf(Context(), posting_form_)) return;
    Refresh();
    OfferPostingOf(Context(), then_posting_form_);
  });
}

void ListWindow::RunPosting() {
  // Shows the dialog directly, where closing the list goes through OfferPosting.
  PostingDialog* dialog = MakePostingDialog(Context(), posting_form_);
  if (dialog == nullptr || dialog->ShowModal() != platform::mrOk) return;
  Refresh();
  OfferPostingOf(Context(), then_posting_form_);
}

void ListWindow::SetSortOrders(std::vector<SortOrder> orders, std::string_view initial_index) {
  BuildSortMenu(orders, initial_index, [this](const SortOrder& order) { SortBy(order); });
  if (table_->IndexName() != initial_index) {
    platform::HourglassCursor hourglass;
    table_->SetIndexName(initial_index);
  }
  own_index_ = std::string(initial_index);
}

void ListWindow::SortBy(const SortOrder& order) {
  platform::HourglassCursor hourglass;
  // A range holds values for the leading fields of the current index, so it is cancelled before
  // the index changes.
  if (!range_.empty()) {
    table_->CancelRange();
    range_.clear();
  }
  table_->SetIndexName(order.index_name);
  own_index_ = order.index_name;
  // The chosen order is now the list's own, the one a later view falls back to.
  view_index_ = false;
  if (platform::MenuItem* item = SortItem(order.index_name)) item->SetChecked(true);
  table_->First();
}

// Example: the list's own index is "A" and a view names "B", which sets view_index_. A following
// view without an index goes back to "A" and clears the flag; another such view then keeps
// whatever index the table has. A range on an unchanged index is not cancelled first when the view
// brings a new one.
void ListWindow::SetIndexAndRange(const ListView& view) {
  // A view names its index; an empty one puts back the list's own only when a view took it away.
  const std::string index = !view.index.empty() ? view.index : view_index_ ? own_index_ : table_->IndexName();
  if (!range_.empty() && (view.range.empty() || table_->IndexName() != index)) {
    table_->CancelRange();
    range_.clear();
  }
  if (table_->IndexName() != index) {
    platform::HourglassCursor hourglass;
    table_->SetIndexName(index);
  }
  view_index_ = !view.index.empty();
  if (!view.range.empty()) {
    // The same values serve as both ends, which keeps the rows equal to them in those fields.
    table_->SetRange(view.range, view.range);
    range_ = view.range;
  }
}

EntryWindow& ListWindow::MakeEntryWindow() { return kestal::MakeEntryWindow(Context(), entry_form_); }

void ListWindow::New() {
  if (new_question_ && !new_question_()) return;
  EntryWindow& entry = MakeEntryWindow();
  entry.OnSaved.Add([this](const platform::Variant& key) { ShowRecord(key); });
  entry.Insert();
  entry.Show();
}

void ListWindow::Edit() {
  // With no record to edit, Edit turns into New, including its question.
  if (!table_->Active() || table_->IsEmpty()) {
    New();
    return;
  }
  platform::Variant key = table_->FieldValues(KeyFields());
  EntryWindow& entry = MakeEntryWindow();
  entry.OnSaved.Add([this](const platform::Variant& saved) { ShowRecord(saved); });
  entry.LocateKey(key);
  entry.Show();
}

void ListWindow::CopyIntoNewWindow(int32_t key) {
  EntryWindow& entry = MakeEntryWindow();
  // The registered window must also be a DocumentCopyTarget. A window that fails this, or whose
  // copy throws, has not been shown yet, so it is released here before the error goes on.
  auto* target = dynamic_cast<DocumentCopyTarget*>(&entry);
  if (target == nullptr) {
    entry.Release();
    throw std::logic_error("the window registered as '" + entry_form_ + "' cannot copy a document");
  }
  entry.OnSaved.Add([this](const platform::Variant& saved) { ShowRecord(saved); });
  try {
    target->CopyDocument(key);
  } catch (...) {
    entry.Release();
    throw;
  }
  entry.Show();
}

void ListWindow::AskDelete() {
  const std::string question = DeleteQuestion();
  // An empty question shows no box and lets the delete go on.
  if (!question.empty() && platform::MessageBox(question, platform::MessageIcon::kConfirmation,
                                                platform::MessageButtons::kOkCancel) != platform::mrOk) {
    platform::Abort();
  }
}

void ListWindow::BeforeDelete() {
  // Delete has already asked, and DeleteWithDependents was handed CheckDelete, so the event must
  // not repeat either.
  if (deleting_with_lines_) return;
  AskDelete();
  CheckDelete();
}

void ListWindow::Delete() {
  if (!table_->Active() || table_->IsEmpty()) return;
  // Without lines, the table's own delete raises the event, and BeforeDelete asks and checks
  // there.
  if (lines_.empty()) {
    table_->Delete();
    table_->FlushBuffers();
    return;
  }
  // Asked before the flag is set and DeleteWithDependents is called, so a cancelled delete leaves
  // nothing to undo.
  AskDelete();
  deleting_with_lines_ = true;
  try {
    DeleteWithDependents(Context().Database(), *table_, lines_, [this] { CheckDelete(); });
  } catch (...) {
    // A flag left set would let the next delete through without question or checks.
    deleting_with_lines_ = false;
    throw;
  }
  deleting_with_lines_ = false;
}

void ListWindow::Refresh() { table_->Refresh(); }

void ListWindow::ReadAnew() { table_->Refresh(); }

// range_ goes along so that the report knows which range the list is reading.
void ListWindow::PrintDesign(ReportDesign design) { PrintList(Context(), *table_, std::move(design), range_); }

}  // namespace kestal
