// Menus and the status line.
//
//   TMenuItem, TMenu            the menu tree: entries with hot letters, key texts, help contexts
//   NewItem, NewSubMenu, NewMenu   building a tree (the views own what they are given)
//   TMenuView                   the common part of the bar and the boxes
//   TMenuBar                    the top row; F10 (cmMenu), Alt + a hot letter, or a click opens it
//   TMenuBox                    a framed drop-down box of a submenu
//   TStatusItem, TStatusDef     the key entries of the status line, per range of help contexts
//   NewStatusKey, NewStatusDef
//   TStatusLine                 the bottom row: key entries, then the Hint of the help context
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/views.h"

struct TMenu;

struct TMenuItem {
  TMenuItem* next = nullptr;
  std::string name;     // "~D~atei"; empty for a separator line
  uint16_t command = 0; // 0 for a submenu or a line
  bool disabled = false;
  uint16_t keyCode = 0; // the shortcut key, 0 for none
  uint16_t helpCtx = hcNoContext;
  std::string param;    // the key text shown at the right ("Alt-X")
  TMenu* subMenu = nullptr;
  ~TMenuItem();         // frees the submenu
};

struct TMenu {
  TMenuItem* items = nullptr;
  TMenuItem* deflt = nullptr;  // the entry highlighted when the menu opens
  ~TMenu();                    // frees its items
};

TMenuItem* NewItem(const std::string& name, const std::string& param, uint16_t keyCode,
                   uint16_t command, uint16_t helpCtx, TMenuItem* next = nullptr);
TMenuItem* NewSubMenu(const std::string& name, uint16_t helpCtx, TMenu* subMenu,
                      TMenuItem* next = nullptr);
TMenu* NewMenu(TMenuItem* items);

// What a menu level's run ended with.
enum class TMenuAction : uint8_t { None, Command, Close, CloseAll, Left, Right };

class TMenuView : public TView {
 public:
  TMenuView(const TRect& bounds, TMenu* aMenu, TMenuView* aParent);
  TMenu* menu;
  TMenuView* parentMenu;
  TMenuItem* current = nullptr;

  uint16_t GetHelpCtx() override;
  TPalette GetPalette() const override;
  void HandleEvent(TEvent& event) override;
  // The entry with the hot letter `c` (case ignored), or nullptr.
  TMenuItem* FindItem(char c) const;
  // The entry anywhere below this menu with the shortcut key, or nullptr.
  TMenuItem* HotKey(uint16_t keyCode) const;
  // The entry at a point of the view (local coordinates), or nullptr.
  virtual TMenuItem* ItemAt(TPoint local) const = 0;
  // The rectangle (in the owner's coordinates) where the submenu of `item` opens.
  virtual TRect SubMenuBounds(TMenuItem* item) const = 0;
  // Runs this level modally: returns the command chosen (0 if none) and, in `action`, how the
  // level ended. `firstOpen` opens the highlighted entry's submenu at once.
  uint16_t RunMenu(bool firstOpen, TMenuAction& action);

 protected:
  class Runner;
  bool IsBar() const;
  void Step(bool forwards);
  void SelectEdge(bool first);  // the first or the last entry that can be chosen
  uint16_t OpenSubMenu(TMenuAction& action);
};

class TMenuBar : public TMenuView {
 public:
  TMenuBar(const TRect& bounds, TMenu* aMenu);
  ~TMenuBar() override;
  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TMenuItem* ItemAt(TPoint local) const override;
  TRect SubMenuBounds(TMenuItem* item) const override;
  int ItemX(const TMenuItem* item) const;  // column of the entry's text (with its blank before)
  // Opens the bar modally with `item` highlighted (its box open when `open`); the command
  // chosen is put in the event queue. Returns it (0 when the menu was left without one).
  uint16_t ExecuteMenu(TMenuItem* item, bool open);
};

class TMenuBox : public TMenuView {
 public:
  TMenuBox(const TRect& bounds, TMenu* aMenu, TMenuView* aParent);
  void Draw() override;
  TMenuItem* ItemAt(TPoint local) const override;
  TRect SubMenuBounds(TMenuItem* item) const override;
  int ItemRow(const TMenuItem* item) const;
  // The size a box needs for `menu`.
  static TPoint SizeFor(const TMenu* menu);
};

struct TStatusItem {
  TStatusItem* next = nullptr;
  std::string text;   // "~F10~ f\x81r Men\x81"; empty: a key without an entry on the line
  uint16_t keyCode = 0;
  uint16_t command = 0;
};

struct TStatusDef {
  TStatusDef* next = nullptr;
  uint16_t min = 0;
  uint16_t max = 0xFFFF;
  TStatusItem* items = nullptr;
  ~TStatusDef();  // frees its items
};

TStatusItem* NewStatusKey(const std::string& text, uint16_t keyCode, uint16_t command,
                          TStatusItem* next = nullptr);
TStatusDef* NewStatusDef(uint16_t min, uint16_t max, TStatusItem* items, TStatusDef* next = nullptr);

class TStatusLine : public TView {
 public:
  TStatusLine(const TRect& bounds, TStatusDef* aDefs);
  ~TStatusLine() override;
  TStatusDef* defs;
  TStatusItem* items = nullptr;  // the entries of the definition in force
  uint16_t context = hcNoContext;

  void Draw() override;
  void HandleEvent(TEvent& event) override;
  TPalette GetPalette() const override;
  // The hint for a help context: empty here; subclasses give texts.
  virtual std::string Hint(uint16_t aHelpCtx);
  // Follows the help context of the top view (called whenever the program is idle).
  virtual void Update();
  // The entry under a column of the status line, or nullptr.
  TStatusItem* ItemAt(int x) const;

 private:
  void FindItems();
};
