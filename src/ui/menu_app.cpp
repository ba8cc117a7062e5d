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

// The chosen file as the host names it (MenuFileName shows it in code page 437).
std::string chosenHostFile;

// Step e: the Notepad sends first, then the PC receives into the chosen file.
void ReceiveIntoChosenFile() {
  const std::string ask = kCentre + "Starten Sie bitte das\r" + kCentre + "Senden auf dem Notepad\r" +
                          kCentre + "ABBRECHEN mit ESC !";
  if (ShowMsgBox(ask, nullptr, kConfirmationBox) == cmCancel) return;
  InEndpoint = MenuPortEndpoint();
  OutEndpoint = epFile;
  // An existing file keeps what it holds until the first data arrive.
  IoCode = DosCreateDeferred(OutFile, chosenHostFile);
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
  IoCode = DosOpenRead(InFile, chosenHostFile);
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
    chosenHostFile = dialog->ChosenHostFile();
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

TMenu* AddressMenu(uint16_t kanvero, uint16_t loco, uint16_t works, uint16_t dbase) {
  return NewMenu(NewItem("~K~anvero", "", kbNoKey, kanvero, kanvero,
                 NewItem("~L~ocoScript", "", kbNoKey, loco, loco,
                 NewItem("~W~ord/Works", "", kbNoKey, works, works,
                 NewItem("~d~Base", "", kbNoKey, dbase, dbase)))));
}

TMenu* DirectionMenu(uint16_t addressContext, TMenu* addressMenu, uint16_t textCommand) {
  return NewMenu(NewSubMenu("~A~dre\xE1" "datei", addressContext, addressMenu,
                 NewItem("~T~ext/Datei", "", kbNoKey, textCommand, textCommand)));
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
  TMenu* systemMenu = NewMenu(
      NewItem("~I~nformation", "", kbNoKey, cmInformation, cmInformation,
      NewItem("~N~otepad-Info", "Alt-I", kbAltI, cmNotepadInfo, cmNotepadInfo)));
  TMenu* fileMenu = NewMenu(
      NewSubMenu("~S~enden", hcSendMenu,
                 DirectionMenu(hcSendAddressMenu,
                               AddressMenu(cmSendKanvero, cmSendLocoScript, cmSendWordWorks, cmSendDBase),
                               cmSendText),
      NewSubMenu("~E~mpfangen", hcReceiveMenu,
                 DirectionMenu(hcReceiveAddressMenu,
                               AddressMenu(cmReceiveKanvero, cmReceiveLocoScript, cmReceiveWordWorks,
                                           cmReceiveDBase),
                               cmReceiveText),
      NewItem("~B~eenden", "Alt-X", kbAltX, cmQuit, hcQuit))));
  // The port entries in the order the user reads them; their command numbers run 211, 213, 212, ...
  TMenu* xmodemMenu = NewMenu(
      NewItem("COM~1~ Polling", "", kbNoKey, cmCom1Polling, cmCom1Polling,
      NewItem("COM1 IRQ-4", "", kbNoKey, cmCom1Irq, cmCom1Irq,
      NewItem("COM~2~ Polling", "", kbNoKey, cmCom2Polling, cmCom2Polling,
      NewItem("COM2 IRQ-3", "", kbNoKey, cmCom2Irq, cmCom2Irq,
      NewItem("COM~3~ Polling", "", kbNoKey, cmCom3Polling, cmCom3Polling,
      NewItem("COM~4~ Polling", "", kbNoKey, cmCom4Polling, cmCom4Polling)))))));
  TMenu* settingsMenu = NewMenu(NewSubMenu("~X~Modem", hcXModemMenu, xmodemMenu));
  MenuBar = new TMenuBar(r, NewMenu(
      NewSubMenu("~\xF0~", hcSystemMenu, systemMenu,
      NewSubMenu("~D~atei", hcFileMenu, fileMenu,
      NewSubMenu("~E~instellungen", hcSettingsMenu, settingsMenu)))));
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
