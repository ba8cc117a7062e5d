#include "ui/progress.h"

#include <algorithm>

#include "platform/core/host.h"
#include "platform/tv/tv.h"
#include "ui/message_box.h"

namespace {

constexpr int kWindowWidth = 44;
constexpr int kWindowHeight = 10;
constexpr int kBarWidth = 30;
constexpr uint8_t kBarDone = 0xDB;  // full block
constexpr uint8_t kBarToDo = 0xB0;  // light shade

std::string PadTo(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// The lines inside the window.
std::vector<std::string> WindowLines(const TProgressFigures& f) {
  std::vector<std::string> lines;
  lines.push_back(ProgressDirection(f));
  lines.push_back(PadTo("Bl\x94" "cke: " + std::to_string(f.Blocks), 18) + "Bytes: " + std::to_string(f.Bytes));
  lines.push_back(PadTo("Wiederholungen: " + std::to_string(f.Repeats), 18) + "Bytes/s: " +
                  std::to_string(ProgressRate(f)));
  std::string times = PadTo("Zeit: " + ProgressClock(f.ElapsedSeconds), 18);
  if (int64_t left = ProgressSecondsLeft(f); left >= 0) times += "Rest: " + ProgressClock(left);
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
// every kClockCallSteps platform calls and after every wait, which it asks to end at the next
// second.
constexpr unsigned kClockCallSteps = 32;
int64_t startMicros = 0;
PumpId clockPump = 0;
bool clockRunning = false;
unsigned clockCalls = 0;
uint32_t clockWaits = 0;

uint32_t SecondsRunning() { return uint32_t((Time().NowMicros() - startMicros) / 1000000); }

void TickClock() {
  if (contents == nullptr) return;
  if (++clockCalls % kClockCallSteps != 0 && PlatformWaitCount() == clockWaits) return;
  clockWaits = PlatformWaitCount();
  const uint32_t seconds = SecondsRunning();
  PlatformWakeBy(startMicros + (int64_t(seconds) + 1) * 1000000);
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

namespace {

constexpr int kDetailBoxWidth = 64;
constexpr int kDetailFrame = 6;  // the rows of the outcome box around its text
constexpr int kNoteWidth = 72;   // wide enough for a note that lists the columns taken
constexpr int kNoteFrame = 7;    // the rows of the notes' box around its text

// A centred box at most `width` wide and as high as the text's wrapped rows need.
uint16_t ShowFittedBox(const std::string& text, int width, int frame, uint16_t flags) {
  if (Desktop == nullptr) return ShowMsgBox(text, nullptr, flags);
  width = std::min(width, int(Desktop->size.x));
  const int rows = int(LayoutStaticText(text, width - 5).size());
  const int height = std::min(int(Desktop->size.y), rows + frame);
  TRect r(0, 0, width, height);
  r.Move((Desktop->size.x - width) / 2, std::max(0, (Desktop->size.y - height) / 2));
  return ShowMsgBoxRect(r, text, nullptr, flags);
}

// The outcome with the detail's lines centred below it.
uint16_t ShowOutcomeWithDetail(std::string text, const std::string& detail, uint16_t flags) {
  size_t from = 0;
  while (from <= detail.size()) {
    size_t end = detail.find('\r', from);
    if (end == std::string::npos) end = detail.size();
    text += "\r\x03" + detail.substr(from, end - from);
    from = end + 1;
  }
  return ShowFittedBox(text, kDetailBoxWidth, kDetailFrame, flags);
}

}  // namespace

void ReportInBox(bool sending, bool complete, const std::string& reason, const std::string& detail) {
  const std::string centre = "\x03";
  const std::string verb = sending ? "gesendet !" : "empfangen !";
  std::string text = centre + "Die Datei wurde\r";
  if (complete) {
    text += centre + "komplett " + verb;
    ShowMsgBox(text, nullptr, mbInformation | mbOkButton);
  } else {
    text += centre + "nicht komplett " + verb + "\r" + centre + "Grund: " + reason;
    if (detail.empty())
      ShowMsgBox(text, nullptr, mbWarning | mbOkButton);
    else
      ShowOutcomeWithDetail(text, detail, mbWarning | mbOkButton);
  }
}

namespace {

// The notes one below the other.
void ReportNoteInBox(const std::vector<std::string>& notes) {
  if (Desktop == nullptr) return;
  std::string text;
  for (const std::string& note : notes) {
    if (!text.empty()) text += '\r';
    text += note;
  }
  ShowFittedBox(text, kNoteWidth, kNoteFrame, mbInformation | mbOkButton);
}

}  // namespace

void ProgressFillMenuFace(MenuFace& face) {
  face.OpenProgress = ProgressOpen;
  face.ShowProgress = ProgressShow;
  face.CloseProgress = ProgressClose;
  face.ReportOutcome = ReportInBox;
  face.ReportNote = ReportNoteInBox;
}
