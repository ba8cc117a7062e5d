// A host tty as the wire of an emulated UART: a real serial device or a pty slave.
//
//   TtyLine::Open       opens the device exclusively and raw, its input queue emptied; on failure,
//                       the host's errno, and for a device in use the program that holds it
//   TtyLine             the LineBackend: termios for the frame, modem ioctls for the modem lines
//   SetReceiverQuery    how the line learns whether the chip can take a byte (for the idle wait)
//
// The original termios and modem lines go back, and the device is closed, when the line is
// destroyed and at every end of the program (host undo list), signals included. A pty has no
// modem lines: it reads CTS, DSR and DCD on until its master hangs up. Its far end cannot see
// RTS, so the line holds received bytes back while RTS is off (the driver's flow control still
// holds, and a pty that delivers faster than any wire loses nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/host.h"
#include "platform/line/line.h"

// The `hostErrno` of TtyLine::Open for the terminal the program itself runs in.
constexpr int kTtyOwnTerminal = -1;

// A process that has a device open: its number and its program's name (the host's bytes).
struct TtyHolder {
  int Pid = 0;  // 0: none seen (another user's process, or a lock alone)
  std::string Program;
};

class TtyLine : public LineBackend {
 public:
  // nullptr with `hostErrno` set when the device cannot serve as a serial line: ENOTTY for
  // something that is not a terminal, EBUSY for a device that another program holds (named in
  // `holder` where it can be seen), kTtyOwnTerminal for the program's own terminal (the user's
  // keys and screen, not a cable). The far end of a pty, which holds its master, holds nothing.
  static std::unique_ptr<TtyLine> Open(const std::string& path, int& hostErrno, TtyHolder& holder);
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  void SetReceiverQuery(std::function<bool()> receiverEmpty) { receiverEmpty_ = std::move(receiverEmpty); }

  bool CanSend() override;
  void Send(uint8_t b) override;
  bool OutputDrained() override;
  bool Take(uint8_t& b, uint8_t& errors) override;
  void DropInput() override;
  bool DropInputSeeing(uint8_t b) override;
  LineResult SetParameters(const LineParameters& p) override;
  LineResult SetModemControl(bool dtr, bool rts) override;
  LineResult GetModemStatus(uint8_t& lines) override;
  bool HungUp() override { return hungUp_; }
  std::string HangUpReason() const override;
  void Service() override;
  uint32_t ServeAndTake(bool wantByte) override;

 private:
  struct Host;  // the termios copies and other host state, kept out of this header
  TtyLine();
  void Release();
  void Flush();
  bool Refill();
  [[gnu::noinline]] bool TakeSlowly(uint8_t& b, uint8_t& errors);  // an empty buffer, a mark, RTS off
  [[gnu::always_inline]] bool TakeInline(uint8_t& b, uint8_t& errors);
  bool Decode(uint8_t& b, uint8_t& errors);
  bool HasByte();  // a whole byte (with its marks) waits in user space
  bool InputAllowed() const { return modemLines_ || rts_; }
  void HangUp(int hostErrno);  // 0: the far end closed (end of file)
  void RefreshHostQueue(bool force);
  [[gnu::noinline]] void SetHostModemControl(bool dtr, bool rts);
  short WaitEvents();
  void AskToBeWoken();
  void WaitEnded(short revents);

  std::unique_ptr<Host> host_;
  int fd_ = -1;
  std::string path_;
  UndoId undo_ = 0;
  WaitFdId waitFd_ = 0;
  PauseHookId pauseHook_ = 0;
  bool modemLines_ = false;
  bool pty_ = false;             // a pty slave: nothing waits in its output queue
  bool hungUp_ = false;
  int hangUpErrno_ = 0;
  bool dtr_ = false, rts_ = false;
  bool parityEnabled_ = false;
  bool breakOn_ = false;
  std::function<bool()> receiverEmpty_;

  // Received bytes as the host's line discipline marked them (0xFF escapes for errors).
  std::vector<uint8_t> raw_;     // room for one host read; rawPos_ to rawEnd_ waits
  size_t rawPos_ = 0;
  size_t rawEnd_ = 0;
  bool readArmed_ = true;        // the next Refill reads whatever the last one found
  int callsSinceEmptyRead_ = 0;

  std::vector<uint8_t> out_;     // bytes the chip sent that the host has not taken yet
  int64_t firstQueued_ = 0;
  bool writeBlocked_ = false;
  int hostQueued_ = 0;           // TIOCOUTQ as last read
  int64_t lastQueueCheck_ = 0;

  uint8_t modemInputs_ = 0;
  int64_t lastModemCheck_ = -1;
};
