// The one way the server reads and writes its data files. `Env` is the seam to the file
// system: the POSIX one by default, a test's own where a read or a write must fail.
//
// Writes are atomic: the data goes to a temporary file in the same folder (named
// ".NAME.velkor-tmp-XXXXXX", a pattern no data file has), is flushed to disk, given its mode
// and renamed over the old file, and the folder is flushed too, so that a crash or a full
// disk never leaves a half-written file: the old one stays intact. Reads never throw.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class Env {
 public:
  virtual ~Env() = default;

  // The whole file; false (data empty) when it cannot be opened or read, or is a folder.
  virtual bool ReadFile(const std::string& path, std::string& data);
  // Replaces the file atomically with `data`, created with `mode`; false (old file
  // untouched) on any failure.
  virtual bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);

  // The POSIX file system. Stateless; shared by every server of the process.
  static Env& Default();
};

// The writer's temporary file for `path`, as a mkstemp pattern: ".NAME.velkor-tmp-XXXXXX" in
// the same folder.
std::string TemporaryPattern(const std::string& path);
// Whether a file name (without folder) is one of those temporaries.
bool IsTemporaryName(std::string_view name);

// A folder's path as the data file names are appended to it: "." for none, one '/' at the end.
std::string FolderWithSlash(std::string dir);

bool ReadWholeFile(const std::string& path, std::string& data, Env& env = Env::Default());
bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644,
                     Env& env = Env::Default());

// Why ReadFile fails for `path`, for a message: "is a folder", or the system's text.
std::string ReadFailureText(const std::string& path);

// Whether new files can be made in `folder` (a temporary file is created there and removed
// again: the only sure test, as permissions, the owner, a read-only mount and quotas all
// count). On failure `error` holds the errno.
bool CanCreateFiles(const std::string& folder, int& error);

// ReadWholeFile split into lines: "\n" ends a line, a trailing "\r" is dropped, a last line
// without a line end counts, a leading UTF-8 byte-order mark is skipped. Clears `lines`
// first; false when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, Env& env = Env::Default());

}  // namespace velkor
