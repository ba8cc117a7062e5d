// The readers of table files fuzzed as no user has set them up: no VESKA_CSV_SPALTEN, and a
// settings directory that does not exist, so that no kept choice of columns counts.
#pragma once

#include <cstdlib>

inline int FuzzWithoutUserSettings() {
  unsetenv("VESKA_CSV_SPALTEN");
  setenv("XDG_CONFIG_HOME", "/nonexistent/veska-fuzz", 1);
  return 0;
}
