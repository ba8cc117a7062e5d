#include "platform/core/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/core/exit_chain.h"

namespace host_detail {
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t suspendRequested = 0;
bool pumping = false;
PumpId leadPump = 0;
bool morePumps = false;
bool pumpsChanged = false;
}  // namespace host_detail

using host_detail::pendingSignal;
using host_detail::pumping;
using host_detail::suspendRequested;

namespace {

int64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The earliest moment asked for by PlatformWakeBy since the last wait; kNoWake: none.
constexpr int64_t kNoWake = INT64_MAX;
int64_t wakeBy = kNoWake;
uint32_t waitCount = 0;
// After a byte or a key the time of day counts hundredths for this long, then whole seconds: a
// little over a second, so that a quiet check of one second counted in hundredths ends on time.
constexpr int64_t kFineClockMicros = 1100000;
constexpr int64_t kFineClockStepMicros = 10000;  // a hundredth
int64_t lastInputMicros = INT64_MIN / 2;

class RealTime : public HostTime {
 public:
  int64_t NowMicros() override { return MonotonicMicros(); }
  TimeOfDay LocalTimeOfDay() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The engine reads the time of day at every block: the local time is worked out once a second.
    if (ts.tv_sec != localSecond_) {
      tm local{};
      localtime_r(&ts.tv_sec, &local);
      local_ = TimeOfDay{uint16_t(local.tm_hour), uint16_t(local.tm_min), uint16_t(local.tm_sec), 0};
      localSecond_ = ts.tv_sec;
    }
    TimeOfDay now = local_;
    now.Hundredths = uint16_t(ts.tv_nsec / 10000000);
    NoteNextReading(ts);
    return now;
  }
  void Wait(int64_t micros) override { PlatformPollWaitFds(micros); }
  void Sleep(int64_t micros) override {
    timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    nanosleep(&ts, nullptr);
  }
  bool IsSimulated() const override { return false; }

 private:
  // The reading just handed out changes at the next second of this clock (the next hundredth
  // shortly after a byte or a key): a wait ends then, so a window's end is seen on time.
  static void NoteNextReading(const timespec& ts) {
    const int64_t now = MonotonicMicros();
    const int64_t step = now - lastInputMicros < kFineClockMicros ? kFineClockStepMicros : 1000000;
    const int64_t intoStep = (ts.tv_nsec / 1000) % step;
    PlatformWakeBy(now + step - intoStep);
  }

  time_t localSecond_ = -1;
  TimeOfDay local_;
};

RealTime realTime;
HostTime* currentTime = &realTime;

struct Pump {
  PumpId id;
  std::function<void()> run;
  void (*plain)() = nullptr;  // `run` is a plain function: called without the wrapper
  bool removed = false;
};
std::vector<Pump> pumps;
std::vector<Pump> pumpsAddedWhilePumping;
bool pumpRemovedWhilePumping = false;
PumpId nextPumpId = 1;

struct WaitFd {
  WaitFdId id;
  int fd;
  std::function<short()> events;
  std::function<void(short)> ready;
};
std::vector<WaitFd> waitFds;
WaitFdId nextWaitFdId = 1;

struct Horizon {
  HorizonId id;
  std::function<int64_t(int64_t)> nextAct;
};
// Function-local: parts may add theirs while static objects are being built.
std::vector<Horizon>& Horizons() {
  static std::vector<Horizon> horizons;
  return horizons;
}
HorizonId nextHorizonId = 1;

struct PauseHook {
  PauseHookId id;
  std::function<void()> run;
};
std::vector<PauseHook> pauseHooks;
PauseHookId nextPauseHookId = 1;

struct Undo {
  UndoId id;
  std::function<void()> run;
};
std::vector<Undo> undos;
UndoId nextUndoId = 1;

void RecordSignal(int sig) { pendingSignal = sig; }
void RecordSuspend(int) { suspendRequested = 1; }

struct SuspendHook {
  SuspendHookId id;
  std::function<void()> suspend;
  std::function<void()> resume;
};
std::vector<SuspendHook> suspendHooks;
SuspendHookId nextSuspendHookId = 1;

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns, so that the program acts at once
  sigaction(sig, &sa, nullptr);
}

constexpr int64_t kIdleMicros = 1000;  // one idle step of the simulated clock

// The signals that end a wait (and SIGWINCH, a resize): blocked from the last look at the
// recorded ones until ppoll() lets them in, so that none slips in between and waits a whole wait.
sigset_t WaitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) sigaddset(&set, sig);
  return set;
}

}  // namespace

SimulatedTime::SimulatedTime(TimeOfDay start)
    : startOfDayMicros_((int64_t(start.Hour) * 3600 + start.Minute * 60 + start.Second) * 1000000 +
                        int64_t(start.Hundredths) * 10000) {}

TimeOfDay SimulatedTime::LocalTimeOfDay() {
  constexpr int64_t kDay = int64_t(86400) * 1000000;
  int64_t t = (startOfDayMicros_ + now_) % kDay;
  int64_t seconds = t / 1000000;
  PlatformWakeBy(now_ + 1000000 - t % 1000000);  // the reading changes at the next second
  return TimeOfDay{uint16_t(seconds / 3600), uint16_t(seconds / 60 % 60), uint16_t(seconds % 60),
                   uint16_t(t % 1000000 / 10000)};
}

HostTime& Time() { return *currentTime; }
void SetTime(HostTime* t) { currentTime = t ? t : &realTime; }

namespace {

// What the inline platform call needs to know of the list, after every change to it.
void NoteLeadPump(const std::vector<Pump>& list) {
  host_detail::leadPump = list.empty() ? 0 : list.front().id;
  host_detail::morePumps = list.size() > 1;
}

// This runs at every platform call, so it allocates and copies nothing.
inline void RunPump(const Pump& p) {
  if (p.removed) [[unlikely]]
    return;
  if (p.plain != nullptr)
    p.plain();
  else
    p.run();
}

}  // namespace

namespace host_detail {

[[gnu::noinline]] void ServeRecordedSignals() {
  // The signal stays recorded while the exit chain runs: nothing done then may wait on.
  if (pendingSignal != 0 && !HaltInProgress()) Halt(128 + pendingSignal);
  if (suspendRequested != 0) HostServeSuspend();
}

// A pump that adds or removes pumps (itself too) changes the list only after the round.
[[gnu::noinline]] void ApplyPumpChanges() {
  pumpsChanged = false;
  if (pumpRemovedWhilePumping) {
    pumpRemovedWhilePumping = false;
    std::erase_if(pumps, [](const Pump& p) { return p.removed; });
  }
  for (Pump& p : pumpsAddedWhilePumping) pumps.push_back(std::move(p));
  pumpsAddedWhilePumping.clear();
  NoteLeadPump(pumps);
}

void RunPumpsAfterLead() {
  for (size_t i = 1; i < pumps.size(); ++i) RunPump(pumps[i]);
}

}  // namespace host_detail

void PlatformCall() {
  if ((pendingSignal | suspendRequested) != 0) [[unlikely]]
    host_detail::ServeRecordedSignals();
  if (pumping) return;
  pumping = true;
  for (const Pump& p : pumps) RunPump(p);
  pumping = false;
  if (host_detail::pumpsChanged) [[unlikely]]
    host_detail::ApplyPumpChanges();
}

namespace {

// How far an idle wait moves the simulated clock: the step, or on to the moment asked for when
// every horizon lies no sooner.
int64_t SimulatedIdleMicros(int64_t now) {
  if (wakeBy == kNoWake) return kIdleMicros;
  int64_t until = std::min(wakeBy, now + kPlatformLongestWaitMicros);
  for (const Horizon& h : Horizons()) until = std::min(until, h.nextAct(now));
  return std::max(kIdleMicros, until - now);
}

}  // namespace

void PlatformIdle() {
  HostTime& clock = Time();
  if (clock.IsSimulated()) {
    const int64_t step = SimulatedIdleMicros(clock.NowMicros());
    wakeBy = kNoWake;
    ++waitCount;
    clock.Wait(step);
  } else {
    clock.Wait(kPlatformLongestWaitMicros);
  }
  PlatformCall();
}

void PlatformWakeBy(int64_t monotonicMicros) { wakeBy = std::min(wakeBy, monotonicMicros); }

HorizonId PlatformAddSimulatedHorizon(std::function<int64_t(int64_t)> nextAct) {
  Horizons().push_back({nextHorizonId, std::move(nextAct)});
  return nextHorizonId++;
}

void PlatformRemoveSimulatedHorizon(HorizonId id) {
  std::erase_if(Horizons(), [id](const Horizon& h) { return h.id == id; });
}

int64_t PlatformTakeWaitMicros() {
  const int64_t now = Time().NowMicros();
  // Shortly after a byte or a key a module may time a check of its own on the clock (the quiet
  // after a block or an EOT): a wait then lasts a hundredth at most, whichever clock it reads.
  const int64_t longest = now - lastInputMicros < kFineClockMicros ? kFineClockStepMicros : kPlatformLongestWaitMicros;
  const int64_t until = std::min(wakeBy, now + longest);
  wakeBy = kNoWake;
  ++waitCount;
  return std::max<int64_t>(0, until - now);
}

uint32_t PlatformWaitCount() { return waitCount; }

void PlatformNoteInput() { lastInputMicros = MonotonicMicros(); }

PumpId PlatformAddPump(std::function<void()> pump) {
  void (*const* plain)() = pump.target<void (*)()>();
  (pumping ? pumpsAddedWhilePumping : pumps).push_back({nextPumpId, std::move(pump), plain ? *plain : nullptr});
  if (pumping)
    host_detail::pumpsChanged = true;
  else
    NoteLeadPump(pumps);
  return nextPumpId++;
}

void PlatformRemovePump(PumpId id) {
  std::erase_if(pumpsAddedWhilePumping, [id](const Pump& p) { return p.id == id; });
  if (!pumping) {
    std::erase_if(pumps, [id](const Pump& p) { return p.id == id; });
    NoteLeadPump(pumps);
    return;
  }
  for (Pump& p : pumps)
    if (p.id == id) p.removed = true;
  if (id == host_detail::leadPump) host_detail::leadPump = 0;  // its own server must not run it now
  pumpRemovedWhilePumping = true;
  host_detail::pumpsChanged = true;
}

WaitFdId PlatformAddWaitFd(int fd, std::function<short()> events, std::function<void(short)> ready) {
  waitFds.push_back({nextWaitFdId, fd, std::move(events), std::move(ready)});
  return nextWaitFdId++;
}

void PlatformRemoveWaitFd(WaitFdId id) {
  std::erase_if(waitFds, [id](const WaitFd& w) { return w.id == id; });
}

void PlatformPollWaitFds(int64_t micros) {
  static std::vector<pollfd> fds;  // kept between waits: an idle turn allocates nothing
  static std::vector<WaitFdId> polled;
  fds.clear();
  polled.clear();
  bool readyNow = false;
  for (const WaitFd& w : waitFds) {
    short events = w.events();
    if (events & kWaitFdReadyNow) {
      readyNow = true;
    } else if (events != 0) {
      fds.push_back(pollfd{w.fd, events, 0});
      polled.push_back(w.id);
    }
  }
  const int64_t budget = std::min(micros, PlatformTakeWaitMicros());
  if (readyNow || budget == 0) {
    if (readyNow) PlatformNoteInput();
    return;
  }
  static const sigset_t waitSignals = WaitSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &waitSignals, &before);
  if ((pendingSignal | suspendRequested) != 0) {  // came before the block: no wait at all
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  timespec ts{time_t(budget / 1000000), long(budget % 1000000) * 1000};
  const int n = ppoll(fds.data(), fds.size(), &ts, &before);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (n <= 0) {
    for (pollfd& p : fds) p.revents = 0;
  } else {
    PlatformNoteInput();
  }
  for (size_t i = 0; i < polled.size(); ++i)
    for (const WaitFd& w : waitFds)
      if (w.id == polled[i] && w.ready) {
        w.ready(fds[i].revents);
        break;
      }
}

PauseHookId PlatformAddPauseHook(std::function<void()> hook) {
  pauseHooks.push_back({nextPauseHookId, std::move(hook)});
  return nextPauseHookId++;
}

void PlatformRemovePauseHook(PauseHookId id) {
  std::erase_if(pauseHooks, [id](const PauseHook& h) { return h.id == id; });
}

void PlatformBeforePause() {
  for (const PauseHook& h : pauseHooks) h.run();
}

UndoId HostPushUndo(std::function<void()> undo) {
  undos.push_back({nextUndoId, std::move(undo)});
  return nextUndoId++;
}

void HostRunUndo(UndoId id) {
  for (auto it = undos.begin(); it != undos.end(); ++it) {
    if (it->id == id) {
      auto run = std::move(it->run);
      undos.erase(it);
      run();
      return;
    }
  }
}

void HostRunAllUndos() {
  while (!undos.empty()) {
    auto run = std::move(undos.back().run);
    undos.pop_back();
    run();
  }
}

void HostInstallSignalHandlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) InstallHandler(sig, RecordSignal);
  InstallHandler(SIGTSTP, RecordSuspend);
  // A far end that hangs up, or a file beyond the size limit, must show as a failed write, not
  // kill the program.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int HostSignalPending() { return pendingSignal; }

void HostServeSuspend() {
  if (suspendRequested == 0) return;
  suspendRequested = 0;
  for (auto it = suspendHooks.rbegin(); it != suspendHooks.rend(); ++it)
    if (it->suspend) it->suspend();
  // The stop itself is the default action; the process goes on here after SIGCONT.
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  InstallHandler(SIGTSTP, RecordSuspend);
  for (const SuspendHook& h : suspendHooks)
    if (h.resume) h.resume();
}

SuspendHookId HostAddSuspendHook(std::function<void()> suspend, std::function<void()> resume) {
  suspendHooks.push_back({nextSuspendHookId, std::move(suspend), std::move(resume)});
  return nextSuspendHookId++;
}

void HostRemoveSuspendHook(SuspendHookId id) {
  std::erase_if(suspendHooks, [id](const SuspendHook& h) { return h.id == id; });
}

void HostOpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}
