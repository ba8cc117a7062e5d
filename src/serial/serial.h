// SERIAL: one PC serial port (8250/16450 UART) at 4800 baud 8N1, polled or interrupt-driven.
//
//   TSerialSettings     the port and the interrupt choice of a transfer
//   SerialOpen          programs the port; false when it cannot be used
//   SerialOpenKeeping   the same, keeping one given byte among what waits on the line
//   SerialClose         restores the chip, the vector and the controller's mask bit
//   SerialSendByte      writes a byte when CTS, DSR and an empty holding register allow it
//   SerialReceiveByte   takes the next received byte
//   SerialLineError     a line error was seen since the last call (reading clears it)
//   SerialFlush         empties the receive ring, the receive register and the host's queue behind it
//   SerialCanSend       CTS and DSR on and the transmit holding register empty
//   SerialPoll          a byte is waiting (polled mode: looks at the chip)
//   SerialSentOut       everything sent has left the PC: the chip's transmitter is empty
//   SerialConnectionLost  the far end dropped DSR and DCD after it had raised one of them
//   SerialInterrupt     the receive interrupt handler (interrupt mode)
//   SerialInit, SerialExit   module start and the exit procedure
#pragma once

#include <cstdint>

// The port of a transfer and how it is read.
struct TSerialSettings {
  uint8_t Port = 0;     // 0 = COM1 ... 3 = COM4
  bool UseIrq = false;  // through the port's interrupt (COM1 and COM2 only), else polled
};

bool SerialOpen(const TSerialSettings& line);
// What waits on the line at open is dropped as by SerialOpen, except one `keep` byte if it is
// among it: that is the first byte received (a NAK that a receiver said before the port opened).
bool SerialOpenKeeping(const TSerialSettings& line, uint8_t keep);
void SerialClose();
bool SerialSendByte(uint8_t b);
bool SerialReceiveByte(uint8_t& b);
bool SerialLineError();
void SerialFlush();
bool SerialCanSend();
bool SerialSentOut();
bool SerialPoll();
bool SerialConnectionLost();
void SerialInterrupt();
void SerialInit();
void SerialExit();
