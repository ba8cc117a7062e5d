// Placeholder until the serial driver lands: no port is usable.
#include "serial/serial.h"

bool SerialOpen(uint8_t, bool) { return false; }
void SerialClose() {}
bool SerialSendByte(uint8_t) { return false; }
bool SerialReceiveByte(uint8_t&) { return false; }
bool SerialLineError() { return false; }
void SerialFlush() {}
bool SerialCanSend() { return false; }
bool SerialPoll() { return false; }
void SerialInterrupt() {}
void SerialInit() {}
void SerialExit() {}
