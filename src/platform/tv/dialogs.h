// Dialogs and their controls.
//
//   TDialog            a modal window: Esc gives cmCancel, Enter presses the default button
//   TButton            a command button with a hot letter and a shadow; bfDefault
//   TStaticText        text with 0x0D line ends, 0x03 centring and word wrap
//   TLabel             the caption of another view; its hot letter (with Alt) focuses that view
//   TInputLine         one line of text input; its data is a length-prefixed string
//   THistory           the history icon of an input line; HistoryAdd/HistoryCount/HistoryStr
//   TListViewer        a list of items in one or more columns with a focused item
//   TListBox           a list viewer over a collection of texts
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/collect.h"
#include "platform/tv/views.h"

// Palette of a dialog (32 entries, into the application's gray dialog range). The entries:
//   1 frame passive       2 frame active        3 frame icon          4 scroll bar page
//   5 scroll bar controls 6 static text         7 label normal        8 label selected
//   9 label shortcut     10 button normal      11 button default     12 button selected
//  13 button disabled    14 button shortcut    15 button shadow      16 cluster normal
//  17 cluster selected   18 cluster shortcut   19 input line normal  20 input line selected
//  21 input line arrows  22 history arrow      23 history sides      24 history bar page
//  25 history bar icons  26 list normal        27 list focused       28 list selected
//  29 list divider       30 information pane   31 cluster disabled   32 reserved
class TDialog : public TWindow {
 public:
  TDialog(const TRect& bounds, const std::string& aTitle);
  TPalette GetPalette() const override;
  void HandleEvent(TEvent& event) override;
  bool Valid(uint16_t command) override;
};

constexpr uint8_t bfNormal = 0x00;
constexpr uint8_t bfDefault = 0x01;
constexpr uint8_t bfLeftJust = 0x02;
constexpr uint8_t bfBroadcast = 0x04;
constexpr uint8_t bfGrabFocus = 0x08;

// A button. Its last column and its second row are its shadow, so a button of 10 x 2 shows a
// face of 9 columns. Enter or the space bar on the focused button, its hot letter (plain when no
// other view takes the key, or with Alt), or a click press it: the command is put in the event
// queue (or broadcast with bfBroadcast).
class TButton : public TView {
 public:
  TButton(const TRect& bounds, const std::string& aTitle, uint16_t aCommand, uint8_t aFlags);
  std::string title;
  uint16_t command;
  uint8_t flags;
  bool amDefault;

  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  void SetState(uint16_t aState, bool enable) override;
  virtual void Press();
  void DrawState(bool down);
};

// The layout of a static text in a width: one entry per shown line.
struct TTextLine {
  int indent = 0;
  std::string text;
};
std::vector<TTextLine> LayoutStaticText(const std::string& text, int width);

constexpr uint8_t kCentreChar = 0x03;  // at a line start: centre this line and its wrapped rest

class TStaticText : public TView {
 public:
  TStaticText(const TRect& bounds, const std::string& aText);
  std::string text;
  void Draw() override;
  TPalette GetPalette() const override;
  virtual std::string GetText();
};

class TLabel : public TStaticText {
 public:
  TLabel(const TRect& bounds, const std::string& aText, TView* aLink);
  TView* link;
  bool light = false;
  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
};

// An input line of at most `maxLen` characters. The data record is one length byte followed by
// maxLen bytes (DataSize = maxLen + 1). The whole text is selected when the line gets the focus,
// so that typing replaces it.
class TInputLine : public TView {
 public:
  TInputLine(const TRect& bounds, int aMaxLen);
  std::string data;
  int maxLen;
  int curPos = 0;
  int firstPos = 0;
  int selStart = 0;
  int selEnd = 0;

  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  void SetState(uint16_t aState, bool enable) override;
  size_t DataSize() override;
  void GetData(void* rec) override;
  void SetData(const void* rec) override;
  bool TakesText() const override { return true; }
  void SelectAll(bool enable);
  // The record as a string.
  void SetText(const std::string& text);

 private:
  bool CanScroll(int delta) const;
  void DeleteSelect();
  void AdjustView();
};

// History lists: one list of texts per number, for the whole program run. The newest text is
// first; a text already there moves to the front; empty texts are not kept.
void HistoryAdd(uint8_t id, const std::string& text);
int HistoryCount(uint8_t id);
std::string HistoryStr(uint8_t id, int index);  // 0 = newest
void HistoryClearAll();                          // tests

// The icon right of an input line. It records the line's text when the line loses the focus
// (and when a button is pressed); a click on it, or Down in the line, opens the list of earlier
// texts, and the one chosen replaces the line's text.
class THistory : public TView {
 public:
  THistory(const TRect& bounds, TInputLine* aLink, uint8_t aHistoryId);
  TInputLine* link;
  uint8_t historyId;
  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  virtual void RecordHistory(const std::string& s);
  // Opens the list below the line; returns cmOK with the chosen text in `chosen`, or cmCancel.
  uint16_t OpenList(std::string& chosen);
};

// A list of `range` items shown in `numCols` columns of the view's height. The scroll bar, when
// given, follows the focused item; the mouse wheel moves the focus by kWheelItems (a column in a
// list of several columns). Subclasses give the texts (GetText).
class TListViewer : public TView {
 public:
  TListViewer(const TRect& bounds, int aNumCols, TScrollBar* aHScrollBar, TScrollBar* aVScrollBar);
  TScrollBar* hScrollBar;
  TScrollBar* vScrollBar;
  int numCols;
  int topItem = 0;
  int focused = 0;
  int range = 0;
  static constexpr int kWheelItems = 3;

  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  void SetState(uint16_t aState, bool enable) override;
  void ChangeBounds(const TRect& bounds) override;
  virtual std::string GetText(int item, int maxLen);
  virtual bool IsSelected(int item) { return item == focused; }
  // Moves the focus (scrolling it into view) and puts the text cursor on the item's first
  // character; the scroll bar follows.
  virtual void FocusItem(int item);
  void FocusItemNum(int item);  // FocusItem limited to the range
  // The item was chosen (double click, space): cmListItemSelected is broadcast to the owner.
  virtual void SelectItem(int item);
  void SetRange(int aRange);
  // Where the item is shown: column start and row, or false when it is not on the view.
  bool ItemPlace(int item, int& x, int& y) const;
  int ColumnWidth() const;
};

// A list box's data record.
struct TListBoxRec {
  TCollection* items = nullptr;
  uint16_t selection = 0;
};

// A list viewer over a collection whose items are std::string pointers (a TStringCollection);
// a subclass with other items overrides GetText. The list box owns its collection.
class TListBox : public TListViewer {
 public:
  TListBox(const TRect& bounds, int aNumCols, TScrollBar* aScrollBar);
  ~TListBox() override;
  TCollection* list() const { return items; }
  // Replaces the collection (the old one is destroyed), sets the range, focuses the first item
  // and redraws.
  virtual void NewList(TCollection* aList);
  std::string GetText(int item, int maxLen) override;
  size_t DataSize() override;
  void GetData(void* rec) override;
  void SetData(const void* rec) override;

 protected:
  TCollection* items = nullptr;
};
