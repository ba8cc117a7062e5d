// MenuProgram: a small menu application shaped like the program's, for the tests of menus, the
// status line and boxes, in process or on a real terminal.
//
//   MenuRow       one entry of a menu tree; the rows that follow it one level deeper are its submenu
//   MenuTree      the framework's menu built from a list of rows
//   MenuProgram   a TApplication with that tree on its bar and a status line of two keys ("F10"
//                 and "Alt-X"); a command that reaches it goes to OnCommand
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tv/tv.h"

struct MenuRow {
  int Depth;  // 0: on the bar
  std::string Label;
  std::string KeyText;
  uint16_t Key;
  uint16_t Command;  // unused for a submenu
  uint16_t Help;
};

// The rows from `i` on at `depth` and below, as a chain of items; `i` ends behind them.
inline TMenuItem* MenuItems(const std::vector<MenuRow>& rows, size_t& i, int depth) {
  if (i >= rows.size() || rows[i].Depth < depth) return nullptr;
  const MenuRow& row = rows[i++];
  if (i < rows.size() && rows[i].Depth > row.Depth) {
    TMenu* sub = NewMenu(MenuItems(rows, i, row.Depth + 1));
    TMenuItem* next = MenuItems(rows, i, depth);
    return NewSubMenu(row.Label, row.Help, sub, next);
  }
  TMenuItem* next = MenuItems(rows, i, depth);
  return NewItem(row.Label, row.KeyText, row.Key, row.Command, row.Help, next);
}

inline TMenu* MenuTree(const std::vector<MenuRow>& rows) {
  size_t i = 0;
  return NewMenu(MenuItems(rows, i, 0));
}

struct MenuShape {
  std::vector<MenuRow> Rows;
  std::string MenuKey = "~F10~ f\x81r Men\x81";
  std::string QuitKey = "~Alt-X~ zum Beenden";
  // The status line's class; a plain TStatusLine when empty.
  std::function<TStatusLine*(const TRect&, TStatusDef*)> StatusLine;
};

class MenuProgram : public TApplication {
 public:
  explicit MenuProgram(MenuShape shape) : shape_(std::move(shape)) {}
  void InitStatusLine() override {
    TRect r = GetExtent();
    r.a.y = r.b.y - 1;
    TStatusDef* keys = NewStatusDef(0, 0xFFFF, NewStatusKey(shape_.MenuKey, kbF10, cmMenu,
                                                            NewStatusKey(shape_.QuitKey, kbAltX, cmQuit)));
    StatusLine = shape_.StatusLine ? shape_.StatusLine(r, keys) : new TStatusLine(r, keys);
  }
  void InitMenuBar() override {
    TRect r = GetExtent();
    r.b.y = r.a.y + 1;
    MenuBar = new TMenuBar(r, MenuTree(shape_.Rows));
  }
  void HandleEvent(TEvent& event) override {
    TApplication::HandleEvent(event);
    if (event.what == evCommand && OnCommand && OnCommand(event.message.command)) ClearEvent(event);
  }
  // True: the command is done with.
  std::function<bool(uint16_t command)> OnCommand;

 private:
  MenuShape shape_;
};
