#include "reliability_support.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

PtyNotepad::PtyNotepad(NotepadConfig config) : core_(std::move(config)) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return;
  // Settings that no serial program would choose, so that a port left as the program set it
  // shows: cooked and echoing, 1200 baud.
  tcgetattr(slave_, &before_);
  cfsetispeed(&before_, B1200);
  cfsetospeed(&before_, B1200);
  tcsetattr(slave_, TCSANOW, &before_);
  tcgetattr(slave_, &before_);
  thread_ = std::thread([this] { Run(); });
}

PtyNotepad::~PtyNotepad() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

termios PtyNotepad::SettingsNow() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

// The Notepad speaks only once the program has its port: raw, no echo. Until then an echoing
// slave would hand the Notepad's own bytes back to it.
void PtyNotepad::Run() {
  while (!stop_) {
    const int64_t now = NowMicros();
    const bool portTaken = !(SettingsNow().c_lflag & ICANON);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uint8_t buf[512];
      ssize_t n;
      while ((n = read(master_, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) core_.ReceiveFromPc(buf[i], now);
      if (portTaken) {
        std::vector<uint8_t> out;
        uint8_t b = 0;
        while (core_.SendToPc(b, now)) out.push_back(b);
        for (size_t done = 0; done < out.size();) {
          const ssize_t w = write(master_, out.data() + done, out.size() - done);
          if (w > 0) {
            done += size_t(w);
          } else {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 5);
            if (stop_) break;
          }
        }
      } else {
        core_.Advance(now);
      }
    }
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 2);
  }
}

bool PtyNotepad::WaitForBlocks(int blocks, int timeoutMs) {
  return Eventually(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return core_.BlocksSent() >= blocks || core_.BlocksAcked() >= blocks;
      },
      timeoutMs);
}

bool PtyNotepad::WaitForEnd(int timeoutMs) {
  return Eventually([&] { return Outcome() != NotepadOutcome::Running; }, timeoutMs);
}

NotepadOutcome PtyNotepad::Outcome() {
  std::lock_guard<std::mutex> lock(mutex_);
  return core_.Outcome();
}

std::string PtyNotepad::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::string(core_.Received().begin(), core_.Received().end());
}

std::string PtyNotepad::FromPc() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::string(core_.FromPc().begin(), core_.FromPc().end());
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

std::string PaneCommand(const std::string& dir, const std::string& env, const std::string& program,
                        const std::string& args, bool redirect) {
  // The inner shell notes its pid and becomes the program, which so stays in the foreground.
  return "cd '" + dir + "' && stty -g > stty.before && env LANG=C.UTF-8 " + env +
         " sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' '" + program + "' " + args +
         (redirect ? " > out.txt 2> err.txt" : "") + "; echo $? > rc.txt; stty -g > stty.after";
}


bool Eventually(const std::function<bool()>& probe, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return probe();
}
