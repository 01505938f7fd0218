// The phone dialer: dials a vendor's or customer's number through a modem on a serial port.
// The caller sets ContactName and PhoneNumber and shows the window modally; OK dials.
//
// Dialing opens the port of [General] DialerPort ("com1" .. "com4"; another text keeps the port
// of the previous dial), writes "ATDT" + number + CR LF, asks the user to pick up the phone and
// then writes "ATH" + CR LF to hang the modem up. Only a dial string of digits, blanks and
// "-()+,*#PTW" is sent: a phone field holding anything else (a ";" or an AT command of its own
// would change what the modem does) is refused with a message before the port is opened.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

class ShellSettings;

// True when every character of the number may go to the modem.
bool IsSafeDialString(std::string_view number);

class TfrmDialer : public platform::Form {
  Q_OBJECT

 public:
  explicit TfrmDialer(ShellSettings& settings, QWidget* parent = nullptr);

  std::string PhoneNumber;
  std::string ContactName;
  // 0..3 for COM1..COM4.
  int PortIndex() const { return port_index_; }

  // Dials PhoneNumber (the OK button's work; the window closes with OK afterwards).
  void btnOKClick();
  void btnSetupClick();

  platform::Label& PromptLabel() const { return *label_; }
  platform::Button& OKButton() const { return *ok_; }
  platform::Button& SetupButton() const { return *setup_; }

 private:
  ShellSettings& settings_;
  int port_index_ = 0;
  platform::Label* label_;
  platform::Button* ok_;
  platform::Button* setup_;
};

// The dialer's setup: which port dials. Made per use; OK writes [General] DialerPort.
class TfrmDialerSetup : public platform::Form {
  Q_OBJECT

 public:
  explicit TfrmDialerSetup(ShellSettings& settings, QWidget* parent = nullptr);

  platform::RadioGroup& PortGroup() const { return *port_; }
  void btnOKClick();

 private:
  ShellSettings& settings_;
  platform::RadioGroup* port_;
};

}  // namespace kestal
