// The receiver out of step with the sender: a byte of a block was lost, and the sender's copy of
// the block came before the receiver's window ran out. The first byte of the copy then closes
// the short block, which is bad; the rest of the copy follows the NAK. Among those bytes a data
// byte 0x04 must not pass for the sender's EOT, or a cut-off file is reported complete.
// In-process: the real engine and serial driver on the emulated UART, simulated time.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/core/host.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "scripted_peer.h"
#include "support.h"
#include "xmodem/xmodem.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15;
constexpr int64_t kSec = 1000000;

Bytes Block(uint8_t number, const Bytes& data) {
  Bytes b = {SOH, number, uint8_t(255 - number)};
  uint8_t sum = 0;
  for (uint8_t d : data) {
    b.push_back(d);
    sum = uint8_t(sum + d);
  }
  b.push_back(sum);
  return b;
}

// Data with an EOT byte inside; no SOH, CAN or NAK, so that only the EOT can mislead.
Bytes DataWithEot(uint8_t seed) {
  Bytes d(128);
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0x20 + (i * 5 + seed) % 90);
  d[40] = EOT;
  d[90] = EOT;
  return d;
}

// The sender: block 1 on the first NAK; block 2 on its ACK, but one byte is lost on the way,
// and the whole block again nine seconds later; block 2 on every NAK after that; EOT on the ACK
// of block 2, and again on every NAK after it.
void PlayLossySender(ScriptedPeer& sender, const Bytes& first, const Bytes& second) {
  sender.OnByte = [&sender, first, second, acks = 0](uint8_t b, int64_t now) mutable {
    if (b == NAK && acks >= 2) {
      sender.Say({EOT}, now);
    } else if (b == NAK) {
      sender.Say(acks == 0 ? Block(1, first) : Block(2, second), now);
    } else if (b == ACK) {
      ++acks;
      if (acks == 1) {
        Bytes shortBlock = Block(2, second);
        shortBlock.erase(shortBlock.begin() + 70);
        sender.Say(shortBlock, now);
        sender.Say(Block(2, second), now + 9 * kSec);
      } else if (acks == 2) {
        sender.Say({EOT}, now);
      }
    }
  };
}

TEST(OutOfStep, AnEotInsideTheRestOfABlockIsNoEndOfFile) {
  ResetHaltStateForTests();
  for (const char* name : {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"}) unsetenv(name);
  HaltCatcher halt;
  PcReset();
  SimulatedTime clock(TimeOfDay{12, 0, 0, 0});
  SetTime(&clock);
  ScriptedKeys keys;
  SetKeySource(&keys);
  SerialInit();
  XModemInit();
  const Bytes first = DataWithEot(1), second = DataWithEot(2);
  ScriptedPeer sender;
  PlayLossySender(sender, first, second);
  PcAttachPeer(0, &sender);

  XModemOpen(tdReceive, {0, false});
  Bytes got;
  uint8_t b = 0;
  while (XModemReceiveByte(b)) got.push_back(b);
  EXPECT_EQ(XModemStatus(), tsEndOfFile);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(got, both) << "the file ended at an EOT that was data";
  XModemClose();

  PcAttachPeer(0, nullptr);
  PcReset();
  SetKeySource(nullptr);
  SetTime(nullptr);
}

}  // namespace
