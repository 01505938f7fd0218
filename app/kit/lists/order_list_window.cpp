/*
 * Builds the commands, views, filter and find that an order list adds to the document list, and
 * guards its deletes. The constructor does the whole set-up from setup_, and the same setup_ later
 * supplies the rule and the wording CheckDelete refuses with. CheckDelete tests the current row
 * through HasTakenDocuments, and throwing is how it stops the delete.
 */
#include "app/kit/lists/order_list_window.h"

#include <stdexcept>
#include <utility>

#include "app/kit/core/posting_rows.h"
#include "app/kit/lists/filter_dialog.h"

namespace kestal {

OrderListWindow::OrderListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                 std::string_view table_name, const FieldList* fields, std::string_view index_name,
                                 DocumentListSetup documents, OrderListSetup setup)
    : DocumentListWindow(context, form_name, std::move(title), table_name, fields, index_name, documents),
      setup_(std::move(setup)) {
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(OrderStatus = 2)"});
  // The copy is completed, so setup_.unplaced stays as the module gave it; a term it came with is
  // overwritten here.
  ViewMark unplaced = setup_.unplaced;
  unplaced.term = "(OrderStatus = 1)";
  mnuUnplaced = AddViewMark(std::move(unplaced));
  UseFilterDialog(setup_.filter_caption, [this](FilterDialog& filter) {
    filter.AddLookupList(setup_.parties.what + ":", setup_.parties.key_field, setup_.parties);
    filter.AddLookupList(setup_.others.what + ":", setup_.others.key_field, setup_.others);
    filter.SetTermOrder({setup_.parties.key_field, setup_.others.key_field});
  });
  UseDocumentFind({.caption = setup_.find_caption,
                   .master = setup_.parties,
                   .number_field = documents.name.number_field,
                   .words = {.document = "Order", .documents = "orders"}});
  AddPartyCommand(setup_.party);
}

// Both taken.any here and taken.refusal in CheckDelete are called without a null test, so the
// module's setup must fill them.
bool OrderListWindow::HasTakenDocuments(const platform::TDataSet& order) const {
  return setup_.taken.any(IntegerIn(order.FieldByName(setup_.taken.count_field)));
}

void OrderListWindow::CheckDelete() {
  // The list's delete reads the row again under its record lock before the checks run: another
  // copy may have taken documents from it.
  if (HasTakenDocuments(Table())) throw std::runtime_error(setup_.taken.refusal(NumberText()));
}

}  // namespace kestal
