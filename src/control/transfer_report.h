// TRANSFER REPORT: what the transfer driver tells a face about a running transfer.
//
//   TProgressFigures     the figures of a running transfer (the driver fills them in)
//   ProgressRate ...     rate, percentage and time left, as both faces show them
//   ProgressClock        m:ss
//   ProgressDirection    "Senden an COMn" / "Empfang von COMn"
//   ProgressStatusLine   the figures as one German status line (the command face)
//   ProgressWaitingLine  the command face's line while VESKA waits for the Notepad's first block
//   MenuFace             what the menu face fills in: its start-up, its run, the transfer window
//                        and the boxes with the outcome and with a note from reading
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TProgressFigures {
  bool Sending = false;
  uint8_t Port = 0;              // 0 = COM1 ... 3 = COM4
  uint32_t Blocks = 0;
  uint64_t Bytes = 0;
  uint32_t Repeats = 0;
  uint32_t ElapsedSeconds = 0;
  int64_t DataMicros = 0;        // the time since the first byte of data crossed the line
  int64_t FileSize = -1;         // sending: the file's size; -1 when receiving
  uint64_t FilePosition = 0;     // sending: the bytes of the file read so far
};

uint64_t ProgressRate(const TProgressFigures& f);          // bytes per second of data; 0 before any
int ProgressPercent(const TProgressFigures& f);             // sending; -1 when it has none
int64_t ProgressSecondsLeft(const TProgressFigures& f);     // sending; -1 while unknown
std::string ProgressClock(int64_t seconds);
std::string ProgressDirection(const TProgressFigures& f);

std::string ProgressStatusLine(const TProgressFigures& f);
std::string ProgressWaitingLine(const TProgressFigures& f);

// The menu face as the command face and the transfer driver see it. The menu face lives above
// them and hands in its operations at start-up; every entry may be left empty.
struct MenuFace {
  void (*InitModules)() = nullptr;  // the menu face's own module start-up
  void (*Run)() = nullptr;          // Init, ShowAboutBox, Run, the shut-down
  void (*ShutDown)() = nullptr;     // Done when built, once: for MainExitProcedure
  void (*OpenProgress)(const TProgressFigures& f) = nullptr;  // the transfer window
  void (*ShowProgress)(const TProgressFigures& f) = nullptr;
  void (*CloseProgress)() = nullptr;
  // The box with the outcome of a transfer (and the reason when it was not complete); `detail`
  // holds lines ended by 0x0D that say more (why a port could not be used), or nothing.
  void (*ReportOutcome)(bool sending, bool complete, const std::string& reason, const std::string& detail) = nullptr;
  // What reading the transfer's file has to tell the user afterwards (the header found, the
  // columns taken, characters that code page 437 lacks, say), after the outcome; one line each.
  void (*ReportNote)(const std::vector<std::string>& notes) = nullptr;
};
