// FD I/O: the host's file descriptors, with interrupted calls handled in this one place.
//
//   FdOpen        open(2); an interrupted open is tried again unless a stop signal is pending
//   FdRead        one read of what is there (0: end of file, -1: errno tells)
//   FdPread       the same at an offset
//   FdWrite       one write (may write less than asked)
//   FdWriteAll    writes everything, or fails (errno tells; EAGAIN on a full non-blocking fd)
//   FdClose       close(2); an interrupted close counts as done, as on Linux it is
//   FdStoppedBySignal   a call failed only because a signal that ends the program came
//
// Every call made while a signal that ends the program is pending fails with EINTR instead of
// waiting on: the next platform call then ends the program in order.
#pragma once

#include <sys/types.h>

#include <cstddef>

int FdOpen(const char* path, int flags, mode_t mode = 0);
ssize_t FdRead(int fd, void* buf, size_t size);
ssize_t FdPread(int fd, void* buf, size_t size, off_t offset);
ssize_t FdWrite(int fd, const void* data, size_t size);
bool FdWriteAll(int fd, const void* data, size_t size);
int FdClose(int fd);  // 0 or the host's errno
bool FdStoppedBySignal(int hostErrno);
