#include "ui/menu_app.h"
#include "ui/progress.h"

#include "common/common.h"
#include "control/veska.h"
#include "platform/dos/directory.h"
#include "ui/hints.h"
#include "ui/message_box.h"
#include "ui/file_dialog.h"

TTransferApp TransferApp;

namespace {

const std::string kCentre = "\x03";
constexpr uint16_t kInformationBox = mbInformation | mbOkButton;
constexpr uint16_t kConfirmationBox = mbConfirmation | mbOkButton | mbCancelButton;
constexpr size_t kMaxTitle = 40;

struct TransferCommand {
  uint16_t Command;
  bool Sending;
  TConversion Kind;
};

const TransferCommand kTransferCommands[] = {
    {cmSendText, true, cvText},           {cmSendKanvero, true, cvKanvero},
    {cmSendLocoScript, true, cvLocoScript}, {cmSendWordWorks, true, cvWordWorks},
    {cmSendDBase, true, cvDBase},         {cmReceiveText, false, cvText},
    {cmReceiveKanvero, false, cvKanvero}, {cmReceiveLocoScript, false, cvLocoScript},
    {cmReceiveWordWorks, false, cvWordWorks}, {cmReceiveDBase, false, cvDBase},
};

struct PortCommand {
  uint16_t Command;
  uint8_t Port;
  bool Irq;
};

const PortCommand kPortCommands[] = {
    {cmCom1Polling, 0, false}, {cmCom2Polling, 1, false}, {cmCom1Irq, 0, true},
    {cmCom2Irq, 1, true},      {cmCom3Polling, 2, false}, {cmCom4Polling, 3, false},
};

template <typename T, size_t N>
const T* FindCommand(const T (&table)[N], uint16_t command) {
  for (const T& entry : table)
    if (entry.Command == command) return &entry;
  return nullptr;
}

std::string ProgramLines() {
  return kCentre + "VESKA.EXE 1.0 - f\x81r Notepad\r" + kCentre + kMakerLine + "\r" + kCentre +
         kAuthorLine + "\r";
}

void ShowInformationBox() {
  ShowMsgBox(ProgramLines() + kCentre + "(Spezialversionen auf Anfrage)\r", nullptr, kInformationBox);
}

void ShowNotepadInfoBox() {
  ShowMsgBox("Einstellung Ihres Notepads:\r4800 Baud, 8 Datenbit,\r1 Stoppbit, keine Parit\x84t,\rkein Protokoll",
             nullptr, kInformationBox);
}

std::string KindName(TConversion kind) {
  switch (kind) {
    case cvDBase: return "dBase-Adre\xE1" "datei";
    case cvWordWorks: return "Word/Works-Adre\xE1" "datei";
    case cvLocoScript: return "LocoScript-Adre\xE1" "datei";
    case cvKanvero: return "Kanvero-Adre\xE1" "datei";
    default: return "Text oder andere Datei";
  }
}

TEndpoint MenuPortEndpoint() { return TEndpoint(epCom1 + MenuPort); }

bool Receiving() { return OutEndpoint == epFile; }

// Step e: the Notepad sends first, then the PC receives into the chosen file.
void ReceiveIntoChosenFile() {
  const std::string ask = kCentre + "Starten Sie bitte das\r" + kCentre + "Senden auf dem Notepad\r" +
                          kCentre + "ABBRECHEN mit ESC !";
  if (ShowMsgBox(ask, nullptr, kConfirmationBox) == cmCancel) return;
  InEndpoint = MenuPortEndpoint();
  OutEndpoint = epFile;
  IoCode = DosCreate(OutFile, DosHostName(MenuFileName));
  if (IoCode != 0) return;
  RunTransfer(true, Conversion, InFile, OutFile, InEndpoint, OutEndpoint, UseIrq);
  FileClose(OutFile);
}

// Step f: the Notepad's receiver starts first, then the PC sends the chosen file.
void SendChosenFile() {
  const std::string ask = kCentre + "Starten Sie bitte den\r" + kCentre + "Empfang auf dem Notepad\r" +
                          kCentre + "ABBRECHEN mit ESC !";
  if (ShowMsgBox(ask, nullptr, kConfirmationBox) == cmCancel) return;
  InEndpoint = epFile;
  OutEndpoint = MenuPortEndpoint();
  IoCode = DosOpenRead(InFile, DosHostName(MenuFileName));
  if (IoCode != 0) return;
  RunTransfer(true, Conversion, InFile, OutFile, InEndpoint, OutEndpoint, UseIrq);
  FileClose(InFile);
}

// Steps a to h of a transfer command.
void TransferChosenFile() {
  std::string title = KindName(Conversion) + (Receiving() ? " empfangen" : " senden");
  auto* dialog = new TFileChooser("*.*", title.substr(0, kMaxTitle), "~N~ame", dfOkButton, kFileHistory);
  if (Desktop->ExecView(dialog) != cmCancel) {
    dialog->GetChosenFile(MenuFileName);
    if (Receiving())
      ReceiveIntoChosenFile();
    else
      SendChosenFile();
  }
  delete dialog;
}

void PrepareTransfer(const TransferCommand& t) {
  if (t.Sending) {
    InEndpoint = epFile;
    OutEndpoint = MenuPortEndpoint();
  } else {
    OutEndpoint = epFile;
    InEndpoint = MenuPortEndpoint();
  }
  Conversion = t.Kind;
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

}  // namespace

void TTransferApp::Init() {
  TApplication::Init();
  AppBuilt = true;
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
}

void TTransferApp::HandleEvent(TEvent& event) {
  TApplication::HandleEvent(event);
  if (event.what != evCommand) return;
  const uint16_t command = event.message.command;
  if (const TransferCommand* t = FindCommand(kTransferCommands, command)) {
    PrepareTransfer(*t);
    TransferChosenFile();
  } else if (const PortCommand* p = FindCommand(kPortCommands, command)) {
    MenuPort = p->Port;
    UseIrq = p->Irq;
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

void RunMenuFace() {
  TransferApp.Init();
  ShowAboutBox();
  TransferApp.Run();
  AppBuilt = false;
  TransferApp.Done();
}

void ShutDownMenuFace() { TransferApp.Done(); }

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
