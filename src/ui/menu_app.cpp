#include "ui/menu_app.h"
#include "ui/progress.h"

#include <algorithm>
#include <optional>
#include <span>

#include "address/desktop_formats.h"
#include "address/text_encoding.h"
#include "common/common.h"
#include "common/version.h"
#include "control/veska.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/directory.h"
#include "platform/line/line_setup.h"
#include "address/csv.h"
#include "ui/column_choice.h"
#include "ui/hints.h"
#include "ui/message_box.h"
#include "ui/file_dialog.h"
#include "ui/port_dialog.h"

TTransferApp TransferApp;

namespace {

const std::string kCentre = "\x03";
constexpr uint16_t kInformationBox = mbInformation | mbOkButton;
constexpr uint16_t kConfirmationBox = mbConfirmation | mbOkButton | mbCancelButton;
constexpr uint16_t kEncodingHintBox = mbWarning | mbOkButton | mbCancelButton;
constexpr int kEncodingHintWidth = 56;  // the finding and the advice, wrapped, in five rows
constexpr int kEncodingHintHeight = 10;
constexpr size_t kMaxTitle = 40;

// The menu face's state; Init makes it afresh, so that the menus start with COM1, polled.
struct MenuState {
  uint8_t Port = 0;            // 0 = COM1 ... 3 = COM4
  bool UseIrq = false;
  TTransferSettings Transfer;  // the transfer command under way
  std::string FileName;        // the file chosen in the file dialog: a full path as CP437 text
  std::string HostFile;        // the same, as the host names it
  bool Built = false;          // from Init to the shut-down
};

MenuState menu;

struct TransferCommand {
  bool Sending;
  TConversion Kind;
};

// A plain file's commands, or a desktop format's.
std::optional<TransferCommand> FindTransferCommand(uint16_t command) {
  if (command == cmSendText) return TransferCommand{true, cvText};
  if (command == cmReceiveText) return TransferCommand{false, cvText};
  for (const TDesktopFormat& f : DesktopFormats()) {
    if (command == f.SendCommand) return TransferCommand{true, f.Kind};
    if (command == f.ReceiveCommand) return TransferCommand{false, f.Kind};
  }
  return std::nullopt;
}

struct PortCommand {
  uint16_t Command;
  uint8_t Port;
  bool Irq;
};

const PortCommand kPortCommands[] = {
    {cmCom1Polling, 0, false}, {cmCom2Polling, 1, false}, {cmCom1Irq, 0, true},
    {cmCom2Irq, 1, true},      {cmCom3Polling, 2, false}, {cmCom4Polling, 3, false},
};

const PortCommand* FindPortCommand(uint16_t command) {
  for (const PortCommand& p : kPortCommands)
    if (p.Command == command) return &p;
  return nullptr;
}

std::string ProgramLines() {
  return kCentre + "VESKA.EXE " + kVersion + " - f\x81r Notepad\r" + kCentre + kMakerLine + "\r" + kCentre +
         kAuthorLine + "\r";
}

void ShowInformationBox() {
  ShowMsgBox(ProgramLines() + kCentre + "(Spezialversionen auf Anfrage)\r", nullptr, kInformationBox);
}

void ShowNotepadInfoBox() {
  ShowMsgBox("Einstellung Ihres Notepads:\r" + std::to_string(kNotepadBaud) +
                 " Baud, 8 Datenbit,\r1 Stoppbit, keine Parit\x84t,\rkein Protokoll",
             nullptr, kInformationBox);
}

std::string KindName(TConversion kind) {
  const TDesktopFormat* format = FindDesktopFormat(kind);
  return format != nullptr ? format->DialogName : "Text oder andere Datei";
}

const char* FileMask(TConversion kind) {
  const TDesktopFormat* format = FindDesktopFormat(kind);
  return format != nullptr ? format->FileMask : "*.*";
}

TEndpoint MenuPortEndpoint() { return TEndpoint(epCom1 + menu.Port); }

bool Receiving() { return menu.Transfer.OutEndpoint == epFile; }

// The name without its directories: the chosen file's full path may fill a line of its own.
std::string LastNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint16_t ShowWideBox(const std::string& text, uint16_t flags);

// A file that cannot be created or opened: the box says which, and the host's reason.
void ShowFileFailure(const std::string& what, const DosFile& f) {
  ShowWideBox(kCentre + "Die Datei\r" + kCentre + LastNamePart(menu.FileName) + "\r" + kCentre + what + "\r" + kCentre +
                  DosFailureReason(f),
              mbError | mbOkButton);
}

// Receiving replaces what an existing file holds only when the user says so.
bool ReplacingAllowed() {
  if (DosKindOfName(menu.HostFile) != DosNameKind::Regular) return true;  // a device or FIFO holds nothing
  const std::string ask = kCentre + "Die Datei\r" + kCentre + LastNamePart(menu.FileName) + "\r" + kCentre +
                          "gibt es schon.\r" + kCentre + "Soll sie ersetzt werden ?";
  return ShowMsgBox(ask, nullptr, mbConfirmation | mbYesButton | mbNoButton) == cmYes;
}

// Receiving: the Notepad sends first, then the PC receives into the chosen file.
void ReceiveIntoChosenFile() {
  if (!ReplacingAllowed()) return;
  const std::string ask = kCentre + "Starten Sie bitte das\r" + kCentre + "Senden auf dem Notepad\r" +
                          kCentre + "ABBRECHEN mit ESC !";
  if (ShowMsgBox(ask, nullptr, kConfirmationBox) == cmCancel) return;
  // An existing file keeps what it holds until the first data arrive.
  DosFile inFile;
  DosFile outFile;
  if (DosCreateDeferred(outFile, menu.HostFile) != 0) {
    ShowFileFailure("kann nicht angelegt werden.", outFile);
    return;
  }
  CloseReceivedFile(outFile, RunTransfer(true, menu.Transfer, inFile, outFile));
}

// A code page 437 format's file that looks like UTF-8 or UTF-16 goes as it is only when the user
// says so; true for every other file.
bool EncodingHintAccepted() {
  const TEncodingHint hint = InputEncodingHint(menu.Transfer.Conversion, false, false, menu.HostFile);
  if (hint == ehNone) return true;
  const std::string text = EncodingHintFinding(hint, LastNamePart(menu.FileName)) + "\r" + EncodingHintAdvice(hint);
  TRect r(0, 0, kEncodingHintWidth, kEncodingHintHeight);
  if (Desktop != nullptr)
    r.Move((Desktop->size.x - kEncodingHintWidth) / 2, (Desktop->size.y - kEncodingHintHeight) / 2);
  return ShowMsgBoxRect(r, text, nullptr, kEncodingHintBox) != cmCancel;
}

constexpr int kWideBoxWidth = 72;
constexpr int kWideBoxFrame = 7;

// A box as wide as the desktop allows and as high as its text needs.
uint16_t ShowWideBox(const std::string& text, uint16_t flags) {
  const int width = std::min(kWideBoxWidth, int(Desktop->size.x));
  const int height = std::min(int(Desktop->size.y), int(LayoutStaticText(text, width - 5).size()) + kWideBoxFrame);
  TRect r(0, 0, width, height);
  r.Move((Desktop->size.x - width) / 2, (Desktop->size.y - height) / 2);
  return ShowMsgBoxRect(r, text, nullptr, flags);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r") + line;
  return text;
}

// The columns whose texts the fields take, chosen before a file is sent.
struct TColumnsToTake {
  bool Chosen = false;
  std::vector<std::string> Header;
  TCsvChoice Choice;
};

// False after the refusal's box.
bool RefusalShown(const TReadRefusal& refusal) {
  std::vector<std::string> lines = {CmdLineErrorMessage(refusal.Code) + refusal.Detail};
  for (const std::string& line : refusal.Explanation) lines.push_back(line);
  ShowWideBox(Lines(lines), mbError | mbOkButton);
  return false;
}

// A file of a format with columns, with a header of its own (not VESKA's): the user picks the
// columns in the dialog, preset from the setting or the choice kept for the header. False when
// the user ends it with Abbruch, the setting names a column the file lacks, or the file is one
// that another kind reads (a vCard given as CSV or dBase).
bool ColumnsChosen(TColumnsToTake& take) {
  const TDesktopFormat* format = FindDesktopFormat(menu.Transfer.Conversion);
  if (format == nullptr) return true;
  const TReadRefusal otherKind = DesktopFileRefusal(menu.HostFile, menu.Transfer.Conversion);
  if (otherKind.Refused()) return RefusalShown(otherKind);
  if (format->LookAtColumns == nullptr) return true;
  TCsvTable table;
  if (!format->LookAtColumns(menu.HostFile, *format, table)) return true;  // opening it tells, in SendChosenFile
  if (table.Refusal.Refused()) return RefusalShown(table.Refusal);
  if (!table.Notes.empty()) ShowWideBox(Lines(table.Notes), mbInformation | mbOkButton);
  if (!table.HasHeader || table.VeskaHeader) return true;
  if (!ChooseCsvColumns(table, take.Choice)) return false;
  take.Chosen = true;
  take.Header = table.Header;
  return true;
}

// The choice holds for this transfer and is kept for the header.
void TakeChosenColumns(const TColumnsToTake& take) {
  if (!take.Chosen) return;
  std::string note;
  FindDesktopFormat(menu.Transfer.Conversion)->KeepColumns(take.Header, take.Choice, note);
  if (!note.empty()) ShowWideBox(note, mbWarning | mbOkButton);
}

// An address file is looked at before it is sent (its encoding, its columns) and then
// read again: a FIFO or a device, which gives its bytes only once, would send nothing. Such a
// file is refused with a note; a plain file of any kind is read once and goes as it is.
bool ReadableOnce() {
  if (FindDesktopFormat(menu.Transfer.Conversion) == nullptr) return true;
  const DosNameKind kind = DosKindOfName(menu.HostFile);
  if (kind == DosNameKind::Regular || kind == DosNameKind::Missing) return true;  // opening tells
  ShowWideBox(kCentre + "Die Datei " + LastNamePart(menu.FileName) + " ist keine gew\x94hnliche Datei\r" + kCentre +
                  "(eine FIFO oder ein Ger\x84t) und l\x84\xE1t sich nur einmal lesen.\r" + kCentre +
                  "Eine Adre\xE1" "datei senden Sie bitte aus einer gew\x94hnlichen Datei.",
              mbError | mbOkButton);
  return false;
}

// Sending: the Notepad's receiver starts first, then the PC sends the chosen file. Reading may
// have something to tell afterwards (the columns taken, characters that code page 437 lacks).
void SendChosenFile() {
  if (!ReadableOnce()) return;
  if (!EncodingHintAccepted()) return;
  TColumnsToTake take;
  if (!ColumnsChosen(take)) return;
  const std::string ask = kCentre + "Starten Sie bitte den\r" + kCentre + "Empfang auf dem Notepad\r" +
                          kCentre + "ABBRECHEN mit ESC !";
  if (ShowMsgBox(ask, nullptr, kConfirmationBox) == cmCancel) return;
  DosFile inFile;
  DosFile outFile;
  if (DosOpenRead(inFile, menu.HostFile) != 0) {
    ShowFileFailure("kann nicht gelesen werden.", inFile);
    return;
  }
  TakeChosenColumns(take);
  RunTransfer(true, menu.Transfer, inFile, outFile);
  FileClose(inFile);
}

// A port that cannot be used is told at once, before a file is chosen and the Notepad started.
bool PortUsable() {
  const std::string problem = TransferPortProblem(menu.Port);
  if (problem.empty()) return true;
  ShowWideBox(problem, mbError | mbOkButton);
  return false;
}

// A transfer command: the port looked at, the file chosen in the dialog that the kind titles,
// then the chosen file received or sent.
void TransferChosenFile() {
  if (!PortUsable()) return;
  const TConversion kind = menu.Transfer.Conversion;
  std::string title = KindName(kind) + (Receiving() ? " empfangen" : " senden");
  const uint16_t options = Receiving() ? dfOkButton : dfOkButton | dfMustExist;
  auto* dialog = new TFileChooser(FileMask(kind), title.substr(0, kMaxTitle), "~N~ame", options, kFileHistory);
  if (Desktop->ExecView(dialog) != cmCancel) {
    dialog->GetChosenFile(menu.FileName);
    menu.HostFile = dialog->ChosenHostFile();
    if (Receiving())
      ReceiveIntoChosenFile();
    else
      SendChosenFile();
  }
  delete dialog;
}

void PrepareTransfer(const TransferCommand& t) {
  TTransferSettings& settings = menu.Transfer;
  settings.InEndpoint = t.Sending ? epFile : MenuPortEndpoint();
  settings.OutEndpoint = t.Sending ? MenuPortEndpoint() : epFile;
  settings.UseIrq = menu.UseIrq;
  settings.Conversion = t.Kind;
}

// The entries from `at` on that stand at `depth`, linked in their order, each submenu with its
// own entries; `at` ends past the last of them.
TMenuItem* BuildEntries(std::span<const TMenuEntry> entries, size_t& at, uint8_t depth) {
  TMenuItem* first = nullptr;
  TMenuItem** link = &first;
  while (at < entries.size() && entries[at].Depth == depth) {
    const TMenuEntry& e = entries[at++];
    if (e.Command == 0)
      *link = NewSubMenu(e.Label, e.HelpCtx, NewMenu(BuildEntries(entries, at, uint8_t(depth + 1))));
    else
      *link = NewItem(e.Label, e.KeyText, e.KeyCode, e.Command, e.HelpCtx);
    link = &(*link)->next;
  }
  return first;
}

constexpr char kChosenMark[] = "\xFB ";  // "√": the port the transfers use

// What the port entries show at their right: the device behind the port ("ttyUSB0", the last
// part of the device its path leads to), and the mark on the port chosen.
std::string PortEntryParam(const PortCommand& p) {
  const std::string device = LineSetupDeviceOf(p.Port);
  const std::string target = device.empty() ? "" : LineSetupDeviceTarget(device);
  std::string shown = device.empty() ? "kein Ger\x84t" : Utf8ToCp437(LastNamePart(target.empty() ? device : target));
  const bool chosen = p.Port == menu.Port && p.Irq == menu.UseIrq;
  return chosen ? kChosenMark + shown : shown;
}

void ShowPortsInMenu(TMenu* m) {
  if (m == nullptr) return;
  for (TMenuItem* item = m->items; item != nullptr; item = item->next) {
    ShowPortsInMenu(item->subMenu);
    if (const PortCommand* p = FindPortCommand(item->command)) item->param = PortEntryParam(*p);
  }
}

void ShowPortsInMenu() {
  if (MenuBar != nullptr) ShowPortsInMenu(MenuBar->menu);
}

std::vector<TPortDevice> HostSerialDevices() {
  std::vector<TPortDevice> devices;
  for (const TSerialDevice& d : LineSetupSerialDevices()) devices.push_back({d.Path, d.Target});
  return devices;
}

// The device dialog; the port it sets becomes the one the transfers use.
void ChooseDeviceOfAPort() {
  const std::optional<TPortDeviceChoice> choice = ChoosePortDevice(HostSerialDevices(), LineSetupDeviceOf(menu.Port));
  if (!choice) return;
  std::string problem;
  if (!LineSetupChooseDevice(choice->Port, choice->Device, problem)) {
    ShowMsgBox("\x03" "Die Wahl wurde nicht gespeichert:\r" + problem, nullptr, mbError | mbOkButton);
    return;
  }
  if (choice->Port != menu.Port) {
    menu.Port = choice->Port;
    menu.UseIrq = false;
  }
  ShowPortsInMenu();
}

}  // namespace

void TTransferApp::Init() {
  menu = MenuState{};
  TApplication::Init();
  menu.Built = true;
}

void TTransferApp::InitStatusLine() {
  TRect r = GetExtent();
  r.a.y = r.b.y - 1;
  StatusLine = new THintStatusLine(
      r, NewStatusDef(0, 0xFFFF,
                      NewStatusKey("~F10~ f\x81r Men\x81", kbF10, cmMenu,
                      NewStatusKey("~Alt-X~ zum Beenden", kbAltX, cmQuit))));
}

void TTransferApp::InitMenuBar() {
  TRect r = GetExtent();
  r.b.y = r.a.y + 1;
  size_t at = 0;
  MenuBar = new TMenuBar(r, NewMenu(BuildEntries(MenuEntries(), at, 0)));
  ShowPortsInMenu();
}

void TTransferApp::HandleEvent(TEvent& event) {
  TApplication::HandleEvent(event);
  if (event.what != evCommand) return;
  const uint16_t command = event.message.command;
  if (const std::optional<TransferCommand> t = FindTransferCommand(command)) {
    PrepareTransfer(*t);
    TransferChosenFile();
  } else if (const PortCommand* p = FindPortCommand(command)) {
    menu.Port = p->Port;
    menu.UseIrq = p->Irq;
    ShowPortsInMenu();
  } else if (command == cmPortDevices) {
    ChooseDeviceOfAPort();
  } else if (command == cmInformation) {
    ShowInformationBox();
  } else if (command == cmNotepadInfo) {
    ShowNotepadInfoBox();
  } else {
    return;
  }
  ClearEvent(event);
}

void ShowAboutBox() { ShowMsgBox(ProgramLines(), nullptr, kInformationBox); }

TPortChoice MenuPortChoice() { return {menu.Port, menu.UseIrq}; }

void RunMenuFace() {
  TransferApp.Init();
  ShowAboutBox();
  TransferApp.Run();
  ShutDownMenuFace();
}

// Once: a stop inside the shut-down must not shut down twice.
void ShutDownMenuFace() {
  if (!menu.Built) return;
  menu.Built = false;
  TransferApp.Done();
}

namespace {

// The menu face's modules, started before the common ones.
void InitMenuModules() {
  MsgBoxInit();
  StdDlgInit();
  HelpStatInit();
}

}  // namespace

MenuFace MenuAppFace() {
  MenuFace face;
  face.InitModules = InitMenuModules;
  face.Run = RunMenuFace;
  face.ShutDown = ShutDownMenuFace;
  ProgressFillMenuFace(face);
  return face;
}
