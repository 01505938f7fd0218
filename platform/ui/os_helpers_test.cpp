// The settings file, the program's folders and user name, and the serial-port writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/ui/serial_port.h"
#include "platform/ui/settings_file.h"
#include "platform/ui/system_paths.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

// Reads the file as raw bytes, so line ends reach the comparison untranslated. A file that cannot
// be opened gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Section and key names are matched without regard to case, while the file keeps the spelling and
// place of the first write.
TEST(SettingsFileTest, RoundTripsKeysWithBlanksAndMixedCase) {
  ::testing_support::TempDir dir;
  SettingsFile settings(dir.File("kestalERP.ini"));
  // Reading before the file exists is no error: the caller's default comes back.
  EXPECT_EQ(settings.ReadString("General", "System", "Sales Orders"), "Sales Orders") << "no file yet";
  EXPECT_FALSE(settings.ReadBool("General", "ViewConfirmExit", false));

  settings.WriteString("Companies", "Sample Data", "/home/anne/.config/KESTAL/KESTAL ERP/Data");
  settings.WriteString("General", "System", "Purchase Orders");
  settings.WriteBool("General", "ViewConfirmExit", true);
  settings.WriteString("companies", "Acme Ltd", "/data/acme");
  // This names the existing "Sample Data" entry in other case, so it replaces that value in place.
  // The expected text therefore holds one such key, under its first spelling and still ahead of
  // "Acme Ltd".
  settings.WriteString("COMPANIES", "SAMPLE DATA", "/data/sample");
  // Compares the exact layout: sections in the order first written, an empty line between them,
  // and true stored as 1.
  EXPECT_EQ(Contents(settings.FileName()),
            "[Companies]\n"
            "Sample Data=/data/sample\n"
            "Acme Ltd=/data/acme\n"
            "\n"
            "[General]\n"
            "System=Purchase Orders\n"
            "ViewConfirmExit=1\n");

  // A second object on the same path must get its values from the disk, not from what the first
  // one remembers.
  SettingsFile again(settings.FileName());
  EXPECT_EQ(again.ReadString("general", "SYSTEM", ""), "Purchase Orders");
  EXPECT_EQ(again.ReadString("Companies", "sample data", ""), "/data/sample");
  EXPECT_TRUE(again.ReadBool("General", "viewconfirmexit", false));
  EXPECT_EQ(again.ReadSection("companies"), (std::vector<std::string>{"Sample Data", "Acme Ltd"}));
  EXPECT_EQ(again.ReadSections(), (std::vector<std::string>{"Companies", "General"}));
  EXPECT_TRUE(again.ValueExists("COMPANIES", "acme ltd"));
  // The key exists under Companies, so a lookup that ignored the section would wrongly find it.
  EXPECT_FALSE(again.ValueExists("General", "Acme Ltd"));

  again.DeleteKey("Companies", "ACME LTD");
  EXPECT_EQ(again.ReadSection("Companies"), (std::vector<std::string>{"Sample Data"}));
  again.EraseSection("companies");
  EXPECT_FALSE(again.SectionExists("Companies"));
  EXPECT_EQ(again.ReadString("General", "System", ""), "Purchase Orders");
}

TEST(SettingsFileTest, ReadsFilesOfWindowsProfileSyntaxAndKeepsWhatItDoesNotWrite) {
  ::testing_support::TempDir dir;
  std::string path = dir.File("kestalERP.ini");
  ::testing_support::WriteText(path,
                               "; written by hand\r\n"
                               "[ General ]\r\n"
                               "  Database =  \"C:\\Data\\Acme\"  \r\n"
                               "DialerPort=com3\r\n"
                               "ViewConfirmExit=7\r\n"
                               "not a key line\r\n"
                               "System=x\r\n"
                               "System=y\r\n"
                               "Count=abc\r\n"
                               "[General]\r\n"
                               "DialerPort=com4\r\n");
  SettingsFile settings(path);
  EXPECT_EQ(settings.ReadString("General", "Database", ""), "C:\\Data\\Acme");
  // The file has two [General] sections, com3 in the first and com4 in the second, and the first
  // one wins.
  EXPECT_EQ(settings.ReadString("General", "DialerPort", "com1"), "com3") << "the first section counts";
  EXPECT_TRUE(settings.ReadBool("General", "ViewConfirmExit", false)) << "any number but 0 is true";
  EXPECT_EQ(settings.ReadString("General", "System", ""), "x");
  // "abc" is no number, so the integer read falls back to the default 5 and the boolean read below
  // to false.
  EXPECT_EQ(settings.ReadInteger("General", "Count", 5), 5);
  EXPECT_FALSE(settings.ReadBool("General", "Count", false));

  // "System" stands twice in the section. The write changes the first, which is also the one reads
  // return, and leaves "System=y" as it was.
  settings.WriteString("General", "System", "GL");
  std::string text = Contents(path);
  // The search text has "\n" straight after the words, so it also shows that the "\r\n" of the
  // input was written back as "\n".
  EXPECT_NE(text.find("; written by hand\n"), std::string::npos);
  EXPECT_NE(text.find("System=GL\nSystem=y\n"), std::string::npos);
  EXPECT_NE(text.find("not a key line\n"), std::string::npos);

  // A "=" in a key or a line break in a value would be read back as something else, so both are
  // refused with an exception.
  EXPECT_THROW(settings.WriteString("General", "a=b", "1"), ESettingsFileError);
  EXPECT_THROW(settings.WriteString("General", "Key", "two\nlines"), ESettingsFileError);
  // Constructed outside the try block: opening settings in a missing folder must not throw, the
  // write must.
  SettingsFile nowhere(dir.File("missing/folder/kestalERP.ini"));
  try {
    nowhere.WriteBool("General", "ViewConfirmExit", true);
    ADD_FAILURE() << "a write into a missing folder must fail";
  } catch (const ESettingsFileError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + nowhere.FileName());
  }
}

TEST(SystemPathsTest, TheApplicationDataFolderFollowsXdgAndFoldersAreMadeWithTheirParents) {
  ::testing_support::TempDir dir;
  // The values are copied into strings at once, because a later setenv may invalidate the pointer
  // getenv returned. Unset and empty both become "".
  std::string saved_config = getenv("XDG_CONFIG_HOME") != nullptr ? getenv("XDG_CONFIG_HOME") : "";
  std::string saved_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  EXPECT_EQ(ApplicationDataFolder(), dir.File("config") + "/");
  // The XDG rules ignore a relative path here, so the folder falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  setenv("HOME", dir.path().c_str(), 1);
  EXPECT_EQ(ApplicationDataFolder(), dir.path() + "/.config/");
  // An empty saved value is put back as unset, so later tests in this process do not see this
  // test's folder.
  if (saved_config.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  }
  setenv("HOME", saved_home.c_str(), 1);

  std::string settings_dir = dir.File("config/KESTAL/KESTAL ERP");
  // Nothing has made "config" yet, so this call has to create three levels.
  EXPECT_TRUE(ForceDirectories(settings_dir));
  EXPECT_TRUE(ForceDirectories(settings_dir)) << "an existing folder is fine";
  ::testing_support::WriteText(dir.File("plain"), "x");
  // "plain" is a file, so no folder can be made below it, and the answer is false.
  EXPECT_FALSE(ForceDirectories(dir.File("plain/below")));

  std::string user = CurrentUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_LE(user.size(), 30u);
}

// A pseudo-terminal stands for the modem: what the writer sends comes out of its master side.
class PseudoTerminal {
 public:
  // If a step fails, device_ stays empty, which the test checks before using the terminal.
  // O_NOCTTY keeps it from becoming the test's controlling terminal.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // Raw mode stops the terminal from rewriting the bytes. With output processing on, "\n" could
    // become "\r\n", and the 14 bytes of the dial command would arrive as 15.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    // ptsname returns a static buffer, so the name is copied into the string right away.
    device_ = ptsname(master_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  const std::string& Device() const { return device_; }
  // Loops because one read may bring part of the data. It waits until count bytes have come, so
  // asking for more than was sent can block. The result may be longer than count, since a read
  // takes up to 64 bytes.
  std::string Read(size_t count) {
    std::string text;
    char buffer[64];
    while (text.size() < count) {
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

 private:
  int master_ = -1;
  std::string device_;
};

TEST(SerialPortTest, WritesToTheConfiguredDeviceAndHoldsItExclusively) {
  PseudoTerminal modem;
  ASSERT_FALSE(modem.Device().empty());
  // The device table is shared by the whole process, so the entry for port 3 is kept and put back
  // at the end.
  std::string saved = SerialDevice(3);
  SetSerialDevice(3, modem.Device());

  SerialPortWriter writer;
  ASSERT_TRUE(writer.Open("com3"));
  SerialPortWriter second;
  // The lock belongs to the open file, not to the process, so a second writer is refused even
  // within the same program.
  EXPECT_FALSE(second.Open("COM3")) << "an open port is held exclusively";
  ASSERT_TRUE(writer.Write("ATDT555-0199\r\n"));
  EXPECT_EQ(modem.Read(14), "ATDT555-0199\r\n");
  ASSERT_TRUE(writer.Write("ATH\r\n"));
  EXPECT_EQ(modem.Read(5), "ATH\r\n");
  writer.Close();
  // Close resets the descriptor to -1, and Write then answers false without touching the device.
  EXPECT_FALSE(writer.Write("x"));
  EXPECT_TRUE(second.Open("COM3")) << "free again once closed";
  second.Close();

  ::testing_support::TempDir dir;
  ::testing_support::WriteText(dir.File("plain"), "");
  // The plain file can be opened, so it is the check for a character device that refuses it.
  SetSerialDevice(3, dir.File("plain"));
  EXPECT_FALSE(writer.Open("COM3")) << "a plain file is no serial device";
  SetSerialDevice(3, dir.File("missing"));
  EXPECT_FALSE(writer.Open("COM3")) << "the device must exist";
  // These fail by name alone: 5 and 0 lie outside 1 to 4, "LPT" is the wrong prefix, and "COM" and
  // "COM12" are not four characters long.
  for (const char* name : {"COM5", "COM0", "LPT1", "COM", "COM12"}) EXPECT_FALSE(writer.Open(name)) << name;
  SetSerialDevice(3, saved);
  EXPECT_EQ(SerialDevice(1), "/dev/ttyS0");
}

}  // namespace
}  // namespace platform
