// Opens the file dialog on the user's terminal, as the menu face does, and writes what it ended
// with to the file named by the first argument: the closing command on the first line, the chosen
// path (the host's name) on the second.
#include <cstdio>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/directory.h"
#include "platform/tv/tv.h"
#include "ui/message_box.h"
#include "ui/file_dialog.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_probe <result file>\n");
    return 2;
  }
  HostInstallSignalHandlers();
  MsgBoxInit();
  StdDlgInit();
  TApplication app;
  app.Init();
  auto* dialog = new TFileChooser("*.*", "Text senden", "~N~ame", dfOkButton, 101);
  const uint16_t result = Desktop->ExecView(dialog);
  std::string chosen;
  if (result != cmCancel) chosen = dialog->ChosenHostFile();
  delete dialog;
  app.Done();

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%u\n%s\n", unsigned(result), chosen.c_str());
  std::fclose(out);
  Halt(0);
}
