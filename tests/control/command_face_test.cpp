// The command face, run as the built binary: every refusal with its message, detail and exit code.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "platform/cp437/cp437.h"
#include "support.h"

namespace {

// Runs the built binary as a child process in fresh temporary folders and compares its output, its
// exit code and, where files matter, what the folder holds afterwards. The expected texts are put
// together from shared pieces: the banner, then either the usage text or a refusal wrapped in its
// fixed frame. A table of cases drives one parameterised test for the plain answers. Separate
// tests then cover what a refusal, a conversion, a failed transfer and a full disk leave on disk.
const std::string kBanner =
    "************************ VESKA.EXE 1.0 - für Notepad ************************\n"
    "****** (C) 2026 VESKA-Werkstatt, geschrieben von den VESKA-Entwicklern ******\n"
    "\n";

// The formats' lines of the usage text, one per row of the format table, in its order.
std::string FormatLines() {
  // The format lines come from the program's own table in code page 437, while the output is
  // compared as UTF-8, so each line is converted first. A new row in the table therefore enters
  // the expected usage text by itself.
  std::string lines;
  for (const std::string& line : DesktopUsageLines()) lines += "                  " + Cp437ToUtf8(line) + "\n";
  return lines;
}

// The lines of the formats that have always been there, in their order.
TEST(Usage, NamesTheFormatsInTheirOrder) {
  const std::string lines = FormatLines();
  // Each search starts at the previous hit, so a format listed too early is not found. Other rows
  // may stand between the five. After one failure the position is npos, and the searches after it
  // fail too.
  size_t at = 0;
  for (const char* line : {"KANVERO: erzeugt eine Kanvero-Adressendatei\n",
                           "WORD oder WORKS: für WORD geeignete Adreßdatei\n",
                           "DBASE: erzeugt eine Adreßdatei für dBase\n",
                           "LOCOSCRIPT: erzeugt eine Adreßdatei für LocoScript\n",
                           "CSV: Adreßdatei in UTF-8 für Tabellen und Adreßbücher\n"}) {
    at = lines.find("                  " + std::string(line), at);
    EXPECT_NE(at, std::string::npos) << line;
  }
}

// Built before main runs, because FormatLines is called in the initialiser. The functions it calls
// must therefore not rely on objects of other source files that are initialised dynamically, since
// the order between files is not fixed.
const std::string kUsage =
    "Gebrauch: VESKA <Eingabedatei> <Ausgabedatei> [<Umwandlungsart>]\n"
    "Spezielle Dateien: COM1, COM2, COM1IRQ, COM2IRQ, Ihre Position entscheidet\n"
    "über Senden und Empfangen. Als Eingabedatei COM2 bewirkt ein Empfangen von\n"
    "COM2. Als Ausgabedatei angegeben, wird darauf ausgegeben (gesendet). Mit dem\n"
    "Kürzel IRQ daran, wird eine Steuerung per Interrupt vorgenommen, sonst wird\n"
    "der jeweilige COM-Port regelmäßig abgefragt (COM1=IRQ4, COM2=IRQ3) !\n"
    "\n"
    "Umwandlungsarten: TEXT oder keine Angabe: keine Konvertierung\n" +
    FormatLines() +
    "\n"
    "Beispiele für den Aufruf von VESKA:\n"
    "VESKA                           startet VESKA im Menümodus\n"
    "VESKA COM1 ADRESS.TXT           empfängt ADRESS.TXT von COM1\n"
    "VESKA ADRESS.TXT COM2           sendet ADRESS.TXT an COM2\n"
    "VESKA COM1 ADRESS.KAN KANVERO   empfängt ein Kanvero-Adreßbuch von COM1\n"
    "\n"
    "Folgende Einstellung Ihres Notepads sollten Sie vornehmen:\n"
    "4800 Baud, 8 Datenbit, 1 Stoppbit, keine Parität, kein Protokoll\n";

// The argument is the text after "Fehler: " without a closing line break; it may span several
// lines, as the COPY hint does. The two breaks added here end it and give the blank line before
// the advice.
std::string Refusal(const std::string& fehlerLines) {
  return kBanner + "\nFehler: " + fehlerLines + "\n\n" +
         "Rufen Sie bitte VESKA ohne Angabe auf für die Menüsteuerung oder rufen\n"
         "Sie VESKA /? oder VESKA /h für eine Liste der gültigen Argumente auf !\n\n";
}

// One run of the program. Name becomes part of the test's name, so it must be unique and made of
// letters and digits. A row that leaves out ExpectedErr demands an empty error stream.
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
  // The same files are laid out for every row, so a row may name any of them, and a name not
  // created here, such as nix.txt, stands for a file that does not exist.
  WriteFileBytes(dir.File("adr.txt"), "Anna,Berg,,,,,,\r\n");
  WriteFileBytes(dir.File("in.txt"), "hello");
  // The length is given because the literal holds zero bytes; without it the string would end
  // after the first byte.
  WriteFileBytes(dir.File("a.npd"), std::string("\x09\x00\x00\x00\x00\x00\x00\x00\x00", 9));
  mkdir(dir.File("somedir").c_str(), 0755);
  const Case& c = GetParam();
  RunOptions options;
  options.Cwd = dir.Path();
  // Port settings in the environment of whoever runs the tests must not reach the program, or the
  // results would depend on the machine.
  options.Unset = {"VESKA_COM1", "VESKA_COM2", "VESKA_COM3", "VESKA_COM4"};
  RunResult r = RunProgram(VeskaBinary(), c.Args, options);
  EXPECT_EQ(r.Out, c.ExpectedOut);
  EXPECT_EQ(r.ExitCode, c.ExpectedCode);
  EXPECT_EQ(r.Err, c.ExpectedErr);
}

// Ends in a line break; the rows append the "von ... nach ..." line.
const std::string kTransferForm = "Eine Übertragung der folgenden Form ist nicht gestattet:\n";

// Several rows fix the order of the checks. Five words with an unknown conversion report the
// conversion, not the surplus; nix.txt given twice ends with 4 for the same name, not with 2 for a
// file that does not exist. Others fix the spelling shown: COM1IRQ appears as COM1, and names
// refused as equal appear in capitals, while a file not found is shown as typed.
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
        // A terminal device by its path is a port (the pty multiplexer is one on every Linux); a
        // device that is no terminal stays a file.
        Case{"DeviceToDevice", {"/dev/ptmx", "/dev/ptmx"}, Refusal(kTransferForm + "von /dev/ptmx nach /dev/ptmx"), 4},
        Case{"DeviceToPort", {"/dev/ptmx", "COM2"}, Refusal(kTransferForm + "von /dev/ptmx nach COM2"), 4},
        Case{"NullDeviceStaysAFile", {"/dev/null", "out.txt"},
             Refusal("Daf\u00fcr gibt es einen DOS-Befehl:\nCOPY /dev/null out.txt"), 7},
        Case{"SameNameTwice", {"adr.txt", "ADR.TXT"}, Refusal(kTransferForm + "von ADR.TXT nach ADR.TXT"), 4},
        Case{"SameNameTwiceMissingFile", {"nix.txt", "NIX.txt", "dbase"}, Refusal(kTransferForm + "von NIX.TXT nach NIX.TXT"), 4},
        Case{"SameFileOtherSpelling", {"a.npd", "./a.npd", "dbase"}, Refusal(kTransferForm + "von A.NPD nach ./A.NPD"), 4},
        Case{"Com3IrqIsAFileName", {"COM3IRQ", "out.txt"},
             Refusal("Die angegebene Datei existiert nicht:Die Datei COM3IRQ existiert nicht !"), 2},
        Case{"DirectoryIsNoInputFile", {"somedir", "COM1"},
             Refusal("Die angegebene Datei ist ein Verzeichnis:Die Datei somedir ist ein Verzeichnis !"), 2,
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

// The mask drops the file type and keeps the permission bits. If stat fails, the zeroed structure
// yields 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}


// A refusal changes nothing: an existing output keeps its bytes and its mode, a new one is never
// made, and no file of the conversion's own stays behind.
TEST(CommandFaceRefusal, LeavesTheOutputAsItWas) {
  struct RefusalCase {
    const char* Name;
    std::string Input;
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    int ExitCode;
  };
  // The send to COM1 never names out.dbf, which is only a bystander there. In the last row the
  // header offers Name and Vorname, but the setting asks for Nachname.
  const RefusalCase cases[] = {
      {"empty input", "", {"in.npd", "out.dbf", "dbase"}, {}, 6},
      {"input of one 0x1A", "\x1A", {"in.npd", "out.dbf", "dbase"}, {}, 6},
      {"one byte before a send", "x", {"in.npd", "COM1"}, {}, 6},
      {"a column the CSV file lacks", "Name,Vorname\r\nBerg,Anna\r\n", {"in.npd", "out.dbf", "csv"},
       {"VESKA_CSV_SPALTEN=Nachname"}, 1},
  };
  for (const RefusalCase& c : cases) {
    for (const bool outputExists : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (outputExists ? ", output there" : ", no output"));
      TempDir dir;
      WriteFileBytes(dir.File("in.npd"), c.Input);
      if (outputExists) {
        WriteFileBytes(dir.File("out.dbf"), "old contents\r\n");
        // A mode that a newly created file would not get under the common umask of 022, so a file
        // deleted and made anew would show.
        chmod(dir.File("out.dbf").c_str(), 0640);
      }
      // Taken after the set-up and just before the run, so that a leftover working file or a newly
      // made output shows as a difference.
      const std::vector<std::string> before = FolderNames(dir.Path());
      RunOptions options;
      options.Cwd = dir.Path();
      options.Env = c.Env;
      // The last row also sets VESKA_CSV_SPALTEN through Env, so it depends on Env taking effect
      // over Unset.
      options.Unset = {"VESKA_COM1", "VESKA_CSV_SPALTEN"};
      RunResult r = RunProgram(VeskaBinary(), c.Args, options);
      EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Out;
      EXPECT_EQ(FolderNames(dir.Path()), before);
      if (outputExists) {
        EXPECT_EQ(ReadFileBytes(dir.File("out.dbf")), "old contents\r\n");
        EXPECT_EQ(ModeOf(dir.File("out.dbf")), 0640u);
      }
    }
  }
}

// A local conversion puts its output in place when it is done: the old output's mode stays, a
// link leads to the file replaced, and nothing else is left in the folder.
TEST(CommandFaceConversion, ReplacesTheOutputWholeAndKeepsItsMode) {
  TempDir dir;
  // The literal is split after the zero byte because A and b are hexadecimal digits and would
  // otherwise be read as part of the escape. The length of 11 keeps the zero bytes.
  WriteFileBytes(dir.File("in.npd"), std::string("\x0b\x00" "Ab\x00\x00\x00\x00\x00\x00\x00", 11));
  // Long filler, so that old bytes left behind the new content would break the comparison with
  // new.dbf.
  WriteFileBytes(dir.File("book.dbf"), std::string(5000, 'o'));
  chmod(dir.File("book.dbf").c_str(), 0604);
  ASSERT_EQ(symlink("book.dbf", dir.File("link.dbf").c_str()), 0);
  RunOptions options;
  options.Cwd = dir.Path();
  // book.dbf is replaced directly and then again through the link; new.dbf has no predecessor and
  // serves as the reference for the content.
  for (const char* output : {"book.dbf", "link.dbf", "new.dbf"}) {
    RunResult r = RunProgram(VeskaBinary(), {"in.npd", output, "dbase"}, options);
    EXPECT_EQ(r.ExitCode, 0) << output << r.Out << r.Err;
  }
  const std::string converted = ReadFileBytes(dir.File("new.dbf"));
  EXPECT_NE(converted.find("Ab"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.File("book.dbf")), converted);
  EXPECT_EQ(ModeOf(dir.File("book.dbf")), 0604u);
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a plain file.
  struct stat st {};
  ASSERT_EQ(lstat(dir.File("link.dbf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"book.dbf", "in.npd", "link.dbf", "new.dbf"}));
}

// A failed transfer is reported and ends with the code of its kind; a receive that got nothing
// leaves no new file behind, and an existing one as it was.
TEST(CommandFaceTransfer, UnusablePortIsReportedWithItsExitCodeAndLeavesNoNewFile) {
  struct PortCase {
    std::vector<std::string> Args;
    std::string Report;
  };
  // The three rows cover a receive into a new file, a receive onto an existing one and a send. The
  // port names are in small or mixed letters and must still be taken as ports.
  const PortCase cases[] = {
      {{"com1irq", "adr.out"}, "Die Datei wurde nicht komplett empfangen !\nGrund: COM-Port nicht verwendbar\n"},
      {{"com1", "old.txt"}, "Die Datei wurde nicht komplett empfangen !\nGrund: COM-Port nicht verwendbar\n"},
      {{"ro.txt", "Com2"}, "Die Datei wurde nicht komplett gesendet !\nGrund: COM-Port nicht verwendbar\n"},
  };
  for (const PortCase& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("ro.txt"), "read-only input");
    // The send must report the port and not the file, so an input that may only be read has to be
    // acceptable.
    chmod(dir.File("ro.txt").c_str(), 0444);
    WriteFileBytes(dir.File("old.txt"), "kept");
    RunOptions options;
    options.Cwd = dir.Path();
    // With no device assigned to either port, opening it is expected to fail, which gives exit
    // code 13 in all three rows.
    options.Unset = {"VESKA_COM1", "VESKA_COM2"};
    RunResult r = RunProgram(VeskaBinary(), c.Args, options);
    EXPECT_EQ(r.Out, kBanner + c.Report);
    EXPECT_EQ(r.ExitCode, 13);
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"old.txt", "ro.txt"}));
    EXPECT_EQ(ReadFileBytes(dir.File("old.txt")), "kept");
  }
}

// A full disk says so in German beside the runtime error, and a conversion stopped by it leaves
// nothing but what was there.
TEST(CommandFaceConversion, AFullDiskIsToldInGerman) {
  TempDir dir;
  WriteFileBytes(dir.File("in.npd"), std::string("\x0b\x00" "Ab\x00\x00\x00\x00\x00\x00\x00", 11));
  RunOptions options;
  options.Cwd = dir.Path();
  // On Linux, /dev/full accepts being opened but fails each write with "no space left", so a full
  // disk is played without filling one.
  RunResult r = RunProgram(VeskaBinary(), {"in.npd", "/dev/full", "dbase"}, options);
  EXPECT_EQ(r.ExitCode, 101);
  // The expected text stops after "at ", so whatever follows in the runtime error line is left
  // unchecked.
  EXPECT_NE(r.Out.find("Fehler: Die Datei ließ sich nicht schreiben: kein Platz mehr auf dem Datenträger !\n"
                       "Runtime error 101 at "),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"in.npd"});
}

}  // namespace
