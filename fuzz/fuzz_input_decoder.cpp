// TInputDecoder, fed the terminal's bytes in chunks at moments the input chooses, and asked for
// its events after every chunk.
//
// The input is a list of steps: a byte whose low four bits pick the time that passes before the
// step (from a table that lies on both sides of the decoder's time-outs) and whose high four bits
// pick how the same chunk is cut up in a second run; a length byte; that many bytes. The decoder
// must keep its promises:
//   - every event is made of at least one byte: never more events than bytes;
//   - bytes cut anywhere across Feed calls at the same moments give the same events at the same
//     steps (the second run feeds each chunk in pieces of 1 to 16 bytes);
//   - a pasted character is a character, never a control byte or a key;
//   - once the moment it names has passed, nothing is held back; after a long quiet time the
//     decoder is empty and no paste is open.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/input_decoder.h"

namespace {

constexpr int64_t kSteps[16] = {0,      0,      1,      1000,   10000,  49999,   50000,   50001,
                                100000, 399999, 400000, 400001, 999999, 1000000, 1000001, 5000000};

struct Step {
  int64_t At;
  unsigned PieceSize;
  const uint8_t* Bytes;
  size_t Count;
};

std::vector<Step> StepsOf(const uint8_t* data, size_t size) {
  std::vector<Step> steps;
  int64_t now = 1000000;
  size_t i = 0;
  while (i + 2 <= size) {
    const uint8_t how = data[i];
    const size_t count = std::min<size_t>(data[i + 1], size - i - 2);
    now += kSteps[how & 15];
    steps.push_back({now, 1u + (how >> 4), data + i + 2, count});
    i += 2 + count;
  }
  return steps;
}

// Terminal descriptions may add key strings; two of them, one a prefix of built-in forms.
void Describe(TInputDecoder& d) {
  d.AddKeyString("\x1b[E", 0x4C00);
  d.AddKeyString("\x1bO2P", 0x5400);
}

bool Same(const TScreenInput& a, const TScreenInput& b) {
  return a.Kind == b.Kind && a.Key == b.Key && a.X == b.X && a.Y == b.Y && a.Buttons == b.Buttons &&
         a.DoubleClick == b.DoubleClick && a.Wheel == b.Wheel && a.Pasted == b.Pasted;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckEvent(const TScreenInput& in) {
  Check(in.Kind != TScreenInputKind::None);
  if (!in.Pasted) return;
  // A character of the code page with no scan code; none below the blank (a line end, Tab, ESC
  // would act in a text field). 0x7F is the house, from U+2302: DEL itself is Backspace, 0x0E08.
  Check(in.Kind == TScreenInputKind::Key);
  Check(in.Key >= 0x20 && in.Key < 0x100);
}

// The events at one moment, each checked; appended to `events`.
void Drain(TInputDecoder& d, int64_t now, std::vector<TScreenInput>& events) {
  TScreenInput in;
  while (d.Next(in, now)) {
    CheckEvent(in);
    events.push_back(in);
  }
}

// Feeds every step (the chunk whole, or in pieces), drains after each; then lets time pass.
// The events of each step, the last entry those of the quiet time.
std::vector<std::vector<TScreenInput>> Play(const std::vector<Step>& steps, bool inPieces) {
  TInputDecoder d;
  Describe(d);
  std::vector<std::vector<TScreenInput>> byStep;
  size_t fed = 0, events = 0;
  int64_t now = 0;
  for (const Step& s : steps) {
    now = s.At;
    byStep.emplace_back();
    if (s.Count == 0 || !inPieces) {
      d.Feed(s.Bytes, s.Count, now);
      Drain(d, now, byStep.back());
    } else {
      for (size_t k = 0; k < s.Count; k += s.PieceSize) {
        d.Feed(s.Bytes + k, std::min<size_t>(s.PieceSize, s.Count - k), now);
        Drain(d, now, byStep.back());
      }
    }
    fed += s.Count;
    events += byStep.back().size();
    Check(events <= fed);
    const int64_t decides = d.DecidesAt();
    Check(d.Empty() || decides > now);
  }
  // Past the moment it names, the decoder holds no byte; a paste ends after its quiet time.
  byStep.emplace_back();
  for (int round = 0; round < 3 && d.DecidesAt() >= 0; ++round) {
    now = std::max(now, d.DecidesAt());
    Drain(d, now, byStep.back());
    Check(d.Empty());
  }
  Check(d.DecidesAt() < 0);
  Drain(d, now + 60000000, byStep.back());
  Check(d.Empty() && !d.InPaste());
  events += byStep.back().size();
  Check(events <= fed);
  return byStep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Step> steps = StepsOf(data, size);
  const auto whole = Play(steps, false);
  const auto pieces = Play(steps, true);
  Check(whole.size() == pieces.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    Check(whole[i].size() == pieces[i].size());
    for (size_t k = 0; k < whole[i].size(); ++k) Check(Same(whole[i][k], pieces[i][k]));
  }
  return 0;
}
