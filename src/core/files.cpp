/*
 * Reads whole files into memory, replaces them through a temporary file and a rename, and moves
 * damaged ones aside before a later save can overwrite them. Functions that take an Env read and
 * write through it, while the checks and renames around them call the system directly.
 * LoadDataFile joins the parts: ReadTextLines, the caller's parse, LineTally::Damage and, when the
 * file is unusable, MoveAsideUnreadable.
 */
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/text_file.h"

namespace velkor {

namespace {

// Shared by TemporaryPattern and IsTemporaryName; both must follow the same layout, or leftovers
// of a crash would no longer be recognised.
constexpr std::string_view kMarker = ".velkor-tmp-";
constexpr size_t kRandomPart = 6;  // mkstemp's XXXXXX

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    // One call may take only part of the data, so the loop goes on from where it stopped. A result
    // of 0 counts as failure, as retrying it could loop forever.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The folder of `path` ("." for a bare name) and the name in it.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  // "/a" gives "/" and "a"; "data/" gives an empty name, which WriteFileAtomic refuses.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// A rename is durable only once the folder's entry is on disk too.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure is ignored here, since the new file is already in place by then.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool Env::ReadFile(const std::string& path, std::string& data) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Opening a folder for reading succeeds, so it has to be recognised separately.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // A read that breaks off midway must not pass on the part it got.
  if (!ok) data.clear();
  return ok;
}

bool Env::WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string folder, name;
  SplitPath(path, folder, name);
  if (name.empty()) return false;
  std::string tmp = TemporaryPattern(path);
  // Replaces the X characters in tmp with the name really made, which the rename and unlink below
  // use. Being in the target's folder, the file can be renamed without crossing file systems.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600, and fchmod sets the wanted one regardless of the
  // umask. The flush must come before the rename, or a crash could leave the new name on
  // incomplete data.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
  // close can still report a write error, so it counts before the old file is replaced.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

std::string TemporaryPattern(const std::string& path) {
  std::string folder, name;
  SplitPath(path, folder, name);
  // The root folder becomes an empty prefix, so "/a" gives "/.a.velkor-tmp-XXXXXX" without a
  // double slash; a bare "a" gives "./.a.velkor-tmp-XXXXXX".
  return (folder == "/" ? "" : folder) + "/." + name + std::string(kMarker) + std::string(kRandomPart, 'X');
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + kMarker.size() + kRandomPart || name[0] != '.') return false;
  // The marker is located from the end, as the name before it has any length:
  // ".a.velkor-tmp-Ab12Cd" has 20 characters, so the 12-character marker must start at 20 - 6 - 12
  // = 2. The last six characters themselves are not checked.
  const size_t at = name.size() - kRandomPart - kMarker.size();
  return at >= 1 && name.substr(at, kMarker.size()) == kMarker;
}

std::vector<std::string> RemoveStrayTemporaries(const std::string& folder) {
  std::vector<std::string> removed;
  const std::string base = FolderWithSlash(folder);
  DIR* d = ::opendir(base.c_str());
  if (!d) return removed;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!IsTemporaryName(name)) continue;
    struct stat st {};
    // Never a folder or a link someone named so: only what the writer itself makes.
    if (::lstat((base + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink((base + name).c_str()) == 0) removed.push_back(name);
  }
  ::closedir(d);
  std::sort(removed.begin(), removed.end());
  return removed;
}

Env& Env::Default() {
  static Env posix;
  return posix;
}

std::string FolderWithSlash(std::string dir) {
  // Must come first, because back() on an empty string is undefined.
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool ReadWholeFile(const std::string& path, std::string& data, Env& env) { return env.ReadFile(path, data); }

bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, Env& env) {
  return env.WriteFileAtomic(path, data, mode);
}

std::string LineTally::Damage() const {
  if (data_lines == 0) return {};
  const std::string lines = std::to_string(data_lines) + (data_lines == 1 ? " data line" : " data lines");
  if (!header_known) return lines + " but no header line this version knows";
  // A single understood line is enough to accept the file: 40 data lines with 1 entry are no
  // damage, 40 with 0 are.
  if (entries == 0) return lines + " and not one entry in them";
  return {};
}

std::string MoveAsideUnreadable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // missing: nothing to keep
  for (int i = 0; i < 10; ++i) {
    std::string aside = path + ".unreadable";
    if (i > 0) aside += "." + std::to_string(i);
    // Never over an earlier copy, even one that appears meanwhile.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    // Only a taken name moves on to the next number; errors other than a missing flag end the
    // search, as another name would not help.
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return {};
    // A file system without the flag: the check and the rename are two steps there.
    if (::lstat(aside.c_str(), &st) == 0) continue;
    return std::rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
  }
  return {};
}

// May call parse twice, so parse has to replace its list each time, not add to it; otherwise
// entries from a damaged file would stay.
DataFileLoad LoadDataFile(const std::string& path,
                          const std::function<LineTally(const std::vector<std::string>&)>& parse, Env& env) {
  DataFileLoad load;
  std::vector<std::string> lines;
  struct stat st {};
  if (!ReadTextLines(path, lines, env)) {
    parse({});
    // lstat does not follow links, so a link to nothing counts as present but unreadable, not as
    // missing.
    if (::lstat(path.c_str(), &st) != 0) {
      load.status = DataFileLoad::Status::kMissing;
      return load;
    }
    // The text is made before the move below, because ReadFailureText opens the path again to find
    // the reason.
    load.problem = "cannot be read (" + ReadFailureText(path) + ")";
  } else {
    load.problem = parse(lines).Damage();
    if (load.problem.empty()) return load;
    parse({});
  }
  load.aside = MoveAsideUnreadable(path);
  load.status = load.aside.empty() ? DataFileLoad::Status::kHeld : DataFileLoad::Status::kSetAside;
  return load;
}

std::string ReadFailureText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "is a folder";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  // The file opens now, so the failure came from reading it or has passed since.
  return "read error";
}

bool CanCreateFiles(const std::string& folder, int& error) {
  // Named like the writer's temporaries, so that one left by a crash is known for what it is.
  std::string probe = TemporaryPattern((folder.empty() ? std::string(".") : folder) + "/velkor-write-test");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, before another call can change errno.
    error = errno;
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  error = 0;
  return true;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, Env& env) {
  lines.clear();
  std::string data;
  if (!env.ReadFile(path, data)) return false;
  lines = SplitTextLines(data);
  return true;
}

}  // namespace velkor
