// DOS services for paths and directories, on the host's file system.
//
//   DosExpandPath         a path made absolute, "." and ".." resolved, "~/" the home directory
//   DosSplitPath          directory part (with its "/"), name, extension (with its dot)
//   DosFindFirst/Next     directory search with DOS attribute rules; DosFindClose ends one early
//   DosMatchName          a name against a DOS name pattern ("*.*", "?", name and extension apart)
//   DosCompareNames       the order of names in lists: a-z folded, then byte by byte
//   DosPackDateTime       a host time as the packed DOS date and time; DosUnpackDateTime back
//   DosCurrentDirectory   the current directory, as text
//   DosIsDirectory        the path names an existing directory
//   DosHostName           a path as text (code page 437) -> the host's bytes, for opening
//   DosCurrentHostDirectory  the current directory as the host's bytes
//   DosConfigHostDirectory   the program's settings directory ($XDG_CONFIG_HOME/veska)
//
// Paths and names here are text in code page 437, as the modules show and compare them; the host's
// names (UTF-8) are converted on the way in and out. Paths are the host's: "/" separates, there is
// no drive letter, case is kept, and the root is "/".
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/core/host.h"

// Attribute bits of a directory entry and of a search.
constexpr uint8_t faReadOnly = 0x01;   // the user cannot write the file
constexpr uint8_t faHidden = 0x02;     // the name begins with "."
constexpr uint8_t faSysFile = 0x04;    // neither a regular file nor a directory: device, socket, FIFO
constexpr uint8_t faVolumeId = 0x08;   // never set on the host
constexpr uint8_t faDirectory = 0x10;  // a directory
constexpr uint8_t faArchive = 0x20;    // set on every regular file
constexpr uint8_t faAnyFile = 0x3F;

// DOS error numbers of the directory services.
constexpr uint16_t kDosNoFileFound = 2;    // the directory exists, nothing in it matches
constexpr uint16_t kDosNoPathFound = 3;    // the directory part does not exist
constexpr uint16_t kDosNoAccess = 5;       // the directory cannot be read
constexpr uint16_t kDosNoMoreFiles = 18;   // the search has delivered every match

// Host names and paths are longer than DOS's 12 and 79: up to this many bytes are kept whole.
constexpr size_t kDosMaxPath = 255;

// The packed DOS date-time of 1 January 1980, 0:00: the earliest one there is.
constexpr uint32_t kDosEpochDateTime = 0x00210000;

// One entry found by a directory search. A search holds its directory open from DosFindFirst until
// it has delivered every match, DosFindClose, or the record's end.
struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed DOS date (high word) and time (low word)
  int64_t Size = 0;
  std::string Name;   // code page 437
  std::string HostName;  // the host's bytes: a character that code page 437 lacks shows as "?" in Name

  SearchRec() = default;
  SearchRec(const SearchRec&) = delete;
  SearchRec& operator=(const SearchRec&) = delete;
  ~SearchRec();

  // The search in progress (the layer's own).
  void* Dir = nullptr;
  UndoId Undo = 0;
  uint8_t SearchAttr = 0;
  std::string DirPath;       // host bytes, with its "/"
  std::string NamePattern;   // code page 437
  int DotEntriesLeft = 0;    // "." and ".." are delivered first, as DOS does outside the root
};

// Expands `path` against the current directory: "~/" (or "~" alone) becomes the home directory,
// "." and ".." are resolved as text, repeated "/" collapse, a trailing "/" is kept. ".." at the
// root stays at the root.
std::string DosExpandPath(const std::string& path);

// Splits at the last "/": directory part with its "/" (may be empty), then the extension from the
// last "." of the name, unless that "." is the name's first character.
void DosSplitPath(const std::string& path, std::string& dir, std::string& name, std::string& ext);

// A name pattern with "?" or "*" matches as on DOS, name and extension apart, letters without
// case: "*.*" every name (with or without a dot), "*." names without a dot, "?" one character or
// none at the end of its part. A pattern without a wildcard names one entry exactly, because the
// host's file systems tell "a.txt" and "A.TXT" apart.
bool DosMatchName(const std::string& name, const std::string& pattern);

// Starts a search for `path` (a directory part and a name pattern). Entries are found whose
// attributes need no other bits than `attr` among faHidden, faSysFile and faDirectory: 0x21 finds
// the plain files, 0x10 adds the directories. Outside the root "." and ".." come first, with the
// directory's and its parent's times. Returns 0, kDosNoFileFound, kDosNoPathFound or kDosNoAccess.
uint16_t DosFindFirst(const std::string& path, uint8_t attr, SearchRec& rec);
// The same in a directory given by its host bytes (with its "/"; empty: the current one).
uint16_t DosFindFirstIn(const std::string& hostDir, const std::string& namePattern, uint8_t attr,
                        SearchRec& rec);
// The next match: 0, or kDosNoMoreFiles when there is none (the search is then closed).
uint16_t DosFindNext(SearchRec& rec);
void DosFindClose(SearchRec& rec);

// -1, 0 or 1. Letters a-z count as A-Z first, so that case variants sit together; names that are
// equal that way are ordered byte by byte, so "a.txt" and "A.TXT" are two entries. A prefix is the
// smaller name.
int DosCompareNames(const std::string& a, const std::string& b);

// Local time, packed the DOS way. Times before 1980 give kDosEpochDateTime; times after 2107 give
// its last second.
uint32_t DosPackDateTime(std::time_t t);

struct DosDateTime {
  int Year = 1980, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};
DosDateTime DosUnpackDateTime(uint32_t packed);

// The current directory as text, without a trailing "/" (only the root is "/").
std::string DosCurrentDirectory();

// A search for `path` with faDirectory finds a directory. As on DOS, a path that ends in "/" and
// the root name no entry, so they are not directories for this test.
bool DosIsDirectory(const std::string& path);

// The host bytes for a path shown as code page 437 text.
std::string DosHostName(const std::string& cp437Path);

// The current directory as the host's bytes, with a trailing "/".
std::string DosCurrentHostDirectory();

// $XDG_CONFIG_HOME/veska, or ~/.config/veska without it, as the host's bytes (not made here).
std::string DosConfigHostDirectory();
