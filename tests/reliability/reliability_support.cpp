#include "reliability_support.h"

#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

PtyNotepad::PtyNotepad(NotepadConfig config) : core_(std::move(config)) {
  if (!PtyOpen(pty_, kPtyMasterNonBlocking)) return;
  // Settings that no serial program would choose, so that a port left as the program set it
  // shows: cooked and echoing, 1200 baud.
  tcgetattr(pty_.Slave, &before_);
  cfsetispeed(&before_, B1200);
  cfsetospeed(&before_, B1200);
  tcsetattr(pty_.Slave, TCSANOW, &before_);
  tcgetattr(pty_.Slave, &before_);
  thread_ = std::thread([this] { Run(); });
}

PtyNotepad::~PtyNotepad() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

termios PtyNotepad::SettingsNow() const {
  termios t{};
  tcgetattr(pty_.Slave, &t);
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
      while ((n = read(pty_.Master, buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i) core_.ReceiveFromPc(buf[i], now);
      if (portTaken) {
        std::vector<uint8_t> out;
        uint8_t b = 0;
        while (core_.SendToPc(b, now)) out.push_back(b);
        for (size_t done = 0; done < out.size();) {
          const ssize_t w = write(pty_.Master, out.data() + done, out.size() - done);
          if (w > 0) {
            done += size_t(w);
          } else {
            pollfd p{pty_.Master, POLLOUT, 0};
            poll(&p, 1, 5);
            if (stop_) break;
          }
        }
      } else {
        core_.Advance(now);
      }
    }
    pollfd p{pty_.Master, POLLIN, 0};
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

std::string PaneCommand(const std::string& dir, const std::string& env, const std::string& program,
                        const std::string& args, bool redirect) {
  // The inner shell notes its pid and becomes the program, which so stays in the foreground.
  return "cd '" + dir + "' && stty -g > stty.before && env LANG=C.UTF-8 " + env +
         " sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' '" + program + "' " + args +
         (redirect ? " > out.txt 2> err.txt" : "") + "; echo $? > rc.next; stty -g > stty.next; mv rc.next rc.txt; mv stty.next stty.after";
}


RunOptions InDir(const TempDir& dir, std::vector<std::string> env, int timeoutMs) {
  RunOptions o;
  o.Cwd = dir.Path();
  o.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  o.Env = std::move(env);
  o.TimeoutMs = timeoutMs;
  return o;
}
