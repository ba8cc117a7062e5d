#include "platform/line/peer.h"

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
    return peer_->SendToPcWithErrors(b, errors, Time().NowMicros());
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

 private:
  LinePeer* peer_;
};

}  // namespace

std::unique_ptr<LineBackend> LinePeerBackend(LinePeer* peer) { return std::make_unique<PeerLine>(peer); }
