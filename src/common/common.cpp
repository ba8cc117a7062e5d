/*
 * Prints the banner, usage text and refusals of the command line, and supplies the case folding
 * and file test around them. A refusal code indexes one table that yields both message and exit
 * code; ErrorStop prints the message with its detail and normally ends the program through Halt.
 * Console texts and UpCaseChar work on code page 437 bytes, while host names are folded as UTF-8,
 * so the two foldings are not interchangeable. The only state kept here is the exit procedure that
 * DiversesInit saves and DiversesExit puts back.
 */
#include "common/common.h"
#include "common/version.h"

#include "platform/console/console.h"
#include "platform/dos/dos.h"

const char* const kMakerLine = "(C) 2026 VESKA-Werkstatt";
const char* const kAuthorLine = "von den VESKA-Entwicklern";

namespace {

ExitProcedure savedExit = nullptr;

void DiversesExit() { ExitProc = savedExit; }

// The refusals: messages of at most 60 characters ("\r\n" at the end puts the detail on a line
// of its own) and their exit codes.
struct CmdLineError {
  const char* Message;
  int ExitCode;
};

// Indexed directly by TCmdLineError without a range check, so the rows must stand in the enum's
// order and a new code needs its row at the same place. Literals such as "\x9A" "bertragung" are
// split because a hex escape would otherwise take the following "b" as another digit.
const CmdLineError kCmdLineErrors[] = {
    {"Hilfstext f\x81r den Kommandozeilenaufruf", 0},
    {"Die angegebene Datei existiert nicht:", 2},
    {"Es wurden zuwenig Argumente angegeben !", 1},
    {"Es wurden zuviele Argumente angegeben !\r\nZUVIEL: ", 1},
    {"Es wurden ung\x81ltige Argumente angegeben !", 1},
    {"Der Pfad zur angegebenen Datei existiert nicht:\r\n", 3},
    {("Eine \x9A" "bertragung der folgenden Form ist nicht gestattet:\r\n"), 4},
    {"Diese Konvertierung ist unbekannt: ", 1},
    {"Ein Ein-/Ausgabefehler ist aufgetreten, Fehlernummer:", 5},
    {"Die Eingabedatei ist viel zu kurz (max ein Byte L\x84nge):", 6},
    {"Daf\x81r gibt es einen DOS-Befehl:\r\n", 7},
    {"Der Dateitransfer wurde nicht korrekt beendet: ", 8},
    {"Diese Spalte gibt es in der CSV-Datei nicht: ", 1},
    {"Die angegebene Datei ist ein Verzeichnis:", 2},
    {"Die angegebene Datei l\x84\xE1t sich nicht lesen:", 2},
    {"Diese Datei liest eine andere Umwandlungsart: ", 1},
};

// Text already at or over the width comes back uncut; the size test also keeps the unsigned
// subtraction from wrapping. "VESKA" padded to 32 gets 27 blanks.
std::string PadRight(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

// Call once: a second call would save DiversesExit as its own predecessor, and the earlier
// procedure would be lost from the chain.
void DiversesInit() {
  savedExit = ExitProc;
  ExitProc = DiversesExit;
}

// Tests by opening, so a file that is there but cannot be opened for reading also gives false. The
// handle is closed again before returning.
bool FileExists(const std::string& hostName) {
  DosFile f;
  if (DosOpenRead(f, hostName) != 0) return false;
  DosClose(f);
  return true;
}

uint8_t UpCaseChar(uint8_t c) {
  switch (c) {
    case 0x84: return 0x8E;  // ä
    case 0x81: return 0x9A;  // ü
    case 0x94: return 0x99;  // ö
    default: return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c;
  }
}

void UpCaseString(std::string& s) {
  for (char& c : s) c = char(UpCaseChar(uint8_t(c)));
}

namespace {

// a-z, and the second byte of the UTF-8 forms of ä, ü, ö (0xC3 0xA4, 0xBC, 0xB6) to Ä, Ü, Ö.
std::string FoldHostName(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    // Unsigned, because a plain char may be signed and would then never equal 0xC3.
    const uint8_t c = uint8_t(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = char(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      const uint8_t next = uint8_t(out[i + 1]);
      // The capitals lie 0x20 lower: ä is 0xC3 0xA4 and becomes 0xC3 0x84. Other second bytes stay
      // as they are, and a 0xC3 at the very end has no partner to fold.
      if (next == 0xA4 || next == 0xBC || next == 0xB6) out[i + 1] = char(next - 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool SameHostName(const std::string& first, const std::string& second) {
  return FoldHostName(first) == FoldHostName(second);
}

// "kan" matches "KANVERO", "KANVEROS" does not. An empty word matches every keyword, and a short
// one matches each keyword it begins, so the caller must settle such cases. Both strings are
// copies, so the caller's spelling survives.
bool MatchKeyword(std::string word, std::string keyword) {
  if (word.size() > keyword.size()) return false;
  UpCaseString(word);
  UpCaseString(keyword);
  return keyword.compare(0, word.size(), word) == 0;
}

std::string NumberToText(int16_t n) { return std::to_string(n); }

void ShowBanner() {
  ConsoleWriteLine("************************ VESKA.EXE " + std::string(kVersion) +
                   " - f\x81r Notepad ************************");
  ConsoleWriteLine("****** " + std::string(kMakerLine) + ", geschrieben " + kAuthorLine + " ******");
  ConsoleWriteLine("");
}

void ShowUsage(const std::vector<std::string>& conversionLines) {
  // 18 is the length of "Umwandlungsarten: ", which sets the conversion lines flush under TEXT.
  const std::string indent(18, ' ');
  const char* const lines[] = {
      "Gebrauch: VESKA <Eingabedatei> <Ausgabedatei> [<Umwandlungsart>]",
      "Spezielle Dateien: COM1, COM2, COM1IRQ, COM2IRQ, Ihre Position entscheidet",
      ("\x81" "ber Senden und Empfangen. Als Eingabedatei COM2 bewirkt ein Empfangen von"),
      "COM2. Als Ausgabedatei angegeben, wird darauf ausgegeben (gesendet). Mit dem",
      "K\x81rzel IRQ daran, wird eine Steuerung per Interrupt vorgenommen, sonst wird",
      "der jeweilige COM-Port regelm\x84\xE1ig abgefragt (COM1=IRQ4, COM2=IRQ3) !",
  };
  for (const char* line : lines) ConsoleWriteLine(line);
  ConsoleWriteLine("");
  ConsoleWriteLine("Umwandlungsarten: TEXT oder keine Angabe: keine Konvertierung");
  for (const std::string& line : conversionLines) ConsoleWriteLine(indent + line);
  ConsoleWriteLine("");
  ConsoleWriteLine("Beispiele f\x81r den Aufruf von VESKA:");
  ConsoleWriteLine(PadRight("VESKA", 32) + "startet VESKA im Men\x81modus");
  ConsoleWriteLine(PadRight("VESKA COM1 ADRESS.TXT", 32) + "empf\x84ngt ADRESS.TXT von COM1");
  ConsoleWriteLine(PadRight("VESKA ADRESS.TXT COM2", 32) + "sendet ADRESS.TXT an COM2");
  ConsoleWriteLine(PadRight("VESKA COM1 ADRESS.KAN KANVERO", 32) + "empf\x84ngt ein Kanvero-Adre\xE1" "buch von COM1");
  ConsoleWriteLine("");
  ConsoleWriteLine("Folgende Einstellung Ihres Notepads sollten Sie vornehmen:");
  ConsoleWriteLine(std::to_string(kNotepadBaud) + " Baud, 8 Datenbit, 1 Stoppbit, keine Parit\x84t, kein Protokoll");
}

void ShowVersion() { ConsoleWriteLine("veska " + std::string(kFullVersion)); }

const char* CmdLineErrorMessage(TCmdLineError code) { return kCmdLineErrors[code].Message; }
int CmdLineErrorExitCode(TCmdLineError code) { return kCmdLineErrors[code].ExitCode; }

void ErrorStop(const std::string& detail, TCmdLineError code) {
  // The cut at 255 bytes applies to the detail alone; the message is always whole.
  std::string text = "Fehler: " + std::string(CmdLineErrorMessage(code)) + detail.substr(0, 255);
  ConsoleWriteLine("");
  // The message's own CR LF starts the detail's line; whatever the detail holds is shown as it
  // stands.
  const size_t lineEnd = std::string(CmdLineErrorMessage(code)).find("\r\n");
  if (lineEnd != std::string::npos) {
    // The position is found in the message and shifted by the 8 bytes of "Fehler: ". For ceUseCopy
    // the break is at 31, so 39 bytes are printed first and 41 erased, CR LF included, leaving the
    // detail for the next line.
    const size_t at = std::string("Fehler: ").size() + lineEnd;
    ConsoleWriteLine(text.substr(0, at));
    text.erase(0, at + 2);
  }
  ConsoleWriteLine(text);
  ConsoleWriteLine("");
  // An incomplete transfer is only reported: control goes back to the caller without the hint on
  // arguments, and the exit code in its row is not applied here.
  if (code == ceTransferIncomplete) return;
  ConsoleWriteLine("Rufen Sie bitte VESKA ohne Angabe auf f\x81r die Men\x81steuerung oder rufen");
  ConsoleWriteLine("Sie VESKA /? oder VESKA /h f\x81r eine Liste der g\x81ltigen Argumente auf !");
  ConsoleWriteLine("");
  Halt(CmdLineErrorExitCode(code));
}
