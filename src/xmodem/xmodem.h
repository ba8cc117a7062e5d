// XMODEM: one file at a time with the Notepad, 128-byte blocks with an 8-bit checksum.
//
//   TTransferStatus, TTransferDirection   the engine's status and the direction of a transfer
//   XModemOpen          opens the port and runs the start-up handshake
//   XModemSendByte      pushes one byte into the send stream
//   XModemReceiveByte   pulls one byte out of the receive stream
//   XModemFlush         ends a send (the last, filled-up block and the EOT) before it is judged
//   XModemStatus, XModemStatusText   the status and its German text
//   XModemStatusTextOf  the German text of any status value
//   XModemClose         ends the transfer and closes the port
//   TXModemProgress, XModemSetProgress   the figures of the open transfer, for a display
//   XModemSetBeforeAck  what the caller does before a delivered block is acknowledged
//   XModemInit, XModemExit   module start and the exit procedure
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial.h"  // TSerialSettings

enum TTransferStatus : uint8_t {
  tsNoError = 0,
  tsNoReceiver = 1,
  tsNoSender = 2,
  tsTimeout = 3,
  tsLineError = 4,
  tsChipProblem = 5,
  tsNoConnection = 6,
  tsReceiving = 7,
  tsSending = 8,
  tsEndOfFile = 9,
  tsRemoteAbort = 10,
  tsUserAbort = 11,
  tsPortUnusable = 12,
};

enum TTransferDirection : uint8_t {
  tdNone = 0,
  tdSend = 1,
  tdReceive = 2,
};

// `direction` is tdSend or tdReceive; anything else is an orderly stop with exit code 80.
void XModemOpen(uint8_t direction, const TSerialSettings& line);
bool XModemSendByte(uint8_t b);
bool XModemReceiveByte(uint8_t& b);
// Sending: the block in hand goes out now, filled up, then the EOT; the status stays tsSending
// only when the receiver took the block and acknowledged the EOT (tsLineError when the EOT was
// never acknowledged, tsNoConnection when the line went). XModemClose then has nothing left to
// send but a cancel of a failed send. Otherwise nothing happens.
void XModemFlush();
TTransferStatus XModemStatus();
std::string XModemStatusText();
// At most 40 characters; a value outside the status table reads "Ung\x81ltiger Status !!!!".
std::string XModemStatusTextOf(uint8_t status);
void XModemClose();
void XModemInit();
void XModemExit();

// How far the open transfer has come. The engine never shows it: it hands the figures to the
// procedure set here after every block that was accepted or had to be repeated.
struct TXModemProgress {
  TTransferDirection Direction = tdNone;
  uint32_t Blocks = 0;   // blocks acknowledged (sending) or accepted (receiving)
  uint64_t Bytes = 0;    // their data bytes, fill included
  uint32_t Repeats = 0;  // blocks sent again, or asked for again with NAK
  int64_t DataStartMicros = -1;  // when the first block's start crossed the line; -1 until then
};
using XModemProgressProc = void (*)(const TXModemProgress& progress);
void XModemSetProgress(XModemProgressProc proc);  // nullptr: no display

// Receiving: called when the caller asks for the byte after a block it has taken whole, before
// the engine acknowledges that block, so that what the caller made of it can be made safe first
// (written through to the disk). nullptr: nothing to do.
using XModemBeforeAckProc = void (*)();
void XModemSetBeforeAck(XModemBeforeAckProc proc);
