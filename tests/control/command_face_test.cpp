// The command face, run as the built binary: every refusal with its message, detail and exit code.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const std::string kBanner =
    "************************ VESKA.EXE 1.0 - für Notepad ************************\n"
    "****** (C) 2026 VESKA-Werkstatt, geschrieben von den VESKA-Entwicklern ******\n"
    "\n";

const std::string kUsage =
    "Gebrauch: VESKA <Eingabedatei> <Ausgabedatei> [<Umwandlungsart>]\n"
    "Spezielle Dateien: COM1, COM2, COM1IRQ, COM2IRQ, Ihre Position entscheidet\n"
    "über Senden und Empfangen. Als Eingabedatei COM2 bewirkt ein Empfangen von\n"
    "COM2. Als Ausgabedatei angegeben, wird darauf ausgegeben (gesendet). Mit dem\n"
    "Kürzel IRQ daran, wird eine Steuerung per Interrupt vorgenommen, sonst wird\n"
    "der jeweilige COM-Port regelmäßig abgefragt (COM1=IRQ4, COM2=IRQ3) !\n"
    "\n"
    "Umwandlungsarten: TEXT oder keine Angabe: keine Konvertierung\n"
    "                  KANVERO: erzeugt eine Kanvero-Adressendatei\n"
    "                  WORD oder WORKS: für WORD geeignete Adreßdatei\n"
    "                  DBASE: erzeugt eine Adreßdatei für dBase\n"
    "                  LOCOSCRIPT: erzeugt eine Adreßdatei für LocoScript\n"
    "                  CSV: Adreßdatei in UTF-8 für Tabellen und Adreßbücher\n"
    "\n"
    "Beispiele für den Aufruf von VESKA:\n"
    "VESKA                           startet VESKA im Menümodus\n"
    "VESKA COM1 ADRESS.TXT           empfängt ADRESS.TXT von COM1\n"
    "VESKA ADRESS.TXT COM2           sendet ADRESS.TXT an COM2\n"
    "VESKA COM1 ADRESS.KAN KANVERO   empfängt ein Kanvero-Adreßbuch von COM1\n"
    "\n"
    "Folgende Einstellung Ihres Notepads sollten Sie vornehmen:\n"
    "4800 Baud, 8 Datenbit, 1 Stoppbit, keine Parität, kein Protokoll\n";

std::string Refusal(const std::string& fehlerLines) {
  return kBanner + "\nFehler: " + fehlerLines + "\n\n" +
         "Rufen Sie bitte VESKA ohne Angabe auf für die Menüsteuerung oder rufen\n"
         "Sie VESKA /? oder VESKA /h für eine Liste der gültigen Argumente auf !\n\n";
}

struct Case {
  const char* Name;
  std::vector<std::string> Args;
  std::string ExpectedOut;
  int ExpectedCode;
  std::string ExpectedErr = {};  // the host's reason, where a host error caused the refusal
};

class CommandFace : public ::testing::TestWithParam<Case> {};

TEST_P(CommandFace, PrintsAndEndsAsSpecified) {
  TempDir dir;
  WriteFileBytes(dir.File("adr.txt"), "Anna,Berg,,,,,,\r\n");
  WriteFileBytes(dir.File("in.txt"), "hello");
  WriteFileBytes(dir.File("a.npd"), std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x00", 9));
  mkdir(dir.File("somedir").c_str(), 0755);
  const Case& c = GetParam();
  RunOptions options;
  options.Cwd = dir.Path();
  options.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  RunResult r = RunProgram(VeskaBinary(), c.Args, options);
  EXPECT_EQ(r.Out, c.ExpectedOut);
  EXPECT_EQ(r.ExitCode, c.ExpectedCode);
  EXPECT_EQ(r.Err, c.ExpectedErr);
}

const std::string kTransferForm = "Eine Übertragung der folgenden Form ist nicht gestattet:\n";

INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandFace,
    ::testing::Values(
        Case{"HelpQuestionMark", {"/?"}, kBanner + kUsage, 0},
        Case{"HelpUpperH", {"/H"}, kBanner + kUsage, 0},
        Case{"HelpLowerH", {"/h"}, kBanner + kUsage, 0},
        Case{"HelpWordIsNoSwitch", {"/HELP"}, Refusal("Es wurden zuwenig Argumente angegeben !"), 1},
        Case{"DashHIsNoSwitch", {"-h"}, Refusal("Es wurden zuwenig Argumente angegeben !"), 1},
        Case{"PortToPort", {"COM1", "COM2"}, Refusal(kTransferForm + "von COM1 nach COM2"), 4},
        Case{"PortToPortWithoutIrqSuffix", {"COM1IRQ", "COM1"}, Refusal(kTransferForm + "von COM1 nach COM1"), 4},
        Case{"SameNameTwice", {"adr.txt", "ADR.TXT"}, Refusal(kTransferForm + "von ADR.TXT nach ADR.TXT"), 4},
        Case{"SameNameTwiceMissingFile", {"nix.txt", "NIX.txt", "dbase"}, Refusal(kTransferForm + "von NIX.TXT nach NIX.TXT"), 4},
        Case{"SameFileOtherSpelling", {"a.npd", "./a.npd", "dbase"}, Refusal(kTransferForm + "von A.NPD nach ./A.NPD"), 4},
        Case{"Com3IrqIsAFileName", {"COM3IRQ", "out.txt"},
             Refusal("Die angegebene Datei existiert nicht:Die Datei COM3IRQ existiert nicht !"), 2},
        Case{"DirectoryIsNoInputFile", {"somedir", "COM1"},
             Refusal("Die angegebene Datei existiert nicht:Die Datei somedir existiert nicht !"), 2,
             "VESKA: Ursache laut System: ist ein Verzeichnis\n"},
        Case{"UnknownConversionBeforeSurplus", {"COM1", "x.txt", "bogus", "a", "b"},
             Refusal("Diese Konvertierung ist unbekannt: bogus"), 1},
        Case{"TooManyArguments", {"COM1", "x.txt", "text", "a", "b"},
             Refusal("Es wurden zuviele Argumente angegeben !\nZUVIEL: a b "), 1},
        Case{"FileToFileWithoutKeyword", {"in.txt", "out.txt"}, Refusal("Dafür gibt es einen DOS-Befehl:\nCOPY in.txt out.txt"), 7},
        Case{"FileToFileWithText", {"in.txt", "out.txt", "TEXT"}, Refusal("Dafür gibt es einen DOS-Befehl:\nCOPY in.txt out.txt"), 7},
        Case{"MissingOutputDirectory", {"COM1", "nodir/out.txt"},
             Refusal("Der Pfad zur angegebenen Datei existiert nicht:\nnodir/out.txt"), 3},
        Case{"OutputCannotBeCreated", {"COM1", "somedir"},
             Refusal("Ein Ein-/Ausgabefehler ist aufgetreten, Fehlernummer:5"), 5,
             "VESKA: Ursache laut System: ist ein Verzeichnis\n"},
        Case{"UmlautsInArgumentsShownAsTyped", {"Müller.txt", "COM1"},
             Refusal("Die angegebene Datei existiert nicht:Die Datei Müller.txt existiert nicht !"), 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

// A refused input leaves the output file as the command created it before reading: existing and empty.
TEST(CommandFaceInput, TooShortInputLeavesEmptyOutput) {
  for (std::string content : {std::string(), std::string("\x1A", 1)}) {
    TempDir dir;
    WriteFileBytes(dir.File("short.npd"), content);
    WriteFileBytes(dir.File("out.dbf"), "old contents");
    RunOptions options;
    options.Cwd = dir.Path();
    RunResult r = RunProgram(VeskaBinary(), {"short.npd", "out.dbf", "dbase"}, options);
    EXPECT_EQ(r.Out, Refusal("Die Eingabedatei ist viel zu kurz (max ein Byte Länge):short.npd"));
    EXPECT_EQ(r.ExitCode, 6);
    EXPECT_TRUE(FileExistsOnHost(dir.File("out.dbf")));
    EXPECT_EQ(ReadFileBytes(dir.File("out.dbf")), "");
  }
}

// A failed transfer is no refusal: it is reported and the exit code stays 0.
TEST(CommandFaceTransfer, UnusablePortIsReportedWithExitCodeZero) {
  struct PortCase {
    std::vector<std::string> Args;
    std::string Report;
  };
  const PortCase cases[] = {
      {{"com1irq", "adr.out"}, "Die Datei wurde nicht komplett empfangen !\nGrund: COM-Port nicht verwendbar\n"},
      {{"ro.txt", "Com2"}, "Die Datei wurde nicht komplett gesendet !\nGrund: COM-Port nicht verwendbar\n"},
  };
  for (const PortCase& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("ro.txt"), "read-only input");
    chmod(dir.File("ro.txt").c_str(), 0444);
    RunOptions options;
    options.Cwd = dir.Path();
    options.Unset = {"VESKA_COM1", "VESKA_COM2"};
    RunResult r = RunProgram(VeskaBinary(), c.Args, options);
    EXPECT_EQ(r.Out, kBanner + c.Report);
    EXPECT_EQ(r.ExitCode, 0);
  }
}

}  // namespace
