// The host side of a COM port: the device behind it, opened as the port's line, the user's kept
// choice of devices, and the German lines on standard error about a port that cannot be used.
//
//   LineSetupOpen          opens COMn's device: the one named on the command line, else that of
//                          VESKA_COMn (there is no default); when it cannot serve, why (UTF-8),
//                          with what may help where the user may not open it
//   LineSetupNameDevice    a device named on the command line, COMn's for this run
//   LineSetupChosenDevice, LineSetupChooseDevice   the device the user chose for COMn, kept
//                          per user (the kept file "schnittstellen"); used where VESKA_COMn is
//                          not set
//   LineSetupDeviceOf      the device COMn would open now, and LineSetupDeviceTarget the device
//                          a path leads to
//   LineSetupSerialDevices the host's serial devices: the names under /dev/serial/by-id with
//                          the devices they lead to
//   LineSetupIsTerminalDevice  whether a path names a terminal device (a character device
//                          that is a tty, or one the user may not open to tell)
//   LineSetupAbsentReason  the reason to tell for an absent port ("kein Gerät angeschlossen" when
//                          none is known)
//   LineSetupNoticeAbsent  "VESKA: COMn ist nicht verwendbar: <reason>"
//   LineSetupNoticeHangUp  "VESKA: COMn: die Verbindung ist abgebrochen: <reason>"
//
// A port's device is, in this order: the one named on the command line, VESKA_COMn's, the one
// the user chose. The notices show the control bytes of a reason (which holds the device's name from the
// environment) as symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/tty.h"

struct LineSetup {
  std::unique_ptr<TtyLine> Line;  // nullptr: the port has no usable device
  std::string Reason;             // UTF-8: why there is no line
};

// `port` counts from 0 (COM1).
LineSetup LineSetupOpen(uint8_t port);
void LineSetupNameDevice(uint8_t port, const std::string& hostPath);
std::string LineSetupDeviceOf(uint8_t port);  // "" when the port has none
std::string LineSetupDeviceTarget(const std::string& hostPath);  // "" when it leads nowhere
std::string LineSetupChosenDevice(uint8_t port);  // "" when none was chosen (or it cannot be read)
// False, with why in `problem` (code page 437), when the choice could not be kept.
bool LineSetupChooseDevice(uint8_t port, const std::string& hostPath, std::string& problem);

// A serial device as the host names it: a name under /dev/serial/by-id (the folder that
// VESKA_SERIAL_BY_ID names instead) and the device it leads to.
struct TSerialDevice {
  std::string Path;    // the link, host bytes
  std::string Target;  // the device behind it ("/dev/ttyUSB0"), or "" when it leads nowhere
};
std::vector<TSerialDevice> LineSetupSerialDevices();
bool LineSetupIsTerminalDevice(const std::string& hostPath);
std::string LineSetupAbsentReason(const std::string& reason);
void LineSetupNoticeAbsent(uint8_t port, const std::string& reason);
void LineSetupNoticeHangUp(uint8_t port, const std::string& reason);
