/*
 * Gives every context its table components and error handlers, and the answers of one that has no
 * calendar, dialer or link opener.
 */
#include "app/kit/core/application_context.h"

#include "app/kit/core/company_table.h"

namespace kestal {

void ApplicationContext::AttachEditError(platform::TDataSet& dataset, bool delete_errors) {
  // Captures the context, not a copy of its rule: EditError is virtual, so the derived context's
  // version runs when the error occurs.
  auto handler = [this](platform::TDataSet& failed, const std::exception& error, platform::TDataAction& action) {
    EditError(failed, error, action);
  };
  dataset.OnEditError = handler;
  if (delete_errors) dataset.OnDeleteError = handler;
}

std::unique_ptr<cairn::TCairnTable> ApplicationContext::NewTable(std::string_view table_name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetName(TableComponentName(table_name));
  table->SetSessionName(Session().SessionName());
  table->SetDatabaseName(Database().DatabaseName());
  table->SetTableName(table_name);
  return table;
}

bool ApplicationContext::PickDate(std::string_view, platform::DateTime&) { return false; }

void ApplicationContext::Dial(std::string_view, std::string_view) {}

bool ApplicationContext::OpenLink(const OutsideLink&) { return false; }

}  // namespace kestal
