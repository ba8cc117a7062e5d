#include "control/transfer_report.h"

#include <algorithm>

std::string ProgressClock(int64_t seconds) {
  std::string s = std::to_string(seconds / 60) + ":";
  int64_t rest = seconds % 60;
  if (rest < 10) s += "0";
  return s + std::to_string(rest);
}

std::string ProgressDirection(const TProgressFigures& f) {
  std::string port = "COM" + std::to_string(f.Port + 1);
  return f.Sending ? "Senden an " + port : "Empfang von " + port;
}

// Over the time the data took, to the microsecond: the wait for the other side before the first
// block is no part of it, and a block that came within the first second is no rate of its own.
uint64_t ProgressRate(const TProgressFigures& f) {
  constexpr uint64_t kMicrosPerSecond = 1000000;
  return f.DataMicros <= 0 ? 0 : f.Bytes * kMicrosPerSecond / uint64_t(f.DataMicros);
}

int ProgressPercent(const TProgressFigures& f) {
  if (!f.Sending || f.FileSize < 0) return -1;
  if (f.FileSize == 0) return 100;
  // Multiplying first keeps the fraction: 50 of 200 bytes gives 5000 / 200 = 25.
  return int(std::min<uint64_t>(100, f.FilePosition * 100 / uint64_t(f.FileSize)));
}

int64_t ProgressSecondsLeft(const TProgressFigures& f) {
  if (!f.Sending || f.FileSize < 0 || f.Bytes == 0 || f.ElapsedSeconds == 0) return -1;
  const uint64_t rate = ProgressRate(f);
  // A position at or past the size gives 0 instead of wrapping around.
  const uint64_t left = uint64_t(f.FileSize) > f.FilePosition ? uint64_t(f.FileSize) - f.FilePosition : 0;
  // The rate is 0 when fewer bytes than seconds have passed; 6000 bytes left at 600 per second
  // give 10.
  return rate == 0 ? -1 : int64_t(left / rate);
}

std::string ProgressStatusLine(const TProgressFigures& f) {
  std::string line = ProgressDirection(f) + ": " + std::to_string(f.Blocks) + " Bl\x94" "cke, ";
  if (f.Sending && f.FileSize >= 0)
    line += std::to_string(f.FilePosition) + " von " + std::to_string(f.FileSize) + " Bytes (" +
            std::to_string(ProgressPercent(f)) + " %), ";
  else
    line += std::to_string(f.Bytes) + " Bytes, ";
  line += std::to_string(f.Repeats) + " Wdh., " + std::to_string(ProgressRate(f)) + " Bytes/s, " +
          ProgressClock(f.ElapsedSeconds);
  if (int64_t left = ProgressSecondsLeft(f); left >= 0) line += ", noch " + ProgressClock(left);
  return line;
}


std::string ProgressWaitingLine(const TProgressFigures& f) {
  return ProgressDirection(f) + ": VESKA wartet auf den Notepad - ABBRECHEN mit ESC !";
}
