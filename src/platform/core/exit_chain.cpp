/*
 * Ends the program in a fixed order: exit chain, before-undo step, host undos, stdout flush, last
 * words, exit function.
 */
#include "platform/core/exit_chain.h"

#include <unistd.h>

#include <cstdio>

#include "platform/core/host.h"

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;

namespace {

bool halting = false;
HaltStep beforeUndoStep = nullptr;
HaltStep lastWordsStep = nullptr;

void DefaultHaltExit(int code) { _exit(code); }
HaltExitFunction haltExit = DefaultHaltExit;

void RunStep(HaltStep step) {
  if (step != nullptr) step();
}

}  // namespace

bool HaltInProgress() { return halting; }

void Halt(int code) {
  ExitCode = code;
  halting = true;
  while (ExitProc != nullptr) {
    ExitProcedure next = ExitProc;
    // Cleared before the call, so the loop ends unless the procedure puts an earlier head back; a
    // nested Halt finds only what remains.
    ExitProc = nullptr;
    next();
  }
  RunStep(beforeUndoStep);
  HostRunAllUndos();
  std::fflush(stdout);
  RunStep(lastWordsStep);
  haltExit(ExitCode);
  // Reached when a replaced haltExit returns, since Halt itself must not.
  _exit(ExitCode);
}

void HaltSetSteps(HaltStep beforeUndo, HaltStep lastWords) {
  beforeUndoStep = beforeUndo;
  lastWordsStep = lastWords;
}

void SetHaltExit(HaltExitFunction f) { haltExit = f ? f : DefaultHaltExit; }

void ResetExitChainForTests() {
  halting = false;
  ExitProc = nullptr;
  ExitCode = 0;
}
