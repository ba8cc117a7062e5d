/*
 * Builds a dialog from a text and a flag word, runs it on the desktop and returns the command that
 * closed it. ShowMsgBox only works out a centred rectangle; ShowMsgBoxRect creates, fills, runs
 * and deletes the dialog.
 */
#include "ui/message_box.h"

#include "platform/dos/dos.h"
#include "platform/tv/tv.h"

namespace {

ExitProcedure savedExit = nullptr;

constexpr uint16_t kKindMask = 0x0003;    // bits 0-1: the kind of message
constexpr int kStandardWidth = 40;
constexpr int kStandardHeight = 9;
constexpr int kButtonWidth = 10;
constexpr int kButtonHeight = 2;
constexpr int kButtonGap = 2;

const std::string kTitles[4] = {"Warnung", "Fehler", "Information", "Best\x84tigung"};

struct ButtonKind {
  uint16_t Bit;
  const char* Text;
  uint16_t Command;
};

// The order here is the order of the buttons from left to right, and the first one present becomes
// the current one.
const ButtonKind kButtons[4] = {
    {mbYesButton, "~J~a", cmYes},
    {mbNoButton, "~N~ein", cmNo},
    {mbOkButton, "O~K~", cmOK},
    {mbCancelButton, "Abbruch", cmCancel},
};

void MsgBoxExit() { ExitProc = savedExit; }

// The cast is unchecked, so params must really point to a TFormatParams; with null the text is
// passed on unformatted.
std::string Substitute(const std::string& text, const void* params) {
  if (params == nullptr) return text;
  return FormatStr(text, *static_cast<const TFormatParams*>(params));
}

}  // namespace

const std::string& MsgBoxTitle(uint16_t flags) { return kTitles[flags & kKindMask]; }

uint16_t ShowMsgBoxRect(const TRect& rect, const std::string& text, const void* params,
                        uint16_t flags) {
  auto* dialog = new TDialog(rect, MsgBoxTitle(flags));
  const int w = dialog->size.x;
  const int h = dialog->size.y;
  dialog->Insert(new TStaticText(TRect(3, 2, w - 2, h - 3), Substitute(text, params)));

  std::vector<TButton*> buttons;
  // Starts one gap below zero because each button adds a gap but the last needs none. Two buttons
  // give -2 + 12 + 12 = 22, so in a box 40 wide they stand at x = 9 and 21.
  int rowWidth = -kButtonGap;
  for (const ButtonKind& b : kButtons) {
    if (!(flags & b.Bit)) continue;
    buttons.push_back(new TButton(TRect(0, 0, kButtonWidth, kButtonHeight), b.Text, b.Command, bfNormal));
    rowWidth += kButtonWidth + kButtonGap;
  }
  int x = (w - rowWidth) / 2;
  for (TButton* b : buttons) {
    b->MoveTo(x, h - 3);
    dialog->Insert(b);
    x += kButtonWidth + kButtonGap;
  }
  if (!buttons.empty()) dialog->SetCurrent(buttons.front());

  // Without a desktop nothing is shown and the caller gets cmCancel.
  uint16_t result = cmCancel;
  if (Desktop != nullptr) result = Desktop->ExecView(dialog);
  delete dialog;
  return result;
}

uint16_t ShowMsgBox(const std::string& text, const void* params, uint16_t flags) {
  TRect r(0, 0, kStandardWidth, kStandardHeight);
  if (Desktop != nullptr)
    r.Move((Desktop->size.x - kStandardWidth) / 2, (Desktop->size.y - kStandardHeight) / 2);
  return ShowMsgBoxRect(r, text, params, flags);
}

void MsgBoxInit() {
  savedExit = ExitProc;
  ExitProc = MsgBoxExit;
}
