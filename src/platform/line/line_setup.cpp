#include "platform/line/line_setup.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/console/console.h"
#include "platform/core/host_error.h"
#include "platform/cp437/cp437.h"
#include "platform/kept/kept_file.h"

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

// Whether the program runs with group `gid` among its groups.
bool ProcessHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;

// What may help with a device the user was not allowed to open (UTF-8), in parentheses after
// the reason, or "": joining the device's group where its members may use it and the user is not
// one of them yet; that only root may, where nobody else may.
std::string PermissionAdvice(const std::string& device, int hostErrno) {
  if (hostErrno != EACCES && hostErrno != EPERM) return "";
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return "";
  const group* g = st.st_gid == 0 ? nullptr : ::getgrgid(st.st_gid);
  const bool groupMayUse = (st.st_mode & kGroupReadWrite) == kGroupReadWrite;
  if (g != nullptr && groupMayUse && !ProcessHasGroup(st.st_gid)) {
    return Cp437ToUtf8(" (Mitglieder seiner Gruppe d\x81rfen es \x94" "ffnen: sudo adduser $USER ") + g->gr_name +
           ", dann neu anmelden)";
  }
  const bool othersMayUse = (st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
  if (st.st_uid == 0 && !othersMayUse && (st.st_gid == 0 || !groupMayUse))
    return Cp437ToUtf8(" (nur root darf das Ger\x84t \x94" "ffnen)");
  return "";
}

// The devices named on the command line, by port ("": none).
std::string namedDevices[4];

constexpr const char* kChoicesFile = "schnittstellen";
constexpr const char* kChoicesComment = "# VESKA: das Ger\x84t je Schnittstelle, wie im Men\x81 gew\x84hlt";
constexpr const char* kByIdFolder = "/dev/serial/by-id";
constexpr const char* kByIdVariable = "VESKA_SERIAL_BY_ID";
constexpr char kTab = '\t';

// A line of the choices: "COMn", a tab, the device's path.
std::string ChoiceKey(uint8_t port) { return PortName(port) + kTab; }

}  // namespace

// COMn's device: the one named on the command line, else VESKA_COMn's, else the user's choice.
std::string LineSetupDeviceOf(uint8_t port) {
  if (port < std::size(namedDevices) && !namedDevices[port].empty()) return namedDevices[port];
  const char* device = std::getenv(VariableName(port).c_str());
  if (device != nullptr && *device != '\0') return device;
  return LineSetupChosenDevice(port);
}

std::string LineSetupDeviceTarget(const std::string& hostPath) {
  char target[PATH_MAX];
  const char* real = ::realpath(hostPath.c_str(), target);
  return real != nullptr ? std::string(real) : std::string();
}

void LineSetupNameDevice(uint8_t port, const std::string& hostPath) {
  if (port < std::size(namedDevices)) namedDevices[port] = hostPath;
}

// A device that will not open to tell (no permission, held, not there behind its node) counts as
// a terminal: the port's own reason says then why it cannot be used.
bool LineSetupIsTerminalDevice(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  const bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

std::string LineSetupChosenDevice(uint8_t port) {
  std::vector<std::string> lines;
  if (!KeptRead(kChoicesFile, lines).Ok) return "";
  const std::string key = ChoiceKey(port);
  for (const std::string& line : lines)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

bool LineSetupChooseDevice(uint8_t port, const std::string& hostPath, std::string& problem) {
  const std::string key = ChoiceKey(port);
  const TKeptResult kept = KeptUpdate(kChoicesFile, [&](std::vector<std::string>& lines) {
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(key, 0) == 0; });
    if (lines.empty()) lines.push_back(Cp437ToUtf8(kChoicesComment));
    if (!hostPath.empty()) lines.push_back(key + hostPath);
  });
  problem = kept.Ok ? "" : KeptProblemText(kept);
  return kept.Ok;
}

std::vector<TSerialDevice> LineSetupSerialDevices() {
  const char* seam = std::getenv(kByIdVariable);
  const std::string folder = seam != nullptr && *seam != '\0' ? seam : kByIdFolder;
  std::vector<TSerialDevice> devices;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return devices;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = folder + "/" + e->d_name;
    devices.push_back({path, LineSetupDeviceTarget(path)});
  }
  ::closedir(dir);
  std::sort(devices.begin(), devices.end(), [](const TSerialDevice& a, const TSerialDevice& b) { return a.Path < b.Path; });
  return devices;
}

LineSetup LineSetupOpen(uint8_t port) {
  LineSetup setup;
  const std::string device = LineSetupDeviceOf(port);
  if (device.empty()) {
    setup.Reason = Cp437ToUtf8("die Umgebungsvariable " + VariableName(port) + " nennt kein Ger\x84t (zum Beispiel " +
                               VariableName(port) + "=/dev/ttyUSB0)");
    return setup;
  }
  int hostErrno = 0;
  TtyHolder holder;
  setup.Line = TtyLine::Open(device, hostErrno, holder);
  if (!setup.Line) {
    setup.Reason = device + ": " + DeviceErrorText(hostErrno, holder) +
                   PermissionAdvice(device, hostErrno);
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
  // A reason from TtyLine::HangUpReason already begins with the device path, so only the port is
  // added.
  ConsoleWriteErrorLine("VESKA: " + PortName(port) + ": die Verbindung ist abgebrochen: " + Utf8ToCp437(reason));
}
