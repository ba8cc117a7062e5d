// STDDLGGR: the German file dialog and its directory list.
//
//   TDirEntry, DirEntryCompare   one directory entry and the order of the list
//   FormatEntryInfo              the information line of an entry: name, size or "Verzeichnis", date
//   CompleteFileName             what a typed name becomes: a full path, or a pattern to show
//   HasWildcards ... CurrentDirectory   the checks of names, paths and directories
//   StdDlgInit                   module start-up
#pragma once

#include <cstdint>
#include <string>

// Names and paths are host paths, as code page 437 text: "/" separates, there is no drive letter,
// case is kept, "~/" is the home directory. They hold up to 255 bytes; a cut path would name the
// wrong file.
constexpr size_t kMaxFileName = 255;

// One directory entry.
struct TDirEntry {
  uint8_t Attr = 0;       // DOS attribute byte; 0x10 a directory
  uint32_t DateTime = 0;  // packed DOS date (high word) and time (low word)
  int64_t Size = 0;
  std::string Name;
};

constexpr uint8_t kDirAttr = 0x10;  // the directory bit of `Attr`

bool IsDirEntry(const TDirEntry& e);

// Plain files first by name, then the directories by name, ".." last. Equal names are 0.
int DirEntryCompare(const TDirEntry& a, const TDirEntry& b);

// The second row of the information view: " name size date time", 45 characters for a name of up
// to 12; a longer name is shown whole and moves the rest to the right.
std::string FormatEntryInfo(const TDirEntry& e);

// The name line's text completed to a full path in `dirPath` (with its "/") against `mask`: a
// file name, a directory, or a pattern.
std::string CompleteFileName(const std::string& text, const std::string& dirPath,
                             const std::string& mask);

// The text contains "?" or "*".
bool HasWildcards(const std::string& text);
// A search for the path finds a directory (a path ending in "/" and the root find none).
bool IsDirectory(const std::string& path);
// The expanded path is the root or an existing directory (one trailing "/" allowed).
bool IsValidDirPath(const std::string& path);
// The directory part is empty or valid, the name is neither empty nor holds "/" or NUL, and the
// whole fits in kMaxFileName.
bool IsValidFileName(const std::string& name);
// After removing blanks at both ends: empty, or neither absolute ("/") nor in the home ("~").
bool IsRelativePath(const std::string& text);
// The text without "?" and "*"; an extension of nothing but wildcards leaves no lone dot.
std::string StripWildcards(const std::string& text);
// The current directory with a trailing "/".
std::string CurrentDirectory();

void StdDlgInit();
