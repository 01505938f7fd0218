/*
 * Builds the program's heading and the modal About window around it. The heading goes into
 * whatever form and layout the caller passes, so ShowAbout adds only its caption, icon, one line
 * of description and the button row.
 */
#include "app/shell/about_form.h"

#include <QFont>
#include <string>

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/company/company_session.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace kestal {

void AddProductHeading(platform::Form& window, QBoxLayout& layout) {
  // The labels made with new belong to the window through Qt's parent link and are deleted with
  // it.
  layout.addWidget(new platform::Label("KESTAL", &window));
  auto* product = new platform::Label(platform::Application::Instance().Title(), &window);
  QFont bold = product->font();
  bold.setBold(true);
  // Scales the label's own font, so a 10 point default gives a 15 point title.
  bold.setPointSizeF(bold.pointSizeF() * 1.5);
  product->setFont(bold);
  layout.addWidget(product);
  layout.addWidget(new platform::Label(std::string("Version ") + kApplicationVersion, &window));
}

void ShowAbout(QWidget* parent) {
  platform::Application& application = platform::Application::Instance();
  platform::Form about("frmAbout", platform::FormKind::kDialog, parent);
  about.SetCaption("About " + application.Title());
  about.setWindowIcon(application.Icon());
  AddProductHeading(about, *about.ContentLayout());
  about.ContentLayout()->addWidget(new platform::Label("Accounting and order management.", &about));
  AddOkCancelRow(about, OkCancelRow{.cancel_caption = ""});
  about.ShowModal();
}

}  // namespace kestal
