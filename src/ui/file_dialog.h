// STDDLGGR: the German file dialog and its directory list.
//
//   TDirEntry, DirEntryCompare   one directory entry and the order of the list
//   TDirEntryCollection          the sorted entries of one directory
//   TSearchListBox               a list box with type-ahead search
//   TFileListBox                 the directory list: files, subdirectories, the way up
//   TFileNameLine                the name line, following the list's focus
//   TEntryInfoView               the path and the focused entry's size or "Verzeichnis" and date
//   TFileChooser                 the file dialog; GetChosenFile gives the full path chosen
//   FormatEntryInfo              the information line of an entry
//   CompleteFileName             what a typed name becomes: a full path, or a pattern to show
//   HasWildcards ... CurrentDirectory   the checks of names, paths and directories
//   StdDlgMaxEntries             the most entries one directory listing holds
//   StdDlgInit                   module start-up
#pragma once

#include <cstdint>
#include <string>

#include "platform/tv/collect.h"
#include "platform/tv/dialogs.h"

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
  std::string HostName;  // the host's bytes: Name shows a character that code page 437 lacks as "?"
};

constexpr uint8_t kDirAttr = 0x10;  // the directory bit of `Attr`

bool IsDirEntry(const TDirEntry& e);

// Plain files first by name, then the directories by name, ".." last. Equal names are 0, unless
// both host names are known and differ.
int DirEntryCompare(const TDirEntry& a, const TDirEntry& b);

// Options of the file dialog.
constexpr uint16_t dfOkButton = 0x0001;       // "O~K~", cmFdOpen
constexpr uint16_t dfOpenButton = 0x0002;     // "~\x99~ffnen", cmFdOpen
constexpr uint16_t dfReplaceButton = 0x0004;  // "~E~rsetzen", cmFdReplace
constexpr uint16_t dfClearButton = 0x0008;    // "~L~\x94schen", cmFdClear
constexpr uint16_t dfHelpButton = 0x0010;     // "Hilfe", cmHelp
constexpr uint16_t dfNoReadDir = 0x0100;      // the caller reads the directory (ReadStartDirectory)
constexpr uint16_t dfMustExist = 0x0200;      // a file to read: a name that does not exist is refused

// Commands of the file dialog.
constexpr uint16_t cmFdOpen = 800;          // open or OK: ends the dialog if the name is accepted
constexpr uint16_t cmFdReplace = 801;       // replace: ends the dialog if the name is accepted
constexpr uint16_t cmFdClear = 802;         // clear: ends the dialog without a check
constexpr uint16_t cmFdInit = 803;          // Valid from SetData: a preset pattern, the focus stays
constexpr uint16_t cmFdEntryFocused = 806;  // broadcast: the list focused the TDirEntry in infoPtr

// A listing stops at this many entries with "Zu viele Dateien !" and shows what it has.
extern size_t StdDlgMaxEntries;
constexpr size_t kDefaultMaxEntries = 10000;

// The entries of one directory, in DirEntryCompare's order, without duplicates; it owns them.
class TDirEntryCollection : public TSortedCollection {
 public:
  TDirEntryCollection();
  ~TDirEntryCollection() override;
  int Compare(void* key1, void* key2) override;
  void FreeItem(void* item) override;
  TDirEntry* EntryAt(size_t index) const { return static_cast<TDirEntry*>(At(index)); }
};

// A list box that jumps to an entry while the user types its name.
class TSearchListBox : public TListBox {
 public:
  TSearchListBox(const TRect& bounds, int aNumCols, TScrollBar* aScrollBar);
  uint16_t MatchLen = 0;     // leading characters of the focused item matched; 0: no search
  uint8_t ShiftAtStart = 0;  // the keyboard shift flags when the search began

  void NewList(TCollection* aList) override;
  void HandleEvent(TEvent& event) override;
  // The key that the collection's Search looks for.
  virtual void* SearchKey(const std::string& text) = 0;

 protected:
  std::string ItemText(int item);

 private:
  void TypeAhead(TEvent& event);
};

class TFileChooser;

// The dialog's list of a directory's entries, in two columns.
class TFileListBox : public TSearchListBox {
 public:
  TFileListBox(const TRect& bounds, const std::string& aWildCard, TScrollBar* aScrollBar);
  // Reads the directory of `pattern` (a name pattern, with or without a directory part): the
  // files that match it, every subdirectory, and ".." outside the root.
  void LoadDirectory(const std::string& pattern);
  // The same for a directory given as shown (`dir`, code page 437, with its "/") and by its host
  // bytes, so that a directory whose name code page 437 cannot show is read too.
  void LoadDirectoryIn(const std::string& hostDir, const std::string& dir, const std::string& mask);
  TDirEntryCollection* Entries() const { return static_cast<TDirEntryCollection*>(list()); }
  std::string GetText(int item, int maxLen) override;
  void* SearchKey(const std::string& text) override;
  void FocusItem(int item) override;
  void HandleEvent(TEvent& event) override;
  size_t DataSize() override;
  void GetData(void* rec) override;
  void SetData(const void* rec) override;

 private:
  TFileChooser* Chooser() const;
};

// The name line; while the user is not typing in it, it shows the entry the list focuses.
class TFileNameLine : public TInputLine {
 public:
  TFileNameLine(const TRect& bounds, int aMaxLen);
  void HandleEvent(TEvent& event) override;
  // The entry whose name the line shows, as long as the user has not typed since it was put
  // there (nullptr otherwise): choosing it takes that entry, whatever its name looks like.
  const TDirEntry* ChosenEntry() const;

 private:
  TDirEntry shown_;
  std::string shownText_;
  bool fromEntry_ = false;
};

// Two rows: the full path and pattern shown, then the focused entry's name, size or
// "Verzeichnis", date and time.
class TEntryInfoView : public TView {
 public:
  explicit TEntryInfoView(const TRect& bounds);
  TDirEntry Entry;
  void Draw() override;
  TPalette GetPalette() const override;
  void HandleEvent(TEvent& event) override;
};

// The file dialog. Run it with ExecView; after a result other than cmCancel, GetChosenFile gives
// the full path (code page 437 text; DosHostName gives the host's name for opening it).
class TFileChooser : public TDialog {
 public:
  TFileChooser(const std::string& aWildCard, const std::string& aTitle,
               const std::string& inputName, uint16_t aOptions, uint8_t histId);
  TFileNameLine* NameLine = nullptr;
  TFileListBox* EntryList = nullptr;
  std::string Mask;     // the name pattern shown, such as "*.*"
  std::string DirPath;  // the directory shown, with its "/"; empty until it is first read
  std::string HostDirPath;  // the same directory as the host's bytes
  bool MustExist = false;   // dfMustExist

  void GetChosenFile(std::string& name);
  // The chosen file as the host's bytes, for opening or creating it: an entry chosen from the
  // list is that entry's own name.
  std::string ChosenHostFile();
  void GetData(void* rec) override;
  void SetData(const void* rec) override;
  void ReadStartDirectory();
  void HandleEvent(TEvent& event) override;
  bool Valid(uint16_t command) override;
  bool CheckDirPath(const std::string& path);

 private:
  void ShowDirectory(const std::string& dirPath, const std::string& mask, uint16_t command);
  void ShowDirectoryIn(const std::string& hostDir, const std::string& dirPath, const std::string& mask,
                       uint16_t command);
  void EnterChosenDirectory(const TDirEntry& e, uint16_t command);
};

// The second row of the information view: " name size date time", 45 characters for a name of up
// to 12; a name of up to what room `width` leaves beside size, date and time is shown there. A
// longer one, which the list shows cut, takes the row alone, whole as far as `width` allows.
constexpr size_t kEntryInfoWidth = 47;  // the information view of the dialog
std::string FormatEntryInfo(const TDirEntry& e, size_t width = kEntryInfoWidth);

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
