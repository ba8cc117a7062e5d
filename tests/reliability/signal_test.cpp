// SIGINT, SIGTERM, SIGHUP and SIGQUIT in the middle of a transfer, in both faces, in a real terminal
// (tmux) over a real pty: the program ends through its exit procedures with 128 + the signal,
// it tells the Notepad with CAN that the transfer is off, what was received stays on disk, and
// the serial device and the terminal have their settings back.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "menu_face_pane.h"
#include "reliability_support.h"
#include "support.h"

namespace {

struct SignalCase {
  const char* Name;
  bool Menu;
  bool PcReceives;
  const char* Port;  // command face; the menu face uses its start-up port, COM1 polled
  int Signal;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }

constexpr size_t kFileSize = 40 * 128;

NotepadConfig NotepadFor(const SignalCase& c, const std::string& data) {
  NotepadConfig config;
  if (c.PcReceives) {
    config.Role = NotepadRole::Send;
    config.File.assign(data.begin(), data.end());
    config.ByteMicros = 2083;  // 4800 baud: forty blocks take about eleven seconds
  } else {
    config.Role = NotepadRole::Receive;
    config.Fault.Kind = NotepadFaultKind::LateAnswer;  // the PC's blocks go at pty speed
    config.Fault.DelayMicros = 300000;
    config.StartDelayMicros = 200000;
  }
  return config;
}

// Through the menus up to the start of the transfer.
void StartInMenu(TmuxSession& tmux, bool pcReceives) {
  ASSERT_TRUE(tmux.WaitFor("Information")) << tmux.Screen();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitGone("Information"));
  if (pcReceives) {
    OpenEntry(tmux, {"Datei", "Empfangen", "Text/Datei"});
    ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei empfangen")) << tmux.Screen();
    tmux.Text("out.bin");
  } else {
    OpenEntry(tmux, {"Datei", "Senden", "Text/Datei"});
    ASSERT_TRUE(tmux.WaitFor("Text oder andere Datei senden")) << tmux.Screen();
    tmux.Text("in.bin");
  }
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Starten Sie bitte")) << tmux.Screen();
  tmux.Keys({"Enter"});
}

class SignalDuringTransfer : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringTransfer, EndsThroughTheExitProceduresAndRestoresEverything) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed here";
  const SignalCase& c = GetParam();
  TempDir dir;
  // No CAN and no EOT among the data, so that either on the line is the program's word.
  std::string data = Payload(kFileSize, unsigned(c.Signal));
  for (char& ch : data)
    if (ch == '\x18' || ch == '\x04') ch = 'x';
  WriteFileBytes(dir.File("in.bin"), data);
  PtyNotepad notepad(NotepadFor(c, data));
  ASSERT_TRUE(notepad.Ready());
  const std::string env = "VESKA_COM1=" + notepad.SlavePath();
  const std::string args = c.Menu ? "" : c.PcReceives ? std::string(c.Port) + " out.bin" : "in.bin " + std::string(c.Port);
  TmuxSession tmux(PaneCommand(dir.Path(), env, VeskaBinary(), args, !c.Menu));
  if (c.Menu) {
    StartInMenu(tmux, c.PcReceives);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(notepad.WaitForBlocks(3, 30000)) << tmux.Screen();
  const std::string pid = ReadFileBytes(dir.File("pid.txt"));
  ASSERT_FALSE(pid.empty());
  const size_t saidBefore = notepad.FromPc().size();
  ASSERT_EQ(kill(std::atoi(pid.c_str()), c.Signal), 0);

  ASSERT_TRUE(Eventually([&] { return !ReadFileBytes(dir.File("stty.after")).empty(); })) << tmux.Screen();
  EXPECT_EQ(ReadFileBytes(dir.File("rc.txt")), std::to_string(128 + c.Signal) + "\n");
  EXPECT_EQ(ReadFileBytes(dir.File("stty.after")), ReadFileBytes(dir.File("stty.before")));
  EXPECT_TRUE(SameSettings(notepad.SettingsNow(), notepad.SettingsBefore())) << "the serial device was left as VESKA set it";
  // After the signal the program abandons the transfer with CAN; it does not end it with EOT.
  // (Bytes that the Notepad wrote just before the port went back to echoing may come back too.)
  const std::string said = notepad.FromPc().substr(saidBefore);
  EXPECT_NE(said.find('\x18'), std::string::npos) << "the Notepad was not told that the transfer is off";
  EXPECT_EQ(said.find('\x04'), std::string::npos) << "the cut-off file was ended as if complete";
  if (c.PcReceives) {
    const std::string got = ReadFileBytes(dir.File("out.bin"));
    EXPECT_GE(got.size(), 2 * 128u) << "the blocks received before the signal are not on disk";
    EXPECT_LT(got.size(), kFileSize);
    EXPECT_EQ(got, data.substr(0, got.size()));
  } else {
    EXPECT_LT(notepad.Received().size(), kFileSize);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothFaces, SignalDuringTransfer,
    ::testing::Values(SignalCase{"CommandReceiveSigint", false, true, "COM1", SIGINT},
                      SignalCase{"CommandSendSigterm", false, false, "COM1IRQ", SIGTERM},
                      SignalCase{"CommandReceiveIrqSighup", false, true, "COM1IRQ", SIGHUP},
                      SignalCase{"CommandSendSigint", false, false, "COM1", SIGINT},
                      SignalCase{"MenuReceiveSigterm", true, true, "", SIGTERM},
                      SignalCase{"MenuSendSighup", true, false, "", SIGHUP},
                      SignalCase{"MenuReceiveSigint", true, true, "", SIGINT},
                      SignalCase{"CommandReceiveSigquit", false, true, "COM1", SIGQUIT},
                      SignalCase{"MenuReceiveSigquit", true, true, "", SIGQUIT}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- A local conversion --------------------------------------------------------------------

// A Notepad-form book of `records` records "Ab" (a length word and seven fields), about 11 bytes
// each, written straight to the file.
void WriteLargeBook(const std::string& path, size_t records) {
  static const char record[] = "\x0b\x00" "Ab\x00\x00\x00\x00\x00\x00\x00";
  std::string chunk;
  for (int i = 0; i < 100000; ++i) chunk.append(record, 11);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (size_t done = 0; done < records; done += 100000) std::fwrite(chunk.data(), 1, chunk.size(), f);
  std::fclose(f);
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The size of the file that a conversion writes beside its output ("." + the name + a suffix of
// its own), or -1 while there is none.
off_t SizeOfReplacement(const std::string& dir, const std::string& name) {
  off_t size = -1;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("." + name + ".", 0) == 0) size = SizeOf(dir + "/" + e->d_name);
  closedir(d);
  return size;
}

// A conversion of a large book stops at the signal, once its output has begun, through the exit
// chain with 128 + the signal; the old output is as it was, and the new one never comes, nor
// stays any part of it.
TEST(SignalDuringConversion, StopsAtTheNextRecordAndLeavesTheOldOutput) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    constexpr size_t kRecords = 12000000;  // 132 MB, some tenths of a second of work
    WriteLargeBook(dir.File("book.npd"), kRecords);
    if (HasFatalFailure()) return;
    WriteFileBytes(dir.File("out.txt"), "the old book\r\n");
    SpawnOptions o;
    o.Cwd = dir.Path();
    o.Out = o.Err = kSpawnNull;
    const Child child = Spawn({VeskaBinary(), "book.npd", "out.txt", "DBASE"}, o);
    ASSERT_TRUE(Eventually([&] { return SizeOfReplacement(dir.Path(), "out.txt") > 0; }, 30000))
        << "the output never began";
    ASSERT_EQ(kill(child.Pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    EXPECT_EQ(ExitCodeOf(status), 128 + signal);
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")), "the old book\r\n");
    EXPECT_EQ(SizeOfReplacement(dir.Path(), "out.txt"), -1) << "a part of the new book stayed";
  }
}

}  // namespace
