#include "control/veska.h"

#include "address/desktop_formats.h"
#include "address/text_encoding.h"
#include "common/common.h"
#include "control/exit_codes.h"
#include "platform/console/console.h"
#include "platform/core/host.h"
#include "platform/line/line_setup.h"
#include "platform/pc/pc.h"
#include "serial/serial.h"
#include "xmodem/xmodem.h"

namespace {

// The display of a running transfer: a status line on standard error in the command face, a
// small window in the menu face. The engine hands over its figures; time and the file's size
// come from here.
struct TransferMeter {
  bool FromMenu = false;
  TProgressFigures Figures;
  int64_t StartMicros = 0;
  int64_t ShownMicros = 0;
  const DosFile* Source = nullptr;  // sending: the file read
};

// The main module's state; StartMainBlock makes it afresh.
struct MainState {
  ExitProcedure SavedExit = nullptr;
  MenuFace Menu;                       // what transfers from the menus report to
  std::vector<std::string> ReadNotes;  // what reading the last transfer's desktop file has to tell
  TransferMeter Meter;                 // the running transfer's display
  // The file a receive writes to: each block's data reach the disk before the block is
  // acknowledged, so that a full disk stops the transfer at the first block it refuses.
  DosFile* ReceivedFile = nullptr;
};

MainState state;

// The command face's run: the two file arguments as typed, upper-cased; the transfer they ask
// for; its files.
struct CommandRun {
  std::string InArg;
  std::string OutArg;
  TTransferSettings Settings;
  DosFile InFile;
  DosFile OutFile;
};

// The command face's exit codes for a transfer that is not complete, one per kind of outcome a
// script may want to tell apart; a status not listed is "not complete".
struct IncompleteExit {
  TTransferStatus Status;
  int ExitCode;
};

const IncompleteExit kIncompleteExits[] = {
    {tsUserAbort, kExitUserAbort},
    {tsNoReceiver, kExitNoAnswer},
    {tsNoSender, kExitNoAnswer},
    {tsTimeout, kExitNoAnswer},
    {tsNoConnection, kExitNoAnswer},
    {tsLineError, kExitLineError},
    {tsChipProblem, kExitLineError},
    {tsRemoteAbort, kExitRemoteAbort},
    {tsPortUnusable, kExitPortUnusable},
};

// ---- Command face helpers -------------------------------------------------------------------

// The help switches as they are written, and GNU's --help beside them; --version is GNU's too.
bool IsHelpSwitch(const std::string& word) {
  return word == "/?" || word == "/H" || word == "/h" || word == "--help";
}
bool IsVersionSwitch(const std::string& word) { return word == "--version"; }

struct SpecialName {
  const char* Word;
  TEndpoint Endpoint;
  bool Irq;
};

// The special-name table; the names must match the upper-cased word whole.
const SpecialName* FindSpecialName(const std::string& word) {
  static const SpecialName names[] = {
      {"COM1", epCom1, false}, {"COM1IRQ", epCom1, true}, {"COM2", epCom2, false},
      {"COM2IRQ", epCom2, true}, {"COM3", epCom3, false}, {"COM4", epCom4, false},
  };
  for (const SpecialName& n : names)
    if (word == n.Word) return &n;
  return nullptr;
}

char PortDigit(TEndpoint endpoint) { return char('0' + (endpoint - epCom1 + 1)); }

// A terminal device named by its path on the command line is COM1's device for this run, polled.
constexpr SpecialName kDeviceByPath = {"", epCom1, false};

// A port argument in a refusal: COMn, or the device as it was typed.
std::string PortWord(const SpecialName* port, int index) {
  return port == &kDeviceByPath ? ParamText(index) : std::string("COM") + PortDigit(port->Endpoint);
}

// The port an argument names: a special name, or a terminal device by its path (which no name
// of a file that worked before can be); nullptr for a file.
const SpecialName* FindPortArgument(const std::string& upcased, const std::string& hostWord) {
  if (const SpecialName* name = FindSpecialName(upcased)) return name;
  return LineSetupIsTerminalDevice(hostWord) ? &kDeviceByPath : nullptr;
}

// The input sniff: a Notepad stream starts with a 16-bit length whose high byte is small.
// Opens the input and looks at its first two bytes without taking them: the file is read once,
// from this open, so that a FIFO's bytes all reach the transfer.
void OpenAndSniffInput(CommandRun& run) {
  FileOpenRead(run.InFile, ParamStr(1));
  FilePeek(run.InFile, 2);
  const std::span<const uint8_t> start = DosBufferedInput(run.InFile);
  const bool tooShort = start.size() < 2;
  run.Settings.NotepadInput = !tooShort && start[1] <= 2;
  if (tooShort) {
    FileClose(run.InFile);
    ErrorStop(ParamText(1), ceInputTooShort);
  }
}

// A desktop file that looks like UTF-8 or UTF-16 is still read byte for byte, as the kind says;
// the user is told first.
void ReportEncodingHint(const TTransferSettings& settings) {
  const bool converting = settings.OutEndpoint == epFile;
  const TEncodingHint hint = InputEncodingHint(settings.Conversion, converting, settings.NotepadInput, ParamStr(1));
  if (hint == ehNone) return;
  ConsoleWriteErrorLine(EncodingHintFinding(hint, ParamText(1)));
  ConsoleWriteErrorLine(EncodingHintAdvice(hint));
}

// A desktop file about to be read starts its reading before anything is sent: a file whose
// columns do not hold what the user's setting names is refused, and so is a file of another kind.
void StartReadingInput(CommandRun& run) {
  const TTransferSettings& settings = run.Settings;
  const bool readsDesktop = settings.OutEndpoint != epFile || !settings.NotepadInput;
  if (FindDesktopFormat(settings.Conversion) == nullptr || !readsDesktop) return;
  const TReadRefusal refusal = DesktopReadStart(run.InFile, settings.Conversion);
  if (!refusal.Refused()) return;
  for (const std::string& line : refusal.Explanation) ConsoleWriteErrorLine(line);
  FileClose(run.InFile);
  ErrorStop(refusal.Detail, refusal.Code);
}

// The kind written: the fourth word's, else the kind where the Notepad's form is read or received,
// else none (the Notepad's form).
TConversion WrittenKind(const TTransferSettings& settings) {
  if (settings.OutputKind != cvUnknown) return settings.OutputKind;
  return settings.InEndpoint != epFile || settings.NotepadInput ? settings.Conversion : cvUnknown;
}

// A desktop format written with a setting of the user's tells when the setting does not hold.
void ReportWriteSetting(const TTransferSettings& settings) {
  const TDesktopFormat* format = FindDesktopFormat(WrittenKind(settings));
  if (format == nullptr || format->WriteNote == nullptr) return;
  const std::string note = format->WriteNote(*format);
  if (!note.empty()) ConsoleWriteErrorLine(note);
}

// The refusal of an output that cannot be made: its path missing, or another DOS error.
void StopForOutput(uint16_t dosError) {
  if (dosError == kDosPathNotFound) ErrorStop(ParamText(2), cePathMissing);
  DosReportHostReason();
  ErrorStop(NumberToText(int16_t(dosError)), ceIoError);
}

// The output is looked at with the other checks, and made only once every check has passed: a
// refusal leaves an existing file as it was and makes none.
void CheckOutputFile() {
  const uint16_t dosError = DosCheckCreate(ParamStr(2));
  if (dosError != 0) StopForOutput(dosError);
}

// A conversion writes a new file beside its output and puts it in the output's place when it is
// done (a link there leads to the file replaced), so that a refusal, a signal or a full disk
// leave the old book as it was; a device or FIFO is written directly. A file received from a
// port keeps what it holds until the first data arrive.
void CreateOutputFile(CommandRun& run) {
  const std::string name = ParamStr(2);
  const DosNameKind kind = DosKindOfName(name);
  uint16_t dosError = 0;
  if (run.Settings.InEndpoint != epFile)
    dosError = DosCreateDeferred(run.OutFile, name);
  else if (kind == DosNameKind::Missing || kind == DosNameKind::Regular)
    dosError = DosCreateReplacement(run.OutFile, DosResolvedName(name));
  else
    dosError = DosCreate(run.OutFile, name);
  if (dosError != 0) StopForOutput(dosError);
}

// A name to read that cannot be: a folder, or a file the host will not open for us, is said as
// such; a name that does not exist as the refusal has always said it.
void CheckInputFile() {
  if (FileExists(ParamStr(1))) return;
  DosReportHostReason();
  const DosNameKind kind = DosKindOfName(ParamStr(1));
  if (kind == DosNameKind::Directory)
    ErrorStop("Die Datei " + ParamText(1) + " ist ein Verzeichnis !", ceInputIsDirectory);
  if (kind != DosNameKind::Missing)
    ErrorStop("Die Datei " + ParamText(1) + " kann nicht gelesen werden !", ceInputUnreadable);
  ErrorStop("Die Datei " + ParamText(1) + " existiert nicht !", ceFileMissing);
}

// ---- Transfer driver ------------------------------------------------------------------------

bool IsPort(TEndpoint e) { return e >= epCom1 && e <= epCom4; }

void OpenEngine(const TTransferSettings& settings) {
  if (settings.InEndpoint != epFile) {
    if (!IsPort(settings.InEndpoint)) Halt(kExitBadEndpoint);
    XModemOpen(tdReceive, {uint8_t(settings.InEndpoint - epCom1), settings.UseIrq});
  }
  if (settings.OutEndpoint != epFile) {
    if (!IsPort(settings.OutEndpoint)) Halt(kExitBadEndpoint);
    XModemOpen(tdSend, {uint8_t(settings.OutEndpoint - epCom1), settings.UseIrq});
  }
}

}  // namespace

// ---- Address book transfer ------------------------------------------------------------------

bool ReceiveRecord(TPackedRecord& buf) {
  uint8_t low = 0;
  uint8_t high = 0;
  if (!XModemReceiveByte(low)) return false;
  if (!XModemReceiveByte(high)) return false;
  buf[0] = low;
  buf[1] = high;
  const unsigned length = low + 256u * high;
  if (length == kStreamEndMark) return false;
  // Every byte of the record is taken so that the stream stays in step; what does not fit into
  // the buffer is dropped.
  for (unsigned i = 3; i <= length; ++i) {
    uint8_t b = 0;
    if (!XModemReceiveByte(b)) return false;
    if (i - 1 < buf.size()) buf[i - 1] = b;
  }
  return true;
}

bool SendRecord(const TPackedRecord& buf) {
  const unsigned length = buf[0] + 256u * buf[1];
  for (unsigned i = 0; i < length && i < buf.size(); ++i)
    if (!XModemSendByte(buf[i])) return false;
  return true;
}

// The file's start is written with its first record, so that an existing file stays as it was
// until data arrive; a complete book without a record still gets it.
void ReceiveRecordsToFile(TConversion conversion, DosFile& outFile) {
  TPackedRecord buf{};
  TAddressRecord rec;
  bool started = false;
  while (XModemStatus() == tsReceiving) {
    if (ReceiveRecord(buf)) {
      if (!started) WriteDesktopStart(outFile, conversion);
      started = true;
      UnpackRecord(buf, rec);
      WriteDesktopRecord(outFile, rec, conversion);
    }
  }
  if (!started && XModemStatus() == tsEndOfFile) WriteDesktopStart(outFile, conversion);
}

void SendRecordsFromFile(TConversion conversion, DosFile& inFile) {
  TPackedRecord buf{};
  TAddressRecord rec;
  bool read = false;
  for (;;) {
    if (DesktopInputAtEnd(inFile, conversion)) break;
    if (XModemStatus() != tsSending) break;
    read = true;
    if (ReadDesktopRecord(inFile, rec, conversion)) {
      PackRecord(rec, buf);
      SendRecord(buf);
    }
  }
  if (read) state.ReadNotes = DesktopReadNotes(conversion);
}

// A desktop file read record by record and written in `writtenKind`, or in the Notepad's form
// for cvUnknown: one desktop kind into another needs no Notepad's form between them.
void ConvertDesktopFile(TConversion readKind, TConversion writtenKind, DosFile& inFile, DosFile& outFile) {
  TAddressRecord rec;
  bool read = false;
  if (writtenKind != cvUnknown) WriteDesktopStart(outFile, writtenKind);
  while (!DesktopInputAtEnd(inFile, readKind)) {
    PlatformCall();
    read = true;
    if (!ReadDesktopRecord(inFile, rec, readKind)) continue;
    if (writtenKind != cvUnknown) {
      WriteDesktopRecord(outFile, rec, writtenKind);
    } else {
      WriteNotepadRecord(outFile, rec);
    }
  }
  if (read) state.ReadNotes = DesktopReadNotes(readKind);
}

// The kind whose own extension the name ends in (".CSV" for a row whose files are "*.CSV");
// cvUnknown for none.
TConversion KindOfExtension(const std::string& name) {
  std::string upper = name;
  UpCaseString(upper);
  for (const TDesktopFormat& f : DesktopFormats()) {
    const std::string_view mask = f.FileMask != nullptr ? f.FileMask : "";
    if (!mask.starts_with("*.") || mask == "*.*") continue;
    const std::string_view extension = mask.substr(1);
    if (upper.size() > extension.size() && upper.ends_with(extension)) return f.Kind;
  }
  return cvUnknown;
}

// An output whose name ends in a kind's extension although it holds something else: said, with
// the call that writes that kind where the Notepad's form was written.
void ReportWrittenKind(const TTransferSettings& settings) {
  const TConversion named = KindOfExtension(ParamStr(2));
  const TConversion written = WrittenKind(settings);
  if (named == cvUnknown || named == written) return;
  const TDesktopFormat* namedFormat = FindDesktopFormat(named);
  const TDesktopFormat* writtenFormat = FindDesktopFormat(written);
  const std::string what = writtenFormat != nullptr ? std::string("als ") + writtenFormat->Keywords[0]
                                                    : std::string("in der Form des Notepad");
  std::string note = "Hinweis: " + ParamText(2) + " enth\x84lt die Adressen " + what + ", nicht als " +
                     namedFormat->Keywords[0] + ".";
  if (writtenFormat == nullptr && settings.OutputKind == cvUnknown)
    note += std::string(" Ein viertes Wort nennt die Art der Ausgabe: veska ") + ParamText(1) + " " + ParamText(2) +
            " " + ParamText(3) + " " + namedFormat->Keywords[0];
  ConsoleWriteErrorLine(note);
}

// A stop signal ends a long conversion at the next record, through the exit procedure chain:
// the records written so far stay.
void ConvertFileToFile(const TTransferSettings& settings, DosFile& inFile, DosFile& outFile) {
  const TConversion conversion = settings.Conversion;
  if (!settings.NotepadInput || settings.OutputKind != cvUnknown) {
    ConvertDesktopFile(conversion, settings.OutputKind, inFile, outFile);
    return;
  }
  TAddressRecord rec;
  WriteDesktopStart(outFile, conversion);
  while (!FileAtEnd(inFile)) {
    PlatformCall();
    if (ReadNotepadRecord(inFile, rec)) WriteDesktopRecord(outFile, rec, conversion);
  }
}

TEncodingHint InputEncodingHint(TConversion conversion, bool converting, bool notepadInput,
                                const std::string& hostName) {
  const TDesktopFormat* format = FindDesktopFormat(conversion);
  if (format == nullptr) return ehNone;
  if (converting && notepadInput) {
    const TEncodingHint hint = EncodingHintOfFile(hostName);
    return hint == ehUtf16 ? hint : ehNone;
  }
  return format->Encoding == teCp437 ? EncodingHintOfFile(hostName) : ehNone;
}

namespace {

// ---- Plain transfer -------------------------------------------------------------------------

void ReceiveToFile(TConversion conversion, DosFile& outFile) {
  if (conversion != cvText) {
    ReceiveRecordsToFile(conversion, outFile);
    return;
  }
  uint8_t b = 0;
  while (XModemReceiveByte(b)) FileWrite(outFile, b);
}

void SendFromFile(TConversion conversion, DosFile& inFile) {
  if (conversion != cvText) {
    SendRecordsFromFile(conversion, inFile);
    return;
  }
  // Any file moves unchanged: a plain file is sent to its physical end, a 0x1A in it included.
  for (;;) {
    if (FileAtEnd(inFile)) break;
    if (XModemStatus() != tsSending) break;
    XModemSendByte(FileRead(inFile));
  }
}

}  // namespace

namespace {

// ---- Outcome and reports --------------------------------------------------------------------

struct Outcome {
  bool Sending;
  bool Complete;
  TTransferStatus FinalStatus;
  std::string Reason;  // the status text
  std::string Detail;  // lines (ended by 0x0D) that say more, for the box: why a port is unusable
};

Outcome JudgeOutcome(bool sending, TTransferStatus finalStatus, const std::string& statusText, uint8_t port) {
  bool complete = sending ? finalStatus == tsSending : finalStatus == tsEndOfFile;
  return Outcome{sending, complete, finalStatus, statusText, finalStatus == tsPortUnusable ? PcPortReason(port) : ""};
}

void ReportOnConsole(const Outcome& o) {
  const char* verb = o.Sending ? "gesendet !" : "empfangen !";
  if (o.Complete) {
    ConsoleWriteLine(std::string("Die Datei wurde komplett ") + verb);
  } else {
    ConsoleWriteLine(std::string("Die Datei wurde nicht komplett ") + verb);
    ConsoleWriteLine("Grund: " + o.Reason);
  }
}

void ReportInBox(const Outcome& o) {
  if (state.Menu.ReportOutcome != nullptr) state.Menu.ReportOutcome(o.Sending, o.Complete, o.Reason, o.Detail);
}

// ---- Progress -------------------------------------------------------------------------------

constexpr int64_t kStatusLineMicros = 250000;  // the command face's line, four times a second

void ShowProgress(const TXModemProgress& p) {
  const int64_t now = Time().NowMicros();
  TProgressFigures& f = state.Meter.Figures;
  f.Blocks = p.Blocks;
  f.Bytes = p.Bytes;
  f.Repeats = p.Repeats;
  f.ElapsedSeconds = uint32_t((now - state.Meter.StartMicros) / 1000000);
  f.DataMicros = p.DataStartMicros < 0 ? 0 : now - p.DataStartMicros;
  if (state.Meter.Source != nullptr) f.FilePosition = DosFilePosition(*state.Meter.Source);
  if (state.Meter.FromMenu) {
    if (state.Menu.ShowProgress != nullptr) state.Menu.ShowProgress(f);
  } else if (now - state.Meter.ShownMicros >= kStatusLineMicros) {
    state.Meter.ShownMicros = now;
    ConsoleShowStatus(ProgressStatusLine(f));
  }
}

void StartProgress(bool fromMenu, DosFile& inFile, const TTransferSettings& settings) {
  const bool sending = settings.InEndpoint == epFile;
  state.Meter = TransferMeter{};
  state.Meter.FromMenu = fromMenu;
  state.Meter.StartMicros = Time().NowMicros();
  state.Meter.Source = sending ? &inFile : nullptr;
  state.Meter.Figures.Sending = sending;
  state.Meter.Figures.Port = uint8_t((sending ? settings.OutEndpoint : settings.InEndpoint) - epCom1);
  if (sending) state.Meter.Figures.FileSize = DosFileSize(inFile);
  if (fromMenu && state.Menu.OpenProgress != nullptr) state.Menu.OpenProgress(state.Meter.Figures);
  if (fromMenu || ConsoleStatusAvailable()) XModemSetProgress(ShowProgress);
  // Up to a minute may pass before the Notepad starts: the command face says why it is quiet.
  if (!fromMenu) ConsoleShowStatus(ProgressWaitingLine(state.Meter.Figures));
}

void EndProgress() {
  XModemSetProgress(nullptr);
  if (state.Meter.FromMenu) {
    if (state.Menu.CloseProgress != nullptr) state.Menu.CloseProgress();
  } else {
    ConsoleClearStatus();
  }
}

void WriteReceivedThrough() { FileFlush(*state.ReceivedFile); }

void StartWritingThrough(DosFile& outFile) {
  state.ReceivedFile = &outFile;
  XModemSetBeforeAck(WriteReceivedThrough);
}

void EndWritingThrough() {
  XModemSetBeforeAck(nullptr);
  state.ReceivedFile = nullptr;
}

// A transfer through the engine: open it, move the data, judge the outcome, close it.
Outcome TransferThroughEngine(bool fromMenu, const TTransferSettings& settings, DosFile& inFile, DosFile& outFile) {
  StartProgress(fromMenu, inFile, settings);
  OpenEngine(settings);
  if (settings.OutEndpoint == epFile) {
    StartWritingThrough(outFile);
    ReceiveToFile(settings.Conversion, outFile);
    EndWritingThrough();
    // A complete file without a single data byte still replaces what the file held.
    if (XModemStatus() == tsEndOfFile) FileEmptyNow(outFile);
    // Everything received is on disk before the report says so: a full disk stops the program
    // here rather than after a report of a complete file.
    FileFlush(outFile);
  }
  const bool sending = settings.InEndpoint == epFile;
  if (sending) SendFromFile(settings.Conversion, inFile);
  // The last block is data too, and the end of the file is only known to have arrived when the
  // receiver acknowledged the EOT: a send without both is no complete send.
  if (sending) XModemFlush();
  TTransferStatus finalStatus = XModemStatus();
  std::string statusText = XModemStatusText();
  XModemClose();
  EndProgress();
  return JudgeOutcome(sending, finalStatus, statusText, state.Meter.Figures.Port);
}

TTransferResult ResultOf(const Outcome& o) { return TTransferResult{o.Complete, o.FinalStatus}; }

TTransferResult TransferFromCommandLine(const TTransferSettings& settings, DosFile& inFile, DosFile& outFile) {
  TTransferResult result;
  if (settings.InEndpoint == epFile && settings.OutEndpoint == epFile) {
    ConvertFileToFile(settings, inFile, outFile);
  } else {
    const Outcome o = TransferThroughEngine(false, settings, inFile, outFile);
    ReportOnConsole(o);
    result = ResultOf(o);
  }
  for (const std::string& note : state.ReadNotes) ConsoleWriteErrorLine(note);
  return result;
}

TTransferResult TransferFromMenu(const TTransferSettings& settings, DosFile& inFile, DosFile& outFile) {
  const Outcome o = TransferThroughEngine(true, settings, inFile, outFile);
  ReportInBox(o);
  if (!state.ReadNotes.empty() && state.Menu.ReportNote != nullptr) state.Menu.ReportNote(state.ReadNotes);
  return ResultOf(o);
}

}  // namespace

TTransferResult RunTransfer(bool fromMenu, const TTransferSettings& settings, DosFile& inFile, DosFile& outFile) {
  state.ReadNotes.clear();
  if (fromMenu) return TransferFromMenu(settings, inFile, outFile);
  return TransferFromCommandLine(settings, inFile, outFile);
}

int TransferExitCode(const TTransferResult& result) {
  if (result.Complete) return 0;
  for (const IncompleteExit& e : kIncompleteExits)
    if (e.Status == result.Status) return e.ExitCode;
  return kExitIncomplete;
}

void CloseReceivedFile(DosFile& outFile, const TTransferResult& result) {
  const bool createdNew = outFile.CreatedNew;
  const bool empty = DosFileSize(outFile) == 0 && outFile.Pending == 0;
  const std::string name = outFile.Name;
  FileClose(outFile);
  if (!result.Complete && createdNew && empty) DosErase(name);
}

std::string TransferPortProblem(uint8_t port) {
  const uint16_t base = BiosDataWord(uint16_t(2 * port));
  if (base == 0) return "COM-Port nicht verwendbar\r" + PcPortReason(port);
  PcReleaseLine(base);
  return "";
}

// The menu face shuts its application down only when it is built, and once.
void MainExitProcedure() {
  ExitProc = state.SavedExit;
  if (state.Menu.ShutDown != nullptr) state.Menu.ShutDown();
}

void InitModules(const MenuFace& menu) {
  if (menu.InitModules != nullptr) menu.InitModules();
  DiversesInit();
  AddressInit();
  ConsoleInit();
  SerialInit();
  XModemInit();
}

void TransferSetMenuFace(const MenuFace& menu) { state.Menu = menu; }

void StartMainBlock(const MenuFace& menu) {
  state = MainState{};
  state.Menu = menu;
  state.SavedExit = ExitProc;
  ExitProc = MainExitProcedure;
}

void RunCommandFace() {
  const int argCount = ParamCount();
  if (argCount == 1 && IsVersionSwitch(ParamStr(1))) {
    ShowVersion();  // one line, without the banner, for scripts that read it
    Halt(0);
  }
  ShowBanner();
  if (argCount == 1 && IsHelpSwitch(ParamStr(1))) {
    ShowUsage(DesktopUsageLines());
    Halt(0);
  }
  if (argCount < 2) ErrorStop("", ceTooFewArgs);

  CommandRun run;
  TTransferSettings& settings = run.Settings;
  run.InArg = ParamText(1);
  UpCaseString(run.InArg);
  settings.InEndpoint = epFile;
  const SpecialName* in = FindPortArgument(run.InArg, ParamStr(1));
  if (in != nullptr) {
    settings.InEndpoint = in->Endpoint;
    settings.UseIrq = in->Irq;
  }

  settings.OutEndpoint = epFile;
  run.OutArg = ParamText(2);
  UpCaseString(run.OutArg);
  const SpecialName* out = FindPortArgument(run.OutArg, ParamStr(2));
  if (out != nullptr) {
    if (settings.InEndpoint != epFile)
      ErrorStop("von " + PortWord(in, 1) + " nach " + PortWord(out, 2), ceTransferForm);
    settings.OutEndpoint = out->Endpoint;
    settings.UseIrq = out->Irq;
  }
  if (in == &kDeviceByPath) LineSetupNameDevice(0, ParamStr(1));
  if (out == &kDeviceByPath) LineSetupNameDevice(0, ParamStr(2));
  const bool readsFile = settings.InEndpoint == epFile;
  const bool writesFile = settings.OutEndpoint == epFile;

  // Two spellings of one existing file ("adr.npd" and "./adr.npd") are refused like the same
  // name twice: creating the output would empty the input before it is read.
  if (SameHostName(ParamStr(1), ParamStr(2)) || (readsFile && writesFile && DosSameFile(ParamStr(1), ParamStr(2))))
    ErrorStop("von " + run.InArg + " nach " + run.OutArg, ceTransferForm);

  if (readsFile) CheckInputFile();

  settings.Conversion = argCount == 2 ? cvText : KeywordToConversion(ParamText(3));
  if (settings.Conversion == cvUnknown) ErrorStop(ParamText(3), ceUnknownConversion);

  // A fourth word names the kind a local conversion writes; the third then names the kind read.
  const bool kindToKind = argCount == 4 && readsFile && writesFile;
  if (argCount > 3 && !kindToKind) {
    std::string extraArgs;
    for (int i = 4; i <= argCount; ++i) extraArgs += ParamText(i) + " ";
    ErrorStop(extraArgs.substr(0, 255), ceTooManyArgs);
  }
  if (kindToKind) {
    if (FindDesktopFormat(settings.Conversion) == nullptr) ErrorStop(ParamText(3), ceUnknownConversion);
    settings.OutputKind = KeywordToConversion(ParamText(4));
    if (FindDesktopFormat(settings.OutputKind) == nullptr) ErrorStop(ParamText(4), ceUnknownConversion);
  }

  if (readsFile && writesFile && settings.Conversion == cvText)
    ErrorStop("COPY " + ParamText(1) + " " + ParamText(2), ceUseCopy);

  // Every check comes before the output is touched.
  if (writesFile) CheckOutputFile();
  if (readsFile)
    OpenAndSniffInput(run);
  else
    settings.NotepadInput = true;
  if (kindToKind) settings.NotepadInput = false;  // the words say what the input is
  if (readsFile) ReportEncodingHint(settings);
  if (readsFile) StartReadingInput(run);
  if (writesFile) ReportWriteSetting(settings);
  if (writesFile) CreateOutputFile(run);

  const TTransferResult result = RunTransfer(false, settings, run.InFile, run.OutFile);
  if (readsFile && writesFile) ReportWrittenKind(settings);

  if (readsFile) FileClose(run.InFile);
  if (writesFile && DosIsReplacement(run.OutFile))
    FileCommitReplacement(run.OutFile);
  else if (writesFile)
    CloseReceivedFile(run.OutFile, result);
  Halt(TransferExitCode(result));
}

void VeskaMain(int argc, char** argv, const MenuFace& menu) {
  DosSetCommandTail(argc, argv);
  InitModules(menu);
  StartMainBlock(menu);
  if (ParamCount() == 0) {
    if (menu.Run != nullptr) menu.Run();
    Halt(0);
  }
  RunCommandFace();
}
