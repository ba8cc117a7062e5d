// PROGRESS: how far a transfer has come, as the user sees it.
//
//   TProgressFigures     the figures of a running transfer (the driver fills them in)
//   ProgressStatusLine   the figures as one German status line (the command face)
//   ProgressOpen         the small window in the middle of the desktop (the menu face); its
//                        clock ("Zeit") runs from here on, a step every second
//   ProgressShow         puts new figures into the window
//   ProgressClose        takes the window away again
#pragma once

#include <cstdint>
#include <string>

struct TProgressFigures {
  bool Sending = false;
  uint8_t Port = 0;              // 0 = COM1 ... 3 = COM4
  uint32_t Blocks = 0;
  uint64_t Bytes = 0;
  uint32_t Repeats = 0;
  uint32_t ElapsedSeconds = 0;
  int64_t FileSize = -1;         // sending: the file's size; -1 when receiving
  uint64_t FilePosition = 0;     // sending: the bytes of the file read so far
};

uint64_t ProgressRate(const TProgressFigures& f);          // bytes per second
int ProgressPercent(const TProgressFigures& f);             // sending; -1 when it has none
int64_t ProgressSecondsLeft(const TProgressFigures& f);     // sending; -1 while unknown

std::string ProgressStatusLine(const TProgressFigures& f);

void ProgressOpen(const TProgressFigures& f);
void ProgressShow(const TProgressFigures& f);
void ProgressClose();
