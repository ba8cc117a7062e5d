// The program object: desktop, menu bar, status line, the event loop.
//
//   TBackground, TDeskTop   the area between the bars, with its pattern; windows live here
//   TProgram                start-up (Init) and shut-down (Done), the event loop (Run), idle work
//   TApplication            the program as applications derive from it
//   Application, Desktop, MenuBar, StatusLine   the program's parts while it is built
//   TvMenuKeys              the screen driver as the console's keyboard (ESC stops a transfer)
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/dialogs.h"
#include "platform/tv/menus.h"
#include "platform/tv/views.h"

class TBackground : public TView {
 public:
  TBackground(const TRect& bounds, uint8_t aPattern);
  uint8_t pattern;
  void Draw() override;
  TPalette GetPalette() const override;
};

class TDeskTop : public TGroup {
 public:
  explicit TDeskTop(const TRect& bounds);
  TBackground* background = nullptr;
  void HandleEvent(TEvent& event) override;
  void ChangeBounds(const TRect& bounds) override;
  static constexpr uint8_t kDefaultPattern = 0xB0;  // light shade
};

// The application palette: the PC attributes of every colour index.
//   1 desktop background
//   2-7 menus and status line: normal, disabled, shortcut, selected, selected disabled,
//       selected shortcut
//   8-15 blue window, 16-23 cyan window, 24-31 gray window: frame passive, frame active,
//       frame icon, scroll bar page, scroll bar controls, scroller normal, scroller selected,
//       reserved
//   32-63 gray dialog (see TDialog)
TPalette AppColorPalette();
// The same entries for a terminal without colours (ScreenDriver()->Monochrome()).
TPalette AppMonochromePalette();

class TProgram : public TGroup {
 public:
  TProgram();
  ~TProgram() override;

  // Start-up: the screen (the driver in force, or the user's terminal through ncursesw), the
  // keyboard seam, then InitStatusLine, InitMenuBar and InitDeskTop, each inserted when given.
  virtual void Init();
  // Shut-down: destroys the views and gives the terminal back. Safe to call more than once.
  virtual void Done();
  virtual void InitStatusLine();  // default: F10 and Alt-X entries
  virtual void InitMenuBar();     // default: an empty bar
  virtual void InitDeskTop();
  virtual void Run();  // the event loop until cmQuit

  void GetEvent(TEvent& event) override;
  void PutEvent(const TEvent& event) override;
  void HandleEvent(TEvent& event) override;
  void ChangeBounds(const TRect& bounds) override;
  TPalette GetPalette() const override;
  virtual void Idle();

  bool built() const { return built_; }

 private:
  bool built_ = false;
  bool ownsDriver_ = false;
};

class TApplication : public TProgram {
 public:
  TApplication() = default;
};

extern TProgram* Application;
extern TDeskTop* Desktop;
extern TMenuBar* MenuBar;
extern TStatusLine* StatusLine;

// While the program runs, the console's KeyPressed/ReadKey read keys through the screen driver
// (other input is dropped), and bring the screen up to date first.
class TvMenuKeys : public KeySource {
 public:
  bool KeyPressed() override;
  uint16_t ReadKey() override;
};
