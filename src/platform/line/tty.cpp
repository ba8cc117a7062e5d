#include "platform/line/tty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/fd_io.h"
#include "platform/core/host_error.h"

namespace {

constexpr size_t kRawCapacity = 4096;       // one host read at most
constexpr size_t kMaxWaiting = 16;          // bytes on the way out before THRE stays clear
// A pty has no wire: what the chip sends between two pauses or waits is held in user space and
// goes to the host in one write (at a pause, before a wait, or when this much is held).
constexpr size_t kPtyBatch = 1024;
constexpr int kReadRetryCalls = 256;         // services between reads of an empty line, while
                                            // nobody waits (a few tens of microseconds)
constexpr int64_t kFlushAfterMicros = 200;  // a partly filled batch goes out after this
// On a pty a batch waits for the pause or the wait that ends it; this only bounds how long a
// program busy with something else can hold it.
constexpr int64_t kPtyFlushAfterMicros = 2000;
constexpr int64_t kQueueCheckMicros = 500;  // TIOCOUTQ while bytes sit in the host's queue
constexpr int64_t kModemCheckMicros = 1000; // TIOCMGET
// A change of the modem lines wakes nobody: a waiting program looks at them this often.
constexpr int64_t kModemWaitMicros = 125000;
constexpr int kReleaseFlushTries = 50;      // of 1 ms each, at the end

// The line discipline's marks with PARMRK: 0xFF 0xFF is a data 0xFF, 0xFF 0x00 c is c received
// with a parity or framing error, 0xFF 0x00 0x00 a break.
constexpr uint8_t kMarkEscape = 0xFF;
constexpr uint8_t kMarkError = 0x00;

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

speed_t SpeedFor(uint32_t baud) {
  struct Row {
    uint32_t Baud;
    speed_t Speed;
  };
  static const Row rows[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                             {150, B150},     {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};
  // The nearest standard speed: odd divisors give speeds that termios cannot name.
  const Row* best = &rows[0];
  for (const Row& r : rows) {
    uint32_t d = r.Baud > baud ? r.Baud - baud : baud - r.Baud;
    uint32_t bd = best->Baud > baud ? best->Baud - baud : baud - best->Baud;
    if (d < bd) best = &r;
  }
  return best->Speed;
}

tcflag_t CharSize(uint8_t bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// The device itself has gone (a USB adapter pulled out), not merely the call failed.
bool DeviceGone(int hostErrno) { return hostErrno == EIO || hostErrno == ENXIO || hostErrno == ENODEV; }

void SetModemBits(int fd, int bits, bool on) { ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits); }

constexpr unsigned kPtySlaveFirstMajor = 136;  // Unix98 pty slaves: majors 136 to 143
constexpr unsigned kPtySlaveLastMajor = 143;

// A Unix98 pty slave (/dev/pts/N). Its output queue is always empty.
bool IsPtySlave(const struct stat& st) {
  const unsigned m = major(st.st_rdev);
  return S_ISCHR(st.st_mode) && m >= kPtySlaveFirstMajor && m <= kPtySlaveLastMajor;
}

// The device is the controlling terminal of this program's session, or where its standard
// streams go.
bool IsOwnTerminal(int fd, const struct stat& device) {
  pid_t session = 0;
  if (ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0)) return true;
  for (int stream = 0; stream <= 2; ++stream) {
    struct stat st {};
    if (fstat(stream, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device.st_rdev) return true;
  }
  return false;
}

// /dev/ptmx: every pty master is opened through it.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

// The index of a Unix98 pty slave (N of /dev/pts/N).
unsigned PtyIndex(const struct stat& slave) { return (major(slave.st_rdev) - kPtySlaveFirstMajor) * 256 + minor(slave.st_rdev); }

// The line "tty-index:" of /proc/PID/fdinfo/FD: the pty whose master the fd is; -1 for none.
long MasterIndex(const std::string& fdinfo) {
  char text[512];
  const int fd = FdOpen(fdinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = FdRead(fd, text, sizeof text - 1);
  FdClose(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = std::strstr(text, "tty-index:");
  return at != nullptr ? std::strtol(at + std::strlen("tty-index:"), nullptr, 10) : -1;
}

// What one process has open of the device: the device itself, and (for a pty slave) its master.
struct TFdsOfProcess {
  bool Device = false;
  bool Master = false;
};

TFdsOfProcess FdsOfProcess(const std::string& pid, const struct stat& device) {
  TFdsOfProcess held;
  const std::string fds = "/proc/" + pid + "/fd/";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return held;  // gone, or another user's: not to be seen
  const bool pty = IsPtySlave(device);
  while (const dirent* e = readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] == '.' || stat((fds + e->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    if (st.st_rdev == device.st_rdev) held.Device = true;
    if (pty && st.st_rdev == makedev(kPtmxMajor, kPtmxMinor) &&
        MasterIndex("/proc/" + pid + "/fdinfo/" + e->d_name) == long(PtyIndex(device)))
      held.Master = true;
  }
  closedir(dir);
  return held;
}

// The program name of a process, as ps and fuser show it.
std::string ProgramOf(const std::string& pid) {
  char name[64];
  const int fd = FdOpen(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd >= 0 ? FdRead(fd, name, sizeof name) : -1;
  if (fd >= 0) FdClose(fd);
  std::string program(name, n > 0 ? size_t(n) : 0);
  if (!program.empty() && program.back() == '\n') program.pop_back();
  return program.empty() ? "?" : program;
}

// The first process other than this one that has the device open, as far as /proc lets us see
// (as fuser finds them). The far end of a pty, a process that holds its master, uses the slave
// as its own end of the line and counts only when `farEndToo` is set. False when none is seen.
bool FindHolder(const struct stat& device, bool farEndToo, TtyHolder& holder) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  const std::string self = std::to_string(getpid());
  bool found = false;
  while (!found) {
    const dirent* p = readdir(proc);
    if (p == nullptr) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9' || self == p->d_name) continue;
    const TFdsOfProcess held = FdsOfProcess(p->d_name, device);
    if (!held.Device || (held.Master && !farEndToo)) continue;
    holder.Pid = std::atoi(p->d_name);
    holder.Program = ProgramOf(p->d_name);
    found = true;
  }
  closedir(proc);
  return found;
}

}  // namespace

struct TtyLine::Host {
  termios Original{};  // as found: put back at the end
  termios Current{};   // as last set
  int OriginalModem = 0;
};

TtyLine::TtyLine() : host_(std::make_unique<Host>()), raw_(kRawCapacity) {}

TtyLine::~TtyLine() {
  if (undo_ != 0) HostRunUndo(undo_);
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& path, int& hostErrno, TtyHolder& holder) {
  int fd = FdOpen(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    hostErrno = errno;
    return nullptr;
  }
  std::unique_ptr<TtyLine> line(new TtyLine());
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    hostErrno = errno;
    ::close(fd);
    return nullptr;
  }
  struct stat device {};
  if (fstat(fd, &device) != 0 || IsOwnTerminal(fd, device)) {
    hostErrno = kTtyOwnTerminal;
    ::close(fd);
    return nullptr;
  }
  // Another program that has the device open keeps it: it would take the Notepad's bytes (a
  // cat, a modem manager probing a new adapter), or it holds it by flock. A program that marked
  // the device exclusive (TIOCEXCL, which does not keep root out) keeps it even when it is the
  // pty's far end. An exclusive bit that a program killed with SIGKILL left behind, on a device
  // that no process holds open any more, keeps nobody out.
  int exclusive = 0;
  const bool exclusiveSet = ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  if (FindHolder(device, exclusiveSet, holder)) {
    hostErrno = EBUSY;
    ::close(fd);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    hostErrno = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return nullptr;
  }
  ioctl(fd, TIOCEXCL);

  int modem = 0;
  line->modemLines_ = ioctl(fd, TIOCMGET, &modem) == 0;
  line->pty_ = IsPtySlave(device);
  line->fd_ = fd;
  line->path_ = path;
  line->host_->Original = original;
  line->host_->OriginalModem = modem;

  // Raw, no flow control by the host (the driver does its own with RTS and CTS), errors marked.
  termios raw = original;
  raw.c_iflag &= tcflag_t(~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                            IXANY | IMAXBEL | IUTF8));
  raw.c_iflag |= INPCK | PARMRK;
  raw.c_oflag &= tcflag_t(~OPOST);
  raw.c_lflag &= tcflag_t(~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP));
  raw.c_cflag &= tcflag_t(~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS));
  raw.c_cflag |= CS8 | CLOCAL | CREAD;
  // VMIN 1: a non-blocking read of an empty line says EAGAIN, and 0 only when the far end hung up.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  line->host_->Current = raw;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {  // TCSANOW: a byte already sent must not be thrown away
    hostErrno = errno;
    tcsetattr(fd, TCSANOW, &original);
    flock(fd, LOCK_UN);
    ::close(fd);
    line->fd_ = -1;
    return nullptr;
  }
  // What waits in the input queue was sent before this transfer (a repeated EOT, or the NAK of a
  // receiver started first): the serial driver's open drops it, and may keep such a NAK.

  TtyLine* self = line.get();
  line->undo_ = HostPushUndo([self] { self->Release(); });
  line->waitFd_ = PlatformAddWaitFd(
      fd, [self] { return self->WaitEvents(); }, [self](short revents) { self->WaitEnded(revents); });
  line->pauseHook_ = PlatformAddPauseHook([self] { self->Flush(); });
  return line;
}

void TtyLine::Release() {
  undo_ = 0;
  if (fd_ < 0) return;
  PlatformRemoveWaitFd(waitFd_);
  waitFd_ = 0;
  PlatformRemovePauseHook(pauseHook_);
  pauseHook_ = 0;
  // What the program sent still goes out before the device is handed back.
  for (int i = 0; i < kReleaseFlushTries && !out_.empty() && !hungUp_; ++i) {
    Flush();
    if (!out_.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 1);
    }
  }
  if (modemLines_ && !hungUp_) tcdrain(fd_);
  tcsetattr(fd_, TCSANOW, &host_->Original);
  if (modemLines_) {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    SetModemBits(fd_, host_->OriginalModem & lines, true);
    SetModemBits(fd_, ~host_->OriginalModem & lines, false);
  }
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

void TtyLine::HangUp(int hostErrno) {
  if (!hungUp_) hangUpErrno_ = hostErrno;
  hungUp_ = true;
  out_.clear();
  hostQueued_ = 0;
  writeBlocked_ = false;
}

std::string TtyLine::HangUpReason() const {
  if (!hungUp_) return {};
  const std::string what = hangUpErrno_ == 0 ? "die Gegenstelle hat die Leitung geschlossen" : HostErrorText(hangUpErrno_, HostErrorSubject::SerialDevice);
  return path_ + ": " + what;
}

// ---- Sending --------------------------------------------------------------------------------

void TtyLine::RefreshHostQueue(bool force) {
  if (fd_ < 0 || hungUp_ || pty_) {
    hostQueued_ = 0;
    return;
  }
  const int64_t now = MonotonicMicros();
  if (!force && now - lastQueueCheck_ < kQueueCheckMicros) return;
  lastQueueCheck_ = now;
  int queued = 0;
  hostQueued_ = ioctl(fd_, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void TtyLine::Flush() {
  writeBlocked_ = false;
  if (fd_ < 0 || hungUp_ || out_.empty()) return;
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = FdWrite(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writeBlocked_ = true;
      break;
    } else {
      HangUp(errno);  // EIO: the far end is gone, and so is what was meant for it
      return;
    }
  }
  out_.erase(out_.begin(), out_.begin() + long(done));
  if (!out_.empty()) firstQueued_ = MonotonicMicros();
  RefreshHostQueue(true);
}

bool TtyLine::CanSend() {
  if (fd_ < 0 || hungUp_) return true;  // a dead line takes every byte, as a wire would
  if (pty_) return out_.size() < kPtyBatch;
  if (hostQueued_ > 0) RefreshHostQueue(false);
  return out_.size() + size_t(hostQueued_) < kMaxWaiting;
}

void TtyLine::Send(uint8_t b) {
  if (fd_ < 0 || hungUp_) return;
  if (out_.empty()) firstQueued_ = MonotonicMicros();
  out_.push_back(b);
  if (out_.size() >= (pty_ ? kPtyBatch : kMaxWaiting)) Flush();
}

bool TtyLine::OutputDrained() {
  if (fd_ < 0 || hungUp_) return true;
  if (hostQueued_ > 0) RefreshHostQueue(false);
  return out_.empty() && hostQueued_ == 0;
}

// ---- Receiving ------------------------------------------------------------------------------

bool TtyLine::Refill() {
  if (fd_ < 0 || hungUp_) return false;
  if (!readArmed_ && ++callsSinceEmptyRead_ < kReadRetryCalls) return false;
  if (rawPos_ > 0) {  // what is left is at most the start of a mark
    std::memmove(raw_.data(), raw_.data() + rawPos_, rawEnd_ - rawPos_);
    rawEnd_ -= rawPos_;
    rawPos_ = 0;
  }
  if (rawEnd_ >= kRawCapacity) return false;
  const size_t have = rawEnd_;
  ssize_t n = FdRead(fd_, raw_.data() + have, kRawCapacity - have);
  rawEnd_ = have + (n > 0 ? size_t(n) : 0);
  if (n > 0) {
    PlatformNoteInput();
    // A read that did not fill the room took all the host had: the next one waits for the
    // wait's word that more came (or for the retry count), instead of a read that says EAGAIN.
    readArmed_ = size_t(n) == kRawCapacity - have;
    callsSinceEmptyRead_ = 0;
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    readArmed_ = false;
    callsSinceEmptyRead_ = 0;
    return false;
  }
  HangUp(n == 0 ? 0 : errno);  // end of file or EIO: a pty whose master closed, an adapter pulled out
  return false;
}

bool TtyLine::Decode(uint8_t& b, uint8_t& errors) {
  const size_t left = rawEnd_ - rawPos_;
  if (left == 0) return false;
  const uint8_t* p = raw_.data() + rawPos_;
  errors = 0;
  if (p[0] != kMarkEscape) {
    b = p[0];
    rawPos_ += 1;
    return true;
  }
  if (left < 2) return false;  // the rest of the mark follows in the next read
  if (p[1] == kMarkEscape) {
    b = kMarkEscape;
    rawPos_ += 2;
    return true;
  }
  if (p[1] != kMarkError) {  // not a mark the line discipline makes: take the byte as it is
    b = p[0];
    rawPos_ += 1;
    return true;
  }
  if (left < 3) return false;
  b = p[2];
  if (b == 0)
    errors = kLineBreak | kLineFraming;
  else
    errors = parityEnabled_ ? kLineParity : kLineFraming;
  rawPos_ += 3;
  return true;
}

bool TtyLine::HasByte() {
  const size_t before = rawPos_;
  uint8_t b = 0, errors = 0;
  const bool complete = Decode(b, errors);
  rawPos_ = before;
  return complete;
}

bool TtyLine::Take(uint8_t& b, uint8_t& errors) { return TakeInline(b, errors); }

void TtyLine::DropInput() {
  if (fd_ < 0) return;
  rawPos_ = rawEnd_ = 0;
  if (!hungUp_) tcflush(fd_, TCIFLUSH);
}

// Everything the host holds is read and looked at before it goes.
bool TtyLine::DropInputSeeing(uint8_t wanted) {
  if (fd_ < 0) return false;
  bool seen = false;
  for (;;) {
    uint8_t b = 0, errors = 0;
    while (Decode(b, errors)) seen |= b == wanted && errors == 0;
    if (hungUp_) break;
    std::memmove(raw_.data(), raw_.data() + rawPos_, rawEnd_ - rawPos_);  // the start of a mark
    rawEnd_ -= rawPos_;
    rawPos_ = 0;
    const ssize_t n = FdRead(fd_, raw_.data() + rawEnd_, kRawCapacity - rawEnd_);
    if (n <= 0) break;
    rawEnd_ += size_t(n);
  }
  DropInput();
  return seen;
}

inline bool TtyLine::TakeInline(uint8_t& b, uint8_t& errors) {
  if (rawPos_ < rawEnd_ && fd_ >= 0) {
    if (!InputAllowed()) return false;  // bytes wait while RTS is off: nothing to read meanwhile
    if (raw_[rawPos_] != kMarkEscape) {  // a plain byte
      b = raw_[rawPos_++];
      errors = 0;
      return true;
    }
  }
  return TakeSlowly(b, errors);
}

bool TtyLine::TakeSlowly(uint8_t& b, uint8_t& errors) {
  if (fd_ < 0) return false;
  // Read even while RTS holds the bytes back, so that a hang-up is seen; they wait in user space.
  if (rawPos_ == rawEnd_) Refill();
  if (!InputAllowed()) return false;
  if (Decode(b, errors)) return true;
  return Refill() && Decode(b, errors);  // the rest of a mark follows in the next read
}

// ---- Settings and modem lines ---------------------------------------------------------------

LineResult TtyLine::SetParameters(const LineParameters& p) {
  if (fd_ < 0) return LineResult::Failed;
  parityEnabled_ = p.Parity != LineParity::None;
  termios t = host_->Current;
  t.c_cflag &= tcflag_t(~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB));
  t.c_cflag |= CharSize(p.DataBits);
  if (p.StopBits == 2) t.c_cflag |= CSTOPB;
  switch (p.Parity) {
    case LineParity::None: break;
    case LineParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case LineParity::Even: t.c_cflag |= PARENB; break;
    case LineParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case LineParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
  }
  const speed_t speed = SpeedFor(p.Baud);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  LineResult result = LineResult::Ok;
  if (tcsetattr(fd_, TCSANOW, &t) == 0)
    host_->Current = t;
  else
    result = LineResult::Failed;
  if (p.Break != breakOn_) {
    breakOn_ = p.Break;
    ioctl(fd_, p.Break ? TIOCSBRK : TIOCCBRK);
  }
  return result;
}

LineResult TtyLine::SetModemControl(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (fd_ < 0) return LineResult::Failed;
  if (!modemLines_) return LineResult::NotSupported;  // a pty: RTS only gates what we take
  SetHostModemControl(dtr, rts);
  return LineResult::Ok;
}

void TtyLine::SetHostModemControl(bool dtr, bool rts) {
  SetModemBits(fd_, TIOCM_DTR, dtr);
  SetModemBits(fd_, TIOCM_RTS, rts);
}

LineResult TtyLine::GetModemStatus(uint8_t& lines) {
  if (!modemLines_) return LineResult::NotSupported;
  if (fd_ < 0 || hungUp_) {
    lines = 0;
    return LineResult::Ok;
  }
  const int64_t now = MonotonicMicros();
  if (lastModemCheck_ < 0 || now - lastModemCheck_ >= kModemCheckMicros) {
    lastModemCheck_ = now;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      if (!DeviceGone(errno)) return LineResult::Failed;
      HangUp(errno);  // an adapter pulled out: its lines read off from now on
      lines = 0;
      return LineResult::Ok;
    }
    modemInputs_ = uint8_t(((bits & TIOCM_CTS) ? kLineCts : 0) | ((bits & TIOCM_DSR) ? kLineDsr : 0) |
                           ((bits & TIOCM_RI) ? kLineRi : 0) | ((bits & TIOCM_CD) ? kLineDcd : 0));
  }
  lines = modemInputs_;
  return LineResult::Ok;
}

// ---- Waiting --------------------------------------------------------------------------------

void TtyLine::Service() {
  // A batch the host could not take whole goes on as soon as it can, on a pty too.
  const int64_t hold = pty_ && !writeBlocked_ ? kPtyFlushAfterMicros : kFlushAfterMicros;
  if (!out_.empty() && MonotonicMicros() - firstQueued_ >= hold) Flush();
}

// The board's step at every port read: nothing queued to flush, the hang-up, a plain byte.
uint32_t TtyLine::ServeAndTake(bool wantByte) {
  if (!out_.empty()) [[unlikely]]
    Service();
  const uint32_t step = hungUp_ ? kLineStepHungUp : 0;
  uint8_t b = 0, errors = 0;
  if (wantByte && TakeInline(b, errors)) return step | LineStepByte(b, errors);
  return step;
}

// The next read goes to the host at once when the wait saw the line readable (or hung up).
void TtyLine::WaitEnded(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) readArmed_ = true;
}

// What the chip can next see change without a byte or a hang-up: the host's queue draining
// (THRE) and the modem lines, which no poll() reports.
void TtyLine::AskToBeWoken() {
  if (hungUp_) return;
  const int64_t now = MonotonicMicros();
  if (hostQueued_ > 0) PlatformWakeBy(now + kQueueCheckMicros);
  if (modemLines_ && lastModemCheck_ >= 0) {
    const int64_t due = lastModemCheck_ + kModemWaitMicros;
    PlatformWakeBy(due > now ? due : now + kModemWaitMicros);
  }
}

short TtyLine::WaitEvents() {
  if (fd_ < 0) return 0;
  if (!hungUp_) Flush();  // the program is about to wait: nothing it sent may sit in user space
  AskToBeWoken();
  const bool chipWantsByte = receiverEmpty_ ? receiverEmpty_() : true;
  // While no byte is wanted the wait still ends when the far end hangs up (poll() reports
  // POLLHUP whatever it is asked for), so that a hang-up is seen at once.
  if (!chipWantsByte || !InputAllowed()) return hungUp_ ? 0 : short(POLLHUP | (writeBlocked_ ? POLLOUT : 0));
  if (HasByte()) return kWaitFdReadyNow;
  if (hungUp_) return 0;
  return short(POLLIN | (writeBlocked_ ? POLLOUT : 0));
}
