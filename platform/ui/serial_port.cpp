#include "platform/ui/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/locale/cp1252.h"

namespace platform {
namespace {

std::array<std::string, 4>& Devices() {
  static std::array<std::string, 4> devices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  return devices;
}

// 1 .. 4 for "COM1" .. "COM4", else 0.
int PortNumber(std::string_view name) {
  if (name.size() != 4 || !Cp1252SameText(name.substr(0, 3), "COM")) return 0;
  return name[3] >= '1' && name[3] <= '4' ? name[3] - '0' : 0;
}

}  // namespace

std::string SerialDevice(int number) {
  return number >= 1 && number <= 4 ? Devices()[static_cast<size_t>(number - 1)] : std::string();
}

void SetSerialDevice(int number, std::string device) {
  if (number >= 1 && number <= 4) Devices()[static_cast<size_t>(number - 1)] = std::move(device);
}

bool SerialPortWriter::Open(std::string_view port_name) {
  Close();
  int number = PortNumber(port_name);
  if (number == 0) return false;
  std::string device = SerialDevice(number);
  // Without O_NONBLOCK a modem line could hold the open until its carrier comes up.
  int fd = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // The lock keeps other writers of this machine out (also root's); TIOCEXCL keeps out
  // programs that do not take it.
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  if (::isatty(fd)) ::ioctl(fd, TIOCEXCL);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return true;
}

bool SerialPortWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

void SerialPortWriter::Close() {
  if (fd_ < 0) return;
  if (::isatty(fd_)) ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
