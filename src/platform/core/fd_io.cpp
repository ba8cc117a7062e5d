#include "platform/core/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/host.h"

namespace {

// Runs `call` again after EINTR, unless a recorded signal is to end the program. A stop request
// (Ctrl-Z) that interrupted the call is served first, so that the terminal is given back even
// while the program waits on a file.
template <typename Call>
auto Retried(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR || HostSignalPending() != 0) return result;
    HostServeSuspend();
  }
}

}  // namespace

int FdOpen(const char* path, int flags, mode_t mode) {
  return Retried([&] { return ::open(path, flags, mode); });
}

ssize_t FdRead(int fd, void* buf, size_t size) {
  return Retried([&] { return ::read(fd, buf, size); });
}

ssize_t FdPread(int fd, void* buf, size_t size, off_t offset) {
  return Retried([&] { return ::pread(fd, buf, size, offset); });
}

ssize_t FdWrite(int fd, const void* data, size_t size) {
  return Retried([&] { return ::write(fd, data, size); });
}

bool FdWriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = FdWrite(fd, at, size);
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    at += n;
    size -= size_t(n);
  }
  return true;
}

int FdClose(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

bool FdStoppedBySignal(int hostErrno) { return hostErrno == EINTR && HostSignalPending() != 0; }
