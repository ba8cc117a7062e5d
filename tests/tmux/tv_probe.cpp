// A small menu program on the real terminal, for the tmux tests: two message boxes, then a menu
// whose commands show a box naming the command. Every result goes as a line to the file named
// by the first argument ("pid N" first). With "boxes" as the second argument it shows the
// message box cases one after the other instead ("case N R" for each).
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "menu_program.h"
#include "platform/tv/tv.h"
#include "ui/hints.h"
#include "ui/message_box.h"

namespace {

FILE* out = nullptr;
ExitProcedure savedExit = nullptr;

void Note(const std::string& line) {
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

// A list of three names; a double click on one ends the dialog and names it.
class ListDialog : public TDialog {
 public:
  ListDialog() : TDialog(TRect(20, 5, 50, 13), "Liste") {
    list = new TListBox(TRect(2, 2, 28, 6), 1, nullptr);
    auto* c = new TStringCollection;
    for (const char* n : {"Anton", "B\x84r", "C\x84sar"}) c->InsertString(n);
    list->NewList(c);
    Insert(list);
  }
  void HandleEvent(TEvent& event) override {
    TDialog::HandleEvent(event);
    if (event.what == evBroadcast && event.message.command == cmListItemSelected) {
      chosen = list->focused;
      ClearEvent(event);
      EndModal(cmOK);
    }
  }
  TListBox* list;
  int chosen = -1;
};

void RunList() {
  ListDialog d;
  uint16_t r = Desktop->ExecView(&d);
  Note("list " + std::to_string(r) + " " + std::to_string(d.chosen));
}

// The menu: commands 112 and 252 show a box naming the command, 260 the list, and 261 writes to
// standard error.
bool ProbeCommand(uint16_t c) {
  if (c == 260) {
    RunList();
    return true;
  }
  if (c == 261) {
    // As a module reports a host problem while the menu face runs.
    const char line[] = "VESKA: Meldung auf stderr\n";
    ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    Note("stderr");
    return true;
  }
  if (c != 112 && c != 252) return false;
  uint16_t r = ShowMsgBox("\x03" "Befehl " + std::to_string(c), nullptr, 0x0402);
  Note("cmd " + std::to_string(c) + " " + std::to_string(r));
  return true;
}

MenuProgram& App() {
  static MenuProgram app({.Rows = {{0, "~\xF0~", "", 0, 0, hcSystemMenu},
                                   {1, "~N~otepad-Info", "Alt-I", kbAltI, 252, 252},
                                   {1, "~L~iste", "Alt-L", AltLetterCode('L'), 260, 0},
                                   {1, "~F~ehlerausgabe", "Alt-F", AltLetterCode('F'), 261, 0},
                                   {0, "~D~atei", "", 0, 0, hcFileMenu},
                                   {1, "~S~enden", "", 0, 0, hcSendMenu},
                                   {2, "~T~ext/Datei", "", 0, 112, 112},
                                   {1, "~B~eenden", "Alt-X", kbAltX, cmQuit, hcQuit}},
                          .StatusLine = [](const TRect& r, TStatusDef* keys) { return new THintStatusLine(r, keys); }});
  return app;
}

void ProbeExit() {
  ExitProc = savedExit;
  App().Done();  // the terminal comes back at every end
}

struct BoxCase {
  uint16_t flags;
  std::string text;
  bool wide;  // in the rectangle of 46 columns at desktop (17, 5)
};

// The message box cases; the tmux test knows them by their number.
const BoxCase kBoxCases[] = {
    {0x0C03, "\x03" "Fall 1", false},
    {0x0C03, "\x03" "Fall 2", false},
    {0x0C03, "\x03" "Fall 3", false},
    {0x0C03, "\x03" "Fall 4", false},
    {0x0401, "\x03" "Fall 5", false},
    {0xF0FD, "\x03" "Fall 6", false},
    {0x0000, "\x03" "Fall 7", false},
    {0x0F00, "\x03" "Fall 8", true},
    {0x0402, "\x03" "Die Datei wurde\r\x03komplett gesendet !", false},
    {0x0700, "\x03" "Fall 10", false},
};

void RunBoxCases() {
  int n = 0;
  for (const BoxCase& c : kBoxCases) {
    uint16_t r = c.wide ? ShowMsgBoxRect(TRect(17, 5, 63, 14), c.text, nullptr, c.flags)
                        : ShowMsgBox(c.text, nullptr, c.flags);
    Note("case " + std::to_string(++n) + " " + std::to_string(r));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  Note("pid " + std::to_string(::getpid()));
  ConsoleInit();
  MsgBoxInit();
  HelpStatInit();
  savedExit = ExitProc;
  ExitProc = ProbeExit;
  App().OnCommand = ProbeCommand;
  App().Init();
  if (argc > 2 && std::string(argv[2]) == "boxes") {
    RunBoxCases();
    Halt(0);
  }
  uint16_t r1 = ShowMsgBox("\x03Starten Sie bitte das\r\x03Senden auf dem Notepad\r\x03"
                           "ABBRECHEN mit ESC !",
                           nullptr, 0x0C03);
  Note("box1 " + std::to_string(r1));
  uint16_t r2 = ShowMsgBox("\x03Ung\x81ltiges Laufwerk\r\x03oder Verzeichnis !", nullptr, 0x0401);
  Note("box2 " + std::to_string(r2));
  App().Run();
  Note("end");
  Halt(0);
}
