// The host side of a COM port: the device that the environment names for it, opened as the
// port's line, and the German lines on standard error about a port that cannot be used.
//
//   LineSetupOpen          opens COMn's device: the one named on the command line, else that of
//                          VESKA_COMn (there is no default); when it cannot serve, why (UTF-8),
//                          with what may help where the user may not open it
//   LineSetupNameDevice    a device named on the command line, COMn's for this run
//   LineSetupIsTerminalDevice  whether a path names a terminal device (a character device
//                          that is a tty, or one the user may not open to tell)
//   LineSetupAbsentReason  the reason to tell for an absent port ("kein Gerät angeschlossen" when
//                          none is known)
//   LineSetupNoticeAbsent  "VESKA: COMn ist nicht verwendbar: <reason>"
//   LineSetupNoticeHangUp  "VESKA: COMn: die Verbindung ist abgebrochen: <reason>"
//
// The notices show the control bytes of a reason (which holds the device's name from the
// environment) as symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/tty.h"

struct LineSetup {
  std::unique_ptr<TtyLine> Line;  // nullptr: the port has no usable device
  std::string Reason;             // UTF-8: why there is no line
};

// `port` counts from 0 (COM1).
LineSetup LineSetupOpen(uint8_t port);
void LineSetupNameDevice(uint8_t port, const std::string& hostPath);
bool LineSetupIsTerminalDevice(const std::string& hostPath);
std::string LineSetupAbsentReason(const std::string& reason);
void LineSetupNoticeAbsent(uint8_t port, const std::string& reason);
void LineSetupNoticeHangUp(uint8_t port, const std::string& reason);
