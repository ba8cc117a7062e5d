// The application shell of the menu face (part of the main module VESKA).
//
//   the shell's commands, cmSendText ... cmNotepadInfo, are those of the menu vocabulary
//   TTransferApp       the application: menu tree, status line, command handling
//   TransferApp        its one instance
//   ShowAboutBox       the information box shown at start-up
//   MenuPortChoice     the port the menus chose, and whether with its interrupt
//   RunMenuFace        build, show the start-up box, run until the user quits, shut down
//   ShutDownMenuFace   shut down once, when built (for the main exit procedure too)
//   MenuAppFace        all of these, and the transfer window, as the menu face the driver knows
#pragma once

#include <cstdint>

#include "control/transfer_report.h"
#include "platform/tv/tv.h"
#include "ui/menu_vocabulary.h"  // the commands

constexpr uint8_t kFileHistory = 101;  // the name line's history list in the file dialog

class TTransferApp : public TApplication {
 public:
  void Init() override;  // the menu face's state afresh, then the framework's start-up
  void HandleEvent(TEvent& event) override;
  void InitMenuBar() override;
  void InitStatusLine() override;
};

extern TTransferApp TransferApp;

void ShowAboutBox();

struct TPortChoice {
  uint8_t Port;  // 0 = COM1 ... 3 = COM4
  bool UseIrq;
};
TPortChoice MenuPortChoice();

void RunMenuFace();
void ShutDownMenuFace();
MenuFace MenuAppFace();
