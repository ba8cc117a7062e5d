// The application shell of the menu face (part of the main module VESKA).
//
//   cmSendText ... cmNotepadInfo   the shell's commands (each menu entry's help context too)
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

constexpr uint16_t cmSendText = 112;
constexpr uint16_t cmSendKanvero = 116;
constexpr uint16_t cmSendLocoScript = 117;
constexpr uint16_t cmSendWordWorks = 118;
constexpr uint16_t cmSendDBase = 119;
constexpr uint16_t cmReceiveText = 122;
constexpr uint16_t cmReceiveKanvero = 126;
constexpr uint16_t cmReceiveLocoScript = 127;
constexpr uint16_t cmReceiveWordWorks = 128;
constexpr uint16_t cmReceiveDBase = 129;
constexpr uint16_t cmCom1Polling = 211;
constexpr uint16_t cmCom2Polling = 212;
constexpr uint16_t cmCom1Irq = 213;
constexpr uint16_t cmCom2Irq = 214;
constexpr uint16_t cmCom3Polling = 215;
constexpr uint16_t cmCom4Polling = 216;
constexpr uint16_t cmInformation = 251;
constexpr uint16_t cmNotepadInfo = 252;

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
