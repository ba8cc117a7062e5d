#include "ui/file_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/directory.h"
#include "ui/message_box.h"

// Read again at each request for an entry, so a change takes effect even in the middle of a
// listing.
size_t StdDlgMaxEntries = kDefaultMaxEntries;

namespace {

ExitProcedure savedExit = nullptr;

// Puts the earlier handler back, so that the exit chain goes on with it.
void StdDlgExit() { ExitProc = savedExit; }

constexpr char kSeparator = '/';
const char* const kDirWord = "Verzeichnis";

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool IsWayUp(const TDirEntry& e) { return e.Name == ".."; }

constexpr char kCutSign = char(0xAF);  // "»": the name goes on beyond its column

// The text as it fits in `room` columns: whole, or cut with the sign as its last character.
std::string CutWithSign(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  return text.substr(0, room > 0 ? room - 1 : 0) + kCutSign;
}

const char* const kTooManyFiles = "\x03Zu viele Dateien !";
const char* const kBadFileName = "\x03Ung\x81ltige Dateiangaben !";
const char* const kMissingFile = "\x03" "Diese Datei gibt es nicht !";
const char* const kBadDirectory = "\x03Ung\x81ltiges Laufwerk\r\x03oder Verzeichnis !";

constexpr uint16_t kWarningOk = mbWarning | mbOkButton;  // 0x0400
constexpr uint16_t kErrorOk = mbError | mbOkButton;      // 0x0401

constexpr uint8_t kFileSearch = 0x21;  // read-only and archive: the plain files
constexpr uint8_t kDirSearch = 0x10;   // the directories as well
const char* const kAllNames = "*.*";

// The keyboard's Shift bits (right and left); a terminal tells Shift only through the capital
// letter it sends.
constexpr uint8_t kShiftKeys = 0x03;
constexpr uint8_t kLeftShift = 0x02;

uint8_t ShiftFlagsOf(const TEvent& event) {
  const uint8_t c = event.keyDown.charCode();
  return (c >= 'A' && c <= 'Z') ? kLeftShift : 0;
}

bool IsAsciiLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes outside a-z, such as code page 437 umlauts, come back unchanged, so they match only
// themselves.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The first `n` characters of both texts agree, letters a-z without case.
bool PrefixAgrees(const std::string& a, const std::string& b, size_t n) {
  // An empty prefix agrees with any entry, so Backspace over the last matched character still
  // counts as a successful search.
  if (n == 0) return true;
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A listing grants entries up to the configured maximum, as memory would on DOS.
class EntryAllowance {
 public:
  explicit EntryAllowance(const TDirEntryCollection& c) : entries_(c) {}
  TDirEntry* Request() {
    const bool refused = entries_.Count() >= StdDlgMaxEntries;
    if (refused) everFailed_ = true;
    return refused ? nullptr : new TDirEntry;
  }
  bool EverFailed() const { return everFailed_; }

 private:
  const TDirEntryCollection& entries_;
  bool everFailed_ = false;
};

// Name and HostName must come from the same search record: one is shown, the other opens the file.
void CopyFound(const SearchRec& rec, TDirEntry& e) {
  e.Attr = rec.Attr;
  e.DateTime = rec.Time;
  e.Size = rec.Size;
  e.Name = rec.Name;
  e.HostName = rec.HostName;
}

// Step by step as the list is read: matching files up to the allowance, then every
// subdirectory and the way up, so that the user can always leave a directory that holds more
// files than a list can.
void AddFiles(const std::string& hostDir, const std::string& mask, TDirEntryCollection& c,
              EntryAllowance& allow) {
  SearchRec rec;
  // The first refused request ends the loop through EverFailed, so the rest of a huge directory is
  // not read just to be dropped.
  for (uint16_t e = DosFindFirstIn(hostDir, mask, kFileSearch, rec); e == 0 && !allow.EverFailed();
       e = DosFindNext(rec)) {
    if ((rec.Attr & kDirAttr) != 0) continue;
    if (TDirEntry* entry = allow.Request()) {
      CopyFound(rec, *entry);
      c.InsertOrFree(entry);
    }
  }
}

void AddDirectories(const std::string& hostDir, TDirEntryCollection& c) {
  SearchRec rec;
  for (uint16_t e = DosFindFirstIn(hostDir, kAllNames, kDirSearch, rec); e == 0; e = DosFindNext(rec)) {
    // The test for a leading dot drops "." and "..", and with them every directory whose name
    // starts with a dot. ".." is added separately by AddWayUp.
    if ((rec.Attr & kDirAttr) == 0 || rec.Name.empty() || rec.Name[0] == '.') continue;
    auto* entry = new TDirEntry;
    CopyFound(rec, *entry);
    c.InsertOrFree(entry);
  }
}

// The real ".." with its date when the search gives it; otherwise one made up at 1.1.1980.
void AddWayUp(const std::string& hostDir, TDirEntryCollection& c) {
  auto* entry = new TDirEntry;
  SearchRec rec;
  // The way up is expected as the second hit, right after the first one; with any other order the
  // made-up entry is used.
  if (DosFindFirstIn(hostDir, kAllNames, kDirSearch, rec) == 0 && DosFindNext(rec) == 0 &&
      rec.Name == "..") {
    CopyFound(rec, *entry);
  } else {
    entry->Name = "..";
    entry->HostName = "..";
    entry->Size = 0;
    entry->DateTime = kDosEpochDateTime;
    entry->Attr = kDirAttr;
  }
  c.InsertOrFree(entry);
}

// The parent of a host directory (with its "/"), as text: "/a/b/" gives "/a/".
std::string HostParent(const std::string& hostDir) {
  std::string dir = hostDir;
  // The trailing "/" goes first, or rfind would find that one and return the directory itself. "/"
  // alone is left as it is and stays its own parent.
  if (dir.size() > 1 && dir.back() == kSeparator) dir.pop_back();
  const auto slash = dir.rfind(kSeparator);
  return slash == std::string::npos ? std::string("/") : dir.substr(0, slash + 1);
}

}  // namespace

// Call this once: a second call would save StdDlgExit as its own successor and lose the handler
// that was there before.
void StdDlgInit() {
  savedExit = ExitProc;
  ExitProc = StdDlgExit;
}

// ---- Entries ---------------------------------------------------------------------------------

bool IsDirEntry(const TDirEntry& e) { return (e.Attr & kDirAttr) != 0; }

int DirEntryCompare(const TDirEntry& a, const TDirEntry& b) {
  // Two host names that show alike ("?" for what code page 437 lacks) are two entries.
  if (a.Name == b.Name) return a.HostName == b.HostName || a.HostName.empty() || b.HostName.empty()
                                   ? 0
                                   : (a.HostName < b.HostName ? -1 : 1);
  // The way up is tested before the directory bit, because ".." carries that bit too and would
  // otherwise be sorted by name among the directories.
  if (IsWayUp(a)) return 1;
  if (IsWayUp(b)) return -1;
  if (IsDirEntry(a) && !IsDirEntry(b)) return 1;
  if (IsDirEntry(b) && !IsDirEntry(a)) return -1;
  // Names that differ never give 0 here, so a collection without duplicates does not take one of
  // them for the other.
  return DosCompareNames(a.Name, b.Name) > 0 ? 1 : -1;
}

std::string FormatEntryInfo(const TDirEntry& e, size_t width) {
  const DosDateTime d = DosUnpackDateTime(e.DateTime);
  char sizeOrKind[32];
  if (IsDirEntry(e)) {
    std::snprintf(sizeOrKind, sizeof sizeOrKind, "%-11s", kDirWord);
  } else {
    std::snprintf(sizeOrKind, sizeof sizeOrKind, "%11lld", static_cast<long long>(e.Size));
  }
  char when[32];
  std::snprintf(when, sizeof when, "%2d.%02d.%4d  %2d:%02d", d.Day, d.Month, d.Year, d.Hour, d.Min);
  const std::string rest = std::string(sizeOrKind) + "   " + when;
  constexpr size_t kNameColumns = 12;
  // A blank before the name and one after it.
  const size_t room = width > rest.size() + 2 ? std::max(width - rest.size() - 2, kNameColumns) : kNameColumns;
  // A name too long for its column is what the user needs to see whole: it takes the row.
  if (e.Name.size() > room) return " " + CutWithSign(e.Name, width > 1 ? width - 1 : 1);
  std::string name = e.Name;
  if (name.size() < kNameColumns) name.append(kNameColumns - name.size(), ' ');
  return " " + name + " " + rest;
}

// ---- Names and paths -------------------------------------------------------------------------

bool HasWildcards(const std::string& text) {
  return text.find_first_of("?*") != std::string::npos;
}

bool IsDirectory(const std::string& path) { return DosIsDirectory(path); }

// There is no drive to test on the host: the root always exists.
bool IsValidDirPath(const std::string& path) {
  std::string full = DosExpandPath(path);
  // The root is answered before the "/" is taken off, since that would leave an empty path. The
  // "/" has to go because IsDirectory finds nothing for a path that ends in one.
  if (full == "/") return true;
  if (full.back() == kSeparator) full.pop_back();
  return IsDirectory(full);
}

// The host's names may hold blanks, commas, "+" and the like; only "/" and NUL are impossible in
// a name, and an over-long path would be cut into the name of another file.
bool IsValidFileName(const std::string& name) {
  if (name.size() > kMaxFileName) return false;
  std::string dir, base, ext;
  DosSplitPath(name, dir, base, ext);
  const std::string fileName = base + ext;
  if (fileName.empty() || fileName.find('\0') != std::string::npos) return false;
  if (dir.find('\0') != std::string::npos) return false;
  // Only the directory has to exist; the file itself need not, so a new name can be entered.
  return dir.empty() || IsValidDirPath(dir);
}

// "~" and "~/..." name the home directory: expanding them in the dialog's directory would lose it.
bool IsRelativePath(const std::string& text) {
  const std::string t = TrimBlanks(text);
  // Empty text counts as relative, so CompleteFileName expands the shown directory alone and then
  // fills in the mask.
  if (t.empty()) return true;
  if (t[0] == kSeparator) return false;
  if (t == "~" || t.rfind("~/", 0) == 0) return false;
  return true;
}

// A mask such as "*.*" asks for any extension, not for the empty one: "brief" stays "brief"
// instead of becoming "brief.", which is another file on the host.
std::string StripWildcards(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '?' && c != '*') out += c;
  }
  if (out == "." && text != ".") out.clear();
  return out;
}

std::string CurrentDirectory() {
  std::string dir = DosCurrentDirectory();
  // The root already ends in "/" and must not get a second one.
  if (dir.back() != kSeparator) dir += kSeparator;
  return dir;
}

std::string CompleteFileName(const std::string& text, const std::string& dirPath,
                             const std::string& mask) {
  const std::string typed = TrimBlanks(text);
  const std::string full = DosExpandPath(IsRelativePath(typed) ? dirPath + typed : typed);
  std::string dir, name, ext;
  DosSplitPath(full, dir, name, ext);
  if ((!name.empty() && !ext.empty()) || IsDirectory(full)) return full;
  std::string maskDir, maskName, maskExt;
  DosSplitPath(mask, maskDir, maskName, maskExt);
  if (name.empty()) return dir + maskName + (ext.empty() ? maskExt : ext);
  if (HasWildcards(name)) return dir + name + maskExt;
  return dir + name + StripWildcards(maskExt);
}

// ---- The collection ----------------------------------------------------------------------------

TDirEntryCollection::TDirEntryCollection() : TSortedCollection(5, 5) { duplicates = false; }

// FreeAll has to run here: once the base destructor runs, virtual calls no longer reach this
// class's FreeItem.
TDirEntryCollection::~TDirEntryCollection() { FreeAll(); }

int TDirEntryCollection::Compare(void* key1, void* key2) {
  return DirEntryCompare(*static_cast<TDirEntry*>(key1), *static_cast<TDirEntry*>(key2));
}

// The collection holds untyped pointers; the cast lets delete run the entry's destructor and
// release its strings.
void TDirEntryCollection::FreeItem(void* item) { delete static_cast<TDirEntry*>(item); }

// ---- The list with type-ahead search ----------------------------------------------------------

TSearchListBox::TSearchListBox(const TRect& bounds, int aNumCols, TScrollBar* aScrollBar)
    : TListBox(bounds, aNumCols, aScrollBar) {
  // The cursor shows how far the typed text matches; column 1 is where an item's text begins.
  ShowCursor();
  SetCursor(1, 0);
}

void TSearchListBox::NewList(TCollection* aList) {
  TListBox::NewList(aList);
  // The count refers to the focused item of the old list and means nothing in the new one.
  MatchLen = 0;
}

std::string TSearchListBox::ItemText(int item) {
  if (item < 0 || item >= range) return std::string();
  return GetText(item, int(kMaxFileName) + 1);
}

// The base class goes first, so arrow keys and clicks move the focus and thereby end a running
// search. TypeAhead comes after that test, so its own jump does not reset MatchLen. Keys without a
// character code are not searched for.
void TSearchListBox::HandleEvent(TEvent& event) {
  const int oldFocus = focused;
  TListBox::HandleEvent(event);
  if (focused != oldFocus) MatchLen = 0;
  if (event.what == evKeyDown && event.keyDown.charCode() != 0) TypeAhead(event);
}

// Builds the wanted prefix from the focused name plus the key, looks it up and moves there only if
// an entry agrees. With "brief.txt" focused and MatchLen 2, "i" gives the text "bri" and MatchLen
// 3.
void TSearchListBox::TypeAhead(TEvent& event) {
  const uint8_t ch = event.keyDown.charCode();
  std::string text = ItemText(focused);
  const uint16_t oldMatch = MatchLen;

  if (event.keyDown.keyCode == kbBack) {
    // With nothing to take back, the event is left uncleared.
    if (MatchLen == 0) return;
    --MatchLen;
    if (MatchLen == 0) ShiftAtStart = ShiftFlagsOf(event);
    text = text.substr(0, MatchLen);
  } else if (ch == '.') {
    const auto dot = text.find('.');
    // A dot skips to the extension of the focused name: in "brief.txt" it is at index 5, so
    // MatchLen becomes 6. A name without a dot ends the search.
    MatchLen = dot == std::string::npos ? 0 : uint16_t(dot + 1);
  } else {
    ++MatchLen;
    // Only the first character decides whether directories are searched; capitals typed later
    // change nothing.
    if (MatchLen == 1) ShiftAtStart = ShiftFlagsOf(event);
    text = text.substr(0, MatchLen - 1u) + char(ch);
  }

  size_t index = 0;
  // Without an exact hit, Search leaves the place where the key would be inserted. That is where
  // the first name with this prefix may stand, so the prefix is compared before the focus moves.
  if (auto* sorted = dynamic_cast<TSortedCollection*>(list())) sorted->Search(SearchKey(text), index);
  if (int(index) < range && PrefixAgrees(ItemText(int(index)), text, MatchLen)) {
    if (int(index) != focused) {
      FocusItem(int(index));
      // After a jump the cursor moves by the whole matched length; when the focus stays, only by
      // the change, which is negative for Backspace.
      SetCursor(cursor.x + MatchLen, cursor.y);
    } else {
      SetCursor(cursor.x + MatchLen - oldMatch, cursor.y);
    }
  } else {
    // A character that fits no entry is taken back, and the search goes on from where it was.
    MatchLen = oldMatch;
  }
  // Letters are consumed even without a match. Other unmatched characters stay in the event, so
  // Enter can still reach the dialog.
  if (MatchLen != oldMatch || IsAsciiLetter(ch)) ClearEvent(event);
}

// ---- The directory list -----------------------------------------------------------------------

TFileListBox::TFileListBox(const TRect& bounds, const std::string&, TScrollBar* aScrollBar)
    : TSearchListBox(bounds, 2, aScrollBar) {}

// Gives nullptr when the list stands in some other kind of group.
TFileChooser* TFileListBox::Chooser() const { return dynamic_cast<TFileChooser*>(owner); }

void TFileListBox::LoadDirectory(const std::string& pattern) {
  const std::string full = DosExpandPath(pattern);
  std::string dir, name, ext;
  DosSplitPath(full, dir, name, ext);
  LoadDirectoryIn(DosHostName(dir), dir, name + ext);
}

void TFileListBox::LoadDirectoryIn(const std::string& hostDir, const std::string& dir,
                                   const std::string& mask) {
  auto* entries = new TDirEntryCollection;
  // The allowance counts what the collection holds, so files must be added before directories;
  // otherwise the directories would use up the files' share.
  EntryAllowance allow(*entries);
  AddFiles(hostDir, mask, *entries, allow);
  AddDirectories(hostDir, *entries);
  if (dir != "/") AddWayUp(hostDir, *entries);
  if (allow.EverFailed()) ShowMsgBox(kTooManyFiles, nullptr, kWarningOk);
  NewList(entries);
  // The receivers must copy the entry, because the pointer is good only while this list lives. An
  // empty listing sends nothing, and the views keep what they showed.
  if (entries->Count() > 0 && owner != nullptr) {
    Message(owner, evBroadcast, cmFdEntryFocused, entries->EntryAt(0));
  }
}

// Directories end in the host's separator.
std::string TFileListBox::GetText(int item, int maxLen) {
  const TDirEntry* e = Entries() != nullptr && item >= 0 && size_t(item) < Entries()->Count()
                           ? Entries()->EntryAt(size_t(item))
                           : nullptr;
  if (e == nullptr) return std::string();
  if (maxLen < 0) return IsDirEntry(*e) ? e->Name + kSeparator : e->Name;
  // The list shows one character less than it asks for (the column's last one stays blank). A
  // name cut to its column ends in the cut sign; a directory keeps its "/" after it, so that it
  // never looks like a file.
  const size_t room = maxLen > 1 ? size_t(maxLen) - 1 : 1;
  if (!IsDirEntry(*e)) return CutWithSign(e->Name, room);
  return CutWithSign(e->Name, room > 1 ? room - 1 : 1) + kSeparator;
}

// One key record serves every search; a search begun with Shift, or a text that begins with ".",
// looks among the directories.
void* TFileListBox::SearchKey(const std::string& text) {
  // HostName stays empty, which DirEntryCompare takes as agreeing with any host name. The returned
  // pointer is good until the next search overwrites the record.
  static TDirEntry key;
  key.Name.clear();
  for (size_t i = 0; i < text.size() && i < kMaxFileName; ++i) key.Name += Upper(text[i]);
  // The directory bit sorts the key behind all plain files, so Shift+B lands among the
  // directories.
  key.Attr = ((ShiftAtStart & kShiftKeys) != 0 || (!text.empty() && text[0] == '.')) ? kDirAttr : 0;
  key.Size = 0;
  key.DateTime = 0;
  return &key;
}

void TFileListBox::FocusItem(int item) {
  TSearchListBox::FocusItem(item);
  if (Entries() != nullptr && item >= 0 && size_t(item) < Entries()->Count() && owner != nullptr) {
    Message(owner, evBroadcast, cmFdEntryFocused, Entries()->EntryAt(size_t(item)));
  }
}

void TFileListBox::HandleEvent(TEvent& event) {
  // A double click is posted as cmOK instead of closing the dialog here, so the choice still
  // passes through Valid. The dialog's result is then cmOK, not cmFdOpen.
  if (event.what == evMouseDown && (event.mouse.eventFlags & meDoubleClick) != 0) {
    TEvent ok;
    ok.what = evCommand;
    ok.message.command = cmOK;
    ok.message.infoPtr = this;
    PutEvent(ok);
    ClearEvent(event);
    return;
  }
  TSearchListBox::HandleEvent(event);
}

// The list adds no bytes to the dialog's record, which therefore holds the name line alone.
// SetData ignores its argument and serves as the signal to read the directory again.
size_t TFileListBox::DataSize() { return 0; }

void TFileListBox::GetData(void*) {}

void TFileListBox::SetData(const void*) {
  if (TFileChooser* chooser = Chooser()) {
    if (chooser->HostDirPath.empty()) LoadDirectory(chooser->DirPath + chooser->Mask);
    else LoadDirectoryIn(chooser->HostDirPath, chooser->DirPath, chooser->Mask);
  }
}

// ---- The name line and the information view ---------------------------------------------------

TFileNameLine::TFileNameLine(const TRect& bounds, int aMaxLen) : TInputLine(bounds, aMaxLen) {
  // Without this bit the line would not receive the list's focus broadcasts.
  eventMask |= evBroadcast;
}

void TFileNameLine::HandleEvent(TEvent& event) {
  const std::string before = data;
  const bool key = event.what == evKeyDown;
  TInputLine::HandleEvent(event);
  // A key the line consumed counts as typing even if the text is the same afterwards, as with a
  // cursor movement.
  if (data != before || (key && event.what == evNothing)) fromEntry_ = false;  // the user's own text
  if (event.what != evBroadcast || event.message.command != cmFdEntryFocused) return;
  // While the line is selected the user may be typing, so the list must not overwrite it.
  if (GetState(sfSelected) || event.message.infoPtr == nullptr) return;
  const auto* entry = static_cast<const TDirEntry*>(event.message.infoPtr);
  std::string text = entry->Name;
  if (IsDirEntry(*entry)) {
    auto* chooser = dynamic_cast<TFileChooser*>(owner);
    text += kSeparator;
    text += chooser != nullptr ? chooser->Mask : std::string(kAllNames);
  }
  if (text.size() > size_t(maxLen)) text.resize(size_t(maxLen));
  SetText(text);
  // The entry is copied, since loading another directory replaces the list it belongs to.
  // shownText_ is taken from data after SetText, so it is exactly what the line holds.
  shown_ = *entry;
  shownText_ = data;
  fromEntry_ = true;
  DrawView();
}

const TDirEntry* TFileNameLine::ChosenEntry() const {
  // The text is compared as well, which catches changes made outside HandleEvent. The pointer
  // leads to a member that the next focus broadcast overwrites.
  return fromEntry_ && data == shownText_ ? &shown_ : nullptr;
}

TEntryInfoView::TEntryInfoView(const TRect& bounds) : TView(bounds) { eventMask |= evBroadcast; }

// One colour: the dialog's information pane.
TPalette TEntryInfoView::GetPalette() const { return TPalette("\x1E", 1); }

void TEntryInfoView::HandleEvent(TEvent& event) {
  TView::HandleEvent(event);
  if (event.what == evBroadcast && event.message.command == cmFdEntryFocused &&
      event.message.infoPtr != nullptr) {
    Entry = *static_cast<const TDirEntry*>(event.message.infoPtr);
    DrawView();
  }
}

void TEntryInfoView::Draw() {
  const uint8_t color = uint8_t(GetColor(1) & 0xFF);
  const auto* chooser = dynamic_cast<const TFileChooser*>(owner);
  const std::string rows[2] = {
      chooser != nullptr ? DosExpandPath(chooser->DirPath + chooser->Mask) : std::string(),
      FormatEntryInfo(Entry, size_t(size.x))};
  // The second row brings its own leading blank from FormatEntryInfo, so both texts start in
  // column 1.
  const int indents[2] = {1, 0};
  for (int y = 0; y < size.y; ++y) {
    TDrawBuffer b;
    // The row is blanked first, so a shorter text leaves nothing of the longer one before it.
    b.MoveChar(0, ' ', color, size.x);
    if (y < 2) {
      std::string text = rows[y];
      const int room = size.x - indents[y];
      if (room <= 0) text.clear();
      else if (text.size() > size_t(room)) text.resize(size_t(room));
      b.MoveStr(indents[y], text, color);
    }
    WriteLine(0, y, size.x, 1, b);
  }
}

// ---- The dialog -------------------------------------------------------------------------------

namespace {

struct ButtonDef {
  uint16_t Option;
  const char* Title;
  uint16_t Command;
};

// The table's order is the order on the screen, and the first button the options select becomes
// the default. OK with replace gives OK at row 3 as default, "Ersetzen" at row 6 and "Abbruch" at
// row 9.
const ButtonDef kCommandButtons[] = {
    {dfOpenButton, "~\x99~ffnen", cmFdOpen},
    {dfOkButton, "O~K~", cmFdOpen},
    {dfReplaceButton, "~E~rsetzen", cmFdReplace},
    {dfClearButton, "~L~\x94schen", cmFdClear},
};

constexpr int kButtonLeft = 35, kButtonRight = 46, kButtonTop = 3, kButtonStep = 3;

}  // namespace

TFileChooser::TFileChooser(const std::string& aWildCard, const std::string& aTitle,
                           const std::string& inputName, uint16_t aOptions, uint8_t histId)
    : TDialog(TRect(15, 1, 64, 20), aTitle) {
  options |= ofCentered;
  Mask = aWildCard;
  MustExist = (aOptions & dfMustExist) != 0;

  NameLine = new TFileNameLine(TRect(3, 3, 31, 4), int(kMaxFileName));
  NameLine->SetText(Mask);
  Insert(NameLine);
  Insert(new TLabel(TRect(2, 2, 3 + CStrLen(inputName), 3), inputName, NameLine));
  Insert(new THistory(TRect(31, 3, 34, 4), NameLine, histId));

  auto* scrollBar = new TScrollBar(TRect(3, 14, 34, 15));
  Insert(scrollBar);
  EntryList = new TFileListBox(TRect(3, 6, 34, 14), aWildCard, scrollBar);
  Insert(EntryList);
  Insert(new TLabel(TRect(2, 5, 10, 6), "~D~ateien", EntryList));

  int y = kButtonTop;
  bool haveDefault = false;
  auto addButton = [&](const char* title, uint16_t command, uint8_t flags) {
    Insert(new TButton(TRect(kButtonLeft, y, kButtonRight, y + 2), title, command, flags));
    y += kButtonStep;
  };
  for (const ButtonDef& b : kCommandButtons) {
    if ((aOptions & b.Option) == 0) continue;
    addButton(b.Title, b.Command, haveDefault ? bfNormal : bfDefault);
    haveDefault = true;
  }
  addButton("Abbruch", cmCancel, bfNormal);
  if ((aOptions & dfHelpButton) != 0) addButton("Hilfe", cmHelp, bfNormal);

  Insert(new TEntryInfoView(TRect(1, 16, 48, 18)));
  NameLine->Select();
  if ((aOptions & dfNoReadDir) == 0) ReadStartDirectory();
}

void TFileChooser::ReadStartDirectory() {
  DirPath = CurrentDirectory();
  HostDirPath = DosCurrentHostDirectory();
  EntryList->LoadDirectoryIn(HostDirPath, DirPath, Mask);
}

void TFileChooser::GetChosenFile(std::string& name) {
  const TDirEntry* e = NameLine->ChosenEntry();
  if (e != nullptr && !IsDirEntry(*e)) {
    // A listed file is taken by its exact name, without completion: "brief" picked under "*.txt"
    // does not turn into "brief.txt".
    name = DirPath + e->Name;
    return;
  }
  name = CompleteFileName(NameLine->data, DirPath, Mask);
}

std::string TFileChooser::ChosenHostFile() {
  const TDirEntry* e = NameLine->ChosenEntry();
  if (e != nullptr && !IsDirEntry(*e) && !HostDirPath.empty()) return HostDirPath + e->HostName;
  std::string name;
  GetChosenFile(name);
  // A name typed in the directory shown stands in that directory's host name.
  if (!HostDirPath.empty() && name.compare(0, DirPath.size(), DirPath) == 0)
    return HostDirPath + DosHostName(name.substr(DirPath.size()));
  return DosHostName(name);
}

// The record is the name line's: a length byte and the text.
void TFileChooser::GetData(void* rec) {
  std::string name;
  GetChosenFile(name);
  // One byte of the record is the length. The line holds up to 255 characters, which is also the
  // most that byte can count.
  const size_t room = NameLine->DataSize() - 1;
  if (name.size() > room) name.resize(room);
  auto* bytes = static_cast<uint8_t*>(rec);
  bytes[0] = uint8_t(name.size());
  std::memcpy(bytes + 1, name.data(), name.size());
}

void TFileChooser::SetData(const void* rec) {
  // The name line must hold the text before Valid reads it. A pattern makes Valid load its
  // directory and return false, so the result is of no use here.
  TDialog::SetData(rec);
  const auto* bytes = static_cast<const uint8_t*>(rec);
  const std::string text(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
  if (!text.empty() && HasWildcards(text)) {
    Valid(cmFdInit);
    NameLine->Select();
  }
}

void TFileChooser::HandleEvent(TEvent& event) {
  TDialog::HandleEvent(event);
  if (event.what != evCommand) return;
  switch (event.message.command) {
    case cmFdOpen:
    case cmFdReplace:
    case cmFdClear:
      // This only proposes the end; the modal loop asks Valid, and a false answer keeps the dialog
      // running.
      EndModal(event.message.command);
      ClearEvent(event);
      break;
    default:
      break;
  }
}

bool TFileChooser::CheckDirPath(const std::string& path) {
  if (IsValidDirPath(path)) return true;
  ShowMsgBox(kBadDirectory, nullptr, kErrorOk);
  NameLine->Select();
  return false;
}

// A confirmed pattern or directory is shown in place of the old one; the dialog stays open.
void TFileChooser::ShowDirectory(const std::string& dirPath, const std::string& mask,
                                 uint16_t command) {
  ShowDirectoryIn(DosHostName(DosExpandPath(dirPath)), dirPath, mask, command);
}

void TFileChooser::ShowDirectoryIn(const std::string& hostDir, const std::string& dirPath,
                                   const std::string& mask, uint16_t command) {
  // The three members are set before loading, because the broadcast sent from there makes the name
  // line read Mask and the information view read DirPath.
  DirPath = dirPath;
  HostDirPath = hostDir;
  Mask = mask;
  // Moving the focus to the list lets the name line follow the first entry. With cmFdInit the
  // focus stays, and so does the preset pattern.
  if (command != cmFdInit) EntryList->Select();
  EntryList->LoadDirectoryIn(HostDirPath, DosExpandPath(DirPath), Mask);
}

// A directory entry chosen from the list is entered by its host name ("..": one level up).
void TFileChooser::EnterChosenDirectory(const TDirEntry& e, uint16_t command) {
  // For ".." the expansion removes a level from the shown path, and HostParent does the same to
  // the host path: from "/a/b/" both arrive at "/a/".
  const std::string dir = DosExpandPath(DirPath + e.Name + kSeparator);
  const std::string hostDir = IsWayUp(e) ? HostParent(HostDirPath) : HostDirPath + e.HostName + kSeparator;
  ShowDirectoryIn(hostDir, dir, Mask, command);
}

bool TFileChooser::Valid(uint16_t command) {
  if (command == cmValid) return true;
  if (!TDialog::Valid(command)) return false;
  std::string name;
  GetChosenFile(name);
  if (command == cmCancel || command == cmFdClear) return true;
  // An entry chosen from the list is taken as it is: a "?" that stands for a character the
  // screen cannot show is no wildcard.
  if (const TDirEntry* e = NameLine->ChosenEntry(); e != nullptr && !HostDirPath.empty()) {
    if (IsDirEntry(*e)) {
      EnterChosenDirectory(*e, command);
      return false;
    }
    if (HasWildcards(e->Name)) return true;
  }
  if (HasWildcards(name)) {
    std::string dir, base, ext;
    DosSplitPath(name, dir, base, ext);
    if (CheckDirPath(dir)) ShowDirectory(dir, base + ext, command);
    return false;
  }
  if (IsDirectory(name)) {
    if (CheckDirPath(name)) ShowDirectory(name + kSeparator, Mask, command);
    return false;
  }
  if (!IsValidFileName(name)) {
    ShowMsgBox(kBadFileName, nullptr, kErrorOk);
    return false;
  }
  if (MustExist && DosKindOfName(ChosenHostFile()) == DosNameKind::Missing) {
    ShowMsgBox(kMissingFile, nullptr, kErrorOk);
    return false;
  }
  return true;
}
