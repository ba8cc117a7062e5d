/*
 * Plays one end of an XMODEM checksum transfer as a state machine that reads no clock: callers
 * hand in bytes and the current time, which must not run backwards. Incoming bytes enter through
 * ReceiveFromPc, wait in inbound_ if the line is paced, and reach SenderByte or ReceiverByte
 * according to the role. Replies collect in out_, and SendToPc releases them one by one. Advance
 * runs the time-outs, which stand still while out_ holds anything. At most one configured fault
 * changes the normal course at a chosen block.
 */
#include "notepad-sim/notepad_core.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

constexpr uint8_t kSoh = 0x01;   // starts every data block
constexpr uint8_t kEot = 0x04;   // sender: end of the file
constexpr uint8_t kAck = 0x06;   // receiver: block (or EOT) accepted
constexpr uint8_t kNak = 0x15;   // receiver: start, or send the block again
constexpr uint8_t kCan = 0x18;   // either side: abandon the transfer
constexpr uint8_t kFill = 0x1A;  // fills up the last block of a file
constexpr uint8_t kCrc = 'C';    // a receiver asking for the CRC form (the Notepad never does)
constexpr size_t kBlockSize = 128;
constexpr size_t kBlockBody = 131;  // number, complement, 128 data bytes, checksum

// Noise for StrayBytes: none of them means anything in XMODEM.
constexpr uint8_t kNoise[] = {0x55, 0xAA, 0x33, 0xF0, 0x7E};

// Cycles through kNoise, so a count of 7 gives the five bytes and then the first two again; zero
// gives an empty vector.
std::vector<uint8_t> Noise(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(kNoise[size_t(i) % sizeof kNoise]);
  return bytes;
}

struct FaultName {
  NotepadFaultKind Kind;
  const char* Name;
};

// Read in both directions, by NotepadFaultName and NotepadParseFault. A kind without a row here
// prints as "?" and cannot be parsed.
constexpr FaultName kFaultNames[] = {
    {NotepadFaultKind::None, "none"},
    {NotepadFaultKind::NoAnswer, "no-answer"},
    {NotepadFaultKind::LateAnswer, "late"},
    {NotepadFaultKind::CorruptBlock, "corrupt"},
    {NotepadFaultKind::RepeatBlock, "repeat"},
    {NotepadFaultKind::NakStorm, "nak-storm"},
    {NotepadFaultKind::Cancel, "cancel"},
    {NotepadFaultKind::StrayBytes, "stray"},
    {NotepadFaultKind::CrcRequest, "crc"},
    {NotepadFaultKind::HangUp, "hang-up"},
};

bool ParseNumber(const std::string& text, int64_t& value) {
  // Twelve digits at most keep the value below 10^12, so neither the loop here nor the later step
  // from milliseconds to microseconds can overflow int64_t.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

NotepadCore::NotepadCore(NotepadConfig config) : config_(std::move(config)) {}

// ---- Common ---------------------------------------------------------------------------------

void NotepadCore::Queue(const std::vector<uint8_t>& bytes, int64_t at, Mark first) {
  // The mark goes on the first byte alone, so it stamps the moment a block or the EOT begins. The
  // queue is strictly first in, first out: a byte with a later NotBefore also holds back those
  // behind it.
  for (uint8_t b : bytes) {
    out_.push_back(Out{b, at, first});
    first = Mark::None;
  }
}

// Leaves out_ untouched, so a last ACK or CAN queued before or after this call still goes out. A
// hang-up has to clear the queue itself.
void NotepadCore::Finish(NotepadOutcome outcome) {
  outcome_ = outcome;
  state_ = State::Done;
}

// Blocks count from 1 here while the stored indexes count from 0, hence the + 1 at the callers.
bool NotepadCore::FaultAt(NotepadFaultKind kind, int block) const {
  return config_.Fault.Kind == kind && config_.Fault.Block == block;
}

int64_t NotepadCore::Late() const {
  return config_.Fault.Kind == NotepadFaultKind::LateAnswer ? config_.Fault.DelayMicros : 0;
}

void NotepadCore::ReceiveFromPc(uint8_t b, int64_t nowMicros) {
  if (hungUp_) return;
  // Bytes that arrived earlier and time-outs already due are dealt with first, so that the new
  // byte meets the state it would have met on a real line.
  Advance(nowMicros);
  if (config_.ByteMicros == 0) {
    TakeFromPc(b, nowMicros);
    return;
  }
  // Paced, a byte has reached the Notepad only once its own character time on the wire has
  // passed, counted from the end of the byte before it or from now on a quiet line.
  lastByteArrives_ = std::max(lastByteArrives_, nowMicros) + config_.ByteMicros;
  // Three bytes handed over together at time 0 with 2083 us per byte arrive at 2083, 4166 and
  // 6249. A whole block of 132 bytes takes 274956 us.
  inbound_.push_back(In{b, lastByteArrives_});
}

void NotepadCore::TakeFromPc(uint8_t b, int64_t at) {
  // Logged before the state is looked at, so FromPc also shows what came in after the end or while
  // the Notepad plays dead.
  fromPc_.push_back(b);
  lastByteIn_ = at;
  if (state_ == State::Done || config_.Fault.Kind == NotepadFaultKind::NoAnswer) return;
  if (config_.Role == NotepadRole::Send)
    SenderByte(b, at);
  else
    ReceiverByte(b, at);
}

// Gives out one byte per call; the caller repeats until false, which means nothing is due yet,
// nothing is queued or the line is dead. It still works in State::Done, so that the final answer
// can leave.
bool NotepadCore::SendToPc(uint8_t& b, int64_t nowMicros) {
  if (hungUp_) return false;
  Advance(nowMicros);
  if (out_.empty()) return false;
  const int64_t due = DueOut();
  if (nowMicros < due) return false;
  b = out_.front().Byte;
  const Mark mark = out_.front().Marks;
  out_.pop_front();
  toPc_.push_back(b);
  // Paced, a byte leaves at its own moment on the wire, however late it was asked for: the next
  // one counts from there, so that late wake-ups do not add up to a slower line.
  lastByteOut_ = config_.ByteMicros > 0 ? due : nowMicros;
  // Block 1 carries its mark again when it is resent; the test for a negative value keeps the
  // first moment.
  if (mark == Mark::DataStart && dataStart_ < 0) dataStart_ = nowMicros;
  if (mark == Mark::DataEnd && dataEnd_ < 0) dataEnd_ = nowMicros;
  // The silence that the answer and NAK time-outs measure starts here, once the last queued byte
  // is gone.
  if (out_.empty()) quietSince_ = nowMicros;
  return true;
}

// The moment the next byte toward the PC has crossed the wire: paced, its character time after
// it may start (its own moment, or the end of the byte before it), so that the first byte
// after a quiet moment takes its time too.
int64_t NotepadCore::DueOut() const {
  const Out& next = out_.front();
  if (config_.ByteMicros == 0) return next.NotBefore;
  // With 2083 us per byte, two bytes queued for time 0 on a quiet line are due at 2083 and 4166.
  // The max makes the second wait for the first.
  return std::max(next.NotBefore, lastByteOut_) + config_.ByteMicros;
}

void NotepadCore::Advance(int64_t now) {
  if (startedAt_ < 0) {
    startedAt_ = now;
    quietSince_ = now;
    lastByteIn_ = now;
  }
  while (!inbound_.empty() && inbound_.front().At <= now && !hungUp_) {
    const In in = inbound_.front();
    inbound_.pop_front();
    // Time-outs that ran out before this byte arrived must fire before it is taken, even if the
    // caller woke up late. Otherwise the byte would refresh lastByteIn_ and hide the silence.
    RunTimers(in.At);
    TakeFromPc(in.Byte, in.At);
  }
  RunTimers(now);
}

void NotepadCore::RunTimers(int64_t now) {
  if (hungUp_ || state_ == State::Done || config_.Fault.Kind == NotepadFaultKind::NoAnswer) return;
  if (config_.Role == NotepadRole::Send)
    SenderTimeout(now);
  else
    ReceiverTimeout(now);
}

// Has to mirror the conditions in SenderTimeout and ReceiverTimeout. If a deadline here came later
// than theirs, a caller sleeping until it would act late; if earlier, it would wake for nothing.
std::optional<int64_t> NotepadCore::NextDueMicros() const {
  std::optional<int64_t> due;
  auto consider = [&](int64_t t) { due = due ? std::min(*due, t) : t; };
  if (hungUp_) return due;
  if (!out_.empty()) consider(DueOut());
  if (!inbound_.empty()) consider(inbound_.front().At);
  if (state_ == State::Done || config_.Fault.Kind == NotepadFaultKind::NoAnswer || startedAt_ < 0)
    return due;
  if (!out_.empty()) return due;  // every timer counts from the end of what is being said
  const int64_t quiet = std::max(quietSince_, lastByteIn_);
  switch (state_) {
    case State::Start:
      consider(config_.Role == NotepadRole::Send ? startedAt_ + config_.StartTimeoutMicros
                                                 : startedAt_ + config_.StartDelayMicros);
      break;
    case State::AwaitAnswer:
    case State::AwaitEotAnswer:
      consider(quiet + config_.AnswerTimeoutMicros);
      break;
    case State::AwaitBlock:
      consider(quiet + config_.NakIntervalMicros);
      break;
    case State::InBlock:
      consider(lastByteIn_ + config_.ByteGapMicros);
      break;
    case State::Done:
      break;
  }
  return due;
}

// ---- Sending --------------------------------------------------------------------------------

int NotepadCore::BlockCount() const { return int((config_.File.size() + kBlockSize - 1) / kBlockSize); }

std::vector<uint8_t> NotepadCore::BlockBytes(int index, bool corrupt) const {
  std::vector<uint8_t> bytes;
  // The number on the wire wraps at 256: index 254 is sent as 255 with complement 0, index 255 as
  // 0 with complement 255.
  const uint8_t number = uint8_t(index + 1);
  bytes.push_back(kSoh);
  bytes.push_back(number);
  bytes.push_back(uint8_t(255 - number));
  uint8_t sum = 0;
  for (size_t i = 0; i < kBlockSize; ++i) {
    const size_t at = size_t(index) * kBlockSize + i;
    const uint8_t b = at < config_.File.size() ? config_.File[at] : kFill;
    bytes.push_back(b);
    sum = uint8_t(sum + b);
  }
  // An XOR with a non-zero value changes the checksum whatever it was, so the corrupt block is
  // sure to mismatch.
  bytes.push_back(corrupt ? uint8_t(sum ^ 0x5A) : sum);
  return bytes;
}

void NotepadCore::SendBlock(int64_t now, bool corrupt) {
  const int number = blockIndex_ + 1;
  // These faults belong to the first sending of a block. Without this test a resend, or the extra
  // copy from RepeatBlock, would set them off again.
  if (!repeating_ && tries_ == 0) {
    if (FaultAt(NotepadFaultKind::HangUp, number)) {
      out_.clear();
      hungUp_ = true;
      Finish(NotepadOutcome::Aborted);
      return;
    }
    if (FaultAt(NotepadFaultKind::Cancel, number)) {
      // The CAN is queued first and the state then becomes Done, so SendToPc still delivers it but
      // replies to it are merely logged.
      Queue({kCan}, now + Late());
      Finish(NotepadOutcome::Aborted);
      return;
    }
    if (FaultAt(NotepadFaultKind::StrayBytes, number)) Queue(Noise(config_.Fault.Count), now + Late());
  }
  Queue(BlockBytes(blockIndex_, corrupt), now + Late(), blockIndex_ == 0 ? Mark::DataStart : Mark::None);
  ++blocksSent_;
  state_ = State::AwaitAnswer;
}

void NotepadCore::SendEot(int64_t now) {
  Queue({kEot}, now + Late(), Mark::DataEnd);
  state_ = State::AwaitEotAnswer;
}

// The first try at the block in blockIndex_ (or the EOT after the last block).
void NotepadCore::SendNext(int64_t now) {
  // Each block, and the EOT too, starts with a full allowance of tries.
  tries_ = 0;
  if (blockIndex_ >= BlockCount()) {
    SendEot(now);
    return;
  }
  const bool corrupt = !corruptDone_ && FaultAt(NotepadFaultKind::CorruptBlock, blockIndex_ + 1);
  // Remembered for the whole transfer, so the resend after the NAK carries the right checksum.
  corruptDone_ |= corrupt;
  SendBlock(now, corrupt);
}

void NotepadCore::SenderByte(uint8_t b, int64_t now) {
  switch (state_) {
    case State::Start:
      if (b == kNak) SendNext(now);  // a 'C' is not understood: the Notepad waits for NAK
      break;
    case State::AwaitAnswer:
      if (!out_.empty()) break;  // an answer before the block has left is stale
      if (b == kAck) {
        ++blocksAcked_;
        // This ACK answers the extra copy, so the sender now moves on. With repeat:2 and a file of
        // 3 blocks, 4 blocks are sent and 4 acknowledged.
        if (repeating_) {
          repeating_ = false;
          ++blockIndex_;
          SendNext(now);
        } else if (!repeatDone_ && FaultAt(NotepadFaultKind::RepeatBlock, blockIndex_ + 1)) {
          repeatDone_ = true;
          repeating_ = true;
          tries_ = 0;
          SendBlock(now, false);
        } else {
          ++blockIndex_;
          SendNext(now);
        }
      } else if (b == kNak) {
        // NAKs and time-outs share this counter. With Retries at 10 a block goes out ten times,
        // and the tenth failure ends the transfer.
        if (++tries_ >= config_.Retries) {
          Finish(NotepadOutcome::GaveUp);
          return;
        }
        SendBlock(now, false);
      } else if (b == kCan) {
        Finish(NotepadOutcome::Cancelled);
      }
      break;
    case State::AwaitEotAnswer:
      if (!out_.empty()) break;
      if (b == kAck) {
        Finish(NotepadOutcome::Complete);
      } else if (b == kNak) {
        if (++tries_ >= config_.Retries) {
          Finish(NotepadOutcome::GaveUp);
          return;
        }
        SendEot(now);
      } else if (b == kCan) {
        Finish(NotepadOutcome::Cancelled);
      }
      break;
    default:
      break;
  }
}

void NotepadCore::SenderTimeout(int64_t now) {
  if (!out_.empty()) return;
  // Silence counts from the later of our last byte out and the PC's last byte in, so even a
  // meaningless byte from the PC puts off the resend.
  const int64_t quiet = std::max(quietSince_, lastByteIn_);
  if (state_ == State::Start) {
    if (now - startedAt_ >= config_.StartTimeoutMicros) Finish(NotepadOutcome::GaveUp);
    return;
  }
  if (state_ != State::AwaitAnswer && state_ != State::AwaitEotAnswer) return;
  if (now - quiet < config_.AnswerTimeoutMicros) return;
  if (++tries_ >= config_.Retries) {
    Finish(NotepadOutcome::GaveUp);
    return;
  }
  if (state_ == State::AwaitEotAnswer)
    SendEot(now);
  else
    SendBlock(now, false);
}

// ---- Receiving ------------------------------------------------------------------------------

void NotepadCore::Answer(uint8_t b, int64_t now) { Queue({b}, now + Late()); }

void NotepadCore::ReceiverTimeout(int64_t now) {
  if (!out_.empty()) return;
  if (state_ == State::Start) {
    // The NAK is timed from the planned moment rather than from now, so a late wake-up does not
    // shift it.
    const int64_t at = startedAt_ + config_.StartDelayMicros;
    if (now < at) return;
    if (config_.Fault.Kind == NotepadFaultKind::CrcRequest && !crcSent_) {
      crcSent_ = true;
      Queue({kCrc}, at);
      // Both bytes are queued at once. While the NAK waits out CrcLeadMicros, out_ is not empty
      // and no time-out can fire.
      Queue({kNak}, at + config_.CrcLeadMicros);
    } else {
      Queue({kNak}, at);
    }
    // The opening NAK counts as the first try: with NakTries at 10, ten NAKs go out into silence
    // and the next expiry gives up.
    nakTries_ = 1;
    state_ = State::AwaitBlock;
    return;
  }
  if (state_ == State::InBlock) {
    if (now - lastByteIn_ < config_.ByteGapMicros) return;
    // The partial block is dropped; block_ is cleared when the next SOH arrives.
    state_ = State::AwaitBlock;
    Queue({kNak}, now);
    return;
  }
  if (state_ != State::AwaitBlock) return;
  if (now - std::max(quietSince_, lastByteIn_) < config_.NakIntervalMicros) return;
  if (++nakTries_ > config_.NakTries) {
    Finish(NotepadOutcome::GaveUp);
    return;
  }
  Queue({kNak}, now);
}

void NotepadCore::ReceiverByte(uint8_t b, int64_t now) {
  if (state_ == State::Start) return;  // nothing is expected before the first NAK
  // Inside a block every byte is data, so a 0x04 or 0x18 in the file is not taken for EOT or CAN.
  if (state_ == State::InBlock) {
    block_.push_back(b);
    if (block_.size() == kBlockBody) JudgeBlock(now);
    return;
  }
  switch (b) {
    case kSoh:
      block_.clear();
      state_ = State::InBlock;
      break;
    case kEot:
      if (AnsweredByAFault(expectedIndex_ + 1, now)) break;
      Answer(kAck, now);
      Finish(NotepadOutcome::Complete);
      break;
    case kCan:
      Finish(NotepadOutcome::Cancelled);
      break;
    default:
      break;
  }
}

// A hang-up, a CAN or a NAK of the storm in place of the answer to block n; the EOT counts as
// the block after the last.
bool NotepadCore::AnsweredByAFault(int n, int64_t now) {
  if (FaultAt(NotepadFaultKind::HangUp, n)) {
    out_.clear();
    hungUp_ = true;
    Finish(NotepadOutcome::Aborted);
    return true;
  }
  if (FaultAt(NotepadFaultKind::Cancel, n)) {
    Answer(kCan, now);
    Finish(NotepadOutcome::Aborted);
    return true;
  }
  if (FaultAt(NotepadFaultKind::NakStorm, n)) {
    // Minus one means the storm has not begun. With a Count of 3 the block is refused three times
    // and accepted on its fourth arrival, when stormLeft_ is 0.
    if (stormLeft_ < 0) stormLeft_ = config_.Fault.Count;
    if (stormLeft_ > 0) {
      --stormLeft_;
      Answer(kNak, now);
      return true;
    }
  }
  return false;
}

void NotepadCore::JudgeBlock(int64_t now) {
  state_ = State::AwaitBlock;
  // Any complete block, even a bad one, shows that the PC is alive, so the count of unanswered
  // NAKs starts over.
  nakTries_ = 0;
  const uint8_t number = block_[0];
  if (uint8_t(255 - number) != block_[1]) {
    Answer(kNak, now);
    return;
  }
  // The cast matters at the wrap: when expected_ is 0 the block before it is 255, not -1. The
  // repeated data is not stored again and expected_ stays where it is.
  if (number == uint8_t(expected_ - 1)) {  // the PC missed our ACK and sent it again
    ++blocksAcked_;
    Answer(kAck, now);
    return;
  }
  uint8_t sum = 0;
  for (size_t i = 2; i < 2 + kBlockSize; ++i) sum = uint8_t(sum + block_[i]);
  if (number != expected_ || sum != block_[2 + kBlockSize]) {
    Answer(kNak, now);
    return;
  }
  const int n = expectedIndex_ + 1;
  // Must come before the block is stored. A NAK from the storm makes the PC resend the same
  // number, which has to be still the expected one.
  if (AnsweredByAFault(n, now)) return;
  received_.insert(received_.end(), block_.begin() + 2, block_.begin() + 2 + kBlockSize);
  // Wraps from 255 to 0, while expectedIndex_ goes on counting: after 256 blocks the next one has
  // number 1 on the wire but is block 257 for the faults.
  ++expected_;
  ++expectedIndex_;
  ++blocksAcked_;
  if (FaultAt(NotepadFaultKind::StrayBytes, n)) Queue(Noise(config_.Fault.Count), now + Late());
  Answer(kAck, now);
}

// ---- Text forms -----------------------------------------------------------------------------

std::string NotepadFaultName(NotepadFaultKind kind) {
  for (const FaultName& f : kFaultNames)
    if (f.Kind == kind) return f.Name;
  return "?";
}

// "nak-storm:2:3" gives block 2 and count 3; omitted parts keep the defaults of 1. An empty part,
// as in "cancel:", is refused by ParseNumber.
std::optional<NotepadFault> NotepadParseFault(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  NotepadFault fault;
  bool known = false;
  for (const FaultName& f : kFaultNames) {
    if (parts[0] == f.Name) {
      fault.Kind = f.Kind;
      known = true;
    }
  }
  if (!known || parts.size() > 3) return std::nullopt;
  int64_t value = 0;
  if (fault.Kind == NotepadFaultKind::LateAnswer) {
    // late:milliseconds
    if (parts.size() != 2 || !ParseNumber(parts[1], value)) return std::nullopt;
    // "late:250" becomes 250000 microseconds.
    fault.DelayMicros = value * 1000;
    return fault;
  }
  if (parts.size() >= 2) {
    // Checked before the narrowing to int, since ParseNumber lets through values up to twelve
    // digits long.
    if (!ParseNumber(parts[1], value) || value > INT_MAX) return std::nullopt;
    fault.Block = int(value);
  }
  if (parts.size() == 3) {
    if (!ParseNumber(parts[2], value) || value > INT_MAX) return std::nullopt;
    fault.Count = int(value);
  }
  return fault;
}

std::string NotepadOutcomeName(NotepadOutcome outcome) {
  switch (outcome) {
    // Also what a caller sees if it stops before the transfer has reached Finish.
    case NotepadOutcome::Running: return "running";
    case NotepadOutcome::Complete: return "complete";
    case NotepadOutcome::Cancelled: return "cancelled by the PC";
    case NotepadOutcome::GaveUp: return "gave up";
    case NotepadOutcome::Aborted: return "aborted on purpose";
  }
  return "?";
}

NotepadConfig NotepadSendingConfig(std::vector<uint8_t> file, NotepadFault fault) {
  NotepadConfig c;
  c.Role = NotepadRole::Send;
  // The file was taken by value and is moved on, so a caller that passes a temporary pays for no
  // copy here. ByteMicros stays 0, which leaves this role unpaced.
  c.File = std::move(file);
  c.Fault = fault;
  return c;
}

NotepadConfig NotepadReceivingConfig(NotepadFault fault) {
  NotepadConfig c;
  c.Role = NotepadRole::Receive;
  c.Fault = fault;
  c.ByteMicros = kByteMicros4800;
  return c;
}
