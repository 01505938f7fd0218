/*
 * Tests the calendar window and the phone dialer without a user or a modem. Modal windows are
 * answered by a ModalScript, whose responses are queued before the call that shows the window. The
 * dialer's device is a pseudo-terminal whose path is written into the settings as one of the COM
 * ports, and its master side gives back the bytes sent. The dialer tests share a fixture that
 * first points the four ports at a path where no file is made, so a test reaches a device only
 * after naming one itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCalendarWidget>
#include <QTest>
#include <string>

#include "app/shell/calendar_form.h"
#include "app/shell/dialer_form.h"
#include "app/shell/shell_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/serial_port.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using platform::EncodeDate;

TEST(CalendarTest, MonthStepsKeepTheDayButNotPastTheMonthEnd) {
  struct Case {
    int year, month, day, months;
    int to_year, to_month, to_day;
  };
  // Covers the clamp in a common and a leap year (28 and 29 February), a step over the year end in
  // both directions, and 31 July to 31 August, where both months are long enough and the day must
  // stay.
  const Case cases[] = {
      {2026, 3, 31, -1, 2026, 2, 28}, {2024, 3, 31, -1, 2024, 2, 29},  {2026, 1, 31, 1, 2026, 2, 28},
      {2026, 12, 15, 1, 2027, 1, 15}, {2027, 1, 15, -1, 2026, 12, 15}, {2026, 5, 31, 1, 2026, 6, 30},
      {2026, 7, 31, 1, 2026, 8, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddMonthsClamped(EncodeDate(c.year, c.month, c.day), c.months),
              EncodeDate(c.to_year, c.to_month, c.to_day))
        << c.year << "-" << c.month << "-" << c.day << " by " << c.months;
  }
}

TEST(CalendarTest, ArrowKeysMoveDaysWeeksAndWithExactlyCtrlMonths) {
  TfrmCalendar calendar;
  calendar.Show();
  QApplication::setActiveWindow(&calendar);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int year, month, day;
  };
  // The 0.75 is a time of day, 18:00. The comparisons with whole dates below hold only because
  // SetDate drops it.
  calendar.SetDate(EncodeDate(2026, 3, 31) + 0.75);
  EXPECT_EQ(calendar.TitleLabel().Caption(), "March, 2026");
  // Each step starts from the date the one before it left, so the order matters. The step back
  // from 31 March lands on 28 February, and the step forward then gives 28 March: the 31 is not
  // remembered. Ctrl with Shift counts as a day step, and Ctrl with Down still moves a week.
  const Step steps[] = {
      {Qt::Key_Left, Qt::ControlModifier, 2026, 2, 28},
      {Qt::Key_Right, Qt::ControlModifier, 2026, 3, 28},
      {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 2026, 3, 27},
      {Qt::Key_Right, Qt::NoModifier, 2026, 3, 28},
      {Qt::Key_Left, Qt::NoModifier, 2026, 3, 27},
      {Qt::Key_Up, Qt::NoModifier, 2026, 3, 20},
      {Qt::Key_Down, Qt::ControlModifier, 2026, 3, 27},
      {Qt::Key_Down, Qt::NoModifier, 2026, 4, 3},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&calendar, step.key, step.modifiers);
    EXPECT_EQ(calendar.GetDate(), EncodeDate(step.year, step.month, step.day))
        << "after key " << step.key << " to " << step.year << "-" << step.month << "-" << step.day;
  }
  EXPECT_EQ(calendar.TitleLabel().Caption(), "April, 2026");
  calendar.hide();
}

TEST(CalendarTest, AClickOnADayReturnsOkAndEscapeCancels) {
  TfrmCalendar calendar;
  calendar.SetCaption("Due Date");
  calendar.SetDate(EncodeDate(2026, 6, 1));
  {
    platform::ModalScript script;
    // Does what a mouse click would: the selection changes, then clicked is emitted by hand, since
    // setSelectedDate does not emit it. The responder itself answers mrNone, so the mrOk expected
    // below has to come from the form's own handler.
    script.Respond([](QDialog& dialog) {
      auto& shown = static_cast<TfrmCalendar&>(dialog);
      shown.Calendar().setSelectedDate(QDate(2026, 6, 17));
      Q_EMIT shown.Calendar().clicked(QDate(2026, 6, 17));
      return platform::mrNone;
    });
    EXPECT_EQ(calendar.ShowModal(), platform::mrOk);
    EXPECT_EQ(script.Shown().at(0).caption, "Due Date");
  }
  EXPECT_EQ(calendar.GetDate(), EncodeDate(2026, 6, 17));
  {
    platform::ModalScript script;
    script.Respond([](QDialog& dialog) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
      return platform::mrNone;
    });
    EXPECT_EQ(calendar.ShowModal(), platform::mrCancel);
  }
}

// A pseudo-terminal stands in for the modem's serial device: what the dialer writes to the
// device comes out at the master side, byte for byte.
class FakeModem {
 public:
  // The slave side can be opened only after grantpt and unlockpt. It is kept open here so that the
  // dialer closing its own handle is not the last close, which the master would see as a hang-up.
  // O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
  FakeModem() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    device_ = ::ptsname(master_);
    // Raw output, so the line discipline passes "\r\n" through unchanged.
    slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  ~FakeModem() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& Device() const { return device_; }
  // Everything written so far.
  std::string Received() {
    std::string bytes;
    // Without O_NONBLOCK the last read would wait forever, because the slave stays open and no end
    // of file comes. With it, read returns -1 once the buffer is empty and the loop ends. Reading
    // consumes the bytes, so a second call returns only what was written since the first.
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buffer[256];
    for (;;) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
};

class DialerTest : public ::testing::Test {
 protected:
  DialerTest() : settings_(dir_.path() + "/") {
    for (int n = 1; n <= 4; ++n) settings_.File().WriteString("Dialer", "COM" + std::to_string(n), dir_.File("none"));
  }
  // Declared before the settings, whose constructor needs the folder's path.
  testing_support::TempDir dir_;
  ShellSettings settings_;
};

TEST_F(DialerTest, DialsThePortOfTheSettingsAndHangsUp) {
  FakeModem modem;
  settings_.File().WriteString("Dialer", "COM3", modem.Device());
  settings_.SetDialerPort("com3");
  TfrmDialer dialer(settings_);
  dialer.ContactName = "Acme Supply";
  dialer.PhoneNumber = "1 (555) 010-4477,,*72#";
  platform::ModalScript script;
  // Queued before the click, because btnOKClick shows its message and returns only when that is
  // answered. By then both the dial and the hang-up commands have been written.
  script.Answer(platform::mrOk);
  dialer.btnOKClick();
  EXPECT_EQ(modem.Received(), "ATDT1 (555) 010-4477,,*72#\r\nATH\r\n");
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "Pick up the phone.\rClick OK after dialing has completed.");
  // The index counts from 0, so COM3 is 2.
  EXPECT_EQ(dialer.PortIndex(), 2);

  // An unrecognised setting keeps the port of the previous dial.
  settings_.SetDialerPort("modem");
  script.Answer(platform::mrOk);
  dialer.PhoneNumber = "5550100";
  dialer.btnOKClick();
  // The first read emptied the device, so this is the second dial alone. Only COM3 leads to the
  // modem, so its arrival shows that the port was kept.
  EXPECT_EQ(modem.Received(), "ATDT5550100\r\nATH\r\n");
}

TEST_F(DialerTest, RefusesNumbersWithOtherCharactersBeforeOpeningTheDevice) {
  FakeModem modem;
  settings_.File().WriteString("Dialer", "COM1", modem.Device());
  TfrmDialer dialer(settings_);
  // Each number holds something outside the accepted set: a semicolon, a line break, small letters
  // with a full stop, or a control character. Sent as it stands, "555\r\nATH0" would end the dial
  // command and begin another.
  for (const char* number : {"555-0100;ATZ", "555\r\nATH0", "555-0100 ext. 4", "+1 555 0100\x01"}) {
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    dialer.PhoneNumber = number;
    dialer.btnOKClick();
    ASSERT_EQ(script.Shown().size(), 1u) << number;
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kError);
    EXPECT_NE(script.Shown()[0].text.find("cannot be dialled"), std::string::npos);
  }
  EXPECT_EQ(modem.Received(), "");
  EXPECT_TRUE(IsSafeDialString("0123456789 -()+,*#PTW"));
  // The letters are accepted in upper case only.
  EXPECT_FALSE(IsSafeDialString("p"));
}

TEST_F(DialerTest, AnEmptyNumberOpensNothingAndAMissingDeviceIsNamed) {
  TfrmDialer dialer(settings_);
  {
    platform::ModalScript script;
    // No number has been set yet, so the click must end without any message.
    dialer.btnOKClick();
    EXPECT_TRUE(script.Shown().empty());
  }
  // COM2 still has the fixture's missing path. The message must name the port, not that path.
  settings_.SetDialerPort("com2");
  dialer.PhoneNumber = "5550100";
  platform::ModalScript script;
  script.Answer(platform::mrOk);
  dialer.btnOKClick();
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text, "Unable to open COM2");
}

TEST_F(DialerTest, TheSetupSelectsAndWritesThePort) {
  settings_.SetDialerPort("com4");
  TfrmDialerSetup setup(settings_);
  platform::ModalScript script;
  // The responder finds com4 preselected as index 3, picks index 1 and closes the window by its
  // return value. That path does not run btnOKClick, so nothing is stored until the direct call
  // further down.
  script.Respond([](QDialog& dialog) {
    auto& shown = static_cast<TfrmDialerSetup&>(dialog);
    EXPECT_EQ(shown.PortGroup().ItemIndex(), 3);
    shown.PortGroup().SetItemIndex(1);
    return platform::mrOk;
  });
  setup.ShowModal();
  EXPECT_EQ(settings_.DialerPort(), "com4") << "a responder's result closes without the OK button";
  setup.PortGroup().SetItemIndex(1);
  setup.btnOKClick();
  EXPECT_EQ(settings_.DialerPort(), "com2");
  setup.PortGroup().SetItemIndex(-1);
  setup.btnOKClick();
  EXPECT_EQ(settings_.DialerPort(), "") << "no choice writes an empty value";
}

}  // namespace
}  // namespace kestal
