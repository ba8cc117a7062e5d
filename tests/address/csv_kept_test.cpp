// The column choices kept in csv-spalten, as the file system really holds them: two runs saving
// at once, a reader while they do, lines written by hand, CR LF, a link, a FIFO or a folder in
// the file's place, the umask, and folders and files of another user.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "address/csv_choices.h"
#include "platform/core/host.h"
#include "support.h"

namespace {

constexpr uid_t kOtherUser = 65534;

// The settings directory of this process, in a scratch directory of the test's own.
class KeptFolder {
 public:
  KeptFolder() : KeptFolder("config") {}
  explicit KeptFolder(const std::string& configUnder) : config_(dir_.File(configUnder)) {
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  ~KeptFolder() { unsetenv("XDG_CONFIG_HOME"); }
  std::string Folder() const { return config_ + "/veska"; }
  std::string File() const { return Folder() + "/csv-spalten"; }
  void MakeFolder() const { ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", Folder()}).ExitCode, 0); }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string config_;
};

std::vector<std::string> Header(const std::string& name) { return {"Name", "Ort", name}; }

// The text kept for `header`, "" for none; `note` learns what was said.
std::string Kept(const std::vector<std::string>& header, std::string& note) {
  std::string text;
  note.clear();
  return CsvKeptChoice(header, text, note) ? text : "";
}

std::string Keep(const std::vector<std::string>& header, const std::string& text) {
  std::string note;
  CsvKeepChoice(header, text, note);
  return note;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Two runs saving at once, twenty choices each, while a third reads: every choice is kept, and
// the reader never finds the file broken.
TEST(KeptChoices, TwoRunsSavingAtOnceLoseNoChoice) {
  KeptFolder kept;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> savers;
  for (const char* run : {"a", "b"}) {
    const pid_t pid = fork();
    if (pid == 0) {
      char start = 0;
      if (read(go[0], &start, 1) != 1) _exit(2);
      int notes = 0;
      for (int i = 0; i < 20; ++i) notes += !Keep(Header(run + std::to_string(i)), std::to_string(i + 1)).empty();
      _exit(notes);
    }
    ASSERT_GT(pid, 0);
    savers.push_back(pid);
  }
  ASSERT_EQ(write(go[1], "go", 2), 2);
  std::set<std::string> notesWhileSaving;
  int running = 2;
  while (running > 0) {
    std::string note;
    Kept(Header("a0"), note);
    if (!note.empty()) notesWhileSaving.insert(note);
    running = 0;
    for (pid_t pid : savers) running += waitpid(pid, nullptr, WNOHANG) == 0;
  }
  close(go[0]);
  close(go[1]);
  EXPECT_TRUE(notesWhileSaving.empty()) << *notesWhileSaving.begin();
  for (const char* run : {"a", "b"})
    for (int i = 0; i < 20; ++i) {
      std::string note;
      EXPECT_EQ(Kept(Header(run + std::to_string(i)), note), std::to_string(i + 1)) << run << i;
      EXPECT_EQ(note, "");
    }
  EXPECT_EQ(FolderNames(kept.Folder()), (std::vector<std::string>{"csv-spalten", "csv-spalten.lock"}))
      << "a replacement was left";
}

// A run that holds the lock for longer than a save takes (stopped with Ctrl-Z, say) is waited
// for a while, on the simulated clock here, and then the choice is told unsaved, not lost in
// silence; the file stays as it was.
TEST(KeptChoices, ALockHeldTooLongIsToldAndTheFileStaysAsItWas) {
  KeptFolder kept;
  ASSERT_EQ(Keep(Header("A"), "1"), "");
  const std::string before = ReadFileBytes(kept.File());
  const int otherRun = open((kept.File() + ".lock").c_str(), O_RDWR);
  ASSERT_GE(otherRun, 0);
  ASSERT_EQ(flock(otherRun, LOCK_EX), 0);
  SimulatedTime clock;
  SetTime(&clock);
  const std::string note = Keep(Header("B"), "2");
  SetTime(nullptr);
  close(otherRun);
  EXPECT_EQ(note, "Hinweis: Die Spaltenwahl konnte nicht gespeichert werden: " + kept.File() +
                      ": wird gerade von einem anderen VESKA ge\x84ndert.");
  EXPECT_GE(clock.NowMicros(), 3000000) << "given up without waiting";
  EXPECT_EQ(ReadFileBytes(kept.File()), before);
}

// A line written by hand and the user's comment stay where they are when a choice is saved, and
// the note says so; CR LF line ends are read.
TEST(KeptChoices, LinesWrittenByHandAndCommentsAreKeptAndCrLfIsRead) {
  KeptFolder kept;
  kept.MakeFolder();
  WriteFileBytes(kept.File(), "# meine Wahl\r\nkaputt\r\n2+1,3\tName\tOrt\tA\r\n");
  const std::string keptNote = "Hinweis: In " + kept.File() + " kann 1 Zeile nicht gelesen werden; sie bleibt stehen, wie sie ist.";
  std::string note;
  EXPECT_EQ(Kept(Header("A"), note), "2+1,3");
  EXPECT_EQ(note, keptNote);
  EXPECT_EQ(Keep(Header("B"), "1"), keptNote);
  EXPECT_EQ(ReadFileBytes(kept.File()), "# meine Wahl\nkaputt\n2+1,3\tName\tOrt\tA\n1\tName\tOrt\tB\n");
  EXPECT_EQ(Keep(Header("A"), "3"), keptNote);
  EXPECT_EQ(ReadFileBytes(kept.File()), "# meine Wahl\nkaputt\n1\tName\tOrt\tB\n3\tName\tOrt\tA\n");
}

// A link is neither read nor written through, nor replaced; what it leads to stays as it was.
TEST(KeptChoices, ALinkIsNeverWrittenThrough) {
  KeptFolder kept;
  kept.MakeFolder();
  const std::string target = kept.Dir().File("secret");
  WriteFileBytes(target, "1\tName\tOrt\tA\n");
  ASSERT_EQ(symlink(target.c_str(), kept.File().c_str()), 0);
  std::string note;
  EXPECT_EQ(Kept(Header("A"), note), "");
  const std::string passedOver = "Hinweis: " + kept.File() + ": eine symbolische Verkn\x81pfung";
  EXPECT_EQ(note, passedOver + "; die gespeicherte Spaltenwahl wird \x81" "bergangen.");
  EXPECT_EQ(Keep(Header("A"), "2"), "Hinweis: Die Spaltenwahl konnte nicht gespeichert werden: " + kept.File() +
                                        ": eine symbolische Verkn\x81pfung.");
  EXPECT_TRUE(S_ISLNK(ModeOf(kept.File())));
  EXPECT_EQ(ReadFileBytes(target), "1\tName\tOrt\tA\n");
}

// Anything but a regular file is passed over at once, without waiting for a FIFO's writer (as
// the menu face did, deaf to Ctrl-C), and stays as it is.
TEST(KeptChoices, AFifoOrAFolderInItsPlaceIsPassedOverWithoutWaiting) {
  struct PlaceCase {
    const char* Name;
    int (*Make)(const char* path);
    bool (*Still)(mode_t mode);
  };
  const PlaceCase cases[] = {
      {"FIFO", [](const char* p) { return mkfifo(p, 0600); }, [](mode_t m) { return S_ISFIFO(m); }},
      {"folder", [](const char* p) { return mkdir(p, 0700); }, [](mode_t m) { return S_ISDIR(m); }},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    KeptFolder kept;
    kept.MakeFolder();
    ASSERT_EQ(c.Make(kept.File().c_str()), 0);
    // A writer that never writes: a read of the FIFO would wait for it for ever.
    const int silentWriter = S_ISFIFO(ModeOf(kept.File())) ? open(kept.File().c_str(), O_RDWR | O_NONBLOCK) : -1;
    std::string note;
    EXPECT_EQ(Kept(Header("A"), note), "");
    EXPECT_EQ(note, "Hinweis: " + kept.File() + ": keine gew\x94hnliche Datei; die gespeicherte Spaltenwahl wird \x81" "bergangen.");
    EXPECT_EQ(Keep(Header("A"), "2"),
              "Hinweis: Die Spaltenwahl konnte nicht gespeichert werden: " + kept.File() + ": keine gew\x94hnliche Datei.");
    EXPECT_TRUE(c.Still(ModeOf(kept.File())));
    if (silentWriter >= 0) close(silentWriter);
  }
}

// Folders made for the file are the user's alone, and so is the file, under any umask.
TEST(KeptChoices, FoldersAre0700AndTheFile0600WhateverTheUmask) {
  KeptFolder kept("made/config");
  const mode_t umaskBefore = umask(0);
  const std::string note = Keep(Header("A"), "2");
  umask(umaskBefore);
  EXPECT_EQ(note, "");
  for (const std::string& folder : {kept.Dir().File("made"), kept.Dir().File("made/config"), kept.Folder()})
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << folder;
  EXPECT_EQ(ModeOf(kept.File()) & 07777, 0600u);
  EXPECT_EQ(ModeOf(kept.File() + ".lock") & 07777, 0600u);
}

// A choice kept with HOME set to `home` and no XDG_CONFIG_HOME.
std::string KeepWithHome(const std::string& home) {
  const char* homeBefore = std::getenv("HOME");
  const std::string homeKept = homeBefore != nullptr ? homeBefore : "";
  const char* configBefore = std::getenv("XDG_CONFIG_HOME");
  const std::string configKept = configBefore != nullptr ? configBefore : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  const std::string note = Keep(Header("A"), "2");
  setenv("HOME", homeKept.c_str(), 1);
  if (configBefore != nullptr) setenv("XDG_CONFIG_HOME", configKept.c_str(), 1);
  return note;
}

// Root with another user's HOME (or a settings folder or a file of another user) writes nothing
// there: no folder of root's appears in the user's home, and the user's file stays theirs.
TEST(KeptChoices, NothingIsWrittenIntoAnotherUsersFolderOrOverTheirFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  struct ForeignCase {
    const char* Name;
    std::string Owned;  // under the scratch directory: given to the other user
    std::string Where;  // the place the note names
  };
  const ForeignCase cases[] = {
      {"another user's HOME", "home", "home"},
      {"another user's settings folder", "home/.config/veska", "home/.config/veska"},
      {"another user's file", "home/.config/veska/csv-spalten", "home/.config/veska/csv-spalten"},
  };
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string home = dir.File("home");
    ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", c.Owned == "home" ? home : dir.File("home/.config/veska")}).ExitCode, 0);
    if (c.Owned.ends_with("csv-spalten")) WriteFileBytes(dir.File(c.Owned), "1\tName\tOrt\tA\n");
    ASSERT_EQ(chown(dir.File(c.Owned).c_str(), kOtherUser, kOtherUser), 0);
    const std::string note = KeepWithHome(home);
    EXPECT_EQ(note, "Hinweis: Die Spaltenwahl konnte nicht gespeichert werden: " + dir.File(c.Where) +
                        ": geh\x94rt einem anderen Benutzer.");
    if (c.Owned == "home") {
      EXPECT_FALSE(FileExistsOnHost(home + "/.config"));
    }
    if (c.Owned.ends_with("csv-spalten")) {
      EXPECT_EQ(ReadFileBytes(dir.File(c.Owned)), "1\tName\tOrt\tA\n");
      struct stat st {};
      ASSERT_EQ(stat(dir.File(c.Owned).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kOtherUser);
    }
  }
}

}  // namespace

namespace {

// A choice with alternatives ("|") is kept and read back like any other.
TEST(KeptChoices, AChoiceWithAlternativesComesBack) {
  KeptFolder kept;
  EXPECT_EQ(Keep(Header("Mobil"), "1+2|3,,4|5|6,,,,7"), "");
  std::string note;
  EXPECT_EQ(Kept(Header("Mobil"), note), "1+2|3,,4|5|6,,,,7");
  EXPECT_EQ(note, "");
}

}  // namespace
