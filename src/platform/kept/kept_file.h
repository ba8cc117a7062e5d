// Files that VESKA keeps between runs in its settings directory ($XDG_CONFIG_HOME/veska,
// ~/.config/veska without it): lines of text, read whole and replaced whole.
//
//   KeptPath       the host path of a kept file, by its name
//   KeptRead       its lines as they stand (none when there is no such file)
//   KeptUpdate     its lines changed by the caller and written back, one run at a time
//   KeptProblemText  why a file was passed over or not written, for a note
//
// A kept file is only ever a regular file: a symbolic link, a FIFO, a device or a directory in
// its place is passed over without being opened for reading (nothing waits), and never written
// through or replaced. Lines end with LF or CR LF; they come without their line end and are
// written back with LF.
//
// Writing takes the lock file beside the kept file (its name and ".lock", flock), reads the
// file as it stands then, lets the caller change its lines, and writes them to a new file in the
// same folder that is renamed over the old one: two runs saving at once both keep what they
// saved, and a reader sees the old file or the new one, never a part. Nothing is written into a
// folder or over a file that belongs to another user (root with another user's HOME leaves that
// user's files alone); folders made are 0700, files 0600, whatever the umask.
#pragma once

#include <functional>
#include <string>
#include <vector>

// What went wrong with a kept file: `Where` (host bytes) is the file or folder it is about.
struct TKeptResult {
  bool Ok = true;
  std::string Where;
  std::string Reason;  // code page 437: "keine gew\x94hnliche Datei", the host's reason, ...
};

std::string KeptPath(const std::string& name);
TKeptResult KeptRead(const std::string& name, std::vector<std::string>& lines);
TKeptResult KeptUpdate(const std::string& name, const std::function<void(std::vector<std::string>& lines)>& change);
// "<where>: <reason>" in code page 437.
std::string KeptProblemText(const TKeptResult& result);
