// The menu face in a real terminal (tmux) against the simulated Notepad: keys, boxes, transfers
// of an address book and of a plain file, a silent Notepad, ESC, and the terminal given back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "address/address_book.h"
#include "address_test_support.h"
#include "menu_face_pane.h"
#include "support.h"

namespace {

// A name typed into the open file dialog, then OK in the confirmation box.
void NameAndConfirm(TmuxSession& tmux, const std::string& name) {
  tmux.Text(name);
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Bestätigung"));
}

// Datei > Empfangen > Text/Datei into `name`, up to the start of the transfer.
void StartPlainReceive(TmuxSession& tmux, const std::string& name) {
  OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei empfangen")) << tmux.Screen();
  NameAndConfirm(tmux, name);
}

class MenuFaceInTmux : public MenuFacePaneTest {};

TEST_F(MenuFaceInTmux, MenuKeysBoxesAndTheEnd) {
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, ""));
  ASSERT_TRUE(tmux.WaitFor("VESKA.EXE 1.0 - für Notepad")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("╔═[■]════════ Information ═════════════╗"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information"));
  tmux.Keys({"F10"});
  EXPECT_TRUE(tmux.WaitFor("Alt-X zum Beenden │ Systeminformationen")) << tmux.Screen();
  tmux.Escape();
  tmux.Keys({"M-i"});
  EXPECT_TRUE(tmux.WaitFor("Einstellung Ihres Notepads:")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("1 Stoppbit, keine Parität,"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Einstellung Ihres Notepads:"));
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead()) << tmux.Screen();
  ExpectTerminalRestored(dir);
}

TEST_F(MenuFaceInTmux, BeendenEndsAndGivesTheTerminalBack) {
  TempDir dir;
  TmuxSession tmux(MenuFaceInPane(dir, ""));
  PastTheAboutBox(tmux);
  HighlightEntry(tmux, {"Datei", "Beenden"});
  ASSERT_TRUE(tmux.WaitFor("│ Verlassen des Programms")) << tmux.Screen();
  tmux.Keys({"Enter"});
  EXPECT_TRUE(tmux.WaitDead()) << tmux.Screen();
  ExpectTerminalRestored(dir);
}

// A received file that cannot be written (a full device) stops the program: the screen and the
// terminal are given back first, then the runtime error is shown, and the exit code is its number.
TEST_F(MenuFaceInTmux, AWriteErrorStopsWithTheRuntimeErrorAfterTheScreenIsGone) {
  TempDir dir;
  WriteFileBytes(dir.File("brief.txt"), std::string(3 * 128, 'x'));
  Background notepad(NotepadSimBinary(), {"--send", dir.File("brief.txt"), "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  StartPlainReceive(tmux, "/dev/full");
  EXPECT_TRUE(tmux.WaitDead(30000)) << tmux.Screen();
  const std::string screen = tmux.Screen();
  EXPECT_NE(screen.find("Runtime error 101 at "), std::string::npos) << screen;
  ExpectTerminalRestored(dir);
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "101\n");
}

// A file that cannot be created is told in a box with the host's reason, and no transfer starts:
// here a link into a folder that does not exist, which no user can create.
TEST_F(MenuFaceInTmux, AFileThatCannotBeCreatedIsToldInABox) {
  TempDir dir;
  WriteFileBytes(dir.File("brief.txt"), "x");
  ASSERT_EQ(::symlink(dir.File("fehlt/neu.txt").c_str(), dir.File("neu.txt").c_str()), 0);
  Background notepad(NotepadSimBinary(), {"--send", dir.File("brief.txt"), "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  StartPlainReceive(tmux, "neu.txt");
  ASSERT_TRUE(tmux.WaitFor("kann nicht angelegt werden.")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Fehler")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Datei oder Verzeichnis nicht vorhanden")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Empfang von COM1"), std::string::npos) << "a transfer started";
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("kann nicht angelegt werden.")) << tmux.Screen();
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead()) << tmux.Screen();
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), "0\n");
  EXPECT_FALSE(FileExistsOnHost(dir.File("fehlt")));
}

TEST_F(MenuFaceInTmux, ReceivesTheAddressBookOnCom2WithTheInterruptLineAsWordWorks) {
  TempDir dir;
  const std::vector<TAddressRecord> book = {
      Rec({"Anna", "Berg", "Lindenweg 3", "12345 M\x81nster", "", "0251/123", "Tante"}),
      Rec({"Bernd", "Sch\x94n", "", "", "", "", ""}),
  };
  WriteFileBytes(dir.File("book.npd"), WriteRecords(Form::Stream, book));
  Background notepad(NotepadSimBinary(), {"--send", dir.File("book.npd"), "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());

  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM2=" + slave));
  PastTheAboutBox(tmux);
  HighlightEntry(tmux, {"Einstellungen", "XModem", "COM2 IRQ-3"});
  ASSERT_TRUE(tmux.WaitFor("COM2 wird mit IRQ3 genutzt (hier wie Polling)")) << tmux.Screen();
  tmux.Keys({"Enter"});
  HighlightEntry(tmux, {"Datei", "Empfangen", "Adreßdatei", "Word/Works"});
  ASSERT_TRUE(tmux.WaitFor("Word/Works-Adreßdatei empfangen")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("═ Word/Works-Adreßdatei empfangen ═")) << tmux.Screen();
  tmux.Text("adressen.txt");
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Bestätigung")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Senden auf dem Notepad"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("komplett empfangen !", 30000)) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Information"));
  EXPECT_TRUE(tmux.WaitFor("Die Datei wurde"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("komplett empfangen !"));
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead());
  EXPECT_EQ(ReadFileBytes(dir.File("adressen.txt")), WriteRecords(Form::WordWorks, book));
  ExpectTerminalRestored(dir);
  EXPECT_EQ(notepad.Wait(10000).ExitCode, 0);
}

TEST_F(MenuFaceInTmux, SendsAPlainFileToTheNotepad) {
  TempDir dir;
  std::string letter;
  for (int i = 0; i < 20; ++i) letter += "Zeile " + std::to_string(i) + ": Gr\x81\xE1" "e vom PC\r\n";
  letter.insert(100, "\x1A");  // a DOS end-of-file mark, which is data like any byte
  WriteFileBytes(dir.File("brief.txt"), letter);
  Background notepad(NotepadSimBinary(), NotepadReceivingArgs(dir.File("got.bin")));
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());

  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  OpenEntry(tmux, {"Datei", "Senden", "Text/Datei"});
  ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei senden")) << tmux.Screen();
  tmux.Text("brief.txt");
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Starten Sie bitte den")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Empfang auf dem Notepad"));
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("komplett gesendet !", 30000)) << tmux.Screen();
  tmux.Keys({"Enter"});
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead());
  RunResult sim = notepad.Wait(20000);
  EXPECT_EQ(sim.ExitCode, 0) << sim.Err;
  std::string got = ReadFileBytes(dir.File("got.bin"));
  ASSERT_GE(got.size(), letter.size());
  EXPECT_EQ(got.substr(0, letter.size()), letter);
  EXPECT_EQ(got.substr(letter.size()), std::string(got.size() - letter.size(), '\x1A'));
  ExpectTerminalRestored(dir);
}

// The row of the screen that holds `text` ("" when none does).
std::string RowWith(const std::string& screen, const std::string& text) {
  const size_t at = screen.find(text);
  if (at == std::string::npos) return "";
  const size_t start = screen.rfind('\n', at);
  const size_t end = screen.find('\n', at);
  return screen.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// The device behind a port, chosen in the menu: the dialog lists a link made here as
// /dev/serial/by-id holds them; the choice, kept in the settings home, holds after a restart,
// where the port entries name the device and mark the port chosen, and the command face uses it.
TEST_F(MenuFaceInTmux, TheDeviceChosenForAPortHoldsAfterARestart) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("by-id").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("home").c_str(), 0700), 0);
  const std::string data(300, 'n');
  WriteFileBytes(dir.File("in.bin"), data);
  Background notepad(NotepadSimBinary(), {"--send", dir.File("in.bin"), "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  const std::string link = dir.File("by-id") + "/usb-Notepad_Kabel-if00-port0";
  ASSERT_EQ(::symlink(slave.c_str(), link.c_str()), 0);
  const std::string shown = slave.substr(slave.rfind('/') + 1);  // "5" of /dev/pts/5
  const std::string env = "XDG_CONFIG_HOME='" + dir.File("home") + "' VESKA_SERIAL_BY_ID='" + dir.File("by-id") +
                          "' VESKA_COM1= VESKA_COM2=";
  {
    TmuxSession tmux(MenuFaceInPane(dir, env));
    PastTheAboutBox(tmux);
    OpenEntry(tmux, {"Einstellungen", "XModem", "Geräte ..."});
    ASSERT_TRUE(tmux.WaitFor("usb-Notepad_Kabel-if00-port0 → " + shown)) << tmux.Screen();
    tmux.Keys({"M-s", "Space"});  // the list, and its entry into the line
    ASSERT_TRUE(tmux.WaitFor(link)) << tmux.Screen();
    tmux.Keys({"M-2"});
    ASSERT_TRUE(tmux.WaitGone("Gerät einer Schnittstelle")) << tmux.Screen();
    HighlightEntry(tmux, {"Einstellungen", "XModem", "COM2 Polling"});
    ASSERT_TRUE(tmux.WaitFor("COM2 wird genutzt")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_NE(RowWith(screen, "COM2 Polling").find("√ " + shown + " "), std::string::npos) << screen;
    EXPECT_NE(RowWith(screen, "COM1 Polling").find(" kein Gerät "), std::string::npos) << screen;
    EXPECT_EQ(RowWith(screen, "COM1 Polling").find("√"), std::string::npos) << screen;
    tmux.Keys({"Escape", "Escape", "Escape", "M-x"});
    WaitForPaneFile(dir.File("rc.txt"));
  }
  ::unlink(dir.File("rc.txt").c_str());
  {
    TmuxSession tmux(MenuFaceInPane(dir, env));
    PastTheAboutBox(tmux);
    HighlightEntry(tmux, {"Einstellungen", "XModem", "COM2 Polling"});
    ASSERT_TRUE(tmux.WaitFor("COM2 wird genutzt")) << tmux.Screen();
    const std::string screen = tmux.Screen();
    EXPECT_NE(RowWith(screen, "COM2 Polling").find(" " + shown + " "), std::string::npos) << "kept\n" << screen;
    EXPECT_NE(RowWith(screen, "COM1 Polling").find("√ kein Gerät"), std::string::npos) << "the start's port\n" << screen;
    tmux.Keys({"Escape", "Escape", "Escape", "M-x"});
    WaitForPaneFile(dir.File("rc.txt"));
  }
  RunOptions o;
  o.Cwd = dir.Path();
  o.Env = {"XDG_CONFIG_HOME=" + dir.File("home")};
  o.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  const RunResult r = RunProgram(VeskaBinary(), {"COM2", "out.bin"}, o);
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(ReadFileBytes(dir.File("out.bin")).substr(0, data.size()), data);
  EXPECT_EQ(notepad.Wait(20000).ExitCode, 0);
}

// The number after "Blöcke: " in the progress window, or -1.
int BlocksShown(const std::string& screen) {
  const std::string label = "Blöcke: ";
  size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  return std::atoi(screen.c_str() + at + label.size());
}

// The Notepad sends at its real 4800 baud, so that the window is seen between the blocks: the
// test waits the transfer's real time (ten blocks of 0.275 s).
TEST_F(MenuFaceInTmux, ProgressWindowShowsRisingFiguresWhileReceiving) {
  TempDir dir;
  WriteFileBytes(dir.File("gross.bin"), std::string(10 * 128, 'x'));
  Background notepad(NotepadSimBinary(), {"--send", dir.File("gross.bin"), "--baud", "4800", "--timeout", "120"});
  const std::string slave = notepad.ReadLine();
  ASSERT_FALSE(slave.empty());
  TmuxSession tmux(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
  PastTheAboutBox(tmux);
  StartPlainReceive(tmux, "gross.out");
  ASSERT_TRUE(tmux.WaitFor("═ Übertragung ═")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Empfang von COM1"));
  EXPECT_TRUE(tmux.WaitFor("ABBRECHEN mit ESC !"));
  ASSERT_TRUE(tmux.WaitFor("Blöcke: 2"));
  const int first = BlocksShown(tmux.Screen());
  EXPECT_TRUE(Eventually([&] { return BlocksShown(tmux.Screen()) > first; })) << first << "\n" << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("komplett empfangen !", 30000)) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Übertragung"), std::string::npos);
  tmux.Keys({"Enter"});
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead());
  ExpectTerminalRestored(dir);
}

// Starts a plain receive from a Notepad that never answers, up to the answer OK.
class SilentNotepadReceive {
 public:
  explicit SilentNotepadReceive(const TempDir& dir)
      : notepad_(NotepadSimBinary(), {"--send", "/dev/null", "--fault", "no-answer", "--timeout", "120"}) {
    const std::string slave = notepad_.ReadLine();
    EXPECT_FALSE(slave.empty());
    tmux_ = std::make_unique<TmuxSession>(MenuFaceInPane(dir, "VESKA_COM1=" + slave));
    PastTheAboutBox(*tmux_);
    StartPlainReceive(*tmux_, "nichts.txt");
  }
  TmuxSession& Tmux() { return *tmux_; }

 private:
  Background notepad_;
  std::unique_ptr<TmuxSession> tmux_;
};

void CloseBoxAndQuit(TmuxSession& tmux, const TempDir& dir) {
  tmux.Keys({"Enter"});
  tmux.Keys({"M-x"});
  EXPECT_TRUE(tmux.WaitDead());
  ExpectTerminalRestored(dir);
}

// A Notepad that never answers (five windows of ten seconds, then the warning) is checked with
// the menu face's transfer in process, on the simulated clock (tests/ui/menu_transfer_test.cpp).

TEST_F(MenuFaceInTmux, EscapeDuringATransferAbortsIt) {
  TempDir dir;
  SilentNotepadReceive receive(dir);
  TmuxSession& tmux = receive.Tmux();
  ASSERT_TRUE(tmux.WaitFor("═ Übertragung ═")) << "the transfer is under way\n" << tmux.Screen();
  tmux.Escape();
  ASSERT_TRUE(tmux.WaitFor("Grund: Benutzerabbruch", 15000)) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Warnung"));
  CloseBoxAndQuit(tmux, dir);
}

}  // namespace
