// The core of the host layer: what every other part of src/platform stands on.
//
//   PlatformCall        every entry into the platform: pending signals, then the pumps
//   PlatformIdle        the modules are busy-waiting: block on the host until something can change
//   PlatformWakeBy      the moment a reading the modules compare changes next (ends the next wait)
//   PlatformAddSimulatedHorizon  when a part that acts on its own in simulated time acts next
//   PlatformNoteInput   a byte or a key came from the host (clock readings get finer for a while)
//   PlatformAddPump     work to do at every platform call (interrupt delivery, line transfer)
//   PlatformAddWaitFd   a host fd that may end an idle wait early (line, keyboard)
//   PlatformAddPauseHook  work before the program pauses (a line writes out what it holds)
//   HostTime            the clock seam: real time of day or simulated time
//   HostPushUndo        the undo list of host resources, run after the exit procedure chain
//   HostSignalPending   a SIGINT, SIGTERM, SIGHUP or SIGQUIT that has been recorded
//   HostAddSuspendHook  what gives the terminal back before a stop (SIGTSTP) and takes it again
//   HostOpenStandardStreams  closed descriptors 0, 1 and 2 opened on /dev/null
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>

// Local time of day as the DOS clock service reports it.
struct TimeOfDay {
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Hundredths = 0;
};

// The clock seam. The real clock reads the host's time; the simulated clock only moves when the
// program waits, so that long protocol windows cost no real time in tests.
class HostTime {
 public:
  virtual ~HostTime() = default;
  virtual int64_t NowMicros() = 0;           // monotonic
  virtual TimeOfDay LocalTimeOfDay() = 0;    // wall clock, local time
  // Wait at most `micros`; the real clock returns early when a registered wait fd is ready.
  virtual void Wait(int64_t micros) = 0;
  // Sleep `micros` without looking at any fd (a signal may end it early).
  virtual void Sleep(int64_t micros) = 0;
  virtual bool IsSimulated() const = 0;
};

// Simulated time: starts at a given time of day and moves only through Wait (and Advance).
class SimulatedTime : public HostTime {
 public:
  explicit SimulatedTime(TimeOfDay start = {12, 0, 0, 0});
  int64_t NowMicros() override { return now_; }
  TimeOfDay LocalTimeOfDay() override;
  void Wait(int64_t micros) override { now_ += micros > 0 ? micros : 0; }
  void Sleep(int64_t micros) override { Wait(micros); }
  bool IsSimulated() const override { return true; }
  void Advance(int64_t micros) { Wait(micros); }

 private:
  int64_t startOfDayMicros_;
  int64_t now_ = 0;
};

// The clock in force; the real one unless a test installs another.
HostTime& Time();
// Installs `t` (nullptr: back to the real clock). The caller keeps ownership.
void SetTime(HostTime* t);

// Every platform entry (port access, clock, key test, delay, interrupt enable) goes through here:
// a recorded signal ends the program through the exit procedure chain; then the pumps run.
void PlatformCall();

// The modules are busy-waiting for something. On the real clock the host blocks in one ppoll()
// on the wait fds and the stop signals until the earliest moment asked for by PlatformWakeBy (at
// most kPlatformLongestWaitMicros): a ready fd or a signal ends it at once. On the simulated
// clock a millisecond passes, or more as the simulated horizons allow. Then a platform call.
void PlatformIdle();

// Whatever hands the modules a reading that they compare (the time of day, a window's seconds,
// the key decoder's lone-ESC delay, the modem lines) says here when that reading can next be
// different: the next idle wait on the real clock ends then at the latest. A wait takes all the
// moments asked for before it; a moment already past makes it return at once.
void PlatformWakeBy(int64_t monotonicMicros);
// A wait with no moment asked for still ends after this long.
constexpr int64_t kPlatformLongestWaitMicros = 1000000;

// The simulated clock moves by a millisecond at every idle wait, or straight on to the moment
// asked for by PlatformWakeBy when nothing else can happen before it: every part that acts on
// its own in simulated time (the line's far end, a key script) has a horizon here that says when
// it acts next, and the wait goes no further than the earliest. A part that cannot say answers
// `nowMicros` and keeps the waits to the millisecond step. Readings of the time of day ask for
// their next second, so a window counted in seconds is passed a second at a time.
using HorizonId = int;
HorizonId PlatformAddSimulatedHorizon(std::function<int64_t(int64_t nowMicros)> nextAct);
void PlatformRemoveSimulatedHorizon(HorizonId id);
// For waits of a platform part's own (the screen driver's): how long it may block from now, as
// PlatformIdle would. It takes the moments asked for, as a wait does.
int64_t PlatformTakeWaitMicros();
// Idle waits so far: a pump that looks at a clock only every so many platform calls looks after
// every wait as well (a wait that sleeps makes few calls).
uint32_t PlatformWaitCount();

// A byte from the line or a key came from the host. For a second afterwards a wait lasts a
// hundredth at most and the time of day's next reading is its next hundredth (a check for a
// quiet line after a byte may count them, on either clock); otherwise the time of day's next
// reading is its next second (the windows count whole seconds). A module that keeps a deadline
// of its own on the clock can say so with PlatformWakeBy and be woken on the microsecond.
void PlatformNoteInput();

// Pumps run at every platform call, in the order added. They must not re-enter PlatformCall.
using PumpId = int;
PumpId PlatformAddPump(std::function<void()> pump);
void PlatformRemovePump(PumpId id);

// ---- A platform call that serves its own pump -----------------------------------------------
// The board's port reads are most of the platform calls: they serve the board straight, without
// the call through the list, when the board's pump is the first one (the usual case). Anything
// else takes the list as PlatformCall does, so the order of the pumps never changes.
namespace host_detail {
extern volatile std::sig_atomic_t pendingSignal;
extern volatile std::sig_atomic_t suspendRequested;
extern bool pumping;
extern PumpId leadPump;   // the first pump of the list (0: none, or removed this round)
extern bool morePumps;    // pumps follow the first one
extern bool pumpsChanged; // pumps were added or removed during the round
void ServeRecordedSignals();
void RunPumpsAfterLead();
void ApplyPumpChanges();
}  // namespace host_detail

// The same as PlatformCall, with `serveOwn` standing in for pump `own`.
template <typename ServeOwn>
[[gnu::always_inline]] inline void PlatformCallServing(PumpId own, ServeOwn&& serveOwn) {
  using namespace host_detail;
  if ((pendingSignal | suspendRequested) != 0) [[unlikely]]
    ServeRecordedSignals();
  if (own != leadPump) [[unlikely]] {
    PlatformCall();
    return;
  }
  if (pumping) return;
  pumping = true;
  serveOwn();
  if (morePumps) [[unlikely]]
    RunPumpsAfterLead();
  pumping = false;
  if (pumpsChanged) [[unlikely]]
    ApplyPumpChanges();
}

// A wait fd ends an idle wait early when it is ready for the events the callback asks for
// (POLLIN/POLLOUT bits; 0 = not now). A callback whose source holds data in user space already
// returns kWaitFdReadyNow: the wait then does not block at all. `ready`, if given, learns after
// the wait what poll() found (0 when the time ran out).
constexpr short kWaitFdReadyNow = 0x4000;
using WaitFdId = int;
WaitFdId PlatformAddWaitFd(int fd, std::function<short()> events, std::function<void(short)> ready = {});
void PlatformRemoveWaitFd(WaitFdId id);
// Real clock only: blocks in one ppoll() on the wait fds for at most `micros`, less when a
// moment asked for by PlatformWakeBy comes first (the wait fds' callbacks may ask too). A stop
// signal ends the wait at once, also one that came just before it.
void PlatformPollWaitFds(int64_t micros);

// A pause of the program (Delay) first runs these: a line hands the host what it holds, so
// that on the wire the pause stands between the bytes sent before it and after it.
using PauseHookId = int;
PauseHookId PlatformAddPauseHook(std::function<void()> hook);
void PlatformRemovePauseHook(PauseHookId id);
void PlatformBeforePause();

// Host undo list: every change to the terminal, a tty or a file mode pushes its undo. The list
// runs last-pushed first after the modules' exit procedures, at every end of the program.
using UndoId = int;
UndoId HostPushUndo(std::function<void()> undo);
// Runs the undo now and takes it off the list (the normal release of a resource).
void HostRunUndo(UndoId id);
// Runs the whole list (called by Halt).
void HostRunAllUndos();

// SIGINT, SIGTERM, SIGHUP and SIGQUIT only record themselves and interrupt a blocking host call
// (no SA_RESTART); the next platform call ends the program through the exit procedure chain with
// 128 + the signal. The signal stays recorded while the chain runs, so that no call made then
// waits on. SIGPIPE and SIGXFSZ are ignored: their errors come back as write errors. SIGTSTP is
// recorded too; the next platform call (or an interrupted host call) gives the terminal back,
// stops, and takes the terminal again when SIGCONT comes.
void HostInstallSignalHandlers();
int HostSignalPending();  // 0 or the signal number

// Serves a pending stop request: the suspend hooks (last added first), the stop itself, then,
// after SIGCONT, the resume hooks (first added first). Nothing happens without a request.
void HostServeSuspend();
// `suspend` gives the terminal back as the user had it; `resume` takes it again and redraws.
using SuspendHookId = int;
SuspendHookId HostAddSuspendHook(std::function<void()> suspend, std::function<void()> resume);
void HostRemoveSuspendHook(SuspendHookId id);

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no file the program
// opens takes their numbers (and its messages never land in a received file).
void HostOpenStandardStreams();
