// The application shell of the menu face (part of the main module VESKA).
//
//   the shell's commands, cmSendText ... cmNotepadInfo, are those of the menu vocabulary
//   TTransferApp       the application: menu tree, status line, command handling
//   TransferApp        its one instance
//   ShowAboutBox       the information box shown at start-up
//   RunMenuFace        build, show the start-up box, run until the user quits, shut down
//   ShutDownMenuFace   shut down (for the main exit procedure)
//   MenuAppFace        all of these, and the transfer window, as the menu face the driver knows
#pragma once

#include <cstdint>

#include "control/transfer_report.h"
#include "platform/tv/tv.h"
#include "ui/menu_vocabulary.h"  // the commands

constexpr uint8_t kFileHistory = 101;  // the name line's history list in the file dialog

class TTransferApp : public TApplication {
 public:
  void Init() override;  // the framework's start-up, then AppBuilt := true
  void HandleEvent(TEvent& event) override;
  void InitMenuBar() override;
  void InitStatusLine() override;
};

extern TTransferApp TransferApp;

void ShowAboutBox();
void RunMenuFace();
void ShutDownMenuFace();
MenuFace MenuAppFace();
