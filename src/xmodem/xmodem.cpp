// Placeholder until the XMODEM engine lands: every open reports an unusable port.
#include "xmodem/xmodem.h"

#include "serial/serial.h"

namespace {
TTransferStatus status = tsNoConnection;
}

void XModemOpen(uint8_t, uint8_t port, bool useIrq) {
  status = SerialOpen(port, useIrq) ? tsNoConnection : tsPortUnusable;
}
bool XModemSendByte(uint8_t) { return false; }
bool XModemReceiveByte(uint8_t&) { return false; }
TTransferStatus XModemStatus() { return status; }
std::string XModemStatusText() { return status == tsPortUnusable ? "COM-Port nicht verwendbar" : "Keine Verbindung"; }
void XModemClose() { SerialClose(); }
void XModemInit() {}
void XModemExit() {}
