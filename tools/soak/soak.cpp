// veska-soak: many transfers of the built veska against a far end through a faulty line.
//
//   veska-soak [--runs N] [--jobs J] [--time-limit S] [--seed S] [--profile short|full|hunt]
//              [--peer notepad|lrzsz|python|all] [--only I[,J...]] [--keep DIR] [--verbose] [--list]
//              [--build DIR] [--veska FILE]
//
// Every run is one `veska` command over two ptys: the line (VESKA_COMn) goes through a fault
// relay to the far end, and the controlling terminal is a pty of its own through which ESC can
// be pressed. The far end is notepad-sim on a pty of its own, or (the hunt, or --peer) lrzsz
// (sx on a pty when the PC receives, rx on a socketpair when it sends) or Debian's
// python3-xmodem (xmodem_peer.py beside this file, on a socketpair). The relay passes each
// direction at the line's pace, every byte its character time. A run draws from its seed the
// direction, plain file or address book (and its format), polled or interrupt-driven port, the
// size, the line's pace and the faults: notepad-sim's own, the relay's (corrupted, dropped,
// doubled, delayed bytes either way, a damaged block start, bytes slipped in toward either end
// at a moment or while a block crosses, a silence, a hang-up), bytes left waiting on the line
// before veska opens it or coming right after the open while the far end does not listen yet,
// a stop of veska (SIGSTOP, then SIGCONT) and ESC at a random moment. Each run is judged:
//   - the exit code goes with the report: 0 when complete, else the code of the reason's kind
//     (or 0, as before incomplete transfers had codes of their own);
//   - a complete report comes with identical data, whatever the faults (wrong data is always a
//     failed run); a failed one with a reason that fits the faults ("Abbruch durch Gegenseite"
//     only where a CAN reached the PC), and whatever did arrive is a true beginning of the
//     data, or the old file as it was; where the fault is one the transfer survives with that
//     far end (two stray NAKs, a burst of NAKs, a damaged block start in binary data), it must
//     be complete;
//   - veska ends within the protocol's windows for the faults it met, else it is a hang (a line
//     that hangs up, inside a block or between, is reported within seconds);
//   - receiving into a full disk stops veska with exit code 101, and the Notepad is not told
//     that the file arrived;
//   - the line's tty and the terminal have the settings they had before.
// The soak (short or full) runs every profile against notepad-sim (or --peer); the hunt runs
// the profiles of the faults that once made a cut file look complete, each against every far
// end in turn, on letters of up to 4 KiB at 4800 baud. The runs start the longest expected
// first (from the plan: the wire, the Notepad's lateness, the stop, the average cost of drops
// and delays), `--jobs` at a time, none after `--time-limit` seconds. At the end a Markdown
// table gives per fault class (and per far end) how its runs ended; then the counts of runs,
// faults, outcomes and findings, and the last line gives the verdict with the count of runs
// with wrong data; the exit code is 1 when there is wrong data, a misfitting reason, a
// survivable fault not survived, a hang, a tty left changed or an exit code that does not fit
// the report. `--only I` repeats run I of the same seed (`--only I,J,K` those runs); `--list`
// prints the runs' plans without running them; `--keep` keeps the directories of failed runs
// in DIR (created when missing); `--veska` runs another build's veska (an older one, to see
// what the faults find in it).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "soak/fault_relay.h"
#include "support/veska_support.h"

namespace {

constexpr uint8_t kEsc = 0x1B;   // the key that abandons a transfer
constexpr uint8_t kFill = 0x1A;  // XMODEM's fill byte, also a text end

// ---- Reasons --------------------------------------------------------------------------------

// The report's reasons as veska prints them (UTF-8 on standard output).
const std::string kTimeout = "Zeit abgelaufen...";
const std::string kNoSender = "Kein Sender";
const std::string kLineError = "Leitungsfehler";
const std::string kNoConnection = "Keine Verbindung";
const std::string kRemoteAbort = "Abbruch durch Gegenseite";
const std::string kUserAbort = "Benutzerabbruch";

// The exit code that goes with a reason: an incomplete transfer ends with a code of its kind (8
// for any reason not in this table); a complete one ends with 0. Kept apart from the program's
// own table, so that the soak judges the codes rather than repeating them.
struct ReasonCode {
  const char* Reason;
  int Code;
};
constexpr ReasonCode kReasonCodes[] = {
    {"Benutzerabbruch", 9},
    {"Kein Empf\xC3\xA4nger", 10},
    {"Kein Sender", 10},
    {"Zeit abgelaufen...", 10},
    {"Keine Verbindung", 10},
    {"Leitungsfehler", 11},
    {"Problem beim Baustein", 11},
    {"Abbruch durch Gegenseite", 12},
    {"COM-Port nicht verwendbar", 13},
};

int ExitCodeForReason(const std::string& reason) {
  for (const ReasonCode& rc : kReasonCodes)
    if (reason == rc.Reason) return rc.Code;
  return 8;
}

// Whether veska's exit code goes with its report.
bool ExitCodeFitsReport(int exitCode, bool complete, const std::string& reason) {
  if (complete) return exitCode == 0;
  return exitCode == ExitCodeForReason(reason);
}

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr size_t kBlock = 128;      // data bytes of a block
constexpr int64_t kFrameBytes = 132;  // SOH, number, complement, data, checksum

// A damaged line can end a transfer with any of these. "Abbruch durch Gegenseite" fits only a
// run where a CAN reached the PC: one the line made, or the far end's own (see CanReachedPc).
const std::vector<std::string> kLineReasons = {kTimeout, kNoSender, kLineError, kNoConnection};

// ---- The far end ----------------------------------------------------------------------------

// Who plays the Notepad's side: the simulated Notepad, lrzsz (sx when the PC receives, rx when
// it sends) or Debian's python3-xmodem (tools/soak/xmodem_peer.py).
enum Peer : unsigned { kNotepadPeer = 1, kLrzszPeer = 2, kPythonPeer = 4 };
constexpr unsigned kAllPeers = kNotepadPeer | kLrzszPeer | kPythonPeer;
constexpr unsigned kReceiversWithDuplicates = kNotepadPeer | kLrzszPeer;  // python NAKs a repeat

struct PeerName {
  Peer Which;
  const char* Name;
};
constexpr PeerName kPeerNames[] = {{kNotepadPeer, "notepad-sim"}, {kLrzszPeer, "lrzsz"}, {kPythonPeer, "python"}};

const char* NameOf(Peer peer) {
  for (const PeerName& n : kPeerNames)
    if (n.Which == peer) return n.Name;
  return "?";
}

// ---- The plan of one run --------------------------------------------------------------------

struct Plan {
  int Index = 0;
  uint32_t Seed = 0;
  std::string Profile;
  bool PcReceives = true;
  std::string Format;  // empty: a plain file; else the conversion keyword
  int Com = 1;
  bool Irq = false;
  size_t Size = 0;  // bytes of a plain file, records of an address book
  int64_t ByteMicros = 0;
  std::string NotepadFault = "none";
  RelayFaults Relay;
  int64_t EscAtMicros = -1;
  std::vector<std::string> Reasons;  // besides a complete transfer
  int64_t ExtraAllowanceMicros = 0;  // windows the faults may cost beyond the per-event allowance
  std::string StaleAtOpen;  // bytes that wait on the line before veska opens its port
  int64_t StopAtMicros = -1;  // veska is stopped (SIGSTOP) at this moment ...
  int64_t StopMicros = 0;     // ... for this long
  bool FullDisk = false;  // the PC receives into /dev/full: the write fails when the file is written out
  Peer FarEnd = kNotepadPeer;
  std::string StaleAfterOpen;         // bytes that come on the line this long after veska takes its port
  int64_t StaleAfterOpenMicros = -1;
  int64_t FarEndLateMicros = 0;  // what veska says is lost for this long after it takes its port
  int ChecksumFourBlock = -1;    // a plain file whose block N (from 1) has the checksum 0x04
  int CanInBlock = -1;           // a plain file whose block N holds a 0x18
  bool MustComplete = false;     // a fault the transfer survives, with this far end
  bool AtLineSpeed = false;      // always 4800 baud (the hunt), whatever the size
};

using Rng = std::mt19937;

int Between(Rng& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
double Real(Rng& r, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(r); }

// A Notepad that never answers: five attempts of ten seconds at the start (each up to a second
// longer, the clock counts whole seconds). A line that hangs up costs no window: the engine sees
// the far end gone and ends within two seconds.
constexpr int64_t kStartSilenceMicros = 5LL * 11 * 1000000;

// About how many data bytes cross the line (an address record is some 150).
double WireBytes(const Plan& p) { return p.Format.empty() ? double(p.Size) : double(p.Size) * 150; }

// The moment of a fault somewhere inside the transfer.
int64_t SomeMoment(Rng& r, const Plan& p) {
  const double wire = WireBytes(p) * 1.1 * double(p.ByteMicros);
  return int64_t(Real(r, 0.15e6, 0.3e6 + wire));
}

struct Profile {
  const char* Name;
  bool Short;  // part of the short soak (faults that cost seconds, not minutes)
  int Direction;  // 0 both, 1 the PC receives only, 2 the PC sends only
  std::function<void(Plan&, Rng&)> Apply;
  unsigned HuntPeers = 0;        // the far ends of the hunt for this fault (0: not hunted)
  unsigned SurvivableWith = 0;   // far ends with which the transfer must complete
};

// Pace: 4800 baud, faster only where the PC receives and the soak's wire time would pass a few
// seconds (the hunt always runs at 4800 baud). A sending PC takes an answer only once its block
// can have reached a Notepad at 4800 baud, so its line is never faster.
void ChoosePace(Plan& p, bool atLineSpeed) {
  int64_t rate = 480;
  if (!atLineSpeed && p.PcReceives)
    for (int64_t faster : {1920, 11520})
      if (WireBytes(p) / double(rate) > 2.5) rate = faster;
  p.ByteMicros = 1000000 / rate;
}

// Whether a receiver hunting through a block for its start could stop at this byte.
bool MeansSomethingWhileHunting(uint8_t b) { return b == kSoh || b == kEot || b == kCan; }

// A plain file with a whole block whose number and complement mean nothing to a receiver that
// hunts through it for its start (the fault is in that block); its number, from 2, is returned.
int PlainFileWithBlock(Plan& p, Rng& r) {
  p.Format.clear();
  const size_t least = 3 * kBlock;
  if (p.Size < least) p.Size = least + size_t(Between(r, 0, 255));
  ChoosePace(p, p.AtLineSpeed);
  for (;;) {
    const int k = Between(r, 2, int(p.Size / kBlock));
    if (!MeansSomethingWhileHunting(uint8_t(k)) && !MeansSomethingWhileHunting(uint8_t(255 - k))) return k;
  }
}

// The blocks of the transfer (the last one filled up).
int BlocksOf(const Plan& p) { return std::max(1, int(std::ceil(WireBytes(p) / double(kBlock)))); }

// Bytes toward the PC that come before block `k` (from 1) of a sender that has nothing else to say.
int64_t BeforeBlock(int k) { return int64_t(k - 1) * kFrameBytes; }

// A plain file toward the PC whose block k has its SOH damaged (its bits inverted, or lost);
// k is returned for the fault that the block's data then carry.
int DamagedBlockStart(Plan& p, Rng& r) {
  const int k = PlainFileWithBlock(p, r);
  (Between(r, 0, 1) == 0 ? p.Relay.CorruptToPcAt : p.Relay.DropToPcAt) = BeforeBlock(k) + 1;
  p.Reasons = kLineReasons;
  return k;
}

RelaySlip SlipAt(RelayDirection to, int64_t at, std::string bytes, int64_t quiet = 0) {
  return RelaySlip{to, at, -1, std::move(bytes), quiet};
}

// Bytes slipped in toward `to` once `after` bytes have passed the other way.
RelaySlip SlipAfter(RelayDirection to, int64_t after, std::string bytes) {
  return RelaySlip{to, -1, after, std::move(bytes), 0};
}

// Bytes toward the receiving PC in the gap between two blocks: as the PC's ACK of block k goes
// out (its NAK, then one ACK a block: byte k + 1 toward the Notepad), ahead of block k + 1.
RelaySlip BetweenBlocks(const Plan& p, Rng& r, std::string bytes) {
  const int k = Between(r, 1, std::max(1, BlocksOf(p) - 1));
  return SlipAfter(RelayDirection::ToPc, k + 1, std::move(bytes));
}

// Bytes toward `to` once the transfer is under way: after some of the blocks' bytes have passed
// the other way (both ends have begun by then, the receiver's first NAK has been said).
RelaySlip InsideTheTransfer(const Plan& p, Rng& r, RelayDirection to, std::string bytes) {
  return SlipAfter(to, Between(r, 1, BlocksOf(p) * int(kFrameBytes)), std::move(bytes));
}

// Toward the end that sends the file.
RelayDirection TowardSender(const Plan& p) { return p.PcReceives ? RelayDirection::ToNotepad : RelayDirection::ToPc; }

const std::vector<Profile>& Profiles() {
  static const std::vector<Profile> profiles = {
      {"clean", true, 0, [](Plan&, Rng&) {}},
      {"notepad corrupt block", true, 1,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "corrupt:" + std::to_string(Between(r, 1, 4));
         p.Reasons = kLineReasons;
       }},
      {"notepad repeat block", true, 1,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "repeat:" + std::to_string(Between(r, 1, 4));
         p.Reasons = kLineReasons;
       }},
      {"notepad stray bytes", true, 0,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "stray:" + std::to_string(Between(r, 1, 3)) + ":" + std::to_string(Between(r, 1, 30));
         p.Reasons = kLineReasons;
       }},
      {"notepad late", true, 0,
       [](Plan& p, Rng& r) {
         const int ms = Between(r, 100, 1500);
         p.NotepadFault = "late:" + std::to_string(ms);
         p.Reasons = kLineReasons;
         const double blocks = (p.Format.empty() ? double(p.Size) : double(p.Size) * 150) / 128;
         p.ExtraAllowanceMicros = int64_t(ms) * 1000 * 2 * int64_t(blocks + 4);
       }},
      {"notepad NAK storm", true, 2,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "nak-storm:" + std::to_string(Between(r, 1, 3)) + ":" + std::to_string(Between(r, 1, 5));
         p.Reasons = {kLineError};
       }},
      {"notepad asks for CRC", true, 2,
       [](Plan& p, Rng&) {
         p.NotepadFault = "crc";
         p.ExtraAllowanceMicros = 5000000;
       }},
      {"notepad cancels", true, 0,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "cancel:" + std::to_string(Between(r, 1, 3));
         p.Reasons = {kRemoteAbort};
       }},
      {"notepad hangs up", false, 0,
       [](Plan& p, Rng& r) {
         p.NotepadFault = "hang-up:" + std::to_string(Between(r, 1, 3));
         p.Reasons = kLineReasons;  // its pty gone, the line hangs up: no window's allowance
       }},
      {"notepad silent", false, 0,
       [](Plan& p, Rng&) {
         p.NotepadFault = "no-answer";
         p.Reasons = {kNoSender, kNoConnection};
         p.ExtraAllowanceMicros = kStartSilenceMicros;
       }},
      {"line corrupts", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.CorruptRate = Real(r, 0.002, 0.012);
         p.Reasons = kLineReasons;
       }},
      {"line drops", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.DropRate = Real(r, 0.0002, 0.001);
         p.Reasons = kLineReasons;
       }},
      {"line repeats", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.RepeatRate = Real(r, 0.001, 0.006);
         // Toward a sending Notepad, the PC's answers; a block's data byte doubled toward a
         // receiving one would be the Notepad's to find, and its checksum misses one in 256.
         p.Relay.RepeatTowardNotepad = p.PcReceives;
         p.Reasons = kLineReasons;
       }},
      {"line delays", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.DelayRate = Real(r, 0.001, 0.01);
         p.Relay.DelayMicros = Between(r, 5, 150) * 1000;
         p.Reasons = kLineReasons;
       }},
      {"line sends CAN", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {SlipAt(RelayDirection::ToPc, SomeMoment(r, p), std::string(1, char(kCan)))};
         p.Reasons = kLineReasons;
       }},
      {"line doubles an answer before a damaged block", true, 2,
       [](Plan& p, Rng& r) {
         // The Notepad's NAK, then one ACK per block: the ACK of block k is its byte k + 1.
         const int blocks = std::max(1, int(WireBytes(p) / 128));
         const int k = Between(r, 1, std::max(1, blocks - 1));
         p.Relay.DoubleToPcAt = k + 1;
         p.Relay.CorruptToNotepadAt = int64_t(k) * 132 + Between(r, 4, 131);
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line sends a stray ACK", true, 2,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {SlipAt(RelayDirection::ToPc, SomeMoment(r, p), std::string(1, char(kAck)))};
         p.Relay.CorruptRate = Real(r, 0.001, 0.004);
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line sends a noise EOT", true, 1,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {SlipAt(RelayDirection::ToPc, SomeMoment(r, p), std::string(1, char(kEot)))};
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line sends a noise EOT, then a silence", true, 1,
       [](Plan& p, Rng& r) {
         // Between two blocks, as the PC's ACK goes out; then more than the second a receiver
         // once waited after an EOT, less than a window.
         RelaySlip eot = BetweenBlocks(p, r, std::string(1, char(kEot)));
         eot.QuietMicros = Between(r, 1200, 4000) * 1000LL;
         p.Relay.Slips = {eot};
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"damaged SOH, checksum 0x04", true, 1,
       [](Plan& p, Rng& r) {
         // Hunting through the block for its start, the receiver meets its checksum as an EOT.
         p.ChecksumFourBlock = DamagedBlockStart(p, r);
       },
       kAllPeers},
      {"damaged SOH in binary data", true, 1,
       [](Plan& p, Rng& r) {
         // Hunting through the block, the receiver meets a data byte 0x18: data, not a CAN.
         p.CanInBlock = DamagedBlockStart(p, r);
       },
       kAllPeers, kAllPeers},
      {"line sends a stray ACK toward the Notepad", true, 1,
       [](Plan& p, Rng& r) {
         // While the last block crosses: its sender takes the ACK for its answer and sends EOT.
         const int last = BlocksOf(p);
         p.Relay.Slips = {SlipAfter(RelayDirection::ToNotepad, BeforeBlock(last) + Between(r, 1, 131),
                                    std::string(1, char(kAck)))};
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line doubles an ACK toward the Notepad", true, 1,
       [](Plan& p, Rng& r) {
         // The Notepad's NAK, then one ACK a block: the ACK of block k is the PC's byte k + 1;
         // mostly the block before the last.
         const int blocks = BlocksOf(p);
         const int k = Between(r, 0, 2) == 0 ? Between(r, 1, blocks) : std::max(1, blocks - 1);
         p.Relay.DoubleToNotepadAt = k + 1;
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line sends two stray NAKs toward the sender", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {InsideTheTransfer(p, r, TowardSender(p), std::string(2, char(kNak)))};
         p.Reasons = kLineReasons;
         p.ExtraAllowanceMicros = 12000000;
       },
       kAllPeers, kReceiversWithDuplicates},
      {"line sends a burst of ten NAKs", true, 2,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {InsideTheTransfer(p, r, RelayDirection::ToPc, std::string(10, char(kNak)))};
         p.Reasons = kLineReasons;
         p.ExtraAllowanceMicros = 12000000;
       },
       kAllPeers, kReceiversWithDuplicates},
      {"line sends a stray ACK after a damaged block", true, 2,
       [](Plan& p, Rng& r) {
         // The ACK comes while the damaged block is still on its way to the Notepad: no answer.
         const int blocks = BlocksOf(p);
         const int k = Between(r, 1, blocks);
         const int damaged = Between(r, 4, 131);
         p.Relay.CorruptToNotepadAt = BeforeBlock(k) + damaged;
         p.Relay.Slips = {SlipAfter(RelayDirection::ToPc, BeforeBlock(k) + Between(r, 1, damaged),
                                    std::string(1, char(kAck)))};
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"line goes silent", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.Slips = {SlipAt(RelayDirection::ToPc, SomeMoment(r, p), "", Between(r, 1500, 6000) * 1000LL)};
         p.Reasons = kLineReasons;
         p.ExtraAllowanceMicros = 12000000;
       },
       kAllPeers},
      {"notepad late, and a noise EOT", false, 1,
       [](Plan& p, Rng& r) {
         const int ms = Between(r, 1050, 1500);
         p.NotepadFault = "late:" + std::to_string(ms);
         p.Relay.Slips = {BetweenBlocks(p, r, std::string(1, char(kEot)))};
         p.Reasons = kLineReasons;
         p.ExtraAllowanceMicros = int64_t(ms) * 1000 * 2 * int64_t(BlocksOf(p) + 4);
       },
       kNotepadPeer},
      {"stale bytes at open", true, 0,
       [](Plan& p, Rng& r) {
         static const char* const stale[] = {"\x04", "\x04\x04", "\x15", "\x18\x18", "\x06\x04\x15"};
         p.StaleAtOpen = stale[Between(r, 0, 4)];
         p.Reasons = kLineReasons;
       },
       kAllPeers},
      {"stale bytes after the open, far end late", true, 0,
       [](Plan& p, Rng& r) {
         // Behind the open's flush, while the far end is not listening yet: an EOT 20 ms after
         // the open with the sender started 3 s later once emptied the old file.
         static const char* const stale[] = {"\x04", "\x04\x04", "\x15", "\x06", "\x06\x04"};
         p.StaleAfterOpen = stale[Between(r, 0, 4)];
         p.StaleAfterOpenMicros = Between(r, 20, 300) * 1000LL;
         p.FarEndLateMicros = 3000000;
         p.Reasons = kLineReasons;
         p.ExtraAllowanceMicros = 25000000;
       },
       kAllPeers},
      {"veska stopped for a while", true, 0,
       [](Plan& p, Rng& r) {
         p.StopAtMicros = SomeMoment(r, p);
         p.StopMicros = Between(r, 1, 15) * 1000000LL;
         p.ExtraAllowanceMicros = p.StopMicros + 12000000;  // the stop, and a window it spoilt
         p.Reasons = kLineReasons;
       }},
      {"line hangs up", false, 0,
       [](Plan& p, Rng& r) {
         p.Relay.HangUpAtMicros = SomeMoment(r, p);
         p.Reasons = kLineReasons;  // no window's allowance, as inside a block
       }},
      {"line hangs up inside a block", true, 0,
       [](Plan& p, Rng& r) {
         const double bytes = p.Format.empty() ? double(p.Size) : double(p.Size) * 150;
         const int blocks = std::max(1, int(bytes / 128));
         const int64_t at = int64_t(Between(r, 0, blocks - 1)) * 132 + Between(r, 2, 130);
         (p.PcReceives ? p.Relay.HangUpAfterBytesToPc : p.Relay.HangUpAfterBytesToNotepad) = at;
         p.Reasons = {kNoConnection};  // within two seconds: no window's allowance
       }},
      {"full disk", true, 1,
       [](Plan& p, Rng&) { p.FullDisk = true; }},  // the first block written through fails
      {"ESC pressed", true, 0,
       [](Plan& p, Rng& r) {
         p.EscAtMicros = SomeMoment(r, p);
         p.Reasons = {kUserAbort};
       }},
      {"line corrupts, repeats and delays", true, 0,
       [](Plan& p, Rng& r) {
         p.Relay.CorruptRate = Real(r, 0.001, 0.005);
         p.Relay.RepeatRate = Real(r, 0.0005, 0.002);
         p.Relay.RepeatTowardNotepad = p.PcReceives;
         p.Relay.DelayRate = Real(r, 0.002, 0.01);
         p.Relay.DelayMicros = Between(r, 5, 200) * 1000;
         p.Reasons = kLineReasons;
       }},
  };
  return profiles;
}

// Each run draws from a seed of its own, so that `--only` and `--list` find it again.
uint32_t RunSeed(uint32_t seed, int index) { return seed + uint32_t(index) * 7919u; }

// Which runs a soak or a hunt is made of: the short soak's profiles, all of them, or those of
// the hunt with their far ends; `peers` narrows the far ends of a hunt.
struct Choice {
  bool Short = false;
  bool Hunt = false;
  unsigned Peers = kNotepadPeer;
};

std::vector<const Profile*> UsableProfiles(const Choice& c) {
  std::vector<const Profile*> usable;
  for (const Profile& pr : Profiles()) {
    const bool wanted = c.Hunt ? (pr.HuntPeers & c.Peers) != 0 : (pr.Short || !c.Short);
    if (wanted) usable.push_back(&pr);
  }
  return usable;
}

// The far end of run `index`: a soak's is the simulated Notepad (or the one peer asked for),
// a hunt's takes the profile's far ends in turn.
Peer FarEndOf(const Profile& profile, const Choice& c, int index, size_t profiles) {
  std::vector<Peer> peers;
  const unsigned allowed = c.Hunt ? profile.HuntPeers & c.Peers : c.Peers;
  for (const PeerName& n : kPeerNames)
    if (allowed & n.Which) peers.push_back(n.Which);
  if (peers.empty()) return kNotepadPeer;
  return peers[(size_t(index) / profiles) % peers.size()];
}

Plan MakePlan(int index, uint32_t seed, const Choice& c) {
  Plan p;
  p.Index = index;
  p.Seed = seed;
  Rng r(seed);
  const std::vector<const Profile*> usable = UsableProfiles(c);
  const Profile& profile = *usable[size_t(index) % usable.size()];  // every profile in turn
  p.Profile = profile.Name;
  p.FarEnd = FarEndOf(profile, c, index, usable.size());
  p.PcReceives = profile.Direction == 0 ? Between(r, 0, 1) == 0 : profile.Direction == 1;
  static const char* const formats[] = {"DBASE", "WORKS", "LOCOSCRIPT", "KANVERO"};
  const bool book = Between(r, 0, 2) == 0;
  const char* format = formats[Between(r, 0, 3)];
  if (book && !c.Hunt) p.Format = format;
  const int port = Between(r, 0, 2);
  p.Com = port == 2 ? 2 : 1;
  p.Irq = port != 0;
  // Sizes spread over a few decades; the pace keeps the wire time to a few seconds. A hunt
  // moves letters of up to a few KiB at 4800 baud.
  // A sending PC's line stays at 4800 baud: its files are smaller.
  if (c.Hunt)
    p.Size = size_t(Between(r, 130, 4000));
  else if (p.Format.empty())  // the command face refuses to send a file shorter than two bytes
    p.Size = size_t(std::exp(Real(r, 0, std::log(p.PcReceives ? 12000.0 : 3000.0)))) + (p.PcReceives ? 0 : 1);
  else
    p.Size = size_t(Between(r, 1, p.PcReceives ? 60 : 20));
  p.AtLineSpeed = c.Hunt;
  ChoosePace(p, p.AtLineSpeed);
  profile.Apply(p, r);
  // Survivable at the Notepad's 4800 baud, where the engine counts its character times; a
  // faster soak line is not held to it.
  p.MustComplete = (profile.SurvivableWith & p.FarEnd) != 0 && p.ByteMicros == 1000000 / 480;
  return p;
}

std::string Describe(const Plan& p) {
  std::string s = "run " + std::to_string(p.Index) + " (seed " + std::to_string(p.Seed) + "): " + p.Profile +
                  "; " + NameOf(p.FarEnd) + (p.MustComplete ? " (must complete)" : "") + "; the PC " +
                  (p.PcReceives ? "receives " : "sends ") +
                  (p.Format.empty() ? std::to_string(p.Size) + " bytes"
                                    : std::to_string(p.Size) + " address records as " + p.Format) +
                  " on COM" + std::to_string(p.Com) + (p.Irq ? "IRQ" : "") + " at " +
                  std::to_string(1000000 / p.ByteMicros) + " B/s";
  if (p.NotepadFault != "none") s += "; notepad-sim --fault " + p.NotepadFault;
  char buf[200];
  const RelayFaults& f = p.Relay;
  if (f.CorruptRate > 0 || f.DropRate > 0 || f.RepeatRate > 0 || f.DelayRate > 0) {
    std::snprintf(buf, sizeof buf, "; line corrupt %.4f drop %.4f repeat %.4f delay %.4f x %lld ms", f.CorruptRate,
                  f.DropRate, f.RepeatRate, f.DelayRate, (long long)(f.DelayMicros / 1000));
    s += buf;
  }
  for (const RelaySlip& slip : f.Slips) {
    s += "; ";
    for (char c : slip.Bytes) {
      std::snprintf(buf, sizeof buf, "0x%02X ", uint8_t(c));
      s += buf;
    }
    s += slip.Bytes.empty() ? "nothing" : "slipped in";
    s += slip.To == RelayDirection::ToPc ? " toward the PC" : " toward the Notepad";
    if (slip.AtMicros >= 0) s += " at " + std::to_string(slip.AtMicros / 1000) + " ms";
    if (slip.AfterBytes >= 0) s += " after " + std::to_string(slip.AfterBytes) + " bytes the other way";
    if (slip.QuietMicros > 0) s += ", then " + std::to_string(slip.QuietMicros / 1000) + " ms of silence";
  }
  if (f.DoubleToPcAt >= 0) s += "; byte " + std::to_string(f.DoubleToPcAt) + " to the PC doubled";
  if (f.DoubleToNotepadAt >= 0) s += "; byte " + std::to_string(f.DoubleToNotepadAt) + " to the Notepad doubled";
  if (f.CorruptToPcAt >= 0) s += "; byte " + std::to_string(f.CorruptToPcAt) + " to the PC inverted";
  if (f.DropToPcAt >= 0) s += "; byte " + std::to_string(f.DropToPcAt) + " to the PC lost";
  if (p.ChecksumFourBlock > 0) s += "; block " + std::to_string(p.ChecksumFourBlock) + "'s checksum is 0x04";
  if (p.CanInBlock > 0) s += "; block " + std::to_string(p.CanInBlock) + " holds a 0x18";
  for (char c : p.StaleAfterOpen) {
    std::snprintf(buf, sizeof buf, "; 0x%02X comes %lld ms after the open", uint8_t(c),
                  (long long)(p.StaleAfterOpenMicros / 1000));
    s += buf;
  }
  if (p.FarEndLateMicros > 0)
    s += "; the far end hears nothing for " + std::to_string(p.FarEndLateMicros / 1000) + " ms after the open";
  if (f.CorruptToNotepadAt >= 0) s += "; byte " + std::to_string(f.CorruptToNotepadAt) + " to the Notepad inverted";
  for (char c : p.StaleAtOpen) {
    std::snprintf(buf, sizeof buf, "; 0x%02X waits at open", uint8_t(c));
    s += buf;
  }
  if (p.StopAtMicros >= 0)
    s += "; stopped at " + std::to_string(p.StopAtMicros / 1000) + " ms for " + std::to_string(p.StopMicros / 1000000) + " s";
  if (f.HangUpAtMicros >= 0) s += "; hang-up at " + std::to_string(f.HangUpAtMicros / 1000) + " ms";
  if (f.HangUpAfterBytesToPc >= 0) s += "; hang-up after " + std::to_string(f.HangUpAfterBytesToPc) + " bytes to the PC";
  if (f.HangUpAfterBytesToNotepad >= 0)
    s += "; hang-up after " + std::to_string(f.HangUpAfterBytesToNotepad) + " bytes to the Notepad";
  if (p.FullDisk) s += "; into /dev/full";
  if (p.EscAtMicros >= 0) s += "; ESC at " + std::to_string(p.EscAtMicros / 1000) + " ms";
  return s;
}

// ---- The order of the runs ------------------------------------------------------------------

// What a run is expected to take beyond its bytes on the wire, as soaks have measured it: the
// start and the close; a dropped byte toward a receiving veska (its window), toward a receiving
// Notepad (its byte gap, then the block again); the Notepad's 'C' before its first NAK.
constexpr double kStartAndCloseMicros = 500000;
constexpr double kDropToPcMicros = 10000000;
constexpr double kDropToNotepadMicros = 3000000;
constexpr double kCrcLeadMicros = 3000000;

// How late the Notepad's every block or answer is (notepad-sim --fault late:MS), else 0.
double NotepadLateMicros(const Plan& p) {
  const std::string late = "late:";
  return p.NotepadFault.rfind(late, 0) == 0 ? std::stod(p.NotepadFault.substr(late.size())) * 1000 : 0;
}

// About how long a run takes, from its plan: the blocks on the wire, the Notepad's lateness on
// each, the stop, and what its faults cost on average. Only the order of the runs follows it,
// so rough is enough.
double ExpectedMicros(const Plan& p) {
  const double blocks = std::max(1.0, std::ceil(WireBytes(p) / 128));
  const double wireBytes = blocks * 132;
  const RelayFaults& f = p.Relay;
  double micros = kStartAndCloseMicros + wireBytes * double(p.ByteMicros);
  micros += NotepadLateMicros(p) * (blocks + 2);  // the blocks, the EOT and the start
  if (p.NotepadFault == "crc") micros += kCrcLeadMicros;
  if (p.NotepadFault == "no-answer") micros += double(kStartSilenceMicros);
  micros += f.DropRate * wireBytes * (p.PcReceives ? kDropToPcMicros : kDropToNotepadMicros);
  micros += f.DelayRate * wireBytes * double(f.DelayMicros);
  if (p.StopAtMicros >= 0) micros += double(p.StopMicros);
  if (p.FarEndLateMicros > 0) micros += 10000000;  // the window after the NAK that was lost
  for (const RelaySlip& slip : f.Slips) micros += double(slip.QuietMicros);
  return micros;
}

// The indices of `runs` runs, the longest expected first: with as many at a time as there are
// jobs, the soak then ends about when its longest run does, not when a long one that comes late
// in the index does.
std::vector<int> LongestFirst(int runs, uint32_t seed, const Choice& c) {
  std::vector<std::pair<double, int>> expected;
  for (int i = 0; i < runs; ++i) expected.push_back({ExpectedMicros(MakePlan(i, RunSeed(seed, i), c)), i});
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> order;
  for (const auto& [micros, index] : expected) order.push_back(index);
  return order;
}

// ---- Data -----------------------------------------------------------------------------------

std::string ReadFile(const std::string& path, bool* exists = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (exists) *exists = bool(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A plain file: any byte; one that is sent carries no 0x1A, which would end it early.
std::string PlainData(Rng& r, size_t n, bool forSending) {
  std::string s(n, '\0');
  for (char& c : s) {
    uint8_t b = uint8_t(Between(r, 0, 255));
    if (forSending && b == kFill) b = kFill + 1;
    c = char(b);
  }
  return s;
}

// The faults that need a block of their own in a plain file, whose data a receiver hunting
// for the block's start reads through to the fault: block N with one data byte 0x18, block N
// with the checksum 0x04 (its last data bytes make it so).
void ShapeBlocks(const Plan& p, Rng& r, std::string& data) {
  const int k = p.CanInBlock > 0 ? p.CanInBlock : p.ChecksumFourBlock;
  const size_t at = size_t(k - 1) * kBlock;
  if (k <= 0 || at + kBlock > data.size()) return;
  for (size_t i = at; i < at + kBlock; ++i)
    if (MeansSomethingWhileHunting(uint8_t(data[i]))) data[i] = char(0x55);
  if (p.CanInBlock > 0) data[at + size_t(Between(r, 0, int(kBlock) - 1))] = char(kCan);
  if (p.ChecksumFourBlock > 0) {
    uint8_t sum = 0;
    for (size_t i = at; i < at + kBlock - 2; ++i) sum = uint8_t(sum + uint8_t(data[i]));
    // Two bytes make up the rest, neither of them one that means something while hunting.
    const uint8_t rest = uint8_t(kEot - sum);
    uint8_t first = 0x20;
    while (MeansSomethingWhileHunting(uint8_t(rest - first))) ++first;
    data[at + kBlock - 2] = char(first);
    data[at + kBlock - 1] = char(uint8_t(rest - first));
  }
}

// The Notepad's stream form: per record a length word and seven texts each ended by 0x00.
std::string AddressStream(Rng& r, size_t records) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .-/\x81\x84\x8E\x94\x99\x9A\xE1";
  std::string stream;
  for (size_t i = 0; i < records; ++i) {
    std::string body;
    for (int field = 0; field < 7; ++field) {
      const int len = Between(r, 0, 3) == 0 ? 0 : Between(r, 1, 40);
      for (int k = 0; k < len; ++k) body += alphabet[size_t(Between(r, 0, int(alphabet.size()) - 1))];
      body += '\0';
    }
    const size_t length = body.size() + 2;
    stream += char(length & 0xFF);
    stream += char(length >> 8);
    stream += body;
  }
  return stream;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// ---- One run --------------------------------------------------------------------------------

enum class Verdict {
  Ok,
  WrongData,
  BadReason,
  Hang,
  TtyChanged,
  TerminalChanged,
  ExitCode,
  Broken,
  FalseComplete,
  NotSurvived,  // a fault the transfer must survive ended it
};

struct Result {
  int Index = 0;
  Verdict What = Verdict::Ok;
  bool Complete = false;
  bool LineHungUp = false;
  char Reason[64] = {};
  char Detail[1024] = {};
  int Faults = 0;
  FaultRelay::Counts Relay;
  int NotepadFaults = 0;
  int Escapes = 0;
  int Stops = 0;  // stale bytes at open count here too: something done to veska, not to the line
  double Seconds = 0;
  char Profile[64] = {};
  Peer FarEnd = kNotepadPeer;
  bool MustComplete = false;
  bool CompleteOverOtherData = false;  // "komplett" over data that differ from what was sent
};

struct Paths {
  std::string Veska;
  std::string Notepad;
  std::string PythonPeer;  // tools/soak/xmodem_peer.py
};

void SetDetail(Result& r, const std::string& s) { std::snprintf(r.Detail, sizeof r.Detail, "%s", s.c_str()); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// An fd that polls readable once the child `pid` has ended (close-on-exec), or -1. Through
// syscall: glibc 2.36 declares pidfd_open without C linkage for C++.
int PidFd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// The files of one run: what goes in, and what the far side must end up with.
struct RunFiles {
  std::string NotepadFile;  // notepad-sim's --send or --receive file
  std::string Expected;     // what veska's output file (receiving) or the Notepad's file (sending) must be
  std::vector<std::string> VeskaArgs;
  std::string Arrived;  // where the data ends up
};

constexpr int64_t kBaseAllowanceMicros = 20000000;   // start, close, a busy machine
constexpr int64_t kPerFaultAllowanceMicros = 25000000;  // one fault costs at most a window or two
constexpr int64_t kNotepadEndMicros = 4000000;       // for the Notepad to finish after veska
const std::string kOldContent = "OLD CONTENT\n";      // a received file's content before the run
constexpr int64_t kLongAgo = INT64_MIN / 2;

// Everything one run holds, from its directory to the verdict's evidence.
struct Run {
  const Plan& P;
  const Paths& Programs;
  std::string Dir;
  RunFiles Files;

  Child Notepad;  // the far end, whoever plays it
  int NotepadPidFd = -1;  // readable once the far end has ended
  int FarEndStatus = -1;  // its wait status once it has ended
  int64_t FarEndEndedAt = -1;  // when it ended by itself
  int64_t FarEndClosedAt = -1;  // the moment its end of the line closed while veska ran
  int64_t NotepadStarted = 0;  // on the clock of NowMicros, before the run's start
  std::string NpOut, NpErr;
  int NpFd = -1;  // the Notepad's pty, as the line reaches it
  PtyPair Line;   // the line veska opens as its port; closing the master is pulling the cable
  PtyPair Term;   // veska's controlling terminal, through which ESC is pressed
  termios LineBefore{}, TermBefore{};

  FaultRelay Relay;
  Child Veska;
  int VeskaPidFd = -1;  // readable once veska has ended
  int64_t Start = 0;
  std::string Out, Err;
  int Status = 0;
  bool VeskaDone = false, Hang = false, EscDone = false, LineDead = false;
  bool Stopped = false, StopDone = false;
  bool LineRead = true, TermRead = true;  // false once the master can give nothing more
  int64_t VeskaEnd = -1;
  int64_t PullAt = -1;  // the moment the line is pulled, once the relay has gone dead
  int64_t BytesToNotepad = 0;  // bytes the relay has passed on to the Notepad
  int64_t LastToPc = kLongAgo, LastToNotepad = kLongAgo;  // the moments of the last writes to either end
  int64_t PortTakenAt = -1;  // when veska was first seen with its port raw
  bool StaleAfterOpenDone = false;
  int Escapes = 0;

  // Known once veska has ended.
  termios LineAfter{}, TermAfter{};
  bool LineReadable = false;
  bool Reported = false, Complete = false;
  std::string Reason;
  bool ArrivedExists = false;
  std::string Arrived;

  Run(const Plan& p, const Paths& programs) : P(p), Programs(programs), Relay(p.Relay, p.Seed, p.ByteMicros) {}
  ~Run() {
    for (int* fd : {&NpFd, &Notepad.Out, &Notepad.Err, &Veska.Out, &Veska.Err, &NotepadPidFd, &VeskaPidFd}) CloseFd(*fd);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// What the verdict found, and in words why.
struct Judgement {
  Verdict What = Verdict::Ok;
  std::string Why;
};

bool MakeRunDir(Run& run, const std::string& workDir) {
  char tmpl[512];
  std::snprintf(tmpl, sizeof tmpl, "%s/veska-soak-%d-XXXXXX", workDir.c_str(), run.P.Index);
  if (mkdtemp(tmpl) == nullptr) return false;
  run.Dir = tmpl;
  return true;
}

// veska's local conversion of `in` into `out` in `dir`; what it wrote.
std::string LocalConversion(const Paths& paths, const std::string& dir, const std::string& in,
                            const std::string& out, const std::string& format) {
  SpawnOptions o;
  o.NewSession = false;
  o.Cwd = dir;
  o.Out = o.Err = kSpawnNull;
  const Child c = Spawn({paths.Veska, in, out, format}, o);
  int status = 0;
  if (c.Pid > 0) waitpid(c.Pid, &status, 0);
  return ReadFile(dir + "/" + out);
}

RunFiles PrepareFiles(const Plan& p, const Paths& paths, const std::string& dir) {
  Rng r(p.Seed ^ 0x5EEDu);
  RunFiles f;
  const std::string port = "COM" + std::to_string(p.Com) + (p.Irq ? "IRQ" : "");
  if (p.Format.empty()) {
    std::string data = PlainData(r, p.Size, !p.PcReceives);
    ShapeBlocks(p, r, data);
    if (p.PcReceives) {
      WriteFile(dir + "/notepad.bin", data);
      f.NotepadFile = dir + "/notepad.bin";
      f.VeskaArgs = {port, "out.bin"};
      f.Arrived = dir + "/out.bin";
      WriteFile(f.Arrived, kOldContent);
    } else {
      WriteFile(dir + "/in.bin", data);
      f.NotepadFile = dir + "/got.bin";
      f.VeskaArgs = {"in.bin", port};
      f.Arrived = f.NotepadFile;
    }
    f.Expected = Filled(data);
  } else {
    WriteFile(dir + "/book.npd", AddressStream(r, p.Size));
    if (p.PcReceives) {
      f.NotepadFile = dir + "/book.npd";
      f.VeskaArgs = {port, "out.adr", p.Format};
      f.Arrived = dir + "/out.adr";
      WriteFile(f.Arrived, kOldContent);
      f.Expected = LocalConversion(paths, dir, "book.npd", "expected.adr", p.Format);
    } else {
      LocalConversion(paths, dir, "book.npd", "in.adr", p.Format);
      f.NotepadFile = dir + "/got.npd";
      f.VeskaArgs = {"in.adr", port, p.Format};
      f.Arrived = f.NotepadFile;
      f.Expected = Filled(LocalConversion(paths, dir, "in.adr", "expected.npd", p.Format));
    }
  }
  if (p.FullDisk) {
    f.VeskaArgs[1] = "/dev/full";
    f.Arrived = dir + "/nothing";
  }
  return f;
}

// The simulated Notepad on a pty of its own; its path comes as the first line of its output.
// Its pty is opened here, raw: the relay's end of the line.
bool StartNotepadSim(Run& run) {
  const Plan& p = run.P;
  std::vector<std::string> args = {run.Programs.Notepad, p.PcReceives ? "--send" : "--receive",
                                   run.Files.NotepadFile, "--fault", p.NotepadFault, "--timeout", "900"};
  // Receiving, it takes the bytes at the relay's pace (the relay charges their time already).
  if (!p.PcReceives)
    args.insert(args.end(), {"--start-delay", "300", "--baud", std::to_string(10 * 1000000 / p.ByteMicros)});
  SpawnOptions o;
  o.Cwd = run.Dir;
  o.DieWithParent = true;
  o.NonBlockingPipes = true;
  run.NotepadStarted = NowMicros();
  run.Notepad = Spawn(args, o);
  if (run.Notepad.Pid > 0) run.NotepadPidFd = PidFd(run.Notepad.Pid);
  const int64_t started = NowMicros();
  while (run.NpOut.find('\n') == std::string::npos && NowMicros() - started < 10000000) {
    pollfd f{run.Notepad.Out, POLLIN, 0};
    poll(&f, 1, 50);
    Drain(run.Notepad.Out, run.NpOut);
  }
  const std::string path = run.NpOut.substr(0, run.NpOut.find('\n'));
  run.NpFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return run.NpFd >= 0;
}

// lrzsz or python3-xmodem on standard input and output: sx on a raw pty, rx and the python
// peer on a socketpair (rx on a pty flushes its input after every ACK). The relay keeps the
// other end; only the far end holds its side, so that its end reads as the line's.
bool StartPeerProgram(Run& run) {
  const Plan& p = run.P;
  const std::string file = run.Files.NotepadFile.substr(run.Files.NotepadFile.rfind('/') + 1);  // rx: relative
  std::vector<std::string> args;
  if (p.FarEnd == kLrzszPeer)
    args = p.PcReceives ? std::vector<std::string>{"sx", "-X", file} : std::vector<std::string>{"rx", "-X", file};
  else
    args = {"/usr/bin/python3", run.Programs.PythonPeer, p.PcReceives ? "send" : "receive", file};
  int relayEnd = -1, peerEnd = -1;
  PtyPair pty;
  if (p.FarEnd == kLrzszPeer && p.PcReceives) {
    if (!PtyOpen(pty, kPtyMasterNonBlocking | kPtyRaw)) return false;
    relayEnd = std::exchange(pty.Master, -1);
    peerEnd = pty.Slave;
  } else {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    relayEnd = sv[0];
    peerEnd = sv[1];
    SetNonBlocking(relayEnd);
  }
  SpawnOptions o;
  o.Cwd = run.Dir;
  o.DieWithParent = true;
  o.NonBlockingPipes = true;
  o.SearchPath = true;
  o.In = o.Out = peerEnd;
  run.NotepadStarted = NowMicros();
  run.Notepad = Spawn(args, o);
  if (p.FarEnd != kLrzszPeer || !p.PcReceives) close(peerEnd);
  pty.Close();  // the slave lives in the far end only
  if (run.Notepad.Pid > 0) run.NotepadPidFd = PidFd(run.Notepad.Pid);
  run.NpFd = relayEnd;
  return run.Notepad.Pid > 0;
}

bool StartFarEnd(Run& run) { return run.P.FarEnd == kNotepadPeer ? StartNotepadSim(run) : StartPeerProgram(run); }

// The line veska takes as its port and the terminal it runs in, with their settings before.
bool OpenLine(Run& run) {
  if (!PtyOpen(run.Line, kPtyMasterNonBlocking | kPtySlaveNonBlocking) ||
      !PtyOpen(run.Term, kPtyMasterNonBlocking | kPtySlaveNonBlocking))
    return false;
  MakeRaw(run.NpFd);
  tcgetattr(run.Line.Slave, &run.LineBefore);
  tcgetattr(run.Term.Slave, &run.TermBefore);
  return true;
}

// Bytes that an earlier user of the line left in its input queue; the echo of the slave, which
// is not raw yet, is taken away again.
void LeaveStaleBytes(Run& run) {
  const std::string& stale = run.P.StaleAtOpen;
  if (stale.empty()) return;
  WriteAll(run.Line.Master, reinterpret_cast<const uint8_t*>(stale.data()), stale.size());
  uint8_t echo[64];
  while (read(run.Line.Master, echo, sizeof echo) > 0) {
  }
}

// veska in a session of its own, the terminal its controlling one, the line its only port.
bool StartVeska(Run& run) {
  const Plan& p = run.P;
  LeaveStaleBytes(run);
  SpawnOptions o;
  o.Cwd = run.Dir;
  o.Env = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4",
           "VESKA_COM" + std::to_string(p.Com) + "=" + run.Line.SlavePath};
  o.ControllingTerminal = run.Term.SlavePath;
  o.DieWithParent = true;
  o.NonBlockingPipes = true;
  std::vector<std::string> argv = {run.Programs.Veska};
  argv.insert(argv.end(), run.Files.VeskaArgs.begin(), run.Files.VeskaArgs.end());
  run.Start = NowMicros();
  run.Veska = Spawn(argv, o);
  if (run.Veska.Pid > 0) run.VeskaPidFd = PidFd(run.Veska.Pid);
  return run.Veska.Pid > 0;
}

// ---- The relay, one step of its loop at a time ----------------------------------------------

// What the relay waits on between its steps: the two ends of the line, veska's terminal and
// outputs, notepad-sim's errors, and the ends of both programs (pidfds).
enum Source {
  kFromNotepad,
  kFromVeska,
  kTerminal,
  kVeskaOut,
  kVeskaErr,
  kNotepadErr,
  kVeskaEnded,
  kNotepadEnded,
  kSourceCount
};
// Which sources the last wait found with something to read (or ended).
using Ready = std::array<bool, kSourceCount>;

// Before veska has set its port raw nothing is passed on toward it, and a change of termios is
// nothing a poll can wait for: while a byte waits for the port, the relay looks this often.
constexpr int64_t kPortLookMicros = 2000;
// The relay wakes for a byte no sooner than this after its last write to the same end, and then
// writes all that has fallen due: a fast line goes out in a write a millisecond rather than one
// a byte (each a wake of the relay and of the reader), and no byte is later than this.
constexpr int64_t kBatchMicros = 1000;
// Where no pidfd could be had, the relay looks this often whether the program has ended.
constexpr int64_t kEndLookMicros = 10000;
// notepad-sim's own timers end a transfer that never began only after a minute: sending, it
// waits 60 s for the first NAK; receiving, it gives up after ten NAKs ten seconds apart.
constexpr int64_t kNotepadFirstOwnEndMicros = 60000000;

int SourceFd(const Run& run, Source s) {
  switch (s) {
    case kFromNotepad: return run.NpFd;
    case kFromVeska: return run.LineDead || !run.LineRead ? -1 : run.Line.Master;
    case kTerminal: return run.TermRead ? run.Term.Master : -1;
    case kVeskaOut: return run.Veska.Out;
    case kVeskaErr: return run.Veska.Err;
    case kNotepadErr: return run.Notepad.Err;
    case kVeskaEnded: return run.VeskaPidFd;
    case kNotepadEnded: return run.NotepadPidFd;
    case kSourceCount: break;
  }
  return -1;
}

// True while veska has its port raw on a live line: only then are bytes passed on toward it.
bool PortTaken(const Run& run) {
  termios t{};
  return !run.LineDead && tcgetattr(run.Line.Slave, &t) == 0 && !(t.c_lflag & ICANON);
}

// False while a far end that starts late does not listen yet (from the open on).
bool FarEndListens(const Run& run, int64_t now) {
  const Plan& p = run.P;
  return p.FarEndLateMicros <= 0 || (run.PortTakenAt >= 0 && now >= run.PortTakenAt + p.FarEndLateMicros);
}

// The moment veska takes its port, where a fault counts from it.
bool WatchesTheOpen(const Run& run) {
  return run.PortTakenAt < 0 && !run.VeskaDone && (run.P.StaleAfterOpenMicros >= 0 || run.P.FarEndLateMicros > 0);
}

void NoteTheOpen(Run& run, int64_t now) {
  if (WatchesTheOpen(run) && PortTaken(run)) run.PortTakenAt = now;
}

// Bytes that come on the line a moment after the open, behind its flush, from nobody.
void BringStaleBytesAfterOpen(Run& run, int64_t now) {
  const Plan& p = run.P;
  if (run.StaleAfterOpenDone || p.StaleAfterOpenMicros < 0 || run.PortTakenAt < 0 || run.LineDead ||
      now < run.PortTakenAt + p.StaleAfterOpenMicros)
    return;
  run.StaleAfterOpenDone = true;
  WriteAll(run.Line.Master, p.StaleAfterOpen.data(), p.StaleAfterOpen.size());
}

// What veska wrote to its port, into the relay; how many bytes that was.
ssize_t PassVeskaBytes(Run& run, int64_t now) {
  if (SourceFd(run, kFromVeska) < 0) return 0;
  uint8_t buf[4096];
  const ssize_t n = read(run.Line.Master, buf, sizeof buf);
  if (!FarEndListens(run, now)) return std::max<ssize_t>(n, 0);  // said to nobody
  for (ssize_t i = 0; i < n; ++i) run.Relay.Put(RelayDirection::ToNotepad, buf[i], now);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) run.LineRead = false;
  return std::max<ssize_t>(n, 0);
}

void NoteVeskaEnd(Run& run, int64_t now) {
  run.VeskaDone = true;
  run.VeskaEnd = now;
  CloseFd(run.VeskaPidFd);
}

// veska's end and notepad-sim's, as their pidfds tell (or as a look finds, without one). What
// veska wrote last is taken in at its end: after it, nothing more comes from the PC.
void NoteEnds(Run& run, const Ready& ready, int64_t now) {
  if (!run.VeskaDone && (ready[kVeskaEnded] || run.VeskaPidFd < 0) &&
      waitpid(run.Veska.Pid, &run.Status, WNOHANG) == run.Veska.Pid) {
    NoteVeskaEnd(run, now);
    while (PassVeskaBytes(run, now) > 0) {
    }
  }
  if (run.Notepad.Pid > 0 && (ready[kNotepadEnded] || run.NotepadPidFd < 0) &&
      waitpid(run.Notepad.Pid, &run.FarEndStatus, WNOHANG) == run.Notepad.Pid) {
    run.FarEndEndedAt = now;
    run.Notepad.Pid = -1;
    CloseFd(run.NotepadPidFd);
  }
}

// The Notepad's grace after veska is for finishing what it got. A Notepad that never got a
// byte from the PC, and can get none any more (veska has ended and what it wrote last has been
// read, nothing waits in the relay toward the Notepad, and the port is not raw, so nothing is
// delivered toward the PC to be echoed back), is still at its start; its own timers would end
// it only after the grace, so it would be killed at the grace's end with nothing said and
// nothing written, just as when it is killed now.
bool NotepadNeverReached(const Run& run) {
  const int64_t graceEnd = run.Start + run.VeskaEnd + kNotepadEndMicros;
  return run.BytesToNotepad == 0 && !run.Relay.NextDueMicros(RelayDirection::ToNotepad) && !PortTaken(run) &&
         graceEnd < run.NotepadStarted + kNotepadFirstOwnEndMicros;
}

bool RelayOver(const Run& run, int64_t now) {
  return run.VeskaDone &&
         (run.Notepad.Pid < 0 || now - run.VeskaEnd > kNotepadEndMicros || NotepadNeverReached(run));
}

// The moment after which veska has run past what its faults allow (those met so far).
int64_t AllowedMicros(const Run& run) {
  const Plan& p = run.P;
  return kBaseAllowanceMicros + p.ExtraAllowanceMicros +
         int64_t(p.Size) * (p.Format.empty() ? 3 : 450) * p.ByteMicros +
         kPerFaultAllowanceMicros * (run.Relay.Done().Total() + (p.NotepadFault != "none"));
}

// True when veska ran past what its faults allow: it is killed, and that is a hang.
bool StopAHang(Run& run, int64_t now) {
  if (run.VeskaDone || now <= AllowedMicros(run)) return false;
  run.Hang = true;
  kill(-run.Veska.Pid, SIGKILL);
  waitpid(run.Veska.Pid, &run.Status, 0);
  NoteVeskaEnd(run, now);
  return true;
}

void HangUpLine(Run& run) {
  if (run.LineDead) return;
  run.LineDead = true;
  CloseFd(run.Line.Master);  // the slave now reads end of file, as a pulled cable would
}

// Bytes from the Notepad; its pty reads end of file or EIO once it has hung up.
void PassNotepadBytes(Run& run, int64_t now) {
  if (run.NpFd < 0) return;
  uint8_t buf[4096];
  const ssize_t n = read(run.NpFd, buf, sizeof buf);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) run.Relay.Put(RelayDirection::ToPc, buf[i], now);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    CloseFd(run.NpFd);
    if (!run.VeskaDone) run.FarEndClosedAt = now;
  }
}

// A far end that has gone (the simulated Notepad closes its pty, lrzsz and the python peer end)
// pulls the line once what it said last has crossed and veska has had a moment to take it.
constexpr int64_t kLastWordsMicros = 200000;

bool FarEndGoneAndHeard(const Run& run, int64_t now) {
  return run.FarEndClosedAt >= 0 && !run.LineDead && !run.VeskaDone &&
         !run.Relay.NextDueMicros(RelayDirection::ToPc) && now >= run.LastToPc + kLastWordsMicros;
}

void HangUpBehindFarEnd(Run& run, int64_t now) {
  if (FarEndGoneAndHeard(run, now)) HangUpLine(run);
}

// A byte toward the PC is due by `now` and veska has its port.
bool ByteForTakenPort(const Run& run, int64_t now) {
  const auto due = run.Relay.NextDueMicros(RelayDirection::ToPc);
  return due && *due <= now && PortTaken(run);
}

// The line is pulled at the moment of its hang-up; one that ends after so many bytes is pulled
// a byte time after the last of them, which veska has that long to take in.
void HangUpWhenDue(Run& run, int64_t now) {
  if (run.PullAt < 0 && run.Relay.HungUp(now)) {
    const int64_t at = run.P.Relay.HangUpAtMicros;
    run.PullAt = at >= 0 && now >= at ? now : now + run.P.ByteMicros;
  }
  if (run.PullAt < 0 || now < run.PullAt) return;
  HangUpLine(run);
  CloseFd(run.NpFd);
}

// What the relay lets through by now, to either end.
void DeliverBytes(Run& run, bool portTaken, int64_t now) {
  uint8_t b = 0;
  if (portTaken) {
    std::vector<uint8_t> batch;
    while (run.Relay.Take(RelayDirection::ToPc, b, now)) batch.push_back(b);
    WriteAll(run.Line.Master, batch.data(), batch.size());
    if (!batch.empty()) run.LastToPc = now;
  }
  if (run.NpFd >= 0) {
    std::vector<uint8_t> batch;
    while (run.Relay.Take(RelayDirection::ToNotepad, b, now)) batch.push_back(b);
    WriteAll(run.NpFd, batch.data(), batch.size());
    run.BytesToNotepad += int64_t(batch.size());
    if (!batch.empty()) run.LastToNotepad = now;
  }
}

// SIGSTOP at its moment, SIGCONT when the stop is over: the other side goes on meanwhile.
void StopVeskaForAWhile(Run& run, int64_t now) {
  const Plan& p = run.P;
  if (p.StopAtMicros < 0 || run.StopDone || run.VeskaDone) return;
  if (!run.Stopped && now >= p.StopAtMicros) {
    run.Stopped = true;
    kill(run.Veska.Pid, SIGSTOP);
  } else if (run.Stopped && now >= p.StopAtMicros + p.StopMicros) {
    run.StopDone = true;
    kill(run.Veska.Pid, SIGCONT);
  }
}

void PressEscAtItsMoment(Run& run, int64_t now) {
  if (run.EscDone || run.P.EscAtMicros < 0 || now < run.P.EscAtMicros || run.VeskaDone) return;
  run.EscDone = true;
  ++run.Escapes;
  WriteAll(run.Term.Master, &kEsc, 1);
}

void DrainOutputs(Run& run, const Ready& ready) {
  if (ready[kTerminal] && run.TermRead) {
    char buf[1024];
    ssize_t n = 0;
    while ((n = read(run.Term.Master, buf, sizeof buf)) > 0) {
    }  // the terminal's output is not looked at, only kept from filling up
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) run.TermRead = false;
  }
  if (ready[kVeskaOut]) Drain(run.Veska.Out, run.Out);
  if (ready[kVeskaErr]) Drain(run.Veska.Err, run.Err);
  if (ready[kNotepadErr]) Drain(run.Notepad.Err, run.NpErr);
}

// The next moment at which the run has something due by the clock: a byte for either end, the
// hang-up, ESC, the stop and its end, the moment veska counts as hanging, the end of the
// Notepad's grace.
std::optional<int64_t> NextMomentMicros(const Run& run, bool portTaken, int64_t now) {
  const Plan& p = run.P;
  std::optional<int64_t> next;
  auto consider = [&next](int64_t t) { next = next ? std::min(*next, t) : t; };
  if (auto due = run.Relay.NextDueMicros(RelayDirection::ToPc); due && !run.LineDead) {
    if (*due > now || portTaken)
      consider(std::max(*due, run.LastToPc + kBatchMicros));
    else if (!run.VeskaDone)
      consider(now + kPortLookMicros);  // once veska has ended, nobody takes the port any more
  }
  if (auto due = run.Relay.NextDueMicros(RelayDirection::ToNotepad); due && run.NpFd >= 0)
    consider(std::max(*due, run.LastToNotepad + kBatchMicros));
  if (auto at = run.Relay.HangUpDueMicros()) consider(*at);
  if (run.PullAt >= 0 && !run.LineDead) consider(run.PullAt);
  if (WatchesTheOpen(run)) consider(now + kPortLookMicros);
  if (run.PortTakenAt >= 0 && !run.StaleAfterOpenDone && p.StaleAfterOpenMicros >= 0)
    consider(run.PortTakenAt + p.StaleAfterOpenMicros);
  if (run.FarEndClosedAt >= 0 && !run.LineDead && !run.VeskaDone)
    consider(std::max(run.LastToPc + kLastWordsMicros, now + kPortLookMicros));
  if (!run.VeskaDone) {
    consider(AllowedMicros(run) + 1);
    if (!run.EscDone && p.EscAtMicros >= 0) consider(p.EscAtMicros);
    if (p.StopAtMicros >= 0 && !run.StopDone) consider(run.Stopped ? p.StopAtMicros + p.StopMicros : p.StopAtMicros);
    if (run.VeskaPidFd < 0) consider(now + kEndLookMicros);
  } else if (run.Notepad.Pid > 0) {
    consider(run.VeskaEnd + kNotepadEndMicros + 1);
    if (run.NotepadPidFd < 0) consider(now + kEndLookMicros);
  }
  return next;
}

// Until something comes from a source or the next moment of the run is due.
Ready WaitForTraffic(const Run& run, bool portTaken) {
  std::array<pollfd, kSourceCount> fds{};
  std::array<Source, kSourceCount> sourceOf{};
  nfds_t n = 0;
  for (int s = 0; s < kSourceCount; ++s) {
    const int fd = SourceFd(run, Source(s));
    if (fd < 0) continue;
    fds[n] = {fd, POLLIN, 0};
    sourceOf[n++] = Source(s);
  }
  const int64_t now = NowMicros() - run.Start;
  timespec wait{};
  const auto next = NextMomentMicros(run, portTaken, now);
  if (next) {
    const int64_t left = std::max<int64_t>(*next - now, 0);
    wait = {time_t(left / 1000000), long(left % 1000000) * 1000};
  }
  Ready ready{};
  if (ppoll(fds.data(), n, next ? &wait : nullptr, nullptr) > 0)
    for (nfds_t i = 0; i < n; ++i) ready[sourceOf[i]] = fds[i].revents != 0;
  return ready;
}

// The line between veska and the Notepad, through the relay's faults, until both have ended
// (the Notepad a little after veska at most) or veska hangs. Each step acts on what the wait
// before it found and on what is due by the clock; the wait lasts until the next of either.
void Relay(Run& run) {
  Ready ready{};
  for (;;) {
    const int64_t now = NowMicros() - run.Start;
    NoteEnds(run, ready, now);
    if (RelayOver(run, now) || StopAHang(run, now)) break;
    if (ready[kFromNotepad]) PassNotepadBytes(run, now);
    if (ready[kFromVeska]) PassVeskaBytes(run, now);
    NoteTheOpen(run, now);
    BringStaleBytesAfterOpen(run, now);
    const bool portTaken = ByteForTakenPort(run, now);
    DeliverBytes(run, portTaken, now);
    HangUpWhenDue(run, now);
    HangUpBehindFarEnd(run, now);
    PressEscAtItsMoment(run, now);
    StopVeskaForAWhile(run, now);
    DrainOutputs(run, ready);
    ready = WaitForTraffic(run, portTaken);
  }
}

// ---- After the relay ------------------------------------------------------------------------

// The reason line of veska's report; `complete` tells the two reports apart.
bool ParseReport(const std::string& out, bool& complete, std::string& reason) {
  complete = out.find("Die Datei wurde komplett ") != std::string::npos;
  const size_t g = out.find("Grund: ");
  if (g != std::string::npos) reason = out.substr(g + 7, out.find('\n', g) - g - 7);
  return complete || g != std::string::npos;
}

// The last of veska's output, the Notepad stopped, the ttys' settings after, the report and
// what arrived.
void CollectRest(Run& run) {
  for (int i = 0; i < 50 && (run.Veska.Out >= 0 || run.Veska.Err >= 0); ++i) {
    Drain(run.Veska.Out, run.Out);
    Drain(run.Veska.Err, run.Err);
    usleep(2000);
  }
  if (run.Notepad.Pid > 0) {
    kill(run.Notepad.Pid, SIGKILL);
    waitpid(run.Notepad.Pid, nullptr, 0);
    run.Notepad.Pid = -1;
  }
  Drain(run.Notepad.Err, run.NpErr);
  run.LineReadable = tcgetattr(run.Line.Slave, &run.LineAfter) == 0;
  tcgetattr(run.Term.Slave, &run.TermAfter);
  run.Reported = ParseReport(run.Out, run.Complete, run.Reason);
  run.Arrived = ReadFile(run.Files.Arrived, &run.ArrivedExists);
}

// Whether the far end said the file arrived: the simulated Notepad in its report, a peer
// program by its exit code.
bool FarEndToldComplete(const Run& run) {
  if (run.P.FarEnd == kNotepadPeer) return run.NpErr.find("notepad-sim: complete") != std::string::npos;
  return run.FarEndEndedAt >= 0 && ExitCodeOf(run.FarEndStatus) == 0;
}

// A CAN reached the PC: one the line made (slipped in, a byte corrupted or doubled into one,
// stale bytes), the simulated Notepad's own, or a peer program's as it gave up.
bool CanReachedPc(const Run& run) {
  const Plan& p = run.P;
  const auto holdsCan = [](const std::string& bytes) { return bytes.find(char(kCan)) != std::string::npos; };
  if (run.Relay.Done().CansToPc > 0 || holdsCan(p.StaleAtOpen) || holdsCan(p.StaleAfterOpen)) return true;
  if (p.FarEnd == kNotepadPeer) return p.NotepadFault.rfind("cancel", 0) == 0;
  const bool gaveUpFirst = run.FarEndEndedAt >= 0 && (!run.VeskaDone || run.FarEndEndedAt <= run.VeskaEnd);
  return gaveUpFirst && ExitCodeOf(run.FarEndStatus) != 0;
}

bool ReasonFits(const Run& run) {
  const std::vector<std::string>& reasons = run.P.Reasons;
  if (std::find(reasons.begin(), reasons.end(), run.Reason) != reasons.end()) return true;
  return run.Reason == kRemoteAbort && CanReachedPc(run);
}

Judgement Judge(const Run& run) {
  const Plan& p = run.P;
  const std::string& expected = run.Files.Expected;
  const std::string output = run.Out + run.Err;
  const int exitCode = ExitCodeOf(run.Status);
  if (run.Hang)
    return {Verdict::Hang, "veska was still running after " + std::to_string(run.VeskaEnd / 1000000) + " s"};
  if (p.FullDisk) {
    // The disk error stops the program (exit code 101); the Notepad must not have heard that
    // the file arrived.
    if (exitCode != 101)
      return {Verdict::ExitCode, "exit code " + std::to_string(exitCode) + " instead of 101, output: " + output};
    if (FarEndToldComplete(run))
      return {Verdict::FalseComplete, "the Notepad was told that a file arrived that is not on disk"};
    return {};
  }
  if (!run.Reported || !ExitCodeFitsReport(exitCode, run.Complete, run.Reason))
    return {Verdict::ExitCode, "exit code " + std::to_string(exitCode) + ", output: " + output};
  if (run.Complete && run.Arrived != expected)
    return {Verdict::WrongData, "reported complete, but " + std::to_string(run.Arrived.size()) +
                                    " bytes arrived where " + std::to_string(expected.size()) + " were expected" +
                                    (IsPrefix(run.Arrived, expected) ? " (a true beginning)" : " (different bytes)")};
  if (!run.Complete && run.ArrivedExists && !IsPrefix(run.Arrived, expected) && run.Arrived != kOldContent)
    return {Verdict::WrongData, "reported failed (" + run.Reason +
                                    "), and what arrived is neither a beginning of the data nor the old file"};
  if (!run.Complete && p.MustComplete)
    return {Verdict::NotSurvived, "not complete (" + run.Reason + "), though the transfer survives this fault"};
  if (!run.Complete && !ReasonFits(run))
    return {Verdict::BadReason, "reason \"" + run.Reason + "\" does not fit the faults"};
  if (!run.LineDead && (!run.LineReadable || !SameSettings(run.LineBefore, run.LineAfter)))
    return {Verdict::TtyChanged, "the line's tty settings were not put back"};
  if (!SameSettings(run.TermBefore, run.TermAfter))
    return {Verdict::TerminalChanged, "the terminal's settings were not put back"};
  return {};
}

void Report(const Run& run, const Judgement& j, bool keep, Result& res) {
  const Plan& p = run.P;
  res.Index = p.Index;
  res.What = j.What;
  res.Seconds = double(run.VeskaEnd) / 1e6;
  res.LineHungUp = run.LineDead;
  res.Relay = run.Relay.Done();
  res.NotepadFaults = p.NotepadFault != "none" ? 1 : 0;
  res.Escapes = run.Escapes;
  res.Stops = int(run.StopDone || run.Stopped) + int(!p.StaleAtOpen.empty());
  res.Faults = res.Relay.Total() + res.NotepadFaults + res.Escapes + res.Stops;
  res.Complete = run.Complete;
  res.CompleteOverOtherData = run.Complete && !p.FullDisk && run.Arrived != run.Files.Expected;
  res.FarEnd = p.FarEnd;
  res.MustComplete = p.MustComplete;
  std::snprintf(res.Profile, sizeof res.Profile, "%s", p.Profile.c_str());
  const std::string reason = p.FullDisk && !run.Hang ? "Runtime error 101" : run.Complete ? "" : run.Reason;
  std::snprintf(res.Reason, sizeof res.Reason, "%s", reason.c_str());
  if (j.What == Verdict::Ok) return;
  const size_t report = run.Out.rfind("Die Datei");
  const std::string said = run.Out.substr(report == std::string::npos ? 0 : report);
  SetDetail(res, Describe(p) + "\n    " + j.Why + "\n    veska: " + said + "    " + NameOf(p.FarEnd) + ": " +
                     run.NpErr.substr(0, 300) +
                     (keep ? "    kept in " + run.Dir + "\n" : ""));
}

// The Notepad stopped if it still runs, the run's directory gone unless a failed run is kept;
// the ptys and pipes close with the run.
void CleanUp(Run& run, const Result& res, bool keep) {
  if (run.Notepad.Pid > 0) {
    kill(run.Notepad.Pid, SIGKILL);
    waitpid(run.Notepad.Pid, nullptr, 0);
    run.Notepad.Pid = -1;
  }
  if (!run.Dir.empty() && !(keep && res.What != Verdict::Ok)) std::filesystem::remove_all(run.Dir);
}

Result Broken(const Plan& p, const std::string& why) {
  Result res;
  res.Index = p.Index;
  res.FarEnd = p.FarEnd;
  std::snprintf(res.Profile, sizeof res.Profile, "%s", p.Profile.c_str());
  res.What = Verdict::Broken;
  SetDetail(res, why);
  return res;
}

Result RunOne(const Plan& p, const Paths& paths, const std::string& workDir, bool keep) {
  Run run(p, paths);
  if (!MakeRunDir(run, workDir)) return Broken(p, "cannot create a run directory");
  run.Files = PrepareFiles(p, paths, run.Dir);
  Result res;
  if (!StartFarEnd(run) || !OpenLine(run)) {
    res = Broken(p, "no pty for the run: " + std::string(std::strerror(errno)));
  } else if (!StartVeska(run)) {
    res = Broken(p, "cannot start " + paths.Veska);
  } else {
    Relay(run);
    CollectRest(run);
    Report(run, Judge(run), keep, res);
  }
  CleanUp(run, res, keep);
  return res;
}

// ---- The table ------------------------------------------------------------------------------

// One row of the table per fault class (and per far end): how its runs ended.
struct ClassTally {
  int Runs = 0;
  int Complete = 0;               // "komplett", the data identical
  int CompleteOverOtherData = 0;  // "komplett" over data that differ: the failure that must not be
  int NotComplete = 0;
  int MustComplete = 0;  // runs whose far end survives the fault ...
  int NotSurvived = 0;   // ... and that did not complete
  int Findings = 0;      // any other failed verdict (a misfitting reason, a hang, ...)

  void Add(const Result& r) {
    ++Runs;
    Complete += r.Complete && !r.CompleteOverOtherData;
    CompleteOverOtherData += r.CompleteOverOtherData;
    NotComplete += !r.Complete;
    MustComplete += r.MustComplete;
    NotSurvived += r.What == Verdict::NotSurvived;
    Findings += r.What != Verdict::Ok && r.What != Verdict::NotSurvived && !r.CompleteOverOtherData;
  }
};

struct Tally {
  std::map<std::string, ClassTally> ByClass;
  std::map<std::string, ClassTally> ByFarEnd;
  int NotSurvived = 0;
  int Runs = 0;
  int Faults = 0;
  FaultRelay::Counts Relay;
  int NotepadFaults = 0;
  int Escapes = 0;
  int Stops = 0;
  int Complete = 0;
  std::map<std::string, int> FailedBy;
  int WrongData = 0;
  int BadReason = 0;
  int Hangs = 0;
  int TtyChanged = 0;
  int TerminalChanged = 0;
  int ExitCode = 0;
  int Broken = 0;
  int FalseComplete = 0;
  int HungUpLines = 0;
  double LongestSeconds = 0;

  void Add(const Result& r) {
    ++Runs;
    Faults += r.Faults;
    Relay.Corrupted += r.Relay.Corrupted;
    Relay.Dropped += r.Relay.Dropped;
    Relay.Repeated += r.Relay.Repeated;
    Relay.Delayed += r.Relay.Delayed;
    Relay.Slipped += r.Relay.Slipped;
    Relay.HangUps += r.Relay.HangUps;
    NotepadFaults += r.NotepadFaults;
    Escapes += r.Escapes;
    Stops += r.Stops;
    HungUpLines += r.LineHungUp;
    LongestSeconds = std::max(LongestSeconds, r.Seconds);
    ByClass[r.Profile].Add(r);
    ByFarEnd[NameOf(r.FarEnd)].Add(r);
    switch (r.What) {
      case Verdict::WrongData: ++WrongData; return;
      case Verdict::BadReason: ++BadReason; break;
      case Verdict::Hang: ++Hangs; return;
      case Verdict::TtyChanged: ++TtyChanged; break;
      case Verdict::TerminalChanged: ++TerminalChanged; break;
      case Verdict::ExitCode: ++ExitCode; return;
      case Verdict::Broken: ++Broken; return;
      case Verdict::FalseComplete: ++FalseComplete; return;
      case Verdict::NotSurvived: ++NotSurvived; break;
      case Verdict::Ok: break;
    }
    if (r.Complete)
      ++Complete;
    else
      ++FailedBy[r.Reason];
  }
  bool Passed() const {
    return WrongData == 0 && BadReason == 0 && Hangs == 0 && TtyChanged == 0 && TerminalChanged == 0 &&
           ExitCode == 0 && Broken == 0 && FalseComplete == 0 && NotSurvived == 0;
  }
};

// A Markdown table, one row per class (or far end), ready for a note.
void PrintClassTable(const char* what, const std::map<std::string, ClassTally>& rows) {
  std::printf("\n| %s | runs | komplett, data identical | komplett, data differ | not complete | must complete: "
              "not complete | other findings |\n|---|---|---|---|---|---|---|\n",
              what);
  ClassTally all;
  auto line = [](const std::string& name, const ClassTally& c) {
    const std::string must = c.MustComplete ? std::to_string(c.NotSurvived) + " of " + std::to_string(c.MustComplete) : "-";
    std::printf("| %s | %d | %d | %d | %d | %s | %d |\n", name.c_str(), c.Runs, c.Complete, c.CompleteOverOtherData,
                c.NotComplete, must.c_str(), c.Findings);
  };
  for (const auto& [name, c] : rows) {
    line(name, c);
    all.Runs += c.Runs;
    all.Complete += c.Complete;
    all.CompleteOverOtherData += c.CompleteOverOtherData;
    all.NotComplete += c.NotComplete;
    all.MustComplete += c.MustComplete;
    all.NotSurvived += c.NotSurvived;
    all.Findings += c.Findings;
  }
  line("all", all);
}

void PrintTable(const Tally& t, uint32_t seed, double seconds) {
  PrintClassTable("fault class", t.ByClass);
  if (t.ByFarEnd.size() > 1) PrintClassTable("far end", t.ByFarEnd);
  auto row = [](const std::string& name, int value, const std::string& note = "") {
    std::printf("  %-44s %6d%s%s\n", name.c_str(), value, note.empty() ? "" : "  ", note.c_str());
  };
  std::printf("\nveska-soak: seed %u, %.0f s, longest run %.1f s\n", seed, seconds, t.LongestSeconds);
  row("runs", t.Runs);
  char faults[256];
  std::snprintf(faults, sizeof faults,
                "corrupted %d, dropped %d, repeated %d, delayed %d, slipped in %d, hang-up %d, notepad-sim %d, "
                "ESC %d, stale at open or stopped %d",
                t.Relay.Corrupted, t.Relay.Dropped, t.Relay.Repeated, t.Relay.Delayed, t.Relay.Slipped,
                t.Relay.HangUps, t.NotepadFaults, t.Escapes, t.Stops);
  row("faults injected", t.Faults, faults);
  row("complete, data identical", t.Complete);
  for (const auto& [reason, n] : t.FailedBy) row("not complete: " + reason, n);
  row("wrong data", t.WrongData, "(reported complete, or not a beginning of the data)");
  row("reason does not fit the faults", t.BadReason);
  row("hangs", t.Hangs);
  row("line tty not restored", t.TtyChanged, "(" + std::to_string(t.HungUpLines) + " lines hung up, not checked)");
  row("terminal not restored", t.TerminalChanged);
  row("exit code does not fit the report (101 on a full disk)", t.ExitCode);
  row("Notepad told a file arrived not on disk", t.FalseComplete);
  row("survivable fault, not complete", t.NotSurvived);
  if (t.Broken) row("runs that could not be set up", t.Broken);
  std::printf("veska-soak: %s, %d runs with wrong data\n", t.Passed() ? "passed" : "FAILED", t.WrongData);
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "veska-soak: %s\n"
               "usage: veska-soak [--runs N] [--jobs J] [--time-limit S] [--seed S] [--profile short|full|hunt]\n"
               "                  [--peer notepad|lrzsz|python|all] [--only I[,J...]] [--keep DIR] [--verbose] [--list]\n"
               "                  [--build DIR] [--veska FILE]\n",
               why);
  std::exit(2);
}

unsigned ParsePeers(const std::string& v) {
  if (v == "all") return kAllPeers;
  if (v == "notepad") return kNotepadPeer;
  if (v == "lrzsz") return kLrzszPeer;
  if (v == "python") return kPythonPeer;
  Usage("--peer takes notepad, lrzsz, python or all");
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, colon - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = colon + 1;
  }
  return false;
}

// The far ends asked for that this machine has; each one missing is said once.
unsigned AvailablePeers(unsigned peers, const Paths& paths) {
  const bool python = access("/usr/bin/python3", X_OK) == 0 &&
                      std::system("/usr/bin/python3 -c 'import xmodem' 2>/dev/null") == 0 &&
                      access(paths.PythonPeer.c_str(), R_OK) == 0;
  if ((peers & kLrzszPeer) && !(OnPath("sx") && OnPath("rx"))) {
    std::printf("veska-soak: lrzsz (sx, rx) missing: no runs against it\n");
    peers &= ~unsigned(kLrzszPeer);
  }
  if ((peers & kPythonPeer) && !python) {
    std::printf("veska-soak: python3-xmodem missing: no runs against it\n");
    peers &= ~unsigned(kPythonPeer);
  }
  return peers;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200, jobs = 8;
  std::vector<int> only;  // the runs asked for by index, else all
  double timeLimit = 900;
  uint32_t seed = uint32_t(time(nullptr));
  bool verbose = false, list = false, peersGiven = false;
  Choice choice;
  std::string profileName = "full";
  std::string keepDir, veskaFile, buildDir = std::filesystem::path(argv[0]).parent_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--runs") runs = std::stoi(value());
    else if (a == "--jobs") jobs = std::max(1, std::stoi(value()));
    else if (a == "--time-limit") timeLimit = std::stod(value());
    else if (a == "--seed") seed = uint32_t(std::stoul(value()));
    else if (a == "--profile") {
      const std::string v = value();
      if (v != "short" && v != "full" && v != "hunt") Usage("--profile takes short, full or hunt");
      profileName = v;
      choice.Short = v == "short";
      choice.Hunt = v == "hunt";
    } else if (a == "--peer") {
      choice.Peers = ParsePeers(value());
      peersGiven = true;
    } else if (a == "--only") {
      const std::string list = value();
      for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        only.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma + 1;
      }
    }
    else if (a == "--veska") veskaFile = value();
    else if (a == "--keep") keepDir = value();
    else if (a == "--verbose") verbose = true;
    else if (a == "--list") list = true;
    else if (a == "--build") buildDir = value();
    else Usage(("unknown argument " + a).c_str());
  }
  if (choice.Hunt && !peersGiven) choice.Peers = kAllPeers;
  // The soak's profiles are notepad-sim's faults as much as the line's: only the hunt has others.
  if (!choice.Hunt && choice.Peers != kNotepadPeer) Usage("--peer other than notepad needs --profile hunt");
  if (buildDir.empty()) buildDir = ".";
  const Paths paths{std::filesystem::absolute(veskaFile.empty() ? buildDir + "/veska" : veskaFile).string(),
                    std::filesystem::absolute(buildDir + "/notepad-sim").string(), VESKA_SOAK_PYTHON_PEER};
  if (list) {
    std::vector<int> listed = only;
    for (int i = 0; only.empty() && i < runs; ++i) listed.push_back(i);
    for (int i : listed) std::printf("%s\n", Describe(MakePlan(i, RunSeed(seed, i), choice)).c_str());
    return 0;
  }
  for (const std::string& p : {paths.Veska, paths.Notepad})
    if (access(p.c_str(), X_OK) != 0) Usage(("cannot run " + p).c_str());
  choice.Peers = AvailablePeers(choice.Peers, paths);
  if (choice.Peers == 0 || UsableProfiles(choice).empty()) Usage("no far end to run against");
  std::error_code made;
  if (!keepDir.empty() && !std::filesystem::create_directories(keepDir, made) && made)
    Usage(("cannot create " + keepDir + ": " + made.message()).c_str());
  const std::string workDir =
      keepDir.empty() ? std::filesystem::temp_directory_path().string() : std::filesystem::absolute(keepDir).string();
  signal(SIGPIPE, SIG_IGN);

  std::printf("veska-soak: seed %u, %s profile, up to %d runs, %d at a time, new runs for %.0f s, veska %s\n", seed,
              profileName.c_str(), only.empty() ? runs : int(only.size()), jobs, timeLimit, paths.Veska.c_str());
  std::fflush(stdout);
  Tally tally;
  std::map<pid_t, int> workers;  // pid -> result pipe
  const int64_t started = NowMicros();
  const std::vector<int> order = !only.empty() ? only : LongestFirst(runs, seed, choice);
  size_t next = 0;
  const size_t end = order.size();
  while (next < end || !workers.empty()) {
    const bool timeLeft = double(NowMicros() - started) / 1e6 < timeLimit;
    while (next < end && timeLeft && int(workers.size()) < jobs) {
      const Plan plan = MakePlan(order[next], RunSeed(seed, order[next]), choice);
      if (verbose) std::printf("%s\n", Describe(plan).c_str());
      std::fflush(stdout);
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const Result r = RunOne(plan, paths, workDir, !keepDir.empty());
        const ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == ssize_t(sizeof r) ? 0 : 1);
      }
      close(fds[1]);
      workers[pid] = fds[0];
      ++next;
    }
    if (!timeLeft) next = end;
    int wstatus = 0;
    const pid_t done = waitpid(-1, &wstatus, 0);
    if (done < 0) break;
    auto it = workers.find(done);
    if (it == workers.end()) continue;
    Result r;
    if (read(it->second, &r, sizeof r) != ssize_t(sizeof r)) {
      r = Result{};
      r.What = Verdict::Broken;
      SetDetail(r, "a run's worker ended without a result");
    }
    close(it->second);
    workers.erase(it);
    tally.Add(r);
    if (r.What != Verdict::Ok) std::printf("veska-soak: %s\n", r.Detail);
    else if (verbose)
      std::printf("run %d: %s%s in %.1f s\n", r.Index, r.Complete ? "complete" : "not complete: ", r.Reason, r.Seconds);
    std::fflush(stdout);
  }
  PrintTable(tally, seed, double(NowMicros() - started) / 1e6);
  return tally.Passed() ? 0 : 1;
}
