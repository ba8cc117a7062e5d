/*
 * Lets the user assign a CSV file's columns to the Notepad's fields in a modal dialog. Each field
 * has one text line, filled from the table's preset; the same parser reads a single line for its
 * preview and all the lines, joined by commas, for the final choice. Names are turned into code
 * page 437 before they are shown or compared, because the typed text is in that form too. The
 * column list reports a selection by broadcast, and the dialog writes it into the line that was
 * last current. The table is held by reference and must outlive the dialog.
 */
#include "ui/column_choice.h"

#include <algorithm>
#include <array>

#include "address/notepad_layout.h"
#include "platform/cp437/cp437.h"
#include "platform/tv/tv.h"
#include "ui/message_box.h"

namespace {

constexpr int kWidth = 76;
constexpr int kHeight = 21;
constexpr int kLineX = 13;      // where the fields' lines begin, after "1 Name" to "5 Telefon"
constexpr int kLineWidth = 31;
constexpr int kValueX = kLineX + kLineWidth + 2;
// Field lines start at row 2, so seven of them end at row 8; row 9 holds the list's heading, rows
// 10 to 16 the list and rows 18 and 19 the buttons.
constexpr int kListTop = 10;
constexpr int kListHeight = 7;
constexpr int kMaxEntry = 200;  // characters of a field's line
constexpr size_t kShownValue = 40;

std::string Shown(const std::string& utf8) { return Utf8ToCp437(utf8); }

// A column as a field's line names it: its name, or its number where the name holds a mark of
// the line's own (a comma, "+" or "|") or is the name of an earlier column too.
std::string EntryName(const TCsvTable& table, size_t column) {
  // A preset may point past the file's last column; the number, counted from 1, still names it.
  if (column >= table.Columns.size()) return std::to_string(column + 1);
  const std::string& name = table.Columns[column];
  // The search stops at the first equal name: with columns Name, Ort, Name, column 2 finds index 0
  // and is written as "3".
  const bool ambiguous = std::find(table.Columns.begin(), table.Columns.end(), name) - table.Columns.begin() != long(column);
  if (name.find_first_of(",+|") != std::string::npos || Shown(name).empty() || ambiguous) return std::to_string(column + 1);
  return Shown(name);
}

std::string ColumnsEntry(const TCsvTable& table, const std::vector<size_t>& columns) {
  std::string entry;
  for (size_t column : columns) {
    if (!entry.empty()) entry += '+';
    entry += EntryName(table, column);
  }
  return entry;
}

// The field's columns, and "|" before each further alternative.
std::string EntryOf(const TCsvTable& table, size_t k) {
  // Columns {0} with the alternative {1, 2} over A, B, C gives "A|B+C".
  std::string entry = ColumnsEntry(table, table.Preset.Columns[k]);
  for (const std::vector<size_t>& columns : table.Preset.Otherwise[k]) entry += "|" + ColumnsEntry(table, columns);
  return entry;
}

std::vector<std::string> ShownColumns(const TCsvTable& table) {
  std::vector<std::string> names;
  for (const std::string& name : table.Columns) names.push_back(Shown(name));
  return names;
}

// Joins the texts with single blanks; empty values and columns beyond the first record are
// skipped, so no stray blank appears.
std::string FirstValueOf(const TCsvTable& table, const std::vector<size_t>& columns) {
  std::string value;
  for (size_t column : columns)
    if (column < table.FirstValues.size() && !table.FirstValues[column].empty()) {
      if (!value.empty()) value += ' ';
      value += Shown(table.FirstValues[column]);
    }
  return value;
}

// The first address's text for a field's line (of the first alternative that has some), or ""
// when the line names no column of the file.
std::string ValueOf(const TCsvTable& table, const std::string& entry) {
  TCsvChoice one;
  std::string unknown;
  // The line is parsed as a choice of one field, hence index 0 below. A comma separates fields, so
  // a line holding one has no single value to show.
  if (!CsvParseChoice(entry, ShownColumns(table), one, unknown) || entry.find(',') != std::string::npos) return "";
  std::string value = FirstValueOf(table, one.Columns[0]);
  for (size_t i = 0; i < one.Otherwise[0].size() && value.empty(); ++i) value = FirstValueOf(table, one.Otherwise[0][i]);
  return value.substr(0, kShownValue);
}

// A column taken from the list: added where the line ends in "+" or "|", else in place of it.
std::string WithColumn(const std::string& line, const std::string& name) {
  // Blanks after the mark are ignored: "A+ " with B becomes "A+B". An empty or blank line is
  // simply replaced.
  const size_t end = line.find_last_not_of(' ');
  const bool adds = end != std::string::npos && (line[end] == '+' || line[end] == '|');
  return adds ? line.substr(0, end + 1) + name : name;
}

// The file's columns: number, name and the first address's text.
class TColumnList : public TListViewer {
 public:
  TColumnList(const TRect& bounds, TScrollBar* bar, const TCsvTable& table) : TListViewer(bounds, 1, nullptr, bar) {
    for (size_t i = 0; i < table.Columns.size(); ++i) {
      const std::string value = i < table.FirstValues.size() ? Shown(table.FirstValues[i]) : "";
      items.push_back(std::to_string(i + 1) + " " + Shown(table.Columns[i]) + (value.empty() ? "" : ": " + value));
      names.push_back(EntryName(table, i));
    }
    // GetText and the dialog index the two vectors without a check, so the range must equal their
    // common size.
    SetRange(int(items.size()));
  }
  std::string GetText(int item, int maxLen) override { return items[size_t(item)].substr(0, size_t(maxLen)); }
  std::vector<std::string> items;
  std::vector<std::string> names;
};

class TColumnDialog : public TDialog {
 public:
  explicit TColumnDialog(const TCsvTable& t) : TDialog(TRect(0, 0, kWidth, kHeight), "Spalten w\x84hlen"), table(t) {
    for (size_t k = 0; k < kFieldCount; ++k) {
      const int y = 2 + int(k);
      lines[k] = new TInputLine(TRect(kLineX, y, kLineX + kLineWidth, y + 1), kMaxEntry);
      lines[k]->SetText(EntryOf(table, k));
      values[k] = new TStaticText(TRect(kValueX, y, kWidth - 2, y + 1), "");
      // The tildes mark the field's digit as the label's shortcut, which leads to the linked line.
      Insert(new TLabel(TRect(2, y, kLineX, y + 1), "~" + std::to_string(k + 1) + "~ " + kNotepadLayout[k].Name,
                        lines[k]));
      Insert(lines[k]);
      Insert(values[k]);
    }
    const std::string heading = table.Proposal.empty() ? "A+B: beide Texte; A|B: B, wo A leer ist"
                                                       : "Vorschlag f\x81r " + table.Proposal + " (A|B: B, wo A leer ist)";
    Insert(new TStaticText(TRect(2, 1, kWidth - 2, 2), heading.substr(0, kWidth - 4)));
    Insert(new TStaticText(TRect(2, kListTop - 1, kWidth - 2, kListTop),
                           "Spalten der Datei (Leertaste: ins Feld; nach + oder | angef\x81gt):"));
    auto* bar = new TScrollBar(TRect(kWidth - 3, kListTop, kWidth - 2, kListTop + kListHeight));
    list = new TColumnList(TRect(2, kListTop, kWidth - 3, kListTop + kListHeight), bar, table);
    Insert(bar);
    Insert(list);
    Insert(new TButton(TRect(kWidth / 2 - 12, kHeight - 3, kWidth / 2 - 2, kHeight - 1), "O~K~", cmOK, bfDefault));
    Insert(new TButton(TRect(kWidth / 2 + 1, kHeight - 3, kWidth / 2 + 12, kHeight - 1), "Abbruch", cmCancel, bfNormal));
    lines[0]->Select();
    ShowValues();
  }

  void HandleEvent(TEvent& event) override {
    // By now the list is the current view, so the target has to be the remembered line. The name
    // comes from `names`, not from the displayed row, so that it parses again.
    if (event.what == evBroadcast && event.message.command == cmListItemSelected && lastLine != nullptr) {
      lastLine->SetText(WithColumn(lastLine->data, list->names[size_t(list->focused)]));
      lastLine->DrawView();
      ClearEvent(event);
    } else {
      TDialog::HandleEvent(event);
    }
    // Runs after the event, when focus may have moved; if the list or a button is current, no line
    // matches and the old one stays remembered.
    for (TInputLine* line : lines)
      if (current == line) lastLine = line;
    ShowValues();
  }

  std::string ChoiceText() const {
    std::string text;
    // An empty line still gets its comma, so later fields keep their position: "A", "", "C" gives
    // "A,,C".
    for (size_t k = 0; k < kFieldCount; ++k) text += (k > 0 ? "," : "") + lines[k]->data;
    return text;
  }

  const TCsvTable& table;
  std::array<TInputLine*, kFieldCount> lines{};
  std::array<TStaticText*, kFieldCount> values{};
  TColumnList* list = nullptr;
  TInputLine* lastLine = nullptr;

 private:
  void ShowValues() {
    for (size_t k = 0; k < kFieldCount; ++k) {
      const std::string value = ValueOf(table, lines[k]->data);
      // This runs after every event the dialog handles; only a changed preview is redrawn.
      if (values[k]->text == value) continue;
      values[k]->text = value;
      values[k]->DrawView();
    }
  }
};

}  // namespace

bool ChooseCsvColumns(const TCsvTable& table, TCsvChoice& choice) {
  auto* dialog = new TColumnDialog(table);
  // Centred: a desktop of 80 by 23 puts it at 2, 1. On one lower than the dialog the top row stays
  // at 0.
  if (Desktop != nullptr) dialog->MoveTo((Desktop->size.x - kWidth) / 2, std::max(0, (Desktop->size.y - kHeight) / 2));
  bool chosen = false;
  for (;;) {
    if (Desktop->ExecView(dialog) == cmCancel) break;
    std::string unknown;
    // On failure the loop runs the same dialog object again, so the user's entries survive the
    // message.
    if (CsvParseChoice(dialog->ChoiceText(), ShownColumns(table), choice, unknown)) {
      chosen = true;
      break;
    }
    // The literal is split after \x03 because the D of "Die" would otherwise be read as a further
    // hex digit. The character itself centres the line.
    ShowMsgBox("\x03" "Die Spalte\r\x03" + unknown + "\r\x03" "gibt es in der Datei nicht.", nullptr, mbError | mbOkButton);
  }
  delete dialog;
  return chosen;
}
