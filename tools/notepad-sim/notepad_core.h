// NOTEPAD: the Notepad's side of one XMODEM checksum transfer, as a state machine of bytes and time.
//
//   NotepadRole      the Notepad sends a file to the PC, or receives one from it
//   NotepadFault     what it can do wrong on purpose, at which block, how often, how late
//   NotepadConfig    the role, the file, the Notepad's own timing and one fault
//   NotepadOutcome   how the transfer ended as the Notepad sees it
//   NotepadCore      the machine itself; a LinePeer, so the same object serves the emulated
//                    UART's line in-process and a pty in tools/notepad-sim
//   NotepadFaultName, NotepadParseFault, NotepadOutcomeName   text forms for the command line
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/peer.h"

enum class NotepadRole { Send, Receive };

enum class NotepadFaultKind {
  None,
  NoAnswer,      // says nothing at all
  LateAnswer,    // every block (sending) or answer (receiving) comes DelayMicros late
  CorruptBlock,  // sending: block N goes out once with a wrong checksum
  RepeatBlock,   // sending: block N goes out again after its ACK, as if the ACK was lost
  NakStorm,      // receiving: block N is answered with NAK Count times before it is taken
                 // (N = the blocks + 1: the EOT, and so for Cancel and HangUp)
  Cancel,        // CAN in place of block N (sending) or of the answer to block N (receiving)
  StrayBytes,    // Count noise bytes before block N (sending) or before its answer (receiving)
  CrcRequest,    // receiving: a 'C' (asking for CRC) before the first NAK
  HangUp,        // the line goes dead in place of block N or of its answer
};

struct NotepadFault {
  NotepadFaultKind Kind = NotepadFaultKind::None;
  int Block = 1;  // 1 = the first block of the file (counted without wrap-around)
  int Count = 1;
  int64_t DelayMicros = 0;
};

struct NotepadConfig {
  NotepadRole Role = NotepadRole::Send;
  std::vector<uint8_t> File;  // the file to send
  NotepadFault Fault;
  int64_t StartDelayMicros = 0;          // receiving: the first NAK comes after this
  int64_t NakIntervalMicros = 10000000;  // receiving: silence after which NAK is said again
  int NakTries = 10;                     // receiving: NAKs into silence before giving up
  int64_t AnswerTimeoutMicros = 10000000;  // sending: no answer to a block: send it again
  int Retries = 10;                      // sending: attempts at one block or the EOT
  int64_t StartTimeoutMicros = 60000000;   // sending: how long to wait for the first NAK
  int64_t ByteGapMicros = 1000000;       // receiving: a block that stops this long is bad
  int64_t ByteMicros = 0;                // time of one byte on the wire, either way; 0 = no time
  int64_t CrcLeadMicros = 3000000;       // receiving with CrcRequest: 'C' this long before NAK
};

// One byte's time on a 4800 baud 8N1 wire (ten bits).
constexpr int64_t kByteMicros4800 = 2083;

// The two roles with the rest of the configuration as it starts. The receiving Notepad sits on
// a 4800 baud wire: a block has reached it, and can be answered, only once its bytes could have
// crossed; the sending one is unpaced unless asked.
NotepadConfig NotepadSendingConfig(std::vector<uint8_t> file, NotepadFault fault = {});
NotepadConfig NotepadReceivingConfig(NotepadFault fault = {});

enum class NotepadOutcome {
  Running,
  Complete,   // the file went across and its end was acknowledged
  Cancelled,  // the PC sent CAN
  GaveUp,     // the Notepad's own retries ran out
  Aborted,    // the Notepad cancelled or hung up (a fault)
};

class NotepadCore : public LinePeer {
 public:
  explicit NotepadCore(NotepadConfig config);

  void ReceiveFromPc(uint8_t b, int64_t nowMicros) override;
  bool SendToPc(uint8_t& b, int64_t nowMicros) override;
  bool HungUp() const override { return hungUp_; }

  // Runs the timers up to `nowMicros` (SendToPc does this too).
  void Advance(int64_t nowMicros);
  // The next moment at which something is due (a byte, a time-out); nullopt when nothing is.
  std::optional<int64_t> NextDueMicros() const;
  int64_t NextActMicros(int64_t) const override { return NextDueMicros().value_or(INT64_MAX); }

  NotepadOutcome Outcome() const { return outcome_; }
  // Receiving: the data of every accepted block, fill bytes included.
  const std::vector<uint8_t>& Received() const { return received_; }
  // Everything the PC sent, and everything the Notepad sent, in order.
  const std::vector<uint8_t>& FromPc() const { return fromPc_; }
  const std::vector<uint8_t>& ToPc() const { return toPc_; }
  // Blocks sent (sending, repeats included) or answered with ACK (receiving, repeats included).
  // Sending: from the moment block 1 started on the wire to the moment the EOT did; -1 until
  // both have left. The data phase of a paced line, for its throughput.
  int64_t DataPhaseMicros() const { return dataEnd_ >= 0 && dataStart_ >= 0 ? dataEnd_ - dataStart_ : -1; }
  int BlocksSent() const { return blocksSent_; }
  int BlocksAcked() const { return blocksAcked_; }

 private:
  enum class State { Start, AwaitAnswer, AwaitEotAnswer, AwaitBlock, InBlock, Done };

  enum class Mark : uint8_t { None, DataStart, DataEnd };
  struct Out {
    uint8_t Byte;
    int64_t NotBefore;
    Mark Marks = Mark::None;
  };

  // A byte from the PC on its way over a paced wire, and the moment it has arrived.
  struct In {
    uint8_t Byte;
    int64_t At;
  };

  void Queue(const std::vector<uint8_t>& bytes, int64_t at, Mark first = Mark::None);
  int64_t DueOut() const;
  void RunTimers(int64_t now);
  void TakeFromPc(uint8_t b, int64_t at);
  void Finish(NotepadOutcome outcome);
  bool FaultAt(NotepadFaultKind kind, int block) const;
  int64_t Late() const;

  // Sending
  void SenderByte(uint8_t b, int64_t now);
  void SendBlock(int64_t now, bool corrupt);
  void SendEot(int64_t now);
  void SendNext(int64_t now);
  void SenderTimeout(int64_t now);
  std::vector<uint8_t> BlockBytes(int index, bool corrupt) const;
  int BlockCount() const;

  // Receiving
  void ReceiverByte(uint8_t b, int64_t now);
  void JudgeBlock(int64_t now);
  bool AnsweredByAFault(int n, int64_t now);
  void Answer(uint8_t b, int64_t now);
  void ReceiverTimeout(int64_t now);

  NotepadConfig config_;
  State state_ = State::Start;
  NotepadOutcome outcome_ = NotepadOutcome::Running;
  bool hungUp_ = false;
  std::deque<Out> out_;
  std::deque<In> inbound_;
  int64_t lastByteArrives_ = INT64_MIN / 2;  // when the last byte from the PC has arrived (paced)
  int64_t lastByteOut_ = INT64_MIN / 2;  // when the last byte left (for pacing)
  int64_t quietSince_ = 0;               // when the Notepad last finished saying something
  int64_t lastByteIn_ = 0;
  int64_t startedAt_ = -1;
  std::vector<uint8_t> received_;
  std::vector<uint8_t> fromPc_;
  std::vector<uint8_t> toPc_;
  int64_t dataStart_ = -1;
  int64_t dataEnd_ = -1;
  int blocksSent_ = 0;
  int blocksAcked_ = 0;

  // Sending: the block in flight (0-based index into the file's blocks), its tries, the repeat.
  int blockIndex_ = 0;
  int tries_ = 0;
  bool corruptDone_ = false;
  bool repeatDone_ = false;
  bool repeating_ = false;

  // Receiving: the block being read, the number expected next, the storm still to come.
  std::vector<uint8_t> block_;
  uint8_t expected_ = 1;
  int expectedIndex_ = 0;  // 0-based index of the expected block, without wrap-around
  int nakTries_ = 0;
  int stormLeft_ = -1;
  bool crcSent_ = false;
};

std::string NotepadFaultName(NotepadFaultKind kind);
// "kind[:block[:count]]" or "late:micros"; nullopt when the text names no fault.
std::optional<NotepadFault> NotepadParseFault(const std::string& text);
std::string NotepadOutcomeName(NotepadOutcome outcome);
