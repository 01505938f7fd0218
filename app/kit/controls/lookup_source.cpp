/*
 * Ties a table, one data source and the controls bound to it into a unit that undoes itself. Bind
 * and Show keep a QPointer to the control, which turns null when the control dies, so the
 * destructor detaches just those still alive. It then cuts the source from the table and closes
 * the table if it owns it.
 */
#include "app/kit/controls/lookup_source.h"

#include <utility>

#include "app/kit/core/field_formats.h"

namespace kestal {

LookupSource::LookupSource(ApplicationContext& context, std::string_view table, std::string_view index)
    : LookupSource(OpenReadOnlyTable(context, table, index)) {}

// table_ can be read from owned_ here because owned_ is declared, and so initialised, before it.
LookupSource::LookupSource(std::unique_ptr<cairn::TCairnTable> table) : owned_(std::move(table)), table_(owned_.get()) {
  source_.SetDataSet(table_);
}

LookupSource::LookupSource(cairn::TCairnTable& shared) : table_(&shared) { source_.SetDataSet(table_); }

LookupSource::~LookupSource() {
  for (const QPointer<platform::DBLookupComboBox>& list : lists_) {
    if (!list.isNull()) list->SetListSource(nullptr);
  }
  for (const QPointer<platform::DBGrid>& grid : grids_) {
    if (!grid.isNull()) grid->SetDataSource(nullptr);
  }
  source_.SetDataSet(nullptr);
  if (owned_ != nullptr) owned_->Close();
}

void LookupSource::Bind(platform::DBLookupComboBox& list, std::string key_field, std::string list_fields) {
  list.SetListSource(&source_);
  list.SetKeyField(std::move(key_field));
  list.SetListField(std::move(list_fields));
  lists_.emplace_back(&list);
}

void LookupSource::Show(platform::DBGrid& grid) {
  grid.SetDataSource(&source_);
  grids_.emplace_back(&grid);
}

}  // namespace kestal
