#include "platform/line/line_setup.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console/console.h"
#include "platform/core/host_error.h"
#include "platform/cp437/cp437.h"

namespace {

std::string PortName(uint8_t port) { return "COM" + std::to_string(port + 1); }
std::string VariableName(uint8_t port) { return "VESKA_COM" + std::to_string(port + 1); }

// The host's reason for a serial device, in the user's words, with the program that holds it.
std::string DeviceErrorText(int hostErrno, const TtyHolder& holder) {
  if (hostErrno == kTtyOwnTerminal) return Cp437ToUtf8("ist das Terminal, in dem VESKA l\x84uft");
  const std::string text = HostErrorText(hostErrno, HostErrorSubject::SerialDevice);
  if (holder.Pid == 0) return text;
  return text + " (" + holder.Program + ", Prozess " + std::to_string(holder.Pid) + ")";
}

// The group that may use a device the user was not allowed to open ("dialout"), or "".
std::string DeviceGroup(const std::string& device, int hostErrno) {
  if (hostErrno != EACCES && hostErrno != EPERM) return "";
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return "";
  const group* g = ::getgrgid(st.st_gid);
  return g != nullptr && g->gr_gid != 0 ? g->gr_name : "";
}

}  // namespace

LineSetup LineSetupOpen(uint8_t port) {
  LineSetup setup;
  const char* device = std::getenv(VariableName(port).c_str());
  if (device == nullptr || *device == '\0') {
    setup.Reason = Cp437ToUtf8("die Umgebungsvariable " + VariableName(port) + " nennt kein Ger\x84t (zum Beispiel " +
                               VariableName(port) + "=/dev/ttyUSB0)");
    return setup;
  }
  int hostErrno = 0;
  TtyHolder holder;
  setup.Line = TtyLine::Open(device, hostErrno, holder);
  if (!setup.Line) {
    setup.Reason = std::string(device) + ": " + DeviceErrorText(hostErrno, holder);
    setup.Group = DeviceGroup(device, hostErrno);
  }
  return setup;
}

std::string LineSetupAbsentReason(const std::string& reason) {
  return reason.empty() ? Cp437ToUtf8("kein Ger\x84t angeschlossen") : reason;
}

void LineSetupNoticeAbsent(uint8_t port, const std::string& reason) {
  ConsoleWriteErrorLine("VESKA: " + PortName(port) + " ist nicht verwendbar: " + Utf8ToCp437(reason));
}

void LineSetupNoticeHangUp(uint8_t port, const std::string& reason) {
  ConsoleWriteErrorLine("VESKA: " + PortName(port) + ": die Verbindung ist abgebrochen: " + Utf8ToCp437(reason));
}
