/*
 * Builds a window for one record in stages: the constructor makes an empty page control, pages and
 * fields are then added to it, and Finish lays it out and ties the caption to the header's events.
 */
#include "app/kit/entry/master_window.h"

#include <QSize>

namespace kestal {

MasterWindow::MasterWindow(ApplicationContext& context, std::string_view form_name, std::string_view caption,
                           std::string_view table_name, const FieldList* fields, std::string name_field)
    : EntryWindow(context, form_name, caption, table_name, fields),
      pages(new platform::PageControl(this)),
      new_caption_("New " + std::string(caption)),
      name_field_(std::move(name_field)) {}

QFormLayout* MasterWindow::AddFormPage(std::string_view caption) { return new QFormLayout(pages->AddPage(caption)); }

void MasterWindow::AddName(QFormLayout* form, std::string label) {
  name = AddField(form, "Name:", name_field_);
  AddRequired(name, name_field_, std::move(label));
}

void MasterWindow::Finish(std::string key_field, QWidget* first, std::string key_message, int width, NewKey new_key) {
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // The height comes from sizeHint, so pages and fields have to be added before Finish.
  if (width > 0) SetClientSize(QSize(width, sizeHint().height()));
  SetKey(key_field, first, std::move(key_message));
  if (new_key == NewKey::kDrawnOnSave) DrawKeyOnSave(std::move(key_field));
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowRecordState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  OnShow.Add([this, first] {
    pages->SetActivePageIndex(0);
    first->setFocus();
  });
  // The events only report later changes, so the state at opening is shown here.
  ShowRecordState();
}

std::string MasterWindow::RecordName() const { return Header().FieldByName(name_field_).AsString(); }

void MasterWindow::ShowRecordState() {
  const std::string name = RecordName();
  // An unnamed new record under the caption "Carrier" reads "New Carrier"; a stored record without
  // a name gets an empty caption.
  SetCaption(name.empty() && Header().State() == platform::dsInsert ? new_caption_ : name);
}

}  // namespace kestal
