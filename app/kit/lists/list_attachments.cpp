/*
 * Connects a list's rows with the dialogs and windows opened from them. Setup calls store a maker
 * function or add a command, and the dialogs and followers are made only when first needed.
 * Handlers ask CurrentRow when they run, so they act on the row of that moment and do nothing, or
 * use empty text, without one. Windows that may be freed in the meantime are looked up by name or
 * held by QPointer.
 */
#include "app/kit/lists/list_attachments.h"

#include <utility>

#include "app/kit/controls/desktop_links.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/find_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/application.h"

namespace kestal {

// The references are kept, so the form, the rows, the key field text and the commands must outlive
// this object. A later change to the key fields is seen here.
ListAttachments::ListAttachments(platform::Form& list, ApplicationContext& context, const platform::TDataSource& rows,
                                 const std::string& key_fields, ListCommands& commands)
    : list_(list), context_(context), rows_(rows), key_fields_(key_fields), commands_(commands) {}

platform::TDataSet* ListAttachments::CurrentRow() const {
  platform::TDataSet* data = rows_.DataSet();
  return data != nullptr && data->Active() && !data->IsEmpty() ? data : nullptr;
}

void ListAttachments::UseFilterDialog(std::string caption, std::function<void(FilterDialog&)> build) {
  filter_caption_ = std::move(caption);
  build_filter_ = std::move(build);
  // An empty `build` withdraws the filter command again.
  commands_.OfferFilter(static_cast<bool>(build_filter_));
}

void ListAttachments::UseSharedFilterDialog(std::function<FilterDialog&()> find_or_make) {
  shared_filter_ = std::move(find_or_make);
  commands_.OfferFilter(static_cast<bool>(shared_filter_));
}

FilterDialog* ListAttachments::MakeFilterDialog(FilteredList& list) {
  // A shared dialog takes precedence and is asked for at each use, with no pointer kept, since its
  // life does not depend on this list.
  if (shared_filter_) return &shared_filter_();
  if (filter_ == nullptr && build_filter_) {
    filter_ = &NewWindow<FilterDialog>(list, list_.Name() + "Filter", filter_caption_);
    build_filter_(*filter_);
  }
  return filter_;
}

void ListAttachments::ShowFilter(FilteredList& list) {
  if (FilterDialog* filter = MakeFilterDialog(list)) filter->ShowModal();
}

void ListAttachments::ResetFilterDialog() {
  // filter_ is a plain pointer that may outlast its window, so it is only compared with the window
  // now found under that name before it is used.
  if (filter_ == nullptr || ExistingWindow(list_.Name() + "Filter") != filter_) return;
  try {
    filter_->Reset();
  } catch (const std::exception&) {
    // The list opens unfiltered all the same.
  }
}

void ListAttachments::UseCallerFind(std::string form_name, std::function<CallerFindDialog&()> make,
                                    std::string key_field) {
  show_caller_find_ = [this, form_name = std::move(form_name), make = std::move(make),
                       key_field = std::move(key_field)] {
    // The cast gives nullptr both when no window has the name and when that window is of another
    // type; `make` then supplies the dialog.
    auto* dialog = dynamic_cast<CallerFindDialog*>(ExistingWindow(form_name));
    if (dialog == nullptr) dialog = &make();
    // Set before each showing, because another list may have been the last caller of the same
    // dialog. The function answers false when this list has no open rows.
    dialog->SetCaller(list_.Name(), [this, key_field](const platform::Variant& key) {
      platform::TDataSet* data = rows_.DataSet();
      return data != nullptr && data->Active() && data->Locate(key_field, key, {});
    });
    dialog->ShowModal();
  };
}

void ListAttachments::UseRegisteredFind(std::string form_name, std::string key_field) {
  // Looked up once, here, so the form must be registered before this call for Find to be enabled.
  commands_.EnableFind(WindowRegistered(context_, form_name));
  UseCallerFind(
      form_name,
      [this, form_name]() -> CallerFindDialog& { return RegisteredWindowAs<CallerFindDialog>(context_, form_name); },
      std::move(key_field));
}

void ListAttachments::ShowFind() {
  // A shared find goes before the list's own; the own one is made once and then kept in find_.
  if (show_caller_find_) {
    show_caller_find_();
    return;
  }
  if (find_ == nullptr && make_find_) find_ = &make_find_();
  if (find_ != nullptr) find_->ShowModal();
}

platform::MenuItem* ListAttachments::AddDrillDown(std::string_view caption, std::string form,
                                                  std::vector<DrillKey> keys) {
  // Asked before `form` is moved into the handler below, which leaves it without its text.
  const bool registered = WindowRegistered(context_, form);
  platform::MenuItem* item = commands_.AddViewCommand(
      caption,
      [this, form = std::move(form), keys = std::move(keys)] {
        platform::TDataSet* row = CurrentRow();
        if (row == nullptr) return;
        std::vector<std::pair<std::string, platform::Variant>> values;
        for (const DrillKey& key : keys) values.emplace_back(key.key, row->FieldByName(key.field).Value());
        OpenDrillDown(context_, form, values);
      },
      {}, true);
  item->setEnabled(registered);
  return item;
}

platform::MenuItem* ListAttachments::AddFollower(std::string_view caption, const SourceAccess& access,
                                                 std::function<FollowerWindow&()> make) {
  // The handler keeps an index rather than a reference, because adding further followers can move
  // the vector's elements. The third follower added has slot 2.
  const size_t slot = followers_.size();
  followers_.emplace_back();
  return commands_.AddViewCommand(
      caption, [this, slot, access, make = std::move(make)] { OpenFollower(slot, access, make); }, {}, true);
}

void ListAttachments::OpenFollower(size_t slot, const SourceAccess& access,
                                   const std::function<FollowerWindow&()>& make) {
  platform::TDataSet* row = CurrentRow();
  if (row == nullptr) return;
  // A row with an empty key, such as one not yet given its key, has nothing that could belong to
  // it. The access check comes last, so it is made only when there is a row to follow.
  if (!key_fields_.empty() && row->FieldValues(key_fields_).IsNullOrEmpty()) return;
  if (!access.flag.empty() && !context_.HasAccess(access.flag, access.caption)) return;
  QPointer<platform::Form>& follower = followers_[slot];
  // The QPointer turns null once the window is destroyed, so the command reuses an open follower
  // and makes a new one after it was freed.
  if (follower.isNull()) follower = &make();
  follower->Show();
  // The list keeps the focus: the follower only shows what belongs to its row.
  list_.activateWindow();
  list_.raise();
}

void ListAttachments::CloseFollowers() {
  for (const QPointer<platform::Form>& follower : followers_) {
    if (follower) follower->Close();
  }
}

ListPhoneAndMail ListAttachments::AddPhoneAndMail(std::string name_field, std::string phone_field,
                                                  std::string mail_field) {
  // Copied into both handlers, since they run long after this method has returned.
  auto text = [this](const std::string& field) {
    platform::TDataSet* row = CurrentRow();
    return row != nullptr ? row->FieldByName(field).AsString() : std::string();
  };
  platform::PopupMenu& popup = commands_.Popup();
  ListPhoneAndMail items{};
  items.phone = popup.AddItem(
      "Phone", [this, text, name_field, phone_field] { DialPhone(context_, text(name_field), text(phone_field)); });
  items.mail = popup.AddItem("E-Mail", [this, text, mail_field] { SendMail(context_, text(mail_field)); });
  EnableOnPopup(*items.phone, [phone_field](const platform::TDataSet& row) {
    return !row.FieldByName(phone_field).AsString().empty();
  });
  EnableOnPopup(*items.mail, [mail_field](const platform::TDataSet& row) {
    return !row.FieldByName(mail_field).AsString().empty();
  });
  return items;
}

void ListAttachments::EnableOnPopup(platform::MenuItem& item, std::function<bool(const platform::TDataSet& row)> when) {
  // The first item installs the one OnPopup handler, and later items only join the list it walks:
  // Phone and E-Mail give two entries and one handler. Assigning OnPopup elsewhere would stop all
  // these tests.
  if (popup_enabling_.empty()) {
    commands_.Popup().OnPopup = [this](bool&) {
      const platform::TDataSet* row = CurrentRow();
      // Without a current row each item is disabled and its test is not called, so the tests may
      // rely on having a row.
      for (const auto& [enabled, test] : popup_enabling_) enabled->setEnabled(row != nullptr && test(*row));
    };
  }
  popup_enabling_.emplace_back(&item, std::move(when));
}

}  // namespace kestal
