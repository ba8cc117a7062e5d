// PROGRESS: how far a transfer has come, as the menu face shows it.
//
//   ProgressOpen         the small window in the middle of the desktop; its clock ("Zeit")
//                        runs from here on, a step every second
//   ProgressShow         puts new figures into the window
//   ProgressClose        takes the window away again
//   ReportInBox          the box with the outcome of a transfer (and the reason)
//   ProgressFillMenuFace these, and a box with a note from reading, as the transfer driver's
//                        entries of the menu face
#pragma once

#include "control/transfer_report.h"

void ProgressOpen(const TProgressFigures& f);
void ProgressShow(const TProgressFigures& f);
void ProgressClose();

// The menu face's report of a transfer: a message box with the outcome (and the reason, and
// the lines of `detail` below it in a box as large as they need).
void ReportInBox(bool sending, bool complete, const std::string& reason, const std::string& detail = "");

void ProgressFillMenuFace(MenuFace& face);
