/*
 * Runs a modal dialog that pairs a device path with one of four COM ports. Focusing a row of the
 * device list copies its path into an input line, which the user may also edit, and only the
 * line's text counts in the end. A COM button closes the dialog with its own command, which is
 * then mapped back to the port number. Text is converted to code page 437 on its way into the
 * dialog and back to UTF-8 on its way out.
 */
#include "ui/port_dialog.h"

#include <algorithm>

#include "platform/cp437/cp437.h"
#include "platform/tv/tv.h"

namespace {

constexpr int kWidth = 66;
constexpr int kHeight = 18;
constexpr int kListTop = 6;
constexpr int kListHeight = 7;
constexpr int kMaxPath = 255;
constexpr char kArrow[] = " \x1A ";  // "→" between a link and its device

// The COM buttons, one command each.
struct PortButton {
  const char* Title;
  uint16_t Command;
  uint8_t Port;
};
// Each command is also the dialog's modal result, so it must differ from the others and from
// cmCancel.
constexpr PortButton kPortButtons[] = {
    {"COM~1~", 820, 0}, {"COM~2~", 821, 1}, {"COM~3~", 822, 2}, {"COM~4~", 823, 3}};

const PortButton* FindPortButton(uint16_t command) {
  for (const PortButton& b : kPortButtons)
    if (b.Command == command) return &b;
  return nullptr;
}

std::string LastPart(const std::string& path) {
  // "/dev/ttyUSB0" gives "ttyUSB0"; a path without a slash comes back whole.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The host's serial devices, one a row; the focused one fills the device line.
class TDeviceList : public TListViewer {
 public:
  TDeviceList(const TRect& bounds, TScrollBar* bar, const std::vector<TPortDevice>& devices)
      : TListViewer(bounds, 1, nullptr, bar), devices_(devices) {
    SetRange(int(devices_.size()));
  }
  std::string GetText(int item, int maxLen) override {
    // A negative width is raised to 0 first, since cast to size_t it would become huge and cut
    // nothing.
    return PortDeviceLabel(devices_[size_t(item)]).substr(0, size_t(std::max(0, maxLen)));
  }
  void FocusItem(int item) override {
    TListViewer::FocusItem(item);
    TakeIntoTheLine(item);
  }
  void SelectItem(int item) override {
    TListViewer::SelectItem(item);
    TakeIntoTheLine(item);
  }
  // Set by the dialog after construction; until then focusing a row changes no text.
  TInputLine* line = nullptr;

 private:
  void TakeIntoTheLine(int item) {
    // The range check also covers an empty list, where even item 0 has no device.
    if (line == nullptr || item < 0 || size_t(item) >= devices_.size()) return;
    line->SetText(Utf8ToCp437(devices_[size_t(item)].Path));
    line->DrawView();
  }
  // A reference, not a copy: the caller's vector must outlive the dialog and stay unchanged
  // meanwhile.
  const std::vector<TPortDevice>& devices_;
};

class TPortDeviceDialog : public TDialog {
 public:
  TPortDeviceDialog(const std::vector<TPortDevice>& devices, const std::string& current)
      : TDialog(TRect(0, 0, kWidth, kHeight), "Ger\x84t einer Schnittstelle") {
    line = new TInputLine(TRect(3, 3, kWidth - 3, 4), kMaxPath);
    line->SetText(Utf8ToCp437(current));
    Insert(new TLabel(TRect(2, 2, 10, 3), "~G~er\x84t", line));
    Insert(line);
    auto* bar = new TScrollBar(TRect(kWidth - 4, kListTop, kWidth - 3, kListTop + kListHeight));
    auto* list = new TDeviceList(TRect(3, kListTop, kWidth - 4, kListTop + kListHeight), bar, devices);
    list->line = line;
    Insert(new TLabel(TRect(2, kListTop - 1, kWidth - 3, kListTop),
                      devices.empty() ? "~S~erielle Ger\x84te: keine unter /dev/serial/by-id" : "~S~erielle Ger\x84te",
                      list));
    Insert(bar);
    Insert(list);
    Insert(new TStaticText(TRect(2, kListTop + kListHeight + 1, kWidth - 2, kListTop + kListHeight + 2),
                           "Die Schnittstelle f\x81r das Ger\x84t in der Zeile (leer: keins):"));
    // Buttons are 10 wide with a gap of 1, starting at 3, 14, 25 and 36; x ends at 47, so
    // "Abbruch" spans 48 to 59 of the 66 columns.
    int x = 3;
    for (const PortButton& b : kPortButtons) {
      Insert(new TButton(TRect(x, kHeight - 3, x + 10, kHeight - 1), b.Title, b.Command, bfNormal));
      x += 11;
    }
    Insert(new TButton(TRect(x + 1, kHeight - 3, x + 12, kHeight - 1), "Abbruch", cmCancel, bfNormal));
    // Comes after all inserts so that the line, not a later control, has the focus at the start.
    line->Select();
  }

  void HandleEvent(TEvent& event) override {
    TDialog::HandleEvent(event);
    if (event.what == evCommand && FindPortButton(event.message.command) != nullptr) {
      EndModal(event.message.command);
      ClearEvent(event);
    }
  }

  TInputLine* line = nullptr;
};

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  // The early return guarantees a non-blank character here, so the second search cannot fail.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string PortDeviceLabel(const TPortDevice& device) {
  const std::string name = Utf8ToCp437(LastPart(device.Path));
  return device.Target.empty() ? name + kArrow + "?" : name + kArrow + Utf8ToCp437(LastPart(device.Target));
}

std::optional<TPortDeviceChoice> ChoosePortDevice(const std::vector<TPortDevice>& devices, const std::string& current) {
  auto* dialog = new TPortDeviceDialog(devices, current);
  // A desktop of 80 x 23 puts the box at 7, 2; one lower than 18 rows keeps its top at row 0.
  if (Desktop != nullptr) dialog->MoveTo((Desktop->size.x - kWidth) / 2, std::max(0, (Desktop->size.y - kHeight) / 2));
  // Without a desktop nothing is shown and the result is the same as giving up.
  const uint16_t result = Desktop != nullptr ? Desktop->ExecView(dialog) : cmCancel;
  std::optional<TPortDeviceChoice> choice;
  // The line belongs to the dialog, so its text is taken before the delete below.
  if (const PortButton* b = FindPortButton(result))
    choice = TPortDeviceChoice{b->Port, Cp437ToUtf8(TrimBlanks(dialog->line->data))};
  delete dialog;
  return choice;
}
