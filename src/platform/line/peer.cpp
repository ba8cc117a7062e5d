#include "platform/line/peer.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/core/host.h"

namespace {

// An in-process peer as a line: no host queue, no frame to set, modem lines as the peer says.
class PeerLine : public LineBackend {
 public:
  explicit PeerLine(LinePeer* peer) : peer_(peer) {}

  bool CanSend() override { return true; }
  void Send(uint8_t b) override { peer_->ReceiveFromPc(b, Time().NowMicros()); }
  bool OutputDrained() override { return true; }

  bool Take(uint8_t& b, uint8_t& errors) override {
    if (peer_->HungUp()) return false;
    askedAt_ = Time().NowMicros();
    return peer_->SendToPcWithErrors(b, errors, askedAt_);
  }

  // What the peer had due before this moment, or by the last time it was asked, has arrived and
  // waits; what it says at this very moment is still on its way. A peer never asked has sent
  // nothing yet, and is never asked about a moment before one it has seen.
  void DropInput() override {
    if (askedAt_ == kNeverAsked) return;
    const int64_t before = std::max(Time().NowMicros() - 1, askedAt_);
    uint8_t b = 0, errors = 0;
    while (!peer_->HungUp() && peer_->SendToPcWithErrors(b, errors, before)) {
    }
  }

  bool DropInputSeeing(uint8_t wanted) override {
    if (askedAt_ == kNeverAsked) return false;
    const int64_t before = std::max(Time().NowMicros() - 1, askedAt_);
    bool seen = false;
    uint8_t b = 0, errors = 0;
    while (!peer_->HungUp() && peer_->SendToPcWithErrors(b, errors, before)) seen |= b == wanted && errors == 0;
    return seen;
  }

  LineResult SetParameters(const LineParameters&) override { return LineResult::NotSupported; }

  LineResult SetModemControl(bool dtr, bool rts) override {
    peer_->PcModemControl(dtr, rts, Time().NowMicros());
    return LineResult::Ok;
  }

  LineResult GetModemStatus(uint8_t& lines) override {
    lines = peer_->ModemLines();
    return LineResult::Ok;
  }

  bool HungUp() override { return peer_->HungUp(); }

  int64_t NextActMicros(int64_t nowMicros) override { return peer_->NextActMicros(nowMicros); }

 private:
  static constexpr int64_t kNeverAsked = INT64_MIN;
  LinePeer* peer_;
  int64_t askedAt_ = kNeverAsked;
};

}  // namespace

std::unique_ptr<LineBackend> LinePeerBackend(LinePeer* peer) { return std::make_unique<PeerLine>(peer); }
