#include "platform/pc/pic.h"

namespace {

constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;   // no cascade: ICW3 is skipped
constexpr uint8_t kOcw2EoiMask = 0xE0;  // the command bits of OCW2

// Lowest line number = highest priority; -1 when no bit is set.
int HighestPriority(uint8_t bits) {
  for (int line = 0; line < 8; ++line)
    if (bits & (1u << line)) return line;
  return -1;
}

void EndOfInterrupt(Pic& p, uint8_t command) {
  switch (command & kOcw2EoiMask) {
    case kPicNonSpecificEoi: {
      const int line = HighestPriority(p.Isr);
      if (line >= 0) p.Isr &= uint8_t(~(1u << line));
      break;
    }
    case kPicSpecificEoi:
      p.Isr &= uint8_t(~(1u << (command & 7)));
      break;
    default:
      break;  // rotation and priority commands are not used on the PC
  }
}

void WriteCommand(Pic& p, uint8_t v) {
  if (v & kPicIcw1) {
    p.Imr = 0;
    p.Isr = 0;
    p.Irr = 0;
    p.ReadIsr = false;
    p.ExpectIcw3 = !(v & kIcw1Single);
    p.ExpectIcw4 = (v & kIcw1NeedsIcw4) != 0;
    p.InitStep = 2;
  } else if (v & kPicOcw3) {
    if ((v & kPicReadIsr) == kPicReadIsr)
      p.ReadIsr = true;
    else if ((v & kPicReadIsr) == kPicReadIrr)
      p.ReadIsr = false;
  } else {
    EndOfInterrupt(p, v);
  }
}

void WriteData(Pic& p, uint8_t v) {
  switch (p.InitStep) {
    case 2:
      p.VectorBase = v & 0xF8;
      p.InitStep = p.ExpectIcw3 ? 3 : p.ExpectIcw4 ? 4 : 0;
      return;
    case 3:
      p.InitStep = p.ExpectIcw4 ? 4 : 0;
      return;
    case 4:
      p.InitStep = 0;
      return;
    default:
      p.Imr = v;
  }
}

}  // namespace

void PicPowerOn(Pic& p) {
  const uint8_t inputs = p.Inputs;
  p = Pic{};
  p.Inputs = inputs;
  PicUpdate(p);
}

uint8_t PicRead(Pic& p, uint8_t offset) {
  if (offset & 1) return p.Imr;
  return p.ReadIsr ? p.Isr : p.Irr;
}

void PicWrite(Pic& p, uint8_t offset, uint8_t value) {
  if (offset & 1)
    WriteData(p, value);
  else
    WriteCommand(p, value);
  PicUpdate(p);
}

void PicSetInput(Pic& p, int line, bool level) {
  const uint8_t bit = uint8_t(1u << (line & 7));
  const bool was = (p.Inputs & bit) != 0;
  if (level && !was) p.Irr |= bit;   // the rising edge is the request
  if (!level) p.Irr &= uint8_t(~bit);  // a request withdrawn before it was taken
  p.Inputs = level ? uint8_t(p.Inputs | bit) : uint8_t(p.Inputs & ~bit);
  PicUpdate(p);
}

void PicUpdate(Pic& p) {
  p.Pending = -1;
  if (p.InitStep != 0) return;
  const int request = HighestPriority(uint8_t(p.Irr & ~p.Imr));
  if (request < 0) return;
  const int inService = HighestPriority(p.Isr);
  // Fully nested: a line is held back while it or a higher-priority line is in service.
  if (inService >= 0 && inService <= request) return;
  p.Pending = request;
}

int PicPendingLine(const Pic& p) { return p.Pending; }

uint8_t PicAcknowledge(Pic& p) {
  const int line = p.Pending;
  if (line < 0) return uint8_t(p.VectorBase + 7);  // spurious
  const uint8_t bit = uint8_t(1u << line);
  p.Irr &= uint8_t(~bit);
  p.Isr |= bit;
  PicUpdate(p);
  return uint8_t(p.VectorBase + line);
}
