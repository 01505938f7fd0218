// The window every report is shown in before it is printed.
#include "app/shell/maintenance/preview_form.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSpinBox>

#include "platform/ui/application.h"

namespace kestal {

// Shows finished pages in a window that can be opened in two ways: Open leaves it to the
// application and returns at once, while ShowPages runs it modally and returns its result. Both go
// through this constructor, which sizes the window by the screen and ties page changes to the page
// label.
PreviewForm::PreviewForm(std::unique_ptr<platform::Report> report, std::shared_ptr<const platform::ReportPages> pages)
    : platform::Form("frmPreview", platform::FormKind::kEntry),
      report_(std::move(report)),
      pages_(std::move(pages)),
      preview_(new platform::ReportPreview(this)) {
  SetCaption(platform::Application::Instance().Title() + " Reports");
  ContentLayout()->addWidget(preview_);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The height must exceed 600: a screen of 800 by 600 takes the other branch, as does having no
  // primary screen.
  if (screen != nullptr && screen->geometry().height() > 600) {
    SetPosition(platform::FormPosition::kScreenCenter);
    resize(827, 630);
  } else {
    // A small screen: the whole work area from its top-left corner.
    const QRect work_area = platform::Application::WorkArea();
    setGeometry(QRect(work_area.left(), work_area.top(), work_area.width(), work_area.height()));
  }
  // Set before the pages are handed over, so that a page change during SetPages would reach the
  // label too.
  preview_->OnPageChanged = [this](platform::ReportPreview&) { ShowPageNumber(); };
  preview_->SetPages(pages_);
  OnShow.Add([this] {
    preview_->SetZoom(100);
    preview_->First();
    if (isMinimized()) Restore();
  });
  // Lets the form see Escape even when a button inside the preview has the focus.
  SetKeyPreview(true);
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    if (key.key == Qt::Key_Escape && key.modifiers == Qt::NoModifier) {
      key.handled = true;
      Close();
    }
  });
}

platform::ModalResult PreviewForm::ShowPages(std::shared_ptr<const platform::ReportPages> pages) {
  // The form is a local and gets no report, so it is gone on return and the report stays with the
  // caller.
  PreviewForm form(nullptr, std::move(pages));
  return form.ShowModal();
}

PreviewForm::~PreviewForm() = default;

PreviewForm& PreviewForm::Open(std::unique_ptr<platform::Report> report,
                               std::shared_ptr<const platform::ReportPages> pages) {
  // The reference returned is good only until the window closes and is freed.
  PreviewForm& form = platform::Application::Instance().CreateForm<PreviewForm>(std::move(report), std::move(pages));
  form.Show();
  return form;
}

void PreviewForm::ShowPageNumber() { preview_->PageLabel()->setText(preview_->PageText()); }

}  // namespace kestal
