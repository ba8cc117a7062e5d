// The headless screen: a fixed cell buffer and a scripted event queue, for tests.
//
//   THeadlessScreen   cells to assert on, row by row; scripted keys, clicks and checks
//   Row, RowUtf8      what a screen row shows (CP437 bytes or UTF-8)
//   AddKey, AddText   key presses (AddEightBitAlt: a letter that xterm's Alt also sends); AddClick, AddDoubleClick, AddMouse, AddWheel for the mouse
//   AddPaste          text pasted into the terminal (bracketed paste)
//   SetMonochrome     a terminal without colours
//   AddCheck          a step that runs when the script reaches it, with the screen up to date
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "platform/screen/screen.h"

class THeadlessScreen : public TScreenDriver {
 public:
  explicit THeadlessScreen(int width = 80, int height = 25);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY,
             bool cursorVisible) override;
  bool NextInput(TScreenInput& input, int64_t timeoutMicros) override;
  bool Exhausted() const override { return script_.empty(); }
  bool Monochrome() const override { return monochrome_; }
  void SetMonochrome(bool on) { monochrome_ = on; }

  // ---- the script ----
  void AddKey(uint16_t key);
  void AddKeys(std::initializer_list<uint16_t> keys);
  void AddText(const std::string& cp437);  // one key per byte
  // A character typed in xterm's eight-bit Alt form: also Alt + the letter `altKey` names.
  void AddEightBitAlt(uint16_t key, uint16_t altKey);
  void AddMouse(TScreenInputKind kind, int x, int y, uint8_t buttons = 1, bool doubleClick = false);
  void AddClick(int x, int y);        // press and release of the left button
  void AddDoubleClick(int x, int y);  // two clicks, the second press marked as a double click
  void AddWheel(int x, int y, int notches);  // negative: up
  void AddPaste(const std::string& cp437);   // one pasted character per byte
  void AddResize(int width, int height);
  // Runs `check` when the script gets there: every event before it has been handled and the
  // screen shows the result.
  void AddCheck(std::function<void()> check);
  size_t ScriptLeft() const { return script_.size(); }

  // ---- what the screen shows ----
  std::string Row(int y) const;                // CP437 bytes, Width() long
  std::string Row(int y, int x, int len) const;
  std::string RowUtf8(int y) const;
  TScreenCell Cell(int x, int y) const;
  uint8_t Attr(int x, int y) const { return Cell(x, y).Attr; }
  bool CursorVisible() const { return cursorVisible_; }
  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }
  std::string Dump() const;  // every row as UTF-8, numbered (for failure messages)

 private:
  struct Step {
    TScreenInput Input;
    std::function<void()> Check;
  };
  int width_;
  int height_;
  std::vector<TScreenCell> cells_;
  int cursorX_ = -1;
  int cursorY_ = -1;
  bool cursorVisible_ = false;
  bool monochrome_ = false;
  std::deque<Step> script_;
};
