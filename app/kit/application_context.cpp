#include "app/kit/application_context.h"

#include "platform/report/report.h"
#include "platform/report/report_preview.h"
#include "platform/ui/form.h"

namespace kestal {

void ApplicationContext::AttachEditError(platform::TDataSet& dataset, bool delete_errors) {
  auto handler = [this](platform::TDataSet& failed, const std::exception& error, platform::TDataAction& action) {
    EditError(failed, error, action);
  };
  dataset.OnEditError = handler;
  if (delete_errors) dataset.OnDeleteError = handler;
}

std::unique_ptr<cairn::TCairnTable> ApplicationContext::NewTable(std::string_view table_name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(Session().SessionName());
  table->SetDatabaseName(Database().DatabaseName());
  table->SetTableName(table_name);
  return table;
}

void ApplicationContext::PreviewReport(platform::Report& report) {
  platform::Form window("frmPreview", platform::FormKind::kDialog);
  window.SetCaption(report.Title());
  window.SetSizable(true);
  auto* preview = new platform::ReportPreview(&window);
  window.ContentLayout()->addWidget(preview);
  preview->SetPages(report.Prepare());
  window.ShowModal();
}

}  // namespace kestal
