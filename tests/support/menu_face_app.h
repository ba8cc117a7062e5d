// The menu face's application on a headless 80 x 25 screen, for its in-process tests: built as
// the program builds it (COM1, polled, no device named for COM1 or COM2) and taken down again
// when the object goes.
#pragma once

#include <cstdlib>
#include <string>

#include "control/veska.h"
#include "platform/pc/pc.h"
#include "platform/screen/headless.h"
#include "ui/menu_app.h"

struct HeadlessMenuFace {
  HeadlessMenuFace() {
    TransferSetMenuFace(MenuAppFace());
    unsetenv("VESKA_COM1");
    unsetenv("VESKA_COM2");
    PcReset();
    MenuPort = 0;
    UseIrq = false;
    SetScreenDriver(&screen);
    TransferApp.Init();
  }
  ~HeadlessMenuFace() {
    AppBuilt = false;
    TransferApp.Done();
    SetScreenDriver(nullptr);
    PcReset();
  }
  HeadlessMenuFace(const HeadlessMenuFace&) = delete;
  HeadlessMenuFace& operator=(const HeadlessMenuFace&) = delete;

  // Runs the application through the screen's script, which ends with Alt-X.
  void Run() {
    screen.AddKey(kbAltX);
    TransferApp.Run();
  }
  // A command as a menu entry gives it.
  static void Command(uint16_t command) {
    TEvent e;
    e.what = evCommand;
    e.message.command = command;
    PutEvent(e);
  }
  std::string Screen() const { return screen.Dump(); }
  bool Shows(const std::string& utf8) const { return Screen().find(utf8) != std::string::npos; }

  THeadlessScreen screen{80, 25};
};
