/*
 * Sends a phone number to a modem on a serial port and lets the user choose that port. The
 * dialer's OK handler checks the number, reads the port setting anew, opens the port, writes the
 * dial command and hangs up once the user has answered a message box. The setup dialog shares
 * nothing with the dialer but the settings object, so a port stored there takes effect at the next
 * press of OK.
 */
#include "app/shell/dialer_form.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <algorithm>

#include "app/kit/controls/dialog_buttons.h"
#include "app/shell/shell_settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/serial_port.h"

namespace kestal {
namespace {

constexpr char kDialChars[] = "0123456789 -()+,*#PTW";

// 0..3 for "com1".."com4" (letter case ignored), -1 for any other text.
int PortIndexOf(std::string port) {
  std::transform(port.begin(), port.end(), port.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The whole text must match: "com3" is found at i = 2 and gives 2, while "com5", "com" or an
  // empty text gives -1.
  for (int i = 0; i < 4; ++i) {
    if (port == "com" + std::to_string(i + 1)) return i;
  }
  return -1;
}

}  // namespace

bool IsSafeDialString(std::string_view number) {
  // A line break is refused as well, so a number cannot end the ATDT command early and begin
  // another. An empty number passes this test; btnOKClick turns it away first.
  return number.find_first_not_of(kDialChars) == std::string_view::npos;
}

TfrmDialer::TfrmDialer(ShellSettings& settings, QWidget* parent)
    : Form("frmDialer", platform::FormKind::kDialog, parent), settings_(settings) {
  SetCaption("Dialer");
  label_ = new platform::Label({}, this);
  label_->setMinimumWidth(260);
  ContentLayout()->addWidget(label_);
  auto* buttons = new QHBoxLayout;
  ContentLayout()->addLayout(buttons);
  ok_ = AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }, .ok_closes = true, .row = buttons}).ok;
  setup_ = new platform::Button("Setup...", this);
  setup_->OnClick = [this] { btnSetupClick(); };
  buttons->addWidget(setup_);
  // Built at each show, because the caller sets the two public fields after construction.
  OnShow.Add([this] { label_->setText(platform::MessageToQt("Phone '" + ContactName + "'\rat " + PhoneNumber)); });
  OnClose.Add([this](platform::CloseAction&) { ok_->setFocus(); });
}

void TfrmDialer::btnOKClick() {
  if (PhoneNumber.empty()) return;
  if (!IsSafeDialString(PhoneNumber)) {
    platform::MessageBox("The phone number '" + PhoneNumber +
                             "' cannot be dialled: it may hold only digits, blanks and the characters -()+,*#PTW.",
                         platform::MessageIcon::kError);
    return;
  }
  const int chosen = PortIndexOf(settings_.DialerPort());
  // Before any dial has set it, port_index_ is 0, so a setting that names no port dials on COM1.
  if (chosen >= 0) port_index_ = chosen;
  const int number = port_index_ + 1;
  const std::string device = settings_.SerialDevice(number);
  // The device has to be set before Open, which is given the port name alone. An empty device
  // setting leaves the port's present device as it is.
  if (!device.empty()) platform::SetSerialDevice(number, device);
  const std::string port_name = "COM" + std::to_string(number);
  platform::SerialPortWriter port;
  if (!port.Open(port_name)) {
    platform::MessageBox("Unable to open " + port_name, platform::MessageIcon::kError);
    return;
  }
  if (!port.Write("ATDT" + PhoneNumber + "\r\n")) {
    platform::MessageBox("Unable to dial number.", platform::MessageIcon::kError);
    return;
  }
  hide();
  platform::MessageBox("Pick up the phone.\rClick OK after dialing has completed.",
                       platform::MessageIcon::kInformation);
  // The port object lives until the method returns, so the hang-up goes through the same open
  // port; the message box above holds it back until the user has answered.
  port.Write("ATH\r\n");
}

void TfrmDialer::btnSetupClick() {
  TfrmDialerSetup setup(settings_, this);
  setup.ShowModal();
}

TfrmDialerSetup::TfrmDialerSetup(ShellSettings& settings, QWidget* parent)
    : Form("frmDialerSetup", platform::FormKind::kDialog, parent), settings_(settings) {
  SetCaption("Dialer Setup");
  auto* pages = new QTabWidget(this);
  auto* general = new QWidget(pages);
  auto* page_layout = new QVBoxLayout(general);
  port_ = new platform::RadioGroup("Port", general);
  port_->SetItems({"COM1", "COM2", "COM3", "COM4"});
  page_layout->addWidget(port_);
  pages->addTab(general, "General");
  ContentLayout()->addWidget(pages);
  AddOkCancelRow(*this, OkCancelRow{.on_ok = [this] { btnOKClick(); }, .ok_closes = true});
  OnShow.Add([this] { port_->SetItemIndex(PortIndexOf(settings_.DialerPort())); });
}

void TfrmDialerSetup::btnOKClick() {
  const int index = port_->ItemIndex();
  // Index 2 is stored as "com3", the form PortIndexOf reads back. No selection stores an empty
  // text, which leaves the dialer on its current port.
  settings_.SetDialerPort(index < 0 ? std::string() : "com" + std::to_string(index + 1));
}

}  // namespace kestal
