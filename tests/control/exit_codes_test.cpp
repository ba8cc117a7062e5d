// The table of exit codes against the codes that the program's parts end with: the refusals',
// the host's file errors, the signals that end it in order.
#include <csignal>

#include <gtest/gtest.h>

#include "common/common.h"
#include "control/exit_codes.h"
#include "control/veska.h"
#include "platform/dos/dos.h"

namespace {

TEST(ExitCodes, EveryRefusalsCodeHasARow) {
  for (int ce = ceHelpText; ce <= ceOtherKind; ++ce) {
    if (ce == ceTransferIncomplete) continue;  // reported on the console, the program goes on
    const int code = CmdLineErrorExitCode(TCmdLineError(ce));
    EXPECT_TRUE(ExitCodeKnown(code, ce == ceHelpText ? xkDone : xkRefusal))
        << "the refusal " << ce << " ends with " << code << ", which kExitCodes lacks";
  }
}

TEST(ExitCodes, EveryFileErrorAndStoppingSignalHasARow) {
  struct Expected {
    int Code;
    TExitKind Kind;
  };
  const Expected expected[] = {
      {kDosFileNotFound, xkIoError},   {kDosPathNotFound, xkIoError},   {kDosTooManyOpenFiles, xkIoError},
      {kDosAccessDenied, xkIoError},   {kDosDiskReadError, xkIoError},  {kDosDiskWriteError, xkIoError},
      {kDosFileNotOpen, xkIoError},    {128 + SIGHUP, xkSignal},        {128 + SIGINT, xkSignal},
      {128 + SIGQUIT, xkSignal},       {128 + SIGTERM, xkSignal},
  };
  for (const Expected& e : expected) EXPECT_TRUE(ExitCodeKnown(e.Code, e.Kind)) << e.Code;
}

TEST(ExitCodes, EveryOutcomeOfATransferHasARow) {
  EXPECT_TRUE(ExitCodeKnown(TransferExitCode({true, tsEndOfFile}), xkDone));
  for (int status = tsNoError; status <= tsPortUnusable; ++status) {
    const int code = TransferExitCode({false, TTransferStatus(status)});
    EXPECT_TRUE(ExitCodeKnown(code, xkIncomplete)) << "status " << status << " ends with " << code;
  }
}

}  // namespace
