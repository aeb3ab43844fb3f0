// The table of host calls under the file layer (host layer only: it has
// POSIX types). Every POSIX call of the DOS file services goes through these
// wrappers, never directly, so that the seam of platform/dos/host_calls.h sees
// each one. A wrapper that fails sets errno and answers -1 (or nullptr) as the
// host call does; an armed failure fails it the same way without calling the
// host.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::host {

int Open(const char* path, int flags, mode_t mode = 0);
int Close(int fd);
ssize_t Read(int fd, void* buffer, size_t count);
ssize_t Write(int fd, const void* data, size_t count);
off_t Seek(int fd, off_t offset, int whence);
int Stat(const char* path, struct stat* st);
int Lstat(const char* path, struct stat* st);
int Fstat(int fd, struct stat* st);
int Access(const char* path, int how);  // counted as a Stat
int Truncate(int fd, off_t length);
int Lock(int fd, int command, struct flock* lock);  // F_OFD_SETLK, F_OFD_GETLK
int RenameNoReplace(const char* from, const char* to);
int Unlink(const char* path);
// The names in a directory, "." and ".." left out.
int ListDirectory(const char* path, std::vector<std::string>& names);
int GetCwd(std::string& path);
int Sync(int fd);
int ChangeDirectory(const char* path);

}  // namespace platform::host
