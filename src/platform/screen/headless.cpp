/*
 * Plays a scripted queue of input back to the caller and keeps the last accepted picture for
 * inspection. The Add methods append steps at the back and NextInput takes them from the front, so
 * a size change or a check happens when its turn comes, not when it is added. Flush stores the
 * cells that Cell reads back, and the row and dump texts are built on Cell.
 */
#include "platform/screen/headless.h"

#include <cstdio>

#include "platform/cp437/cp437.h"

THeadlessScreen::THeadlessScreen(int width, int height)
    : width_(width), height_(height), cells_(size_t(width) * size_t(height)) {}

void THeadlessScreen::Flush(const std::vector<TScreenCell>& cells, int cursorX, int cursorY,
                            bool cursorVisible) {
  // Cells of another count are ignored, which keeps cells_ at width_ * height_ entries as Cell's
  // index needs; the cursor is taken over regardless.
  if (cells.size() == cells_.size()) cells_ = cells;
  cursorX_ = cursorX;
  cursorY_ = cursorY;
  cursorVisible_ = cursorVisible;
}

// Never waits: the timeout is unused, and false means that the script has run out.
bool THeadlessScreen::NextInput(TScreenInput& input, int64_t) {
  while (!script_.empty()) {
    // Taken off the queue before it runs, so a check may itself add steps; they go to the back.
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.Check) {
      step.Check();
      continue;
    }
    if (step.Input.Kind == TScreenInputKind::Resize) {
      width_ = step.Input.X;
      height_ = step.Input.Y;
      // Blank until a Flush of the new size arrives.
      cells_.assign(size_t(width_) * size_t(height_), TScreenCell{});
    }
    input = step.Input;
    return true;
  }
  return false;
}

void THeadlessScreen::AddKey(uint16_t key) { AddEightBitAlt(key, 0); }

void THeadlessScreen::AddEightBitAlt(uint16_t key, uint16_t altKey) {
  Step s;
  s.Input.Kind = TScreenInputKind::Key;
  s.Input.Key = key;
  s.Input.EightBitAlt = altKey;
  script_.push_back(std::move(s));
}

void THeadlessScreen::AddKeys(std::initializer_list<uint16_t> keys) {
  for (uint16_t k : keys) AddKey(k);
}

void THeadlessScreen::AddText(const std::string& cp437) {
  // Through uint8_t, as a signed char 0x84 would widen to 0xFF84.
  for (char c : cp437) AddKey(uint8_t(c));
}

void THeadlessScreen::AddWheel(int x, int y, int notches) {
  // One event per notch: -3 gives three events with Wheel -1, and 0 gives none.
  for (int i = 0; i < (notches < 0 ? -notches : notches); ++i) {
    Step s;
    s.Input.Kind = TScreenInputKind::MouseWheel;
    s.Input.X = x;
    s.Input.Y = y;
    s.Input.Wheel = int8_t(notches < 0 ? -1 : 1);
    script_.push_back(std::move(s));
  }
}

void THeadlessScreen::AddPaste(const std::string& cp437) {
  for (char c : cp437) {
    Step s;
    s.Input.Kind = TScreenInputKind::Key;
    s.Input.Key = uint8_t(c);
    s.Input.Pasted = true;
    script_.push_back(std::move(s));
  }
}

void THeadlessScreen::AddMouse(TScreenInputKind kind, int x, int y, uint8_t buttons, bool doubleClick) {
  Step s;
  s.Input.Kind = kind;
  s.Input.X = x;
  s.Input.Y = y;
  s.Input.Buttons = buttons;
  s.Input.DoubleClick = doubleClick;
  script_.push_back(std::move(s));
}

void THeadlessScreen::AddClick(int x, int y) {
  AddMouse(TScreenInputKind::MouseDown, x, y);
  AddMouse(TScreenInputKind::MouseUp, x, y, 0);
}

void THeadlessScreen::AddDoubleClick(int x, int y) {
  AddClick(x, y);
  AddMouse(TScreenInputKind::MouseDown, x, y, 1, true);
  AddMouse(TScreenInputKind::MouseUp, x, y, 0);
}

void THeadlessScreen::AddResize(int width, int height) {
  Step s;
  s.Input.Kind = TScreenInputKind::Resize;
  s.Input.X = width;
  s.Input.Y = height;
  script_.push_back(std::move(s));
}

void THeadlessScreen::AddCheck(std::function<void()> check) {
  Step s;
  s.Check = std::move(check);
  script_.push_back(std::move(s));
}

TScreenCell THeadlessScreen::Cell(int x, int y) const {
  // Outside the screen a default cell comes back, so Row may run past the right edge.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return TScreenCell{};
  return cells_[size_t(y) * size_t(width_) + size_t(x)];
}

std::string THeadlessScreen::Row(int y) const { return Row(y, 0, width_); }

std::string THeadlessScreen::Row(int y, int x, int len) const {
  std::string s;
  for (int i = 0; i < len; ++i) s += char(Cell(x + i, y).Ch);
  return s;
}

std::string THeadlessScreen::RowUtf8(int y) const { return Cp437ToUtf8(Row(y), true); }

std::string THeadlessScreen::Dump() const {
  std::string s;
  for (int y = 0; y < height_; ++y) {
    char n[16];
    std::snprintf(n, sizeof n, "%2d|", y);
    s += n + RowUtf8(y) + "|\n";
  }
  return s;
}
