// The serial ports COM1 to COM4 as the dialer writes to them.
//
// Each port name stands for a device of this machine, /dev/ttyS0 to /dev/ttyS3 unless
// configured otherwise (a USB modem is /dev/ttyACM0, say). A port is opened for writing only,
// as an existing character device, without becoming the program's controlling terminal, and
// exclusively: while it is open no other program (nor another writer here) opens it. The
// device's line settings (speed, parity) are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The device of COM1 .. COM4 (number 1 to 4).
std::string SerialDevice(int number);
void SetSerialDevice(int number, std::string device);

class SerialPortWriter {
 public:
  SerialPortWriter() = default;
  ~SerialPortWriter() { Close(); }
  SerialPortWriter(const SerialPortWriter&) = delete;
  SerialPortWriter& operator=(const SerialPortWriter&) = delete;

  // Opens "COM1" .. "COM4" (letter case ignored); false when the name is no such port, the
  // device is missing or no character device, or someone has it open.
  bool Open(std::string_view port_name);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes every byte; false when the device refuses.
  bool Write(std::string_view bytes);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
