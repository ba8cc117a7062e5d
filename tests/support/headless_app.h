// A program on the headless screen, for in-process tests of views, menus and boxes.
#pragma once

#include <string>

#include "platform/screen/headless.h"
#include "platform/tv/tv.h"

// Builds `App` (a TProgram) on a headless screen of the given size and takes it down again.
template <typename App = TApplication>
struct HeadlessProgram {
  explicit HeadlessProgram(int width = 80, int height = 25) : screen(width, height) {
    SetScreenDriver(&screen);
    app.Init();
  }
  ~HeadlessProgram() {
    app.Done();
    SetScreenDriver(nullptr);
    HistoryClearAll();
  }
  // Brings the screen up to date now (the event loop does it before it waits).
  void Redraw() { TvRedraw(true); }
  std::string Row(int y) { return screen.Row(y); }
  std::string Row(int y, int x, int len) { return screen.Row(y, x, len); }

  THeadlessScreen screen;
  App app;
};
