// The exit procedure chain and the end of the program.
//
//   ExitProc, ExitCode      the head of the chain, and the code Halt was given
//   Halt, HaltInProgress    run the chain, the host's undo list, and leave
//   HaltSetSteps            what the file services add to every end (buffers out, last words)
//   SetHaltExit             tests: replace the final _exit
#pragma once

// The head of the exit procedure chain. A module's initialisation remembers the current head and
// puts its own exit procedure there; the procedure puts the remembered head back before its work.
using ExitProcedure = void (*)();
extern ExitProcedure ExitProc;

// The exit code that Halt was given (valid while the chain runs).
extern int ExitCode;

// Ends the program: runs the exit procedure chain (last installed first), then the `beforeUndo`
// step, then the host undo list, then the `lastWords` step, then leaves with `code`. A Halt from
// inside an exit procedure goes on with the rest of the chain and ends with the new code.
[[noreturn]] void Halt(int code);
bool HaltInProgress();

// The steps that the layer above the core adds to every end: the file services write out what
// open output files still hold (before the undo list) and print a pending runtime-error line
// (after it, so that it is seen after a full-screen face ends).
using HaltStep = void (*)();
void HaltSetSteps(HaltStep beforeUndo, HaltStep lastWords);

// Tests only: replaces the final _exit (for example with a throw), and resets the halt state.
using HaltExitFunction = void (*)(int code);
void SetHaltExit(HaltExitFunction f);
void ResetExitChainForTests();
