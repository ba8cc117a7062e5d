// DIVERSES: helpers of the command face and its messages.
//
//   DiversesInit              module start-up (links its exit procedure into the chain)
//   FileExists                the file can be opened for reading
//   UpCaseChar, UpCaseString  upper case as VESKA knows it (a-z and the three umlauts)
//   SameHostName              two names as typed are one name, letters folded the same way
//   MatchKeyword              a leading part of a keyword, in any letter case
//   NumberToText              decimal text of a signed 16-bit number
//   ShowBanner, ShowUsage     the banner and the usage text
//   ShowVersion               the one line of `--version`: the program's name and full version
//   ErrorStop                 a refusal: the "Fehler: " message, and the end of the program
//   kMakerLine, kAuthorLine   the year and maker, and the author, as the banner names them
//   kNotepadBaud              the Notepad's line speed: the serial line's, and what the user sets
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TCmdLineError : uint8_t {
  ceHelpText = 0,
  ceFileMissing = 1,
  ceTooFewArgs = 2,
  ceTooManyArgs = 3,
  ceInvalidArgs = 4,
  cePathMissing = 5,
  ceTransferForm = 6,
  ceUnknownConversion = 7,
  ceIoError = 8,
  ceInputTooShort = 9,
  ceUseCopy = 10,
  ceTransferIncomplete = 11,
  ceUnknownColumn = 12,  // VESKA_CSV_SPALTEN names a column that the CSV file's header lacks
  ceInputIsDirectory = 13,  // the input names a folder
  ceInputUnreadable = 14,   // the input exists but cannot be opened for reading
  ceOtherKind = 15,         // the input is a file of another conversion kind (a vCard given as CSV)
};

constexpr unsigned kNotepadBaud = 4800;

extern const char* const kMakerLine;   // "(C) 2026 VESKA-Werkstatt"
extern const char* const kAuthorLine;  // "von den VESKA-Entwicklern"

void DiversesInit();

bool FileExists(const std::string& hostName);
uint8_t UpCaseChar(uint8_t c);
void UpCaseString(std::string& s);
// Compares the host's bytes (the words as typed), with a-z and the UTF-8 forms of ä, ö and ü
// folded as UpCaseChar folds them: names that only show alike ("?" for a character that code
// page 437 lacks) stay apart.
bool SameHostName(const std::string& first, const std::string& second);
bool MatchKeyword(std::string word, std::string keyword);
std::string NumberToText(int16_t n);

void ShowBanner();
// The conversion lines name the desktop formats ("DBASE: ..."), one each, under the TEXT line.
void ShowUsage(const std::vector<std::string>& conversionLines);
void ShowVersion();

// Does not return, except for ceTransferIncomplete.
void ErrorStop(const std::string& detail, TCmdLineError code);

// The message and the exit code of a refusal.
const char* CmdLineErrorMessage(TCmdLineError code);
int CmdLineErrorExitCode(TCmdLineError code);
