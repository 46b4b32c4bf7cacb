#include "core/program_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velkor {

namespace {

std::string LockPath(const std::string& dir) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.back() != '/') path += '/';
  return path + std::string(ProgramLock::kFileName);
}

std::string CannotUse(const std::string& dir, int error) {
  return "cannot use the program directory " + dir + ": " + std::strerror(error);
}

}  // namespace

ProgramLock::Status ProgramLock::Take(const std::string& dir, std::string& message) {
  Release();
  message.clear();
  const std::string path = LockPath(dir);
  if (AdoptInherited(path)) return Status::kTaken;

  std::error_code ec;
  std::filesystem::create_directories(dir.empty() ? "." : dir, ec);
  if (ec) {
    message = CannotUse(dir, ec.value());
    return Status::kFailed;
  }
  // Opened for writing on purpose: a folder or a file that this user cannot write fails here,
  // before anything else of the folder is touched.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    message = CannotUse(dir, errno);
    return Status::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
      message = CannotUse(dir, error);
      return Status::kFailed;
    }
    const long holder = HolderOf(dir);
    message = "the program directory " + dir + " is in use by another server" +
              (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string());
    return Status::kHeld;
  }
  fd_ = fd;
  WriteOwnId();
  return Status::kTaken;
}

bool ProgramLock::AdoptInherited(const std::string& path) {
  const char* text = std::getenv(kInheritedVariable);
  if (!text) return false;
  std::string_view value(text);
  ::unsetenv(kInheritedVariable);  // once: a later copy started from here must not see it
  int fd = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
  if (ec != std::errc() || end != value.data() + value.size() || fd < 0) return false;
  // Only the descriptor of this very file is ours to adopt; anything else is left alone.
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
  // The same open file already holds the lock; asking again only confirms it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  WriteOwnId();
  return true;
}

void ProgramLock::WriteOwnId() {
  const std::string id = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(fd_, 0) != 0) return;
  // The id is a courtesy for the message of a second server; the lock works without it.
  [[maybe_unused]] ssize_t n = ::pwrite(fd_, id.data(), id.size(), 0);
}

void ProgramLock::KeepAcrossExec() {
  if (fd_ < 0) return;
  ::fcntl(fd_, F_SETFD, 0);
  ::setenv(kInheritedVariable, std::to_string(fd_).c_str(), 1);
}

void ProgramLock::Release() {
  if (fd_ < 0) return;
  [[maybe_unused]] int r = ::ftruncate(fd_, 0);
  ::close(fd_);  // ends the lock
  fd_ = -1;
}

long ProgramLock::HolderOf(const std::string& dir) {
  const int fd = ::open(LockPath(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buf[32];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return 0;
  long id = 0;
  auto [end, ec] = std::from_chars(buf, buf + n, id);
  if (ec != std::errc() || end == buf) return 0;
  return id;
}

}  // namespace velkor
