#include "ui/progress.h"

#include <algorithm>

#include "platform/host.h"
#include "platform/tv/tv.h"

namespace {

constexpr int kWindowWidth = 44;
constexpr int kWindowHeight = 10;
constexpr int kBarWidth = 30;
constexpr uint8_t kBarDone = 0xDB;  // full block
constexpr uint8_t kBarToDo = 0xB0;  // light shade

std::string Clock(int64_t seconds) {
  std::string s = std::to_string(seconds / 60) + ":";
  int64_t rest = seconds % 60;
  if (rest < 10) s += "0";
  return s + std::to_string(rest);
}

std::string Direction(const TProgressFigures& f) {
  std::string port = "COM" + std::to_string(f.Port + 1);
  return f.Sending ? "Senden an " + port : "Empfang von " + port;
}

std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The lines inside the window.
std::vector<std::string> WindowLines(const TProgressFigures& f) {
  std::vector<std::string> lines;
  lines.push_back(Direction(f));
  lines.push_back(PadTo("Bl\x94" "cke: " + std::to_string(f.Blocks), 18) + "Bytes: " + std::to_string(f.Bytes));
  lines.push_back(PadTo("Wiederholungen: " + std::to_string(f.Repeats), 18) + "Bytes/s: " +
                  std::to_string(ProgressRate(f)));
  std::string times = PadTo("Zeit: " + Clock(f.ElapsedSeconds), 18);
  if (int64_t left = ProgressSecondsLeft(f); left >= 0) times += "Rest: " + Clock(left);
  lines.push_back(times);
  if (int percent = ProgressPercent(f); percent >= 0) {
    int done = percent * kBarWidth / 100;
    lines.push_back(std::string(size_t(done), char(kBarDone)) + std::string(size_t(kBarWidth - done), char(kBarToDo)) +
                    " " + std::to_string(percent) + " %");
  } else {
    lines.push_back("");
  }
  lines.push_back("");
  lines.push_back("ABBRECHEN mit ESC !");
  return lines;
}

// The window's contents: drawn from the figures, in the dialog's static-text colour.
class TProgressView : public TView {
 public:
  explicit TProgressView(const TRect& bounds) : TView(bounds) {}
  TProgressFigures Figures;
  void Draw() override {
    const std::vector<std::string> lines = WindowLines(Figures);
    const uint8_t colour = MapColor(1);
    for (int y = 0; y < size.y; ++y) {
      TDrawBuffer b;
      b.MoveChar(0, ' ', colour, size.x);
      if (size_t(y) < lines.size()) {
        const std::string& line = lines[size_t(y)];
        const bool centred = size_t(y) + 1 == lines.size();  // the ESC hint
        int x = centred ? std::max(0, (size.x - int(line.size())) / 2) : 1;
        b.MoveStr(x, line.substr(0, size_t(std::max(0, size.x - x))), colour);
      }
      WriteLine(0, y, size.x, 1, b);
    }
  }
  TPalette GetPalette() const override { return TPalette("\x06", 1); }  // the dialog's static text
};

TDialog* window = nullptr;
TProgressView* contents = nullptr;

// The window's clock runs by itself: the time since the transfer started, moved on every whole
// second also while no block comes (a silent Notepad), from a pump that looks at the clock
// every kClockCallSteps platform calls.
constexpr unsigned kClockCallSteps = 32;
int64_t startMicros = 0;
PumpId clockPump = 0;
bool clockRunning = false;
unsigned clockCalls = 0;

uint32_t SecondsRunning() { return uint32_t((Time().NowMicros() - startMicros) / 1000000); }

void TickClock() {
  if (contents == nullptr || ++clockCalls % kClockCallSteps != 0) return;
  const uint32_t seconds = SecondsRunning();
  if (seconds == contents->Figures.ElapsedSeconds) return;
  contents->Figures.ElapsedSeconds = seconds;
  contents->DrawView();
  TvRedraw();
}

void StartClock() {
  startMicros = Time().NowMicros();
  clockCalls = 0;
  if (!clockRunning) clockPump = PlatformAddPump(TickClock);
  clockRunning = true;
}

void StopClock() {
  if (clockRunning) PlatformRemovePump(clockPump);
  clockRunning = false;
}

}  // namespace

uint64_t ProgressRate(const TProgressFigures& f) {
  return f.ElapsedSeconds == 0 ? f.Bytes : f.Bytes / f.ElapsedSeconds;
}

int ProgressPercent(const TProgressFigures& f) {
  if (!f.Sending || f.FileSize < 0) return -1;
  if (f.FileSize == 0) return 100;
  return int(std::min<uint64_t>(100, f.FilePosition * 100 / uint64_t(f.FileSize)));
}

int64_t ProgressSecondsLeft(const TProgressFigures& f) {
  if (!f.Sending || f.FileSize < 0 || f.Bytes == 0 || f.ElapsedSeconds == 0) return -1;
  const uint64_t rate = ProgressRate(f);
  const uint64_t left = uint64_t(f.FileSize) > f.FilePosition ? uint64_t(f.FileSize) - f.FilePosition : 0;
  return rate == 0 ? -1 : int64_t(left / rate);
}

std::string ProgressStatusLine(const TProgressFigures& f) {
  std::string line = Direction(f) + ": " + std::to_string(f.Blocks) + " Bl\x94" "cke, ";
  if (f.Sending && f.FileSize >= 0)
    line += std::to_string(f.FilePosition) + " von " + std::to_string(f.FileSize) + " Bytes (" +
            std::to_string(ProgressPercent(f)) + " %), ";
  else
    line += std::to_string(f.Bytes) + " Bytes, ";
  line += std::to_string(f.Repeats) + " Wdh., " + std::to_string(ProgressRate(f)) + " Bytes/s, " +
          Clock(f.ElapsedSeconds);
  if (int64_t left = ProgressSecondsLeft(f); left >= 0) line += ", noch " + Clock(left);
  return line;
}

void ProgressOpen(const TProgressFigures& f) {
  if (Desktop == nullptr || window != nullptr) return;
  TRect r(0, 0, kWindowWidth, kWindowHeight);
  r.Move((Desktop->size.x - kWindowWidth) / 2, (Desktop->size.y - kWindowHeight) / 2);
  window = new TDialog(r, "\x9A" "bertragung");
  window->flags = 0;  // neither moved nor closed: no event reaches it while the transfer runs
  TRect inside = window->GetExtent();
  inside.Grow(-2, -1);
  contents = new TProgressView(inside);
  contents->Figures = f;
  window->Insert(contents);
  Desktop->Insert(window);
  StartClock();
  contents->Figures.ElapsedSeconds = 0;
  TvRedraw();
}

void ProgressShow(const TProgressFigures& f) {
  if (contents == nullptr) return;
  contents->Figures = f;
  contents->Figures.ElapsedSeconds = SecondsRunning();
  contents->DrawView();
}

void ProgressClose() {
  StopClock();
  if (window == nullptr) return;
  Desktop->Remove(window);
  delete window;
  window = nullptr;
  contents = nullptr;
  TvRedraw();
}
