// The 8259 interrupt controller (the PC's first one, lines 0..7) as a pure state machine.
//
//   Pic              mask, request and in-service registers, the input lines, the vector base
//   PicPowerOn       the mask a PC BIOS leaves (0xB8), vector base 8
//   PicRead, PicWrite  an access to the command port (offset 0) or the data port (offset 1)
//   PicSetInput      an input line's level; a rising edge latches a request
//   PicPendingLine   the line the controller would interrupt the processor for, or -1
//   PicAcknowledge   the processor takes that interrupt: request -> in service; gives the vector
//
// Edge-triggered, fully nested (line 0 highest), specific (0x60 | line) and non-specific (0x20)
// end of interrupt; reading the command port gives the request or in-service register (OCW3).
#pragma once

#include <cstdint>

// Commands at the command port (OCW2, OCW3) and the initialisation word (ICW1).
constexpr uint8_t kPicNonSpecificEoi = 0x20;  // end of the highest-priority interrupt in service
constexpr uint8_t kPicSpecificEoi = 0x60;     // OR the line: end of that line's interrupt
constexpr uint8_t kPicIcw1 = 0x10;            // starts the initialisation sequence
constexpr uint8_t kPicOcw3 = 0x08;            // selects what the command port reads
constexpr uint8_t kPicReadIsr = 0x03;         // OCW3: read the in-service register
constexpr uint8_t kPicReadIrr = 0x02;         // OCW3: read the request register
constexpr uint8_t kPicPowerOnMask = 0xB8;

struct Pic {
  uint8_t Imr = kPicPowerOnMask;  // mask register: 1 = line disabled
  uint8_t Irr = 0;                // requests latched, not yet taken
  uint8_t Isr = 0;                // in service, waiting for the end of interrupt
  uint8_t Inputs = 0;             // levels of the input lines
  uint8_t VectorBase = 0x08;
  bool ReadIsr = false;           // the command port reads ISR instead of IRR
  int InitStep = 0;               // 0 = running; 2..4 = waiting for ICW2..ICW4
  bool ExpectIcw3 = false, ExpectIcw4 = false;
  int Pending = -1;               // recomputed after every change
};

void PicPowerOn(Pic& p);
uint8_t PicRead(Pic& p, uint8_t offset);
void PicWrite(Pic& p, uint8_t offset, uint8_t value);
void PicSetInput(Pic& p, int line, bool level);
int PicPendingLine(const Pic& p);
uint8_t PicAcknowledge(Pic& p);
void PicUpdate(Pic& p);
