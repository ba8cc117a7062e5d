// PORTDLG: the dialog that sets the device behind one of COM1 ... COM4.
//
//   TPortDevice          a device as the dialog offers it: its path and the device it leads to
//   PortDeviceLabel      an entry of its list: the name under /dev/serial/by-id and the target
//   ChoosePortDevice     runs the dialog: the host's serial devices and a line for any other
//                        device; a COM button gives that port with the device in the line
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPortDevice {
  std::string Path;    // host bytes, as the line shows and keeps it
  std::string Target;  // "/dev/ttyUSB0"; "" for a link that leads nowhere
};

// "usb-FTDI_FT232R-if00-port0 -> ttyUSB0", as code page 437 text.
std::string PortDeviceLabel(const TPortDevice& device);

struct TPortDeviceChoice {
  uint8_t Port;        // 0 = COM1 ... 3 = COM4
  std::string Device;  // host bytes; "" takes the port's device back
};

// `current` is the device the line starts with. Nothing when the user gave up.
std::optional<TPortDeviceChoice> ChoosePortDevice(const std::vector<TPortDevice>& devices, const std::string& current);
