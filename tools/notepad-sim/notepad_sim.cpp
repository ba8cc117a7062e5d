// notepad-sim: a simulated Notepad on a pty of its own.
//
// It plays the Notepad's side of one XMODEM checksum transfer (NAK to start, 128-byte blocks,
// 0x1A fill) on the master side of a new pty. Without a command it prints the slave's path and
// waits for a program to open it; with a command it runs the command with VESKA_COMn set to the
// slave and ends when the command ends, with the command's exit code. The Notepad's view of the
// transfer goes to standard error as one line "notepad-sim: <outcome> ...".
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notepad-sim/notepad_core.h"
#include "support/veska_support.h"

namespace {

const char kUsage[] =
    "usage: notepad-sim (--send FILE | --receive FILE) [options] [-- COMMAND [ARG...]]\n"
    "  --send FILE         the Notepad sends FILE to the PC\n"
    "  --receive FILE      the Notepad receives a file from the PC and stores it in FILE\n"
    "  --com N             with a command: set VESKA_COMn (1..4, default 1)\n"
    "  --baud N            pace the line both ways as one of N baud, 8N1: every byte its\n"
    "                      character time (default: 4800 receiving, unpaced sending)\n"
    "  --fault F           none, no-answer, late:MS, corrupt[:N], repeat[:N], nak-storm[:N[:COUNT]],\n"
    "                      cancel[:N], stray[:N[:COUNT]], crc, hang-up[:N]   (N = block, from 1)\n"
    "  --nak-interval MS   receiving: silence after which the Notepad says NAK again (default 10000)\n"
    "  --start-delay MS    receiving: the first NAK after this (default 300 with a command, else 0)\n"
    "  --timeout S         give up after S seconds (default 600)\n";

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

bool ParseInt(const char* text, long lo, long hi, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= lo && value <= hi;
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "notepad-sim: %s\n%s", why, kUsage);
  std::exit(2);
}

struct Options {
  NotepadConfig Config;
  std::string FileName;
  int Com = 1;
  long TimeoutSeconds = 600;
  bool StartDelayGiven = false;
  bool BaudGiven = false;
  std::vector<std::string> Command;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  bool roleGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    long n = 0;
    if (a == "--") {
      for (++i; i < argc; ++i) o.Command.push_back(argv[i]);
      break;
    } else if (a == "--send" || a == "--receive") {
      o.Config.Role = a == "--send" ? NotepadRole::Send : NotepadRole::Receive;
      o.FileName = value();
      roleGiven = true;
    } else if (a == "--com") {
      if (!ParseInt(value(), 1, 4, n)) Usage("--com takes 1 to 4");
      o.Com = int(n);
    } else if (a == "--baud") {
      if (!ParseInt(value(), 50, 4000000, n)) Usage("--baud takes 50 to 4000000");
      o.Config.ByteMicros = 10000000 / n;  // 8N1: ten bit times per byte
      o.BaudGiven = true;
    } else if (a == "--fault") {
      auto f = NotepadParseFault(value());
      if (!f) Usage("unknown fault");
      o.Config.Fault = *f;
    } else if (a == "--nak-interval") {
      if (!ParseInt(value(), 1, 3600000, n)) Usage("--nak-interval takes milliseconds");
      o.Config.NakIntervalMicros = n * 1000;
    } else if (a == "--start-delay") {
      if (!ParseInt(value(), 0, 3600000, n)) Usage("--start-delay takes milliseconds");
      o.Config.StartDelayMicros = n * 1000;
      o.StartDelayGiven = true;
    } else if (a == "--timeout") {
      if (!ParseInt(value(), 1, 86400, o.TimeoutSeconds)) Usage("--timeout takes seconds");
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else {
      Usage(("unknown argument " + a).c_str());
    }
  }
  if (!roleGiven) Usage("--send or --receive is required");
  using K = NotepadFaultKind;
  const K kind = o.Config.Fault.Kind;
  const bool senderOnly = kind == K::CorruptBlock || kind == K::RepeatBlock;
  const bool receiverOnly = kind == K::NakStorm || kind == K::CrcRequest;
  if (senderOnly && o.Config.Role != NotepadRole::Send) Usage("that fault needs --send");
  if (receiverOnly && o.Config.Role != NotepadRole::Receive) Usage("that fault needs --receive");
  if (o.Config.Role == NotepadRole::Send && !ReadWholeFile(o.FileName, o.Config.File))
    Usage(("cannot read " + o.FileName).c_str());
  if (!o.Command.empty() && !o.StartDelayGiven) o.Config.StartDelayMicros = 300000;
  // A receiving Notepad sits on a 4800 baud wire, as the in-process one does: no answer of its
  // comes before the block could have crossed.
  if (o.Config.Role == NotepadRole::Receive && !o.BaudGiven) o.Config.ByteMicros = kByteMicros4800;
  return o;
}

// The command, with VESKA_COMn naming the slave; it dies with the Notepad.
Child StartCommand(const Options& o, const PtyPair& p) {
  SpawnOptions so;
  so.NewSession = false;
  so.DieWithParent = true;
  so.SearchPath = true;
  so.In = so.Out = so.Err = kSpawnInherit;
  so.Env = {"VESKA_COM" + std::to_string(o.Com) + "=" + p.SlavePath};
  so.Who = "notepad-sim";
  return Spawn(o.Command, so);
}

// Moves what the master has and what the Notepad wants to say; closes the pty once it hangs up.
void Exchange(NotepadCore& core, PtyPair& p, int64_t now) {
  if (p.Master < 0) return;
  uint8_t buf[4096];
  for (;;) {
    const ssize_t n = read(p.Master, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) core.ReceiveFromPc(buf[i], now);
  }
  std::vector<uint8_t> out;
  uint8_t b = 0;
  while (core.SendToPc(b, now)) out.push_back(b);
  WriteAll(p.Master, out.data(), out.size());
  if (core.HungUp()) p.Close();
}

// To the microsecond: at 4800 baud a byte is due every 2083 us, and a wait rounded up to whole
// milliseconds would make a 3 ms line of it.
timespec WaitTimeout(const NotepadCore& core, int64_t now) {
  constexpr int64_t kMaxWaitMicros = 20000;
  const auto due = core.NextDueMicros();
  const int64_t left = due ? std::clamp<int64_t>(*due - now, 0, kMaxWaitMicros) : kMaxWaitMicros;
  return timespec{time_t(left / 1000000), long(left % 1000000) * 1000};
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  PtyPair pty;
  if (!PtyOpen(pty, kPtyMasterNonBlocking | kPtyRaw)) {
    std::fprintf(stderr, "notepad-sim: cannot create a pty: %s\n", std::strerror(errno));
    return 2;
  }
  NotepadCore core(o.Config);
  const int64_t start = NowMicros();
  const int64_t deadline = start + int64_t(o.TimeoutSeconds) * 1000000;

  pid_t child = -1;
  if (o.Command.empty()) {
    std::printf("%s\n", pty.SlavePath.c_str());
    std::fflush(stdout);
  } else {
    child = StartCommand(o, pty).Pid;
  }

  int childStatus = 0;
  bool childDone = child < 0;
  int64_t doneAt = -1;
  for (;;) {
    const int64_t now = NowMicros();
    Exchange(core, pty, now);
    if (!childDone && waitpid(child, &childStatus, WNOHANG) == child) {
      childDone = true;
      Exchange(core, pty, NowMicros());
      break;
    }
    if (child < 0 && (core.Outcome() != NotepadOutcome::Running || pty.Master < 0)) {
      // Give the PC a moment to read the last answer before the pty goes away.
      if (doneAt < 0) doneAt = now;
      if (!core.NextDueMicros() && now - doneAt > 1000000) break;
    }
    if (now > deadline) {
      std::fprintf(stderr, "notepad-sim: timed out after %ld s\n", o.TimeoutSeconds);
      if (child > 0 && !childDone) {
        kill(child, SIGTERM);
        waitpid(child, &childStatus, 0);
      }
      break;
    }
    if (pty.Master >= 0) {
      pollfd r{pty.Master, POLLIN, 0};
      const timespec wait = WaitTimeout(core, NowMicros());
      ppoll(&r, 1, &wait, nullptr);
    } else {
      usleep(10000);
    }
  }

  if (o.Config.Role == NotepadRole::Receive && !WriteWholeFile(o.FileName, core.Received()))
    std::fprintf(stderr, "notepad-sim: cannot write %s\n", o.FileName.c_str());
  std::string pace;
  if (core.DataPhaseMicros() > 0) {
    char text[96];
    const double seconds = double(core.DataPhaseMicros()) / 1e6;
    std::snprintf(text, sizeof text, ", data phase %.3f s (%.1f B/s)", seconds,
                  double(core.BlocksAcked()) * 128 / seconds);
    pace = text;
  }
  std::fprintf(stderr, "notepad-sim: %s, %d blocks sent, %d acknowledged%s\n",
               NotepadOutcomeName(core.Outcome()).c_str(), core.BlocksSent(), core.BlocksAcked(), pace.c_str());
  pty.Close();
  if (child > 0) return ExitCodeOf(childStatus);
  return core.Outcome() == NotepadOutcome::Complete ? 0 : 1;
}
