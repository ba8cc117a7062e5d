// The emulated PC: what the modules reach in place of the serial hardware.
//
//   PortIn, PortOut                 the I/O port space: 8250s at the COM bases, the 8259 at 0x20/0x21
//   DisableInterrupts, EnableInterrupts   the processor's interrupt flag (CLI, STI)
//   GetIntVec, SetIntVec            the interrupt vector table (DOS functions 35h and 25h)
//   BiosDataWord, BiosDataByte      the BIOS data area, segment 0x40: COM port words, keyboard flags
//   PcDropLineInput, PcDropLineInputSeeing   drops what waits behind a chip in the host's input queue
//   PcAttachLine                    puts a line on COMn (the in-process peer; the tty of VESKA_COMn)
//   PcAttachPeer                    connects an in-process peer to COMn (its BIOS word becomes present)
//   PcReleaseLine                   the program is done with a port for now: its host device goes back
//   PcPortReason                    why a port was absent at the last look
//   PcReset, PcUart, PcPic, PcAccessLog ...   tests: power-on state, a look inside, a record of accesses
//
// Every function here but PortOut, DisableInterrupts and EnableInterrupts is a platform call: a
// port write, CLI and STI serve no wire (the next read or wait does), though a write or STI
// lets a request in at once. Interrupts are delivered at platform calls: while the flag is set,
// a request that the controller passes on runs the installed handler with the flag clear, and
// never inside another handler. COMn's host device is the one named on the command line,
// else VESKA_COMn's, else the one the user chose in the menu face; there is no default. The device is opened when the program looks at the port's BIOS word (a transfer
// starts) and given back with PcReleaseLine (the transfer ended), so a device that hung up, was
// re-plugged or replaced behind the same path works at the next transfer. A port without a usable
// device reads 0 in the BIOS table, and one German line on standard error says why (once for
// each reason). The host side (the environment, the device, those lines) is the line set-up's,
// platform/line/line_setup.h; the board only wires chips to lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/line.h"
#include "platform/line/peer.h"

struct Uart;  // platform/pc/uart.h
struct Pic;   // platform/pc/pic.h

constexpr uint16_t kPcPicCommandPort = 0x20;
constexpr uint16_t kPcPicMaskPort = 0x21;
constexpr uint16_t kBiosComPortWords = 0x0000;  // four words: COM1..COM4 base addresses
constexpr uint16_t kBiosKeyboardFlags = 0x0017;
constexpr uint8_t kPcComPorts = 4;

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

void DisableInterrupts();
void EnableInterrupts();

// A far code address in the vector table. nullptr: no handler.
using InterruptVector = void (*)();
InterruptVector GetIntVec(uint8_t number);
void SetIntVec(uint8_t number, InterruptVector handler);

uint16_t BiosDataWord(uint16_t offset);
uint8_t BiosDataByte(uint16_t offset);

// What waits behind the chip at `base` (a host tty's input queue) and has not reached its receive
// register is dropped; a DOS PC has no such queue, a host does. Nothing happens at other addresses.
void PcDropLineInput(uint16_t base);
// The same; true when `b` came undamaged among the bytes dropped.
bool PcDropLineInputSeeing(uint16_t base, uint8_t b);

// Connects `line` to COMn (port 0..3), replacing whatever was there; nullptr makes the port
// absent. A port that becomes present starts with a chip at power-on.
void PcAttachLine(uint8_t port, std::unique_ptr<LineBackend> line);
void PcAttachPeer(uint8_t port, LinePeer* peer);

// The port whose chip sits at `base` has been put back by the program: a host device opened from
// VESKA_COMn is restored and closed, and opened again at the next look at the BIOS word. A line
// attached with PcAttachLine stays.
void PcReleaseLine(uint16_t base);

// CP437: why COMn was absent when the program last looked at its BIOS word ("" when it was
// present then, or was never looked at), as the line on standard error says it.
std::string PcPortReason(uint8_t port);

// ---- Tests ----------------------------------------------------------------------------------

// Back to power-on: every line released (host ttys restored and closed), chips, controller,
// vectors and flag as a BIOS leaves them, the environment read again on next use.
void PcReset();

// nullptr while the port is absent. No side effect, unlike reading the registers.
const Uart* PcUart(uint8_t port);
const Pic& PcPic();
bool PcInterruptsEnabled();

enum class PcEvent : uint8_t {
  In,         // Port, Value
  Out,        // Port, Value
  Cli,
  Sti,
  GetVector,  // Port = vector number
  SetVector,  // Port = vector number
  Bios,       // Port = offset in segment 0x40
  Interrupt,  // Port = vector number: a handler was entered
};

struct PcAccess {
  PcEvent Kind;
  uint16_t Port = 0;
  uint8_t Value = 0;
  bool operator==(const PcAccess&) const = default;
};

void PcLogAccesses(bool on);
const std::vector<PcAccess>& PcAccessLog();
void PcClearAccessLog();
std::string PcAccessText(const PcAccess& a);  // "out 3FB 80", for readable test failures
