// The menu face's application on a headless 80 x 25 screen, for its in-process tests: built as
// the program builds it (COM1, polled, no device named for COM1 or COM2) and taken down again
// when the object goes. A script that did not run to its end fails the test: checks behind the
// point where the application ended never ran.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/veska.h"
#include "format_commands.h"
#include "platform/pc/pc.h"
#include "platform/screen/headless.h"
#include "menu_path.h"
#include "ui/menu_app.h"

struct HeadlessMenuFace {
  HeadlessMenuFace() {
    TransferSetMenuFace(MenuAppFace());
    unsetenv("VESKA_COM1");
    unsetenv("VESKA_COM2");
    PcReset();
    SetScreenDriver(&screen);
    TransferApp.Init();
  }
  ~HeadlessMenuFace() {
    if (!ran_) ExpectScriptRanToItsEnd();  // a script run by the commands' own boxes
    ShutDownMenuFace();
    SetScreenDriver(nullptr);
    PcReset();
  }
  HeadlessMenuFace(const HeadlessMenuFace&) = delete;
  HeadlessMenuFace& operator=(const HeadlessMenuFace&) = delete;

  // Runs the application through the screen's script, which ends with Alt-X.
  void Run() {
    screen.AddKey(kbAltX);
    TransferApp.Run();
    ran_ = true;
    ExpectScriptRanToItsEnd();
  }
  // Highlights the menu entry at `labels` ({"Datei", "Senden"}), as menu_path.h finds it.
  void Highlight(const std::vector<std::string>& labels) {
    for (MenuKey k : MenuWay(labels)) {
      switch (k) {
        case MenuKey::Menu: screen.AddKey(kbF10); break;
        case MenuKey::Right: screen.AddKey(kbRight); break;
        case MenuKey::Down: screen.AddKey(kbDown); break;
        case MenuKey::Enter: screen.AddKey(kbEnter); break;
      }
    }
  }
  // Chooses it: a command's entry gives its command, a submenu opens on its first entry.
  void Open(const std::vector<std::string>& labels) {
    Highlight(labels);
    screen.AddKey(kbEnter);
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

 private:
  void ExpectScriptRanToItsEnd() {
    EXPECT_EQ(screen.ScriptLeft(), 0u) << "the script did not run to its end; the screen then:\n" << Screen();
  }
  bool ran_ = false;
};
