// VESKA: the main module: the program's start, the command face, and the transfer driver that
// every transfer of either face goes through.
//
//   TEndpoint, TTransferSettings   where a transfer goes, and the settings a face makes for it
//   VeskaMain              start-up, mode decision, the command face
//   RunCommandFace         the command face's steps, from the banner to the end
//   RunTransfer            the transfer driver: one transfer, reported on the console or in a box
//   ReceiveRecordsToFile, SendRecordsFromFile, ConvertFileToFile   its address book loops
//   ReceiveRecord, SendRecord   one record in stream form through the XMODEM engine
//   InputEncodingHint      what an input file's bytes suggest before it is read
//   MainExitProcedure      shuts the menu application down at any end of the program
#pragma once

#include <cstdint>
#include <string>

#include "address/address_book.h"
#include "address/text_encoding.h"
#include "control/transfer_report.h"
#include "platform/dos/dos.h"
#include "xmodem/xmodem.h"

enum TEndpoint : uint8_t {
  epNone = 0,  // no decision yet
  epFile = 1,
  epCom1 = 2,
  epCom2 = 3,
  epCom3 = 4,
  epCom4 = 5,
};

// The settings of one transfer, made by the face that starts it and passed to the driver: where
// it reads from and writes to (one side a file, the other a port or, converting, a file too),
// the interrupt choice for the port, the conversion, and for a local conversion whether its
// input is in the Notepad's form and the kind it writes when that is another desktop kind.
struct TTransferSettings {
  TEndpoint InEndpoint = epNone;
  TEndpoint OutEndpoint = epNone;
  bool UseIrq = false;
  TConversion Conversion = cvUnknown;
  bool NotepadInput = false;
  TConversion OutputKind = cvUnknown;  // a fourth word's kind: Conversion is then the kind read
};

// Runs the whole program and ends it through Halt.
[[noreturn]] void VeskaMain(int argc, char** argv, const MenuFace& menu);

// The module start-up in its fixed order (every module's Init, the menu face's first).
void InitModules(const MenuFace& menu);

// The menu face that transfers started from the menus report to (StartMainBlock sets it too).
void TransferSetMenuFace(const MenuFace& menu);

// Makes the module's state afresh and registers MainExitProcedure.
void StartMainBlock(const MenuFace& menu);

// The command face: the banner or the help, the checks of the arguments in their fixed order
// (each refusal a message and an exit code), the output made and the input sniffed, one
// transfer, and the exit code of its outcome.
[[noreturn]] void RunCommandFace();

// What a transfer came to: complete or not, and the engine's status at its end (tsNoError after a
// local conversion).
struct TTransferResult {
  bool Complete = true;
  TTransferStatus Status = tsNoError;
};

// The files are open as the settings' file endpoints need them.
TTransferResult RunTransfer(bool fromMenu, const TTransferSettings& settings, DosFile& inFile, DosFile& outFile);

// The command face's exit code after a transfer: 0 when it is complete, else the code of its kind
// of outcome (8 to 13, between the refusals and the internal stops).
int TransferExitCode(const TTransferResult& result);

// After a receive: closes the file (an input/output error stop on failure); a file that the
// receive itself created and that got no data goes again, an existing one keeps what it held.
void CloseReceivedFile(DosFile& outFile, const TTransferResult& result);

// Whether COMn (0..3) can be used now, looked at without keeping it: "" when it can, else why not
// (lines ended by 0x0D, as the outcome box shows them).
std::string TransferPortProblem(uint8_t port);

// The address book loops of RunTransfer, record by record (the engine is open as they need it).
void ReceiveRecordsToFile(TConversion conversion, DosFile& outFile);
void SendRecordsFromFile(TConversion conversion, DosFile& inFile);
void ConvertFileToFile(const TTransferSettings& settings, DosFile& inFile, DosFile& outFile);
// The encoding hint for an input file about to be read with `conversion`: a code page 437
// format's file that looks like UTF-8 or UTF-16, or, converting, a file taken for the Notepad's
// form that looks like UTF-16. ehNone for every other case.
TEncodingHint InputEncodingHint(TConversion conversion, bool converting, bool notepadInput,
                                const std::string& hostName);
// True when all L bytes of the next record came; bytes beyond the buffer are taken and dropped.
bool ReceiveRecord(TPackedRecord& buf);
// True when all L bytes of the record were taken.
bool SendRecord(const TPackedRecord& buf);

void MainExitProcedure();
