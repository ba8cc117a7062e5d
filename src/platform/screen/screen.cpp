/*
 * Holds the process-wide screen driver pointer, which it neither owns nor deletes.
 */
#include "platform/screen/screen.h"

namespace {
TScreenDriver* driver = nullptr;
}

TScreenDriver* ScreenDriver() { return driver; }
void SetScreenDriver(TScreenDriver* d) { driver = d; }
