// The cost of one screen: the whole view tree drawn into the cell buffer and handed to the
// headless driver, with a dialog (frame, texts, buttons, input line, two-column list) open on
// the desktop. Prints "frame_us=N anchor_us=M": M is filling and copying the same cell buffer
// without any view, measured in the same run.
#include <cstdio>

#include "platform/screen/headless.h"
#include "platform/tv/tv.h"
#include "support/veska_support.h"

namespace {

double MicrosPer(int rounds, auto&& body) {
  const double t0 = NowSeconds();
  for (int i = 0; i < rounds; ++i) body(i);
  return (NowSeconds() - t0) * 1e6 / rounds;
}

}  // namespace

int main() {
  constexpr int kRounds = 5000;
  THeadlessScreen screen(80, 25);
  SetScreenDriver(&screen);
  TApplication app;
  app.Init();
  auto* d = new TDialog(TRect(15, 2, 64, 21), "Text oder andere Datei empfangen");
  auto* line = new TInputLine(TRect(3, 3, 31, 4), 79);
  d->Insert(line);
  d->Insert(new TLabel(TRect(2, 2, 8, 3), "~N~ame", line));
  d->Insert(new THistory(TRect(31, 3, 34, 4), line, 101));
  auto* bar = new TScrollBar(TRect(3, 14, 34, 15));
  d->Insert(bar);
  auto* list = new TListBox(TRect(3, 6, 34, 14), 2, bar);
  auto* names = new TStringCollection;
  for (int i = 0; i < 200; ++i) names->InsertString("DATEI" + std::to_string(i) + ".TXT");
  list->NewList(names);
  d->Insert(list);
  d->Insert(new TButton(TRect(35, 3, 46, 5), "O~K~", cmOK, bfDefault));
  d->Insert(new TButton(TRect(35, 6, 46, 8), "Abbruch", cmCancel, bfNormal));
  d->Insert(new TStaticText(TRect(1, 16, 48, 18), "\x03/home/benutzer/*.*\r\x03 DATEI1.TXT 1234"));
  Desktop->Insert(d);
  line->SetText("*.*");

  double frame = MicrosPer(kRounds, [&](int i) {
    list->FocusItem(i % 200);  // something changes every frame
    TvRedraw(true);
  });
  std::vector<TScreenCell> cells(80 * 25);
  double anchor = MicrosPer(kRounds, [&](int i) {
    cells.assign(cells.size(), TScreenCell{uint8_t(' ' + i % 2), 0x07});
    screen.Flush(cells, 0, 0, false);
  });
  std::printf("frame_us=%.2f anchor_us=%.2f\n", frame, anchor);
  app.Done();
  SetScreenDriver(nullptr);
  return 0;
}
