// The directory list and the file dialog on the headless screen, against directories made by the
// tests.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>

#include <gtest/gtest.h>

#include "platform/dos/directory.h"
#include "platform/screen/headless.h"
#include "platform/tv/tv.h"
#include "support.h"
#include "ui/file_dialog.h"

namespace {

// NewChooser gives this number to its dialogs, so a text recorded by one dialog is offered by the
// next. SetUp clears the history to keep tests apart.
constexpr uint8_t kHistoryId = 101;

// The content is `size` times 'x', so the length is what counts; without a size the file is empty.
void MakeFile(const std::string& path, size_t size = 0) { WriteFileBytes(path, std::string(size, 'x')); }
// mkdir makes a single level, so a parent has to be made before its children. A failed ASSERT
// leaves this helper but not the calling test, which then runs on.
void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// Packs a time in the DOS layout, the date in the high 16 bits and the time in the low ones, with
// years counted from 1980 and the seconds left at 0. 21 June 1994, 9:05 gives the date (14 << 9) |
// (6 << 5) | 21 = 0x1CD5 and the time (9 << 11) | (5 << 5) = 0x48A0, together 0x1CD548A0.
uint32_t Packed(int year, int month, int day, int hour, int min) {
  return (uint32_t(((year - 1980) << 9) | (month << 5) | day) << 16) | uint32_t((hour << 11) | (min << 5));
}

// Takes local time. Call it after the last change to the path: writing a file, or making an entry
// in a directory, sets a new modification time.
void SetModified(const std::string& path, int year, int month, int day, int hour, int min) {
  std::tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  // -1 lets mktime work out whether summer time applies; a fixed 0 would shift a June date by an
  // hour in zones that have it.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // The first element is the access time, the second the modification time; both get the same
  // whole second.
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEvent KeyEvent(uint16_t key) {
  TEvent e;
  e.what = evKeyDown;
  e.keyDown.keyCode = key;
  return e;
}

// Letters as the terminal gives them: the character, the scan code left out.
uint16_t Letter(char c) { return uint16_t(uint8_t(c)); }

// Goes through GetText, so the tests compare what the list shows: a directory appears as "AA/",
// while its entry is named "AA".
std::vector<std::string> ListTexts(TFileListBox* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->range; ++i) texts.push_back(list->GetText(i, 255));
  return texts;
}

// The screen, an application on it, and a scratch directory that is the current directory.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    // If getcwd fails, "/" stands in, so that TearDown still has a directory to go back to.
    oldCwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(::chdir(tmp.Path().c_str()), 0);
    // Read after the chdir and from the same kind of call the dialog's paths are compared with;
    // tmp.Path() may spell the directory differently, for example through a symbolic link.
    dir = DosCurrentDirectory() + "/";
    // The driver has to be in place before the application starts, since Init runs on the screen
    // that is set at that time.
    SetScreenDriver(&screen);
    app = new TApplication;
    app->Init();
    HistoryClearAll();
    StdDlgMaxEntries = kDefaultMaxEntries;
  }
  // Undoes SetUp in reverse: the application ends while its screen driver is still set, and the
  // driver is withdrawn before the member `screen` is destroyed.
  void TearDown() override {
    app->Done();
    delete app;
    SetScreenDriver(nullptr);
    // The event queue outlives the application, so an event left in it would turn up in the next
    // test.
    TvClearEventQueue();
    StdDlgMaxEntries = kDefaultMaxEntries;
    // Leaves the scratch directory before `tmp` is destroyed, so that the process does not stay in
    // a directory that is going away.
    ASSERT_EQ(::chdir(oldCwd.c_str()), 0);
  }

  // The caller owns the dialog. Run does not delete it, so its result can be read afterwards, and
  // the test must delete it itself.
  TFileChooser* NewChooser(uint16_t options = dfOkButton) {
    return new TFileChooser("*.*", "Text senden", "~N~ame", options, kHistoryId);
  }

  // Runs the dialog modally on the desktop with what the screen's script holds.
  uint16_t Run(TFileChooser* d) { return Desktop->ExecView(d); }

  // The screen row, as text, that holds `needle`, or "".
  std::string RowWith(const std::string& needle) {
    // Searches from the top and returns the first hit. The needle has to use the screen's own
    // bytes, such as \x81 for the u umlaut.
    for (int y = 0; y < screen.Height(); ++y) {
      if (screen.Row(y).find(needle) != std::string::npos) return screen.Row(y);
    }
    return std::string();
  }

  // Turns a place inside a view into screen coordinates, which mouse steps and Row need. The
  // answer holds for the view's present position, so ask while the dialog is on the desktop.
  TPoint Global(TView* v, int x, int y) { return v->MakeGlobal(TPoint{x, y}); }

  TempDir tmp;
  std::string oldCwd;
  std::string dir;  // the scratch directory as the dialog names it, with its "/"
  // Two of the 25 rows are not part of the desktop, which is 80 by 23.
  THeadlessScreen screen{80, 25};
  TApplication* app = nullptr;
};

// ---- The list -----------------------------------------------------------------------------------

TEST_F(FileDialog, ListShowsFilesThenDirectoriesThenTheWayUp) {
  // The names are made out of order, B before A and ZZ before AA, so that the expected order can
  // come from sorting alone.
  MakeFile(tmp.File("B.TXT"));
  MakeFile(tmp.File("A.TXT"));
  MakeDir(tmp.File("ZZ"));
  MakeDir(tmp.File("AA"));
  // Names with a leading dot must stay out of the list, for files and directories alike.
  MakeFile(tmp.File(".versteckt"));
  MakeDir(tmp.File(".git"));
  MakeFile(tmp.File("BRIEF.DOC"));
  MakeFile(tmp.File("AA/INNEN.TXT"));
  // The pipe's name matches "*.TXT", so its absence below shows that the kind of entry is looked
  // at and not just the name.
  ASSERT_EQ(::mkfifo(tmp.File("rohr.TXT").c_str(), 0600), 0);

  TFileChooser* d = NewChooser();
  EXPECT_EQ(ListTexts(d->EntryList),
            (std::vector<std::string>{"A.TXT", "B.TXT", "BRIEF.DOC", "AA/", "ZZ/", "../"}));

  struct Row {
    std::string Pattern;
    std::vector<std::string> Texts;
  };
  // The rows share one dialog; a load has to replace the former list completely, or entries of an
  // earlier row would show up in a later one.
  const Row rows[] = {
      {dir + "*.TXT", {"A.TXT", "B.TXT", "AA/", "ZZ/", "../"}},  // every directory still shows
      {dir + "*.XLS", {"AA/", "ZZ/", "../"}},
      {dir + "AA/*.*", {"INNEN.TXT", "../"}},
      {"AA/*.*", {"INNEN.TXT", "../"}},  // relative to the current directory
      {dir + "fehlt/*.*", {"../"}},      // a directory that cannot be searched: only the way up
  };
  for (const Row& r : rows) {
    d->EntryList->LoadDirectory(r.Pattern);
    EXPECT_EQ(ListTexts(d->EntryList), r.Texts) << r.Pattern;
  }

  // No file is expected to match this mask, which leaves the root's directories; the loop below
  // relies on that when it demands a "/" at the end of the texts.
  d->EntryList->LoadDirectory("/*.nichts");
  const std::vector<std::string> root = ListTexts(d->EntryList);
  EXPECT_FALSE(root.empty());
  EXPECT_EQ(std::count(root.begin(), root.end(), "../"), 0) << "the root has no way up";
  for (const std::string& t : root) EXPECT_EQ(t.back(), '/') << t;
  delete d;
}


// The file and the subdirectory are made while "zu" can still be written to; its mode goes to 0
// afterwards. The scratch directory gets 0755 so that another user can reach "zu" and the refusal
// comes from "zu" itself.
TEST_F(FileDialog, UnreadableDirectoryListsOnlyTheWayUp) {
  MakeDir(tmp.File("zu"));
  MakeFile(tmp.File("zu/innen.txt"));
  MakeDir(tmp.File("zu/tiefer"));
  ::chmod(tmp.Path().c_str(), 0755);
  ::chmod(tmp.File("zu").c_str(), 0);
  TFileChooser* d = NewChooser();
  // Mode bits do not hold back root, so the load runs without privileges. The list is compared
  // inside the call, and the outcome comes back as a number: 0 for a list of just "../", 1 for
  // anything else.
  const int result = AsUnprivileged([&] {
    d->EntryList->LoadDirectory(dir + "zu/*.*");
    return ListTexts(d->EntryList) == std::vector<std::string>{"../"} ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  delete d;
}

TEST_F(FileDialog, TheWayUpCarriesItsDateOrAMadeUpOne) {
  MakeDir(tmp.File("SUB"));
  // Must follow MakeDir, because making SUB changes the modification time of the scratch
  // directory. That directory is what ".." means inside SUB.
  SetModified(tmp.Path(), 1994, 6, 21, 9, 5);
  TFileChooser* d = NewChooser();
  d->EntryList->LoadDirectory(dir + "SUB/*.*");
  TDirEntryCollection* entries = d->EntryList->Entries();
  ASSERT_EQ(entries->Count(), 1u);
  EXPECT_EQ(entries->EntryAt(0)->Name, "..");
  EXPECT_EQ(entries->EntryAt(0)->DateTime, Packed(1994, 6, 21, 9, 5));

  d->EntryList->LoadDirectory(dir + "fehlt/*.*");
  // Fetched again after the second load, so that the test does not depend on the first collection
  // still being there.
  entries = d->EntryList->Entries();
  ASSERT_EQ(entries->Count(), 1u);
  const TDirEntry& up = *entries->EntryAt(0);
  EXPECT_EQ(up.Name, "..");
  EXPECT_EQ(up.Size, 0);
  // With no directory to ask, the entry gets the DOS epoch as its date and a size of 0, yet it is
  // still marked as a directory and can be entered.
  EXPECT_EQ(up.DateTime, kDosEpochDateTime);
  EXPECT_EQ(up.Attr, kDirAttr);
  delete d;
}

// Each row starts with the first entry focused and no search under way.
TEST_F(FileDialog, TypeAheadSearch) {
  // The names share beginnings on purpose: three start with R, two of them with RE and one with
  // REZ, so every further letter has to narrow the search.
  for (const char* name : {"BRIEF.TXT", "RADIO.TXT", "README.TXT", "REZEPT.TXT", "Zettel"}) {
    MakeFile(tmp.File(name));
  }
  MakeDir(tmp.File("AA"));
  MakeDir(tmp.File("TOOLS"));
  MakeDir(tmp.File("TEXTE"));

  struct Row {
    const char* What;
    std::vector<uint16_t> Keys;
    std::string Focused;
    // The number of characters matched so far, 0 when no search is under way.
    uint16_t MatchLen;
    bool LastConsumed;
  };
  // Small letters search the files and capitals the directories. A letter that leads nowhere keeps
  // the focus and the length but is consumed: "r e q" stays on README.TXT with 2. The dot jumps
  // behind the dot of the focused name, so BRIEF.TXT gives 6, the length of "BRIEF.".
  const Row rows[] = {
      {"r", {Letter('r')}, "RADIO.TXT", 1, true},
      {"r e", {Letter('r'), Letter('e')}, "README.TXT", 2, true},
      {"r e z", {Letter('r'), Letter('e'), Letter('z')}, "REZEPT.TXT", 3, true},
      {"r e q: no file, still consumed", {Letter('r'), Letter('e'), Letter('q')}, "README.TXT", 2, true},
      {"R A D I O", {Letter('r'), Letter('a'), Letter('d'), Letter('i'), Letter('o')}, "RADIO.TXT", 5, true},
      {"z finds a name in small letters", {Letter('z')}, "Zettel", 1, true},
      {"Shift+T: the directories", {Letter('T')}, "TEXTE/", 1, true},
      {"Shift+T o", {Letter('T'), Letter('o')}, "TOOLS/", 2, true},
      {"Backspace without a search", {kbBack}, "BRIEF.TXT", 0, false},
      {"r e Backspace", {Letter('r'), Letter('e'), kbBack}, "RADIO.TXT", 1, true},
      {"r Backspace: back to the first file", {Letter('r'), kbBack}, "BRIEF.TXT", 0, true},
      {". on BRIEF.TXT", {Letter('.')}, "BRIEF.TXT", 6, true},
      {"a digit that matches nothing is left to the dialog", {Letter('7')}, "BRIEF.TXT", 0, false},
      {"cursor keys end the search", {Letter('r'), Letter('e'), kbDown}, "REZEPT.TXT", 0, true},
      {"the search goes on after the cursor keys", {Letter('r'), kbDown, Letter('r')}, "RADIO.TXT", 1, true},
  };
  TFileChooser* d = NewChooser();
  TFileListBox* list = d->EntryList;
  ASSERT_EQ(ListTexts(list), (std::vector<std::string>{"BRIEF.TXT", "RADIO.TXT", "README.TXT", "REZEPT.TXT",
                                                       "Zettel", "AA/", "TEXTE/", "TOOLS/", "../"}));
  for (const Row& r : rows) {
    // Loading again puts the focus on the first entry and drops the search of the row before.
    list->LoadDirectory(dir + "*.*");
    list->Select();
    bool consumed = false;
    for (uint16_t key : r.Keys) {
      TEvent e = KeyEvent(key);
      list->HandleEvent(e);
      // A handled event is turned into evNothing. The value is overwritten for each key, so the
      // last key of the row decides.
      consumed = e.what == evNothing;
    }
    EXPECT_EQ(list->GetText(list->focused, 255), r.Focused) << r.What;
    EXPECT_EQ(list->MatchLen, r.MatchLen) << r.What;
    EXPECT_EQ(consumed, r.LastConsumed) << r.What;
    // The text cursor stands behind the matched characters of the focused item.
    const TPoint afterSearch = list->cursor;
    const uint16_t matched = list->MatchLen;
    // Focusing the same item again sets the cursor to the item's start, so the difference in x is
    // the matched length: 3 after "r e z". Length and cursor are copied beforehand because this
    // call may change both.
    list->FocusItem(list->focused);
    EXPECT_EQ(afterSearch.x - list->cursor.x, matched) << r.What;
  }
  delete d;
}

TEST_F(FileDialog, FocusFollowsIntoNameLineAndInformationView) {
  MakeFile(tmp.File("README.TXT"), 1234);
  SetModified(tmp.File("README.TXT"), 1994, 6, 21, 9, 5);
  MakeDir(tmp.File("AA"));
  TFileChooser* d = NewChooser();
  TEntryInfoView* info = nullptr;
  for (TView* v : d->subviews) {
    // The view is looked up by its type, so the test does not depend on its place among the
    // subviews.
    if (auto* i = dynamic_cast<TEntryInfoView*>(v)) info = i;
  }
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Entry.Name, "README.TXT");
  EXPECT_EQ(d->NameLine->data, "*.*") << "the name line was selected while the list was read";

  d->EntryList->Select();
  // The entries are README.TXT, AA/ and ../ at 0, 1 and 2. A focused directory writes its name
  // with the current mask into the name line, so confirming that text enters it; a file writes its
  // plain name.
  d->EntryList->FocusItem(1);
  EXPECT_EQ(d->NameLine->data, "AA/*.*");
  EXPECT_EQ(info->Entry.Name, "AA");
  d->EntryList->FocusItem(2);
  EXPECT_EQ(d->NameLine->data, "../*.*");
  d->EntryList->FocusItem(0);
  EXPECT_EQ(d->NameLine->data, "README.TXT");

  // While the user types in the name line, the list cannot overwrite it.
  d->NameLine->Select();
  d->NameLine->SetText("neu.txt");
  d->EntryList->FocusItem(1);
  EXPECT_EQ(d->NameLine->data, "neu.txt");
  // The information view has no text of the user to protect, so it follows the focus even while
  // the name line is left alone.
  EXPECT_EQ(info->Entry.Name, "AA");
  delete d;
}

TEST_F(FileDialog, InformationViewOnTheScreen) {
  MakeFile(tmp.File("README.TXT"), 1234);
  SetModified(tmp.File("README.TXT"), 1994, 6, 21, 9, 5);
  TFileChooser* d = NewChooser();
  TEntryInfoView* info = nullptr;
  for (TView* v : d->subviews) {
    if (auto* i = dynamic_cast<TEntryInfoView*>(v)) info = i;
  }
  ASSERT_NE(info, nullptr);
  std::string row0, row1;
  // The rows are copied while the dialog is running, as it is no longer on the desktop when Run
  // returns.
  screen.AddCheck([&] {
    const TPoint at = Global(info, 0, 0);
    row0 = screen.Row(at.y, at.x, 47);
    row1 = screen.Row(at.y + 1, at.x, 47);
  });
  screen.AddKey(kbEsc);
  EXPECT_EQ(Run(d), cmCancel);
  std::string path = " " + dir + "*.*";
  // The view is 47 columns wide; resize fills a short path with blanks and cuts a long one.
  path.resize(47, ' ');
  EXPECT_EQ(row0, path.substr(0, 47));
  EXPECT_EQ(row1, " README.TXT          1234   21.06.1994   9:05  ");
  delete d;
}

TEST_F(FileDialog, DoubleClickGivesOk) {
  MakeFile(tmp.File("A.TXT"));
  MakeDir(tmp.File("AA"));
  MakeFile(tmp.File("AA/INNEN.TXT"));
  TFileChooser* d = NewChooser();
  int x = 0, y = 0;
  // Index 1, because the file A.TXT comes first. ItemPlace answers in the list's own coordinates,
  // and the x + 1 below aims inside the item instead of at its edge.
  ASSERT_TRUE(d->EntryList->ItemPlace(1, x, y));  // AA/
  // The click is worked out in a check, since the dialog gets its final place on the desktop when
  // Run inserts it.
  screen.AddCheck([&] {
    const TPoint p = Global(d->EntryList, x + 1, y);
    screen.AddDoubleClick(p.x, p.y);  // enters AA: the list then shows INNEN.TXT first
    // Queued from within the first check so that it runs after the double click: the place of
    // INNEN.TXT can be asked for once the list of AA has been loaded.
    screen.AddCheck([&] {
      EXPECT_EQ(d->DirPath, dir + "AA/");
      int x0 = 0, y0 = 0;
      ASSERT_TRUE(d->EntryList->ItemPlace(0, x0, y0));
      const TPoint q = Global(d->EntryList, x0 + 1, y0);
      screen.AddDoubleClick(q.x, q.y);
    });
  });
  // A double click on a file ends the dialog with cmOK, while the default button ends it with
  // cmFdOpen; callers have to expect both.
  EXPECT_EQ(Run(d), cmOK);
  std::string chosen;
  d->GetChosenFile(chosen);
  EXPECT_EQ(chosen, dir + "AA/INNEN.TXT");
  delete d;
}

// Files up to the cap; the subdirectories and the way up always, so that the user can leave.
TEST_F(FileDialog, TooManyFilesWarnsAndKeepsWhatWasRead) {
  for (int i = 0; i < 6; ++i) MakeFile(tmp.File("F" + std::to_string(i) + ".TXT"));
  MakeDir(tmp.File("AA"));
  TFileChooser* d = NewChooser();
  struct Row {
    size_t Max;
    size_t Shown;
    bool Warned;
  };
  // Shown is the number of files kept plus 2 for AA and the way up: a cap of 3 gives 5, a cap of 0
  // gives 2. Six files under a cap of 6 give 8 and no warning, because the limit itself is still
  // allowed.
  const Row rows[] = {{3, 5, true}, {0, 2, true}, {6, 8, false}};
  for (const Row& r : rows) {
    StdDlgMaxEntries = r.Max;
    d->NameLine->SetText("vorher");
    std::string boxRow, titleRow;
    if (r.Warned) {
      // LoadDirectory itself runs the warning as a modal box, so the steps that look at it and
      // close it must be queued before the call. Without a warning nothing may be queued, or the
      // steps would be left for a later row.
      screen.AddCheck([&] {
        boxRow = RowWith("Zu viele Dateien !");
        titleRow = RowWith("Warnung");
      });
      screen.AddKey(kbEnter);
    }
    d->EntryList->LoadDirectory(dir + "*.*");
    EXPECT_EQ(boxRow != "", r.Warned) << r.Max;
    EXPECT_EQ(titleRow != "", r.Warned) << r.Max;
    EXPECT_EQ(d->EntryList->range, int(r.Shown));
    const TDirEntryCollection* entries = d->EntryList->Entries();
    // Guards the Count() - 2 below, which would wrap around on a shorter collection.
    ASSERT_GE(entries->Count(), 2u);
    EXPECT_EQ(entries->EntryAt(entries->Count() - 2)->Name, "AA") << r.Max;
    EXPECT_EQ(entries->EntryAt(entries->Count() - 1)->Name, "..") << r.Max;
  }
  delete d;
}

// ---- The dialog ---------------------------------------------------------------------------------

TEST_F(FileDialog, Layout) {
  struct Button {
    std::string Title;
    uint16_t Command;
    bool Default;
    TRect Bounds;
  };
  struct Row {
    uint16_t Options;
    std::vector<Button> Buttons;
  };
  // The buttons stand 3 rows apart, starting at row 3, and close the gaps of those left out. The
  // first one is the default, whichever it is; in the last row that is the clear button. The bit
  // 0x4000 there adds no button.
  const Row rows[] = {
      {dfOkButton, {{"O~K~", cmFdOpen, true, {35, 3, 46, 5}}, {"Abbruch", cmCancel, false, {35, 6, 46, 8}}}},
      {dfOpenButton | dfReplaceButton | dfClearButton | dfHelpButton | dfOkButton,
       {{"~\x99~ffnen", cmFdOpen, true, {35, 3, 46, 5}},
        {"O~K~", cmFdOpen, false, {35, 6, 46, 8}},
        {"~E~rsetzen", cmFdReplace, false, {35, 9, 46, 11}},
        {"~L~\x94schen", cmFdClear, false, {35, 12, 46, 14}},
        {"Abbruch", cmCancel, false, {35, 15, 46, 17}},
        {"Hilfe", cmHelp, false, {35, 18, 46, 20}}}},
      {dfClearButton | 0x4000, {{"~L~\x94schen", cmFdClear, true, {35, 3, 46, 5}},
                                 {"Abbruch", cmCancel, false, {35, 6, 46, 8}}}},
  };
  for (const Row& r : rows) {
    TFileChooser* d = NewChooser(r.Options);
    EXPECT_EQ(d->GetBounds(), TRect(15, 1, 64, 20));
    EXPECT_EQ(d->options & ofCentered, ofCentered);
    EXPECT_EQ(d->NameLine->GetBounds(), TRect(3, 3, 31, 4));
    // With a length byte in front, 255 characters fill the record of 256 bytes that DataSize
    // reports.
    EXPECT_EQ(d->NameLine->maxLen, 255);
    EXPECT_EQ(d->EntryList->GetBounds(), TRect(3, 6, 34, 14));
    EXPECT_EQ(d->EntryList->numCols, 2);
    ASSERT_NE(d->EntryList->vScrollBar, nullptr);
    EXPECT_EQ(d->EntryList->vScrollBar->GetBounds(), TRect(3, 14, 34, 15));
    std::vector<Button> buttons;
    std::vector<std::pair<std::string, TRect>> labels;
    TView* info = nullptr;
    TView* history = nullptr;
    for (TView* v : d->subviews) {
      // Collected in the order of the subviews and compared by index, so the order of the buttons
      // is tested too.
      if (auto* b = dynamic_cast<TButton*>(v)) buttons.push_back({b->title, b->command, b->amDefault, b->GetBounds()});
      if (auto* l = dynamic_cast<TLabel*>(v)) labels.emplace_back(l->text, l->GetBounds());
      if (dynamic_cast<TEntryInfoView*>(v)) info = v;
      if (auto* h = dynamic_cast<THistory*>(v)) {
        history = v;
        EXPECT_EQ(h->historyId, kHistoryId);
        EXPECT_EQ(h->link, d->NameLine);
      }
    }
    // Ends the test on a different count, since the loop below uses the same index for both lists.
    ASSERT_EQ(buttons.size(), r.Buttons.size()) << r.Options;
    for (size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i].Title, r.Buttons[i].Title);
      EXPECT_EQ(buttons[i].Command, r.Buttons[i].Command) << buttons[i].Title;
      EXPECT_EQ(buttons[i].Default, r.Buttons[i].Default) << buttons[i].Title;
      EXPECT_EQ(buttons[i].Bounds, r.Buttons[i].Bounds) << buttons[i].Title;
    }
    EXPECT_EQ(labels, (std::vector<std::pair<std::string, TRect>>{{"~N~ame", TRect(2, 2, 7, 3)},
                                                                 {"~D~ateien", TRect(2, 5, 10, 6)}}));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetBounds(), TRect(1, 16, 48, 18));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetBounds(), TRect(31, 3, 34, 4));
    // A new dialog starts in the name line, so the user can type at once; the typing tests build
    // on this.
    EXPECT_EQ(d->current, d->NameLine);
    delete d;
  }

  // Centred on the desktop of 80 by 23: column 15, row 2.
  TFileChooser* d = NewChooser();
  TRect inDesktop;
  // Taken while the dialog is running: its bounds still say row 1 until it is inserted in the
  // desktop and centred.
  screen.AddCheck([&] { inDesktop = d->GetBounds(); });
  screen.AddKey(kbEsc);
  Run(d);
  EXPECT_EQ(Desktop->size, (TPoint{80, 23}));
  // The dialog is 49 wide and 19 high: (80 - 49) / 2 = 15 and (23 - 19) / 2 = 2.
  EXPECT_EQ(inDesktop, TRect(15, 2, 64, 21));
  delete d;
}

// What confirming a typed text does. Each row types into a fresh dialog in the scratch
// directory, presses Enter (the default button), answers a message box with Enter, and then
// gives up with Esc unless the dialog has ended.
TEST_F(FileDialog, ConfirmingTypedText) {
  MakeFile(tmp.File("A.TXT"));
  MakeFile(tmp.File("brief.txt"));
  MakeDir(tmp.File("AA"));
  MakeFile(tmp.File("AA/INNEN.TXT"));
  MakeFile(tmp.File("AA/NOTIZ.MD"));
  // Expanded the way the dialog names paths. The table adds "/" unless the parent is the root,
  // which already ends in one.
  const std::string parent = DosExpandPath(dir + "..");

  struct Row {
    std::string Typed;
    uint16_t Result;       // cmCancel when the dialog stayed open
    std::string Chosen;    // after the end, if it ended
    std::string DirPath;   // while open after the Enter
    std::string Mask;
    std::string Message;   // a text of the message box, or ""
    bool ListSelected;
  };
  const Row rows[] = {
      {"", cmCancel, "", dir, "*.*", "", true},
      {"brief", cmFdOpen, dir + "brief", dir, "*.*", "", false},
      {"  brief.txt  ", cmFdOpen, dir + "brief.txt", dir, "*.*", "", false},
      {"x", cmFdOpen, dir + "x", dir, "*.*", "", false},
      {"Brief an Anna, 2.+3. Teil.txt", cmFdOpen, dir + "Brief an Anna, 2.+3. Teil.txt", dir, "*.*", "", false},
      {"AA", cmCancel, "", dir + "AA/", "*.*", "", true},
      {"AA/", cmCancel, "", dir + "AA/", "*.*", "", true},
      {"AA/*.MD", cmCancel, "", dir + "AA/", "*.MD", "", true},
      {"*.TXT", cmCancel, "", dir, "*.TXT", "", true},
      {"..", cmCancel, "", parent == "/" ? "/" : parent + "/", "*.*", "", true},
      {"/", cmCancel, "", "/", "*.*", "", true},
      {"AA/neu.txt", cmFdOpen, dir + "AA/neu.txt", dir, "*.*", "", false},
      {"fehlt/*.*", cmCancel, "", dir, "*.*", "Ung\x81ltiges Laufwerk", false},
      {"fehlt/", cmCancel, "", dir, "*.*", "oder Verzeichnis !", false},
      {"brief.txt/*.*", cmCancel, "", dir, "*.*", "Ung\x81ltiges Laufwerk", false},
      {"fehlt/neu.txt", cmCancel, "", dir, "*.*", "Ung\x81ltige Dateiangaben !", false},
  };
  for (const Row& r : rows) {
    TFileChooser* d = NewChooser();
    // The name line starts with its "*.*" selected, so the first letter typed replaces it.
    for (char c : r.Typed) screen.AddKey(Letter(c));
    if (r.Typed.empty()) screen.AddKey(kbBack);  // the selected "*.*" goes
    screen.AddKey(kbEnter);
    std::string message;
    bool boxOnTop = false;
    if (!r.Message.empty()) {
      // Stands between the Enter that brings up the box and the Enter that closes it, the one
      // moment when the box can be seen.
      screen.AddCheck([&] {
        message = RowWith(r.Message);
        boxOnTop = TvTopView() != d;
      });
      screen.AddKey(kbEnter);
    }
    std::string dirPath, mask, infoPath;
    bool listSelected = false, nameSelected = false, dialogOnTop = false;
    // Rows that end the dialog get no further steps; an Esc queued for them would never be read
    // and would fail the ScriptLeft check below.
    if (r.Result == cmCancel) {
      screen.AddCheck([&] {
        // Copies the state between the Enter and the Esc, so the comparisons after Run concern the
        // dialog while it was open.
        dialogOnTop = TvTopView() == d;
        dirPath = d->DirPath;
        mask = d->Mask;
        listSelected = d->current == d->EntryList;
        nameSelected = d->current == d->NameLine;
        infoPath = RowWith(" " + d->DirPath + d->Mask);
      });
      screen.AddKey(kbEsc);
    }
    const uint16_t result = Run(d);
    EXPECT_EQ(result, r.Result) << "'" << r.Typed << "'";
    if (!r.Message.empty()) {
      EXPECT_NE(message, "") << "'" << r.Typed << "' " << r.Message;
      EXPECT_TRUE(boxOnTop) << "'" << r.Typed << "'";
    }
    if (r.Result == cmCancel) {
      EXPECT_TRUE(dialogOnTop) << "'" << r.Typed << "': no message box is open";
      EXPECT_EQ(dirPath, r.DirPath) << "'" << r.Typed << "'";
      EXPECT_EQ(mask, r.Mask) << "'" << r.Typed << "'";
      EXPECT_EQ(listSelected, r.ListSelected) << "'" << r.Typed << "'";
      // After a bad drive or directory the name line must have the focus, ready for correction.
      // For the other message the test requires just that the list is not selected.
      if (!r.Message.empty() && r.Message != "Ung\x81ltige Dateiangaben !") {
        EXPECT_TRUE(nameSelected) << "'" << r.Typed << "'";
      }
      EXPECT_NE(infoPath, "") << "the information view shows " << r.DirPath + r.Mask;
    } else {
      std::string chosen;
      d->GetChosenFile(chosen);
      EXPECT_EQ(chosen, r.Chosen) << "'" << r.Typed << "'";
      // The record is a Pascal string: its length in byte 0, the characters from byte 1 on.
      std::vector<uint8_t> rec(d->DataSize());
      d->GetData(rec.data());
      EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.data() + 1), rec[0]), r.Chosen);
    }
    // Nothing left means that each step found a running dialog or box to take it; an early end
    // would leave steps behind.
    EXPECT_EQ(screen.ScriptLeft(), 0u) << "'" << r.Typed << "'";
    delete d;
  }
}

TEST_F(FileDialog, GivingUpNeverValidatesNorWarns) {
  // In desktop coordinates. The desktop starts at screen row 1, which is why the clicks below add
  // 1 to y.
  const TRect dialogOnDesktop(15, 2, 64, 21);
  struct Row {
    const char* How;
    std::function<void(THeadlessScreen&)> Script;
  };
  // Three Tabs lead from the name line to the cancel button, past the list and the OK button.
  const Row rows[] = {
      {"Esc", [](THeadlessScreen& s) { s.AddKey(kbEsc); }},
      {"Abbruch with Tab and Enter",
       [](THeadlessScreen& s) { s.AddKeys({kbTab, kbTab, kbTab, kbEnter}); }},
      {"a click on Abbruch", [&](THeadlessScreen& s) {
         // The button covers columns 35 to 45 and rows 6 and 7 of the dialog, so the click lands
         // on screen column 15 + 38 = 53, row 2 + 1 + 6 = 9.
         s.AddClick(dialogOnDesktop.a.x + 38, dialogOnDesktop.a.y + 1 + 6);
       }},
      {"the close icon", [&](THeadlessScreen& s) {
         s.AddClick(dialogOnDesktop.a.x + 3, dialogOnDesktop.a.y + 1);
       }},
  };
  for (const Row& r : rows) {
    TFileChooser* d = NewChooser();
    screen.AddText("fehlt/ung\x81ltig");  // would be refused if it were looked at
    r.Script(screen);
    // Reached only if the dialog were still running after the closing step (a message box
    // would have taken that step instead).
    screen.AddCheck([] {});
    EXPECT_EQ(Run(d), cmCancel) << r.How;
    // The 1 is the empty check queued last. At 0 the dialog, or a box on top of it, would have
    // gone on reading after the closing step.
    EXPECT_EQ(screen.ScriptLeft(), 1u) << r.How << ": the dialog did not end at once";
    // Takes the unread check out of the script, so that the next row starts with an empty one.
    TScreenInput drained;
    screen.NextInput(drained, 0);
    delete d;
  }
}

TEST_F(FileDialog, HistoryRemembersTextsAcrossDialogs) {
  MakeFile(tmp.File("brief.txt"));
  TFileChooser* first = NewChooser();
  screen.AddText("brief.txt");
  screen.AddKey(kbEnter);
  EXPECT_EQ(Run(first), cmFdOpen);
  // Deleted before the second dialog is made: the texts belong to the history number and outlive
  // the dialog that recorded them.
  delete first;
  ASSERT_GE(HistoryCount(kHistoryId), 1);
  EXPECT_EQ(HistoryStr(kHistoryId, 0), "brief.txt");

  TFileChooser* second = NewChooser();
  screen.AddKey(kbDown);  // the list of earlier texts: the line's own "*.*", then "brief.txt"
  screen.AddCheck([&] { EXPECT_NE(RowWith("brief.txt"), ""); });
  // Moves from "*.*" to "brief.txt". The Enter after it closes just the list of texts and copies
  // the choice into the name line; the dialog takes another Enter to end.
  screen.AddKey(kbDown);
  screen.AddKey(kbEnter);
  screen.AddCheck([&] { EXPECT_EQ(second->NameLine->data, "brief.txt"); });
  screen.AddKey(kbEnter);
  EXPECT_EQ(Run(second), cmFdOpen);
  std::string chosen;
  second->GetChosenFile(chosen);
  EXPECT_EQ(chosen, dir + "brief.txt");
  delete second;
}

TEST_F(FileDialog, FocusedDirectoryIsEnteredWithEnterAndLeftByTheWayUp) {
  MakeFile(tmp.File("A.TXT"));
  MakeDir(tmp.File("SUB"));
  MakeFile(tmp.File("SUB/X.TXT"));
  TFileChooser* d = NewChooser();
  screen.AddKey(GetAltCode('D'));  // to the list, on A.TXT
  screen.AddKey(Letter('S'));      // a capital searches the directories
  screen.AddCheck([&] { EXPECT_EQ(d->NameLine->data, "SUB/*.*"); });
  screen.AddKey(kbEnter);
  screen.AddCheck([&] { EXPECT_EQ(d->DirPath, dir + "SUB/"); });
  screen.AddKey(kbDown);  // from X.TXT to ..
  screen.AddCheck([&] { EXPECT_EQ(d->NameLine->data, "../*.*"); });
  screen.AddKey(kbEnter);
  // The way up is resolved to the parent itself; the path does not grow into "SUB/../".
  screen.AddCheck([&] { EXPECT_EQ(d->DirPath, dir); });
  screen.AddKey(kbEsc);
  EXPECT_EQ(Run(d), cmCancel);
  delete d;
}

TEST_F(FileDialog, SetDataAdoptsAPresetPatternWithoutMovingTheFocus) {
  MakeDir(tmp.File("AA"));
  MakeFile(tmp.File("AA/INNEN.TXT"));
  MakeFile(tmp.File("AA/NOTIZ.MD"));
  TFileChooser* d = NewChooser();
  ASSERT_EQ(d->DataSize(), 256u);
  std::vector<uint8_t> rec(d->DataSize());
  const std::string preset = "AA/*.MD";
  // The length byte decides how much of the record is read, so the bytes behind the text do not
  // matter.
  rec[0] = uint8_t(preset.size());
  std::copy(preset.begin(), preset.end(), rec.begin() + 1);
  // A pattern in the record is acted on at once: the directory is split off, the rest becomes the
  // mask and the list is loaded, all before the dialog runs.
  d->SetData(rec.data());
  EXPECT_EQ(d->DirPath, dir + "AA/");
  EXPECT_EQ(d->Mask, "*.MD");
  EXPECT_EQ(ListTexts(d->EntryList), (std::vector<std::string>{"NOTIZ.MD", "../"}));
  EXPECT_EQ(d->current, d->NameLine);
  EXPECT_EQ(d->NameLine->data, preset) << "the list never had the focus, so it announced nothing";

  const std::string plain = "brief.txt";
  rec[0] = uint8_t(plain.size());
  std::copy(plain.begin(), plain.end(), rec.begin() + 1);
  d->SetData(rec.data());
  EXPECT_EQ(d->NameLine->data, "brief.txt");
  EXPECT_EQ(d->DirPath, dir + "AA/") << "a plain name changes no directory";
  delete d;
}

TEST_F(FileDialog, WithoutReadingAtConstructionTheCallerReads) {
  MakeFile(tmp.File("A.TXT"));
  // With dfNoReadDir the list stays empty, without even "../", and DirPath is blank until
  // ReadStartDirectory is called.
  TFileChooser* d = NewChooser(dfOkButton | dfNoReadDir);
  EXPECT_EQ(d->DirPath, "");
  EXPECT_EQ(d->EntryList->range, 0);
  d->ReadStartDirectory();
  EXPECT_EQ(d->DirPath, dir);
  EXPECT_EQ(ListTexts(d->EntryList), (std::vector<std::string>{"A.TXT", "../"}));
  delete d;
}

}  // namespace
