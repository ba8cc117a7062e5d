#include "xmodem/xmodem.h"

#include <algorithm>
#include <optional>

#include "platform/console/console.h"
#include "platform/core/host.h"
#include "common/common.h"
#include "platform/dos/dos.h"
#include "serial/serial.h"

namespace {

constexpr uint8_t kSoh = 0x01;   // starts every data block
constexpr uint8_t kEot = 0x04;   // sender: end of the file
constexpr uint8_t kAck = 0x06;   // receiver: block (or EOT) accepted
constexpr uint8_t kNak = 0x15;   // receiver: start the transfer, or send the block again
constexpr uint8_t kCan = 0x18;   // either side: abandon the transfer
constexpr uint8_t kFill = 0x1A;  // fills up the last block of a file
constexpr uint8_t kEsc = 0x1B;   // the key that abandons the transfer (never sent)

constexpr uint8_t kBlockSize = 128;    // data bytes per block
constexpr int kBlockAttempts = 5;      // tries at one block, and at the first NAK
constexpr int kBlockWindows = 10;      // 10-second windows for a later block
constexpr int kEotAttempts = 10;       // EOTs sent at close, one second apart
constexpr uint16_t kShortWindow = 1;   // seconds: sending NAK, ACK or EOT
constexpr uint16_t kLongWindow = 10;   // seconds: waiting for a block or its answer
// TimedOut compares minute and second only: a window of 60 s or more would never end.
static_assert(kShortWindow < 60 && kLongWindow < 60);
constexpr unsigned kBytePauseMs = 1;   // between the parts of a block on the wire
constexpr unsigned kClosePauseMs = 100;  // lets the last answer leave before the port closes
constexpr int64_t kCharacterMicros = 10 * 1000000 / kNotepadBaud;  // one character (ten bits) on the line
// A byte "right behind" another comes within a character time at the pace of the bytes before
// it; a fifth more allows for a relay's or a sender's jitter.
constexpr int64_t kRightBehindPercent = 120;
constexpr int kBlockWireBytes = 132;      // SOH, number, complement, data, checksum
constexpr size_t kStatusTextMax = 40;

constexpr int kExitBadDirection = 80;
constexpr int kExitBadVerdict = 90;

// CheckBlock's verdict on the block in the buffer.
enum TBlockVerdict : uint8_t {
  bvGood = 0,
  bvBad = 1,
  bvDuplicate = 2,  // the sender repeated the previous block: it missed our ACK
};

// The block as it travels after the SOH.
struct TBlockBuffer {
  uint8_t BlockNoByte;
  uint8_t BlockNoComplement;
  uint8_t BlockData[kBlockSize];
  uint8_t BlockChecksum;
  bool operator==(const TBlockBuffer&) const = default;
};

// Everything the engine keeps, in one object that XModemInit makes afresh.
struct XModemState {
  bool Active = false;
  TTransferDirection Direction = tdNone;
  TTransferStatus Status = tsNoConnection;
  TTransferStatus SendResult = tsNoError;
  TTransferStatus ReceiveResult = tsNoError;
  uint8_t SendBlockNo = 1;
  uint8_t ExpectedBlockNo = 1;
  uint8_t BlockIndex = 0;
  TBlockBuffer Block{};
  uint16_t TimerMinute = 0;
  uint16_t TimerSecond = 0;
  uint16_t TimerLimit = 0;
  int64_t TimerEndMicros = -1;  // a window measured on the microsecond clock instead (-1: none)
  bool BlockFramedRight = true;  // nothing but its own copies or an EOT came right behind the block
  bool EotBehindBlock = false;   // an EOT came right behind the block in the buffer, not asked about yet
  bool EotAsked = false;         // a lone EOT was answered with NAK: the next lone EOT is the end
  bool ExpectedBlockOwed = false;  // a block with the expected number was refused, none came good yet
  int HeldByte = -1;             // receiving: a byte read ahead, handed out by the next ReceiveTimed
  bool FileEnded = false;       // sending: the EOT has been sent (and answered or not)
  int64_t BlockHandedOverAt = 0;  // sending: when the SOH of the block on the wire was handed over
  ExitProcedure SavedExit = nullptr;
  TXModemProgress Progress;
  XModemProgressProc ProgressProc = nullptr;
  XModemBeforeAckProc BeforeAckProc = nullptr;
};

XModemState engine;

void StartProgress(TTransferDirection direction) { engine.Progress = TXModemProgress{direction, 0, 0, 0, -1}; }

// The rate counts from the first byte of data, not from the wait for the other side.
void NoteDataStart() {
  if (engine.Progress.DataStartMicros < 0) engine.Progress.DataStartMicros = Time().NowMicros();
}

void ReportProgress() {
  if (engine.ProgressProc != nullptr) engine.ProgressProc(engine.Progress);
}

void NoteBlockDone() {
  ++engine.Progress.Blocks;
  engine.Progress.Bytes += kBlockSize;
  ReportProgress();
}

void NoteRepeat() {
  ++engine.Progress.Repeats;
  ReportProgress();
}

// ---- Time windows ---------------------------------------------------------------------------

void StartTimer(uint16_t seconds) {
  engine.SendResult = tsNoError;
  engine.ReceiveResult = tsNoError;
  const TimeOfDay now = GetTime();
  engine.TimerMinute = now.Minute;
  engine.TimerSecond = now.Second;
  engine.TimerLimit = seconds;
  engine.TimerEndMicros = -1;
}

// A window shorter than the clock's seconds can tell: a look for a byte right behind another.
void StartExactTimer(int64_t micros) {
  StartTimer(0);
  engine.TimerEndMicros = Time().NowMicros() + micros;
  PlatformWakeBy(engine.TimerEndMicros);  // already the first wait of the window ends on time
}

// The window in force and its results, to be put back after a short look of its own.
struct TWindow {
  uint16_t Minute, Second, Limit;
  int64_t EndMicros;
  TTransferStatus Send, Receive;
};

TWindow CurrentWindow() {
  return TWindow{engine.TimerMinute, engine.TimerSecond, engine.TimerLimit, engine.TimerEndMicros, engine.SendResult, engine.ReceiveResult};
}

void RestoreWindow(const TWindow& w) {
  engine.TimerMinute = w.Minute;
  engine.TimerSecond = w.Second;
  engine.TimerLimit = w.Limit;
  engine.TimerEndMicros = w.EndMicros;
  engine.SendResult = w.Send;
  engine.ReceiveResult = w.Receive;
}

// Whole seconds of the clock; a window that crosses into another minute is measured as if
// exactly one minute had passed.
bool TimedOut() {
  if (engine.TimerEndMicros >= 0) {
    PlatformWakeBy(engine.TimerEndMicros);  // the wait ahead ends on the window's microsecond
    return Time().NowMicros() >= engine.TimerEndMicros;
  }
  const TimeOfDay now = GetTime();
  const unsigned end = unsigned(engine.TimerSecond) + engine.TimerLimit;
  if (now.Minute == engine.TimerMinute) return end < now.Second;
  return end < unsigned(now.Second) + 60;
}

// A key waiting at the keyboard is read; true when it was ESC (any other key is thrown away).
bool EscapePressed(bool& keyWaiting) {
  keyWaiting = KeyPressed();
  return keyWaiting && (ReadKey() & 0xFF) == kEsc;
}

// The PC's I/O recovery time after a port access: a few instructions' worth, nothing to wait
// for on a bus that is not real.
void IoPause() {
  for (int i = 0; i < 4; ++i) asm volatile("" ::: "memory");
}

// ESC, or a line whose far end has gone: nothing more is sent, and no wait waits any longer.
bool Stopped() { return engine.Status == tsUserAbort || engine.Status == tsNoConnection; }

// A far end that has hung up (a closed pty, an adapter pulled out, a cable pulled) answers
// nothing any more: the transfer ends now instead of after all its windows.
bool LineGone() {
  if (!SerialConnectionLost()) return false;
  engine.Status = tsNoConnection;
  return true;
}

// One turn of a wait: true (and noted) when the line has gone, ESC was pressed or the window ran
// out (noted in `result`, the send's or the receive's).
bool WaitEnded(TTransferStatus& result) {
  if (LineGone()) return true;
  bool keyWaiting = false;
  if (EscapePressed(keyWaiting)) {
    engine.Status = tsUserAbort;
    return true;
  }
  if (!keyWaiting && TimedOut()) {
    result = tsTimeout;
    return true;
  }
  return false;
}

void SendTimed(uint8_t b) {
  if (engine.SendResult != tsTimeout && !Stopped())
    while (!SerialSendByte(b) && !WaitEnded(engine.SendResult)) {
    }
  IoPause();
}

// Two CANs in a row: many peers (lrzsz among them) take a single one for line noise and go on
// retrying; the Notepad stops on the first and ignores the second as a stray byte.
void SendCancel() {
  SendTimed(kCan);
  SendTimed(kCan);
}

// The byte is meaningless unless ReceiveResult is tsNoError and the transfer is not Stopped.
uint8_t ReceiveTimed() {
  uint8_t b = 0;
  if (engine.ReceiveResult == tsTimeout || Stopped()) return b;
  if (engine.HeldByte >= 0) {
    b = uint8_t(engine.HeldByte);
    engine.HeldByte = -1;
    return b;
  }
  for (;;) {
    if (SerialReceiveByte(b)) return b;
    if (SerialLineError()) {
      engine.ReceiveResult = tsLineError;
      return b;
    }
    if (WaitEnded(engine.ReceiveResult)) return b;
  }
}

bool ReceivedCleanly() { return engine.ReceiveResult == tsNoError && !Stopped(); }

// Everything received and not yet taken goes, a byte read ahead included.
void DropInput() {
  engine.HeldByte = -1;
  SerialFlush();
}

// The next byte, when it comes within `micros`; the window in force stays as it was. A byte that
// came damaged counts as one that came, and ReceiveResult then says tsLineError.
bool ByteWithin(int64_t micros, uint8_t& b) {
  if (micros <= 0) return !Stopped() && SerialReceiveByte(b);  // what is there already, no wait
  const TWindow window = CurrentWindow();
  StartExactTimer(micros);
  b = ReceiveTimed();
  TTransferStatus result = engine.ReceiveResult;
  // The wait may have ended a moment after a byte came, before it was looked for again.
  if (result == tsTimeout && !Stopped() && SerialReceiveByte(b)) result = tsNoError;
  RestoreWindow(window);
  if (result == tsLineError) engine.ReceiveResult = tsLineError;
  return result != tsTimeout && !Stopped();
}

int64_t RightBehindMicros(int64_t character) { return character * kRightBehindPercent / 100; }

// ---- Sending side ---------------------------------------------------------------------------

enum class BlockAnswer { Ack, Can, Failed };

// An ACK or NAK that comes before the block can have reached the receiver at the line's 4800
// baud, counted from its SOH, answers something else (a stray or doubled ACK, NAKs that came
// while a repeat was going out): it is dropped, and costs no attempt. A pty or an adapter's
// buffer cannot tell when the bytes are across, so the time is counted on every line.
BlockAnswer AwaitBlockAnswer() {
  const int64_t acrossAt = engine.BlockHandedOverAt + kBlockWireBytes * kCharacterMicros;
  for (;;) {
    const uint8_t b = ReceiveTimed();
    if (!ReceivedCleanly()) return BlockAnswer::Failed;
    if (b == kCan) return BlockAnswer::Can;
    if ((b == kAck || b == kNak) && Time().NowMicros() < acrossAt) continue;
    if (b == kAck) return BlockAnswer::Ack;
    if (b == kNak) return BlockAnswer::Failed;
  }
}

// An answer belongs to what is being sent only when it arrived after its last byte went out:
// what waited before it (a doubled ACK, NAKs that piled up while the program was stopped, noise)
// is dropped before the first byte goes, and again right before the last one.
void DropEarlierAnswers() { DropInput(); }

// Until the bytes sent so far have left the PC, not only into the host's queue: the receiver
// has had all of them but the checksum before an answer can be its answer to this block.
void AwaitSentOut() {
  if (engine.SendResult != tsTimeout && !Stopped())
    while (!SerialSentOut() && !WaitEnded(engine.SendResult)) {
    }
}

void PutBlockOnWire() {
  DropEarlierAnswers();
  SendTimed(kSoh);
  engine.BlockHandedOverAt = Time().NowMicros();
  NoteDataStart();
  Delay(kBytePauseMs);
  SendTimed(engine.Block.BlockNoByte);
  Delay(kBytePauseMs);
  SendTimed(engine.Block.BlockNoComplement);
  Delay(kBytePauseMs);
  for (uint8_t b : engine.Block.BlockData) SendTimed(b);
  Delay(kBytePauseMs);
  AwaitSentOut();
  DropEarlierAnswers();
  SendTimed(engine.Block.BlockChecksum);
}

void SendBlock() {
  bool sent = false;
  for (int attempt = 0; attempt < kBlockAttempts && !sent && !Stopped(); ++attempt) {
    if (attempt > 0) NoteRepeat();
    StartTimer(kLongWindow);
    PutBlockOnWire();
    switch (AwaitBlockAnswer()) {
      case BlockAnswer::Ack:
        ++engine.SendBlockNo;
        engine.BlockIndex = 0;
        engine.Block.BlockChecksum = 0;
        sent = true;
        NoteBlockDone();
        break;
      case BlockAnswer::Can:
        engine.Status = tsRemoteAbort;  // the receiver has given up: no further attempt
        return;
      case BlockAnswer::Failed:
        break;
    }
  }
  if (!sent && !Stopped()) engine.Status = tsLineError;
}

void SendLastBlock() {
  if (engine.BlockIndex == 0 || engine.Status != tsSending) return;
  for (; engine.BlockIndex < kBlockSize; ++engine.BlockIndex) {
    engine.Block.BlockData[engine.BlockIndex] = kFill;
    engine.Block.BlockChecksum = uint8_t(engine.Block.BlockChecksum + kFill);
  }
  engine.Block.BlockNoByte = engine.SendBlockNo;
  engine.Block.BlockNoComplement = uint8_t(~engine.SendBlockNo);
  SendBlock();
}

// ---- Receiving side -------------------------------------------------------------------------

// The block's own bytes: number, complement and checksum.
TBlockVerdict CheckBlockContents() {
  if (uint8_t(~engine.Block.BlockNoComplement) != engine.Block.BlockNoByte) return bvBad;
  if (engine.Block.BlockNoByte == uint8_t(engine.ExpectedBlockNo - 1)) return bvDuplicate;
  if (engine.Block.BlockNoByte != engine.ExpectedBlockNo) return bvBad;
  uint8_t sum = 0;
  for (uint8_t b : engine.Block.BlockData) sum = uint8_t(sum + b);
  return sum == engine.Block.BlockChecksum ? bvGood : bvBad;
}

// A block with other bytes right behind it was framed wrong (a doubled byte, a cut-off start
// read together with its repeat): its checksum may well still match, so it is bad.
TBlockVerdict CheckBlock() { return engine.BlockFramedRight ? CheckBlockContents() : bvBad; }

// An EOT standing alone (or right behind a block) is answered with NAK: a sender at its end says
// EOT again, one that still waits for the answer to its block sends the block again. The window
// for either starts anew.
void AskAboutTheEot() {
  StartTimer(kLongWindow);
  DropInput();
  SendTimed(kNak);
  engine.EotAsked = true;
}

enum class BlockStart {
  Soh,         // a block start came
  Decided,     // the end, an abort, ESC or a line that went
  WindowOver,  // silence through the window, or a damaged byte
  Missed,      // silence after bytes that were no block start: a block whose start was missed
  Refused,     // the sender said its end twice while the expected block is still missing
};

// What a byte of the protocol that came while waiting for a block start turned out to be.
enum class Lone { Alone, Doubled, Data };

// A byte stands alone when the line stays quiet right behind it; one with the same byte right
// behind is doubled; one with any other byte behind is data of a block whose start was missed
// (the byte behind is read again by the next ReceiveTimed).
Lone LookBehindByte(uint8_t b) {
  uint8_t next = 0;
  if (!ByteWithin(RightBehindMicros(kCharacterMicros), next)) return Lone::Alone;
  if (engine.ReceiveResult != tsNoError) return Lone::Data;
  if (next == b) return Lone::Doubled;
  engine.HeldByte = next;
  return Lone::Data;
}

// After every byte read while waiting for a block start: the wait is over when ESC was
// pressed, the line went, or the window ended (with silence or a damaged byte).
std::optional<BlockStart> EndOfTheWait() {
  if (Stopped()) return BlockStart::Decided;
  if (engine.ReceiveResult == tsNoError) return std::nullopt;
  engine.EotAsked = false;
  return BlockStart::WindowOver;
}

// ReceiveBlock's wait in one window: bytes up to a block start, an end, or the end of the window.
//
// A sender that ends the file sends EOT and waits for the answer; asked with NAK, it says EOT
// again. An EOT is therefore the end only when it comes again after the NAK that answered it,
// each standing alone on the line; anything else in between (a block start, other bytes, the end
// of the window) means the first was noise or a byte of a block whose start was missed. A CAN
// amid such bytes is data too; two in a row, or one that is all the sender says, end the
// transfer.
BlockStart AwaitBlockStart() {
  bool hunting = false;  // bytes other than a block start came in this wait
  for (;;) {
    const uint8_t b = ReceiveTimed();
    if (const auto over = EndOfTheWait()) {
      return *over == BlockStart::WindowOver && hunting && engine.ReceiveResult == tsTimeout ? BlockStart::Missed : *over;
    }
    if (b == kSoh) {
      NoteDataStart();
      engine.EotAsked = false;
      engine.BlockIndex = 0;
      engine.Block.BlockChecksum = 0;
      return BlockStart::Soh;
    }
    const Lone lone = b == kCan || b == kEot ? LookBehindByte(b) : Lone::Data;
    if (const auto over = EndOfTheWait()) return *over;
    if (b == kCan && (lone == Lone::Doubled || (lone == Lone::Alone && !hunting))) {
      engine.Status = tsRemoteAbort;
      return BlockStart::Decided;
    }
    if (b == kEot && lone == Lone::Alone) {
      if (!engine.EotAsked) {
        AskAboutTheEot();
        hunting = false;
        continue;
      }
      engine.EotAsked = false;
      if (engine.ExpectedBlockOwed) return BlockStart::Refused;  // the sender ends without the block
      engine.Status = tsEndOfFile;
      return BlockStart::Decided;
    }
    hunting = true;
    engine.EotAsked = false;
    if (lone == Lone::Doubled) engine.HeldByte = b;  // the second of two EOTs is looked at in turn
  }
}

// The rest of a copy of the block in the buffer that came right behind it, at the pace the
// block came; true when it is the same block, byte for byte.
bool CopyOfTheBlockFollows(int64_t character) {
  TBlockBuffer copy{};
  const TWindow window = CurrentWindow();
  StartExactTimer(RightBehindMicros(character) * kBlockWireBytes);
  copy.BlockNoByte = ReceiveTimed();
  copy.BlockNoComplement = ReceiveTimed();
  for (uint8_t& b : copy.BlockData) b = ReceiveTimed();
  copy.BlockChecksum = ReceiveTimed();
  const bool whole = ReceivedCleanly();
  RestoreWindow(window);
  return whole && copy == engine.Block;
}

// Behind a block whose own bytes hold, within a character time at the pace it came (never
// slower than the line's 4800 baud; bytes that already wait count at once, so a faster link
// costs no wait): nothing, the same block again (a sender that was asked twice; all its copies
// are taken as one, which gets one ACK), or an EOT standing alone (a sender that took a stray
// ACK for this block's answer). Anything else means the block was framed wrong.
void LookBehindTheBlock(int64_t character) {
  engine.BlockFramedRight = true;
  engine.EotBehindBlock = false;
  for (;;) {
    uint8_t b = 0;
    if (!ByteWithin(RightBehindMicros(character), b)) return;
    if (engine.ReceiveResult == tsNoError && b == kSoh && CopyOfTheBlockFollows(character)) continue;
    if (engine.ReceiveResult == tsNoError && b == kEot && LookBehindByte(b) == Lone::Alone) {
      engine.EotBehindBlock = engine.ReceiveResult == tsNoError;
      engine.BlockFramedRight = engine.EotBehindBlock;
      return;
    }
    engine.BlockFramedRight = false;
    return;
  }
}

void ReadBlockBody() {
  const int64_t start = Time().NowMicros();  // the SOH has just come
  engine.Block.BlockNoByte = ReceiveTimed();
  engine.Block.BlockNoComplement = ReceiveTimed();
  for (uint8_t& b : engine.Block.BlockData) b = ReceiveTimed();
  engine.Block.BlockChecksum = ReceiveTimed();
  engine.BlockFramedRight = true;
  engine.EotBehindBlock = false;
  if (!ReceivedCleanly() || CheckBlockContents() == bvBad) return;  // asked for again at once
  const int64_t paced = (Time().NowMicros() - start) / (kBlockWireBytes - 1);
  LookBehindTheBlock(std::min(kCharacterMicros, paced));

  if (engine.ReceiveResult == tsLineError) engine.BlockFramedRight = false;
}

// How the last window of a ReceiveBlock call ended.
enum class BlockRead {
  Whole,    // a block was read without a time-out or line error (or the transfer was decided)
  Silence,  // the window ran out with no block begun
  Cut,      // part of a block came: a line error, a time-out after the SOH, bytes without one
  Refused,  // the sender said its end twice while the expected block is still missing
};

// The sender of a cut-off block waits for our answer, and a sender that repeats a block only
// when asked would otherwise wait for ever. The rest of the block is dropped and the block is
// asked for again.
void AskForTheBlockAgain() {
  NoteRepeat();
  StartTimer(kShortWindow);
  DropInput();
  SendTimed(kNak);
}

BlockRead ReadOneWindow() {
  StartTimer(kLongWindow);
  switch (AwaitBlockStart()) {
    case BlockStart::Decided:
      return BlockRead::Whole;
    case BlockStart::Refused:
      return BlockRead::Refused;
    case BlockStart::WindowOver:
      return engine.ReceiveResult == tsLineError ? BlockRead::Cut : BlockRead::Silence;
    case BlockStart::Missed:
      return BlockRead::Cut;
    case BlockStart::Soh:
      ReadBlockBody();
      break;
  }
  if (Stopped()) return BlockRead::Whole;
  return engine.ReceiveResult == tsNoError ? BlockRead::Whole : BlockRead::Cut;
}

// The first block gets one window per call; a later block up to ten. A window with a cut-off
// block is answered with NAK at its end, by the caller when the call ends with it. A call in
// which part of a block came ends as Cut, however quiet its later windows were.
BlockRead ReceiveBlock(bool first) {
  BlockRead read = BlockRead::Silence;
  bool cut = false;
  for (int window = 0; window < kBlockWindows && engine.Status == tsReceiving; ++window) {
    if (read == BlockRead::Cut) AskForTheBlockAgain();
    read = ReadOneWindow();
    if (read == BlockRead::Whole || read == BlockRead::Refused) return read;
    cut |= read == BlockRead::Cut;
    if (first) break;
  }
  return cut ? BlockRead::Cut : read;
}

// The receive loops' answer to the block in the buffer. The ACK of a block that had
// an EOT right behind it waits: that EOT is asked about first (a sender that took a stray ACK for
// the block's answer says it again; one that still waits for the answer sends the block again).
void AnswerBlock(TBlockVerdict verdict) {
  switch (verdict) {
    case bvBad:
      engine.EotBehindBlock = false;
      engine.EotAsked = false;
      DropInput();
      SendTimed(kNak);
      break;
    case bvDuplicate:
      if (engine.EotBehindBlock) {
        engine.EotBehindBlock = false;
        AskAboutTheEot();
        break;
      }
      engine.EotAsked = false;
      SendTimed(kAck);
      break;
    default:
      Halt(kExitBadVerdict);
  }
}

// A block whose number and complement say it is the one expected, refused: until it comes good,
// no EOT ends the file.
void NoteRefusedBlock() {
  if (uint8_t(~engine.Block.BlockNoComplement) == engine.Block.BlockNoByte && engine.Block.BlockNoByte == engine.ExpectedBlockNo)
    engine.ExpectedBlockOwed = true;
}

// The common loop of ReceiveFirstBlock and ReceiveNextBlock; true when a good block arrived.
bool ReceiveBlockWithRetries(bool first, TBlockVerdict verdict) {
  int attempts = 0;
  for (;;) {
    StartTimer(kShortWindow);
    bool received = false;
    do {
      ++attempts;
      if (verdict == bvBad && (attempts > 1 || !first)) NoteRepeat();  // not the NAK that starts
      AnswerBlock(verdict);
      const BlockRead read = ReceiveBlock(first);
      received = read == BlockRead::Whole;
      // Silence is asked about again with NAK, as is a cut-off block: an ACK would tell a sender
      // that still waits for the answer to its block that the block arrived. A NAK brings a
      // repeat of the block before, if that is what the sender waits with, and it is taken as the
      // duplicate it is.
      if (!received) verdict = bvBad;
    } while (!received && attempts < kBlockAttempts);
    // Only a block read whole is judged: after a failed read the buffer holds a cut-off block
    // (or the last transfer's), which must never pass as good.
    if (engine.Status == tsReceiving) verdict = received ? CheckBlock() : bvBad;
    if (engine.Status == tsReceiving && received && verdict == bvBad) NoteRefusedBlock();
    if (attempts >= kBlockAttempts || engine.Status != tsReceiving || verdict == bvGood) break;
  }
  const bool good = engine.Status == tsReceiving && verdict == bvGood;
  if (good) {
    engine.ExpectedBlockOwed = false;
    NoteBlockDone();
  }
  return good;
}

void ReceiveFirstBlock() {
  engine.ExpectedBlockNo = 1;
  engine.ExpectedBlockOwed = false;
  engine.EotAsked = false;
  engine.EotBehindBlock = false;
  engine.HeldByte = -1;
  if (!ReceiveBlockWithRetries(true, bvBad) && engine.Status == tsReceiving) engine.Status = tsNoSender;
}

void ReceiveNextBlock() {
  ++engine.ExpectedBlockNo;
  if (!ReceiveBlockWithRetries(false, bvDuplicate) && engine.Status == tsReceiving) engine.Status = tsTimeout;
}

// ---- Opening and closing --------------------------------------------------------------------

void OpenForReceiving(const TSerialSettings& line) {
  if (!SerialOpen(line)) {
    engine.Status = tsPortUnusable;
    return;
  }
  engine.Direction = tdReceive;
  engine.Status = tsReceiving;
  engine.Active = true;
  StartProgress(tdReceive);
  ReceiveFirstBlock();
  engine.Active = engine.Status == tsReceiving || engine.Status == tsEndOfFile;
}

// A receiver started before the send (as the Notepad is asked to be) may have said its first NAK
// already: the open keeps it, so the send starts at once instead of at the receiver's next NAK.
void OpenForSending(const TSerialSettings& line) {
  if (!SerialOpenKeeping(line, kNak)) {
    engine.Status = tsPortUnusable;
    return;
  }
  engine.SendBlockNo = 1;
  engine.BlockIndex = 0;
  engine.Block.BlockChecksum = 0;
  engine.FileEnded = false;
  engine.Direction = tdSend;
  engine.Status = tsNoReceiver;
  engine.Active = true;
  StartProgress(tdSend);
  // One byte per window: anything but NAK (a 'C' asking for CRC, noise) uses the window up.
  for (int window = 0; window < kBlockAttempts && engine.Status == tsNoReceiver; ++window) {
    StartTimer(kLongWindow);
    const uint8_t b = ReceiveTimed();
    if (engine.ReceiveResult == tsNoError && engine.Status == tsNoReceiver && b == kNak) engine.Status = tsSending;
  }
  if (engine.Status == tsNoReceiver) {
    engine.Status = tsNoConnection;
    engine.Active = false;
  }
}

void CloseReceiving() {
  if (engine.Status == tsEndOfFile)
    SendTimed(kAck);
  else
    SendCancel();
  Delay(kClosePauseMs);
}

// A sender at its EOT may wait for ACK alone, take anything else for noise, throw away what
// follows and send EOT again (lrzsz does, for a minute each time): every EOT it repeats is
// cancelled again, until a second passes without one.
void CancelRepeatedEots() {
  for (int attempt = 0; attempt < kEotAttempts; ++attempt) {
    StartTimer(kShortWindow);
    bool eot = false;
    while (!eot) {
      const uint8_t b = ReceiveTimed();
      if (!ReceivedCleanly()) return;
      eot = b == kEot;
    }
    StartTimer(kShortWindow);
    SendCancel();
  }
}

// A receive that the program abandons (a file that could not be written, a signal) has data
// that is not safely on disk, even after the sender's EOT: the sender must not be told that
// the file arrived.
void CancelAbandonedReceive() {
  const bool atTheEnd = engine.Status == tsEndOfFile;
  StartTimer(kShortWindow);
  SendCancel();
  if (atTheEnd) CancelRepeatedEots();
  Delay(kClosePauseMs);
}

// A send whose data did not all arrive must not end like a complete file: after the EOT the
// Notepad would keep the part it has as the whole file. It is cancelled instead (after ESC even
// the CAN stays unsent, as every byte does).
void CancelFailedSend() {
  StartTimer(kShortWindow);
  SendCancel();
  Delay(kClosePauseMs);
}

// A NAK to the EOT may be noise of a burst with the receiver's ACK amid it; a receiver that has
// acknowledged its EOT is gone and answers no repeat. What comes right behind the NAK is read,
// and an ACK among it is the answer.
bool AckAmidTheBytesBehind() {
  uint8_t b = 0;
  while (ByteWithin(RightBehindMicros(kCharacterMicros), b) && engine.ReceiveResult == tsNoError)
    if (b == kAck) return true;
  return false;
}

// The last block, then the EOT up to ten times, a second apart, until it is acknowledged. A send
// stays complete (tsSending) only with that ACK: without it the receiver may well not hold the
// file, whether the line went (tsNoConnection), the receiver cancelled (tsRemoteAbort) or
// nothing answered (tsLineError).
void EndTheFile() {
  if (engine.FileEnded) return;
  engine.FileEnded = true;
  SendLastBlock();
  if (engine.Status != tsSending) return;
  bool acknowledged = false;
  for (int attempt = 0; attempt < kEotAttempts && !acknowledged && engine.Status == tsSending; ++attempt) {
    StartTimer(kShortWindow);
    DropEarlierAnswers();
    SendTimed(kEot);
    if (engine.SendResult == tsTimeout) continue;
    const uint8_t b = ReceiveTimed();
    if (!ReceivedCleanly()) continue;
    acknowledged = b == kAck || (b == kNak && AckAmidTheBytesBehind());
    if (b == kCan) engine.Status = tsRemoteAbort;  // the receiver has given up: no further EOT
  }
  if (!acknowledged && engine.Status == tsSending) engine.Status = tsLineError;
}

void CloseSending() {
  EndTheFile();
  if (engine.Status != tsSending) CancelFailedSend();
}

void EndTransfer() {
  engine.Status = tsNoConnection;
  engine.Direction = tdNone;
  engine.Active = false;
}

const char* TextOf(uint8_t status) {
  switch (status) {
    case tsNoError: return "Kein Fehler";
    case tsNoReceiver: return "Kein Empf\x84nger";
    case tsNoSender: return "Kein Sender";
    case tsTimeout: return "Zeit abgelaufen...";
    case tsLineError: return "Leitungsfehler";
    case tsChipProblem: return "Problem beim Baustein";
    case tsNoConnection: return "Keine Verbindung";
    case tsReceiving: return "laufender Empfang";
    case tsSending: return "laufende Sendung";
    case tsEndOfFile: return "Dateiende erhalten";
    case tsRemoteAbort: return "Abbruch durch Gegenseite";
    case tsUserAbort: return "Benutzerabbruch";
    case tsPortUnusable: return "COM-Port nicht verwendbar";
  }
  return "Ung\x81ltiger Status !!!!";
}

}  // namespace

void XModemOpen(uint8_t direction, const TSerialSettings& line) {
  engine.Direction = tdNone;
  switch (direction) {
    case tdReceive:
      OpenForReceiving(line);
      break;
    case tdSend:
      OpenForSending(line);
      break;
    default:
      engine.Status = tsNoConnection;
      engine.Active = false;
      Halt(kExitBadDirection);
  }
}

bool XModemSendByte(uint8_t b) {
  if (!engine.Active || engine.Status != tsSending) return false;
  if (engine.BlockIndex == kBlockSize) SendLastBlock();
  if (engine.Status != tsSending) return false;
  engine.Block.BlockData[engine.BlockIndex] = b;
  engine.Block.BlockChecksum = uint8_t(engine.Block.BlockChecksum + b);
  ++engine.BlockIndex;
  return true;
}

bool XModemReceiveByte(uint8_t& b) {
  if (!engine.Active || engine.Status != tsReceiving) return false;
  if (engine.BlockIndex == kBlockSize) {
    if (engine.BeforeAckProc != nullptr) engine.BeforeAckProc();
    ReceiveNextBlock();
  }
  if (engine.Status != tsReceiving) return false;
  b = engine.Block.BlockData[engine.BlockIndex];
  ++engine.BlockIndex;
  return true;
}

void XModemFlush() {
  if (engine.Active && engine.Direction == tdSend) EndTheFile();
}

TTransferStatus XModemStatus() { return engine.Status; }

std::string XModemStatusTextOf(uint8_t status) {
  return std::string(TextOf(status)).substr(0, kStatusTextMax);
}

std::string XModemStatusText() { return XModemStatusTextOf(engine.Status); }

void XModemClose() {
  if (engine.Active) {
    switch (engine.Direction) {
      case tdReceive:
        CloseReceiving();
        break;
      case tdSend:
        CloseSending();
        break;
      default:
        engine.Active = false;
        Halt(kExitBadVerdict);
    }
    EndTransfer();
  }
  SerialClose();
}

void XModemSetProgress(XModemProgressProc proc) { engine.ProgressProc = proc; }
void XModemSetBeforeAck(XModemBeforeAckProc proc) { engine.BeforeAckProc = proc; }

void XModemInit() {
  engine = XModemState{};
  engine.SavedExit = ExitProc;
  ExitProc = XModemExit;
}

// A transfer that the program abandons (a file error, a signal) is cancelled: a send must not
// reach the Notepad as a complete file, and a receive must not acknowledge an EOT whose data is
// not on disk. The normal end closes the transfer before the program ends.
void XModemExit() {
  ExitProc = engine.SavedExit;
  if (!engine.Active) return;
  switch (engine.Direction) {
    case tdSend:
      CancelFailedSend();
      break;
    case tdReceive:
      CancelAbandonedReceive();
      break;
    default:
      break;
  }
  EndTransfer();
  SerialClose();
}
