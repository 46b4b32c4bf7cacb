// The one way the server reads and writes its data files. `Env` is the seam to the file
// system: the POSIX one by default, a test's own where a read or a write must fail.
//
// Writes are atomic: the data goes to a temporary file in the same folder (named
// ".NAME.velkor-tmp-XXXXXX", a pattern no data file has), is flushed to disk, given its mode
// and renamed over the old file, and the folder is flushed too, so that a crash or a full
// disk never leaves a half-written file: the old one stays intact. Reads never throw.
#pragma once

#include <sys/types.h>

#include <functional>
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
// Removes the writer's temporaries that a crash during a save left in `folder`: the regular
// files whose name IsTemporaryName accepts, nothing else. Only safe while no save can be
// under way there (the program directory's lock held, before the worker starts). Returns the
// names removed, sorted.
std::vector<std::string> RemoveStrayTemporaries(const std::string& folder);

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

// What a reader made of a data file's lines: enough to tell a damaged file from an empty
// list. A reader counts as data every line it does not skip as blank or a comment (its
// header included), and as an entry every data line it understood, whether or not the entry
// was new.
struct LineTally {
  size_t data_lines = 0;
  size_t entries = 0;
  // False when the file has data lines but no header line the reader knows (for a format
  // that has one).
  bool header_known = true;
  // Why the lines cannot be taken for the list, for the log; empty when they can (a file of
  // only its header or only comments is a valid empty list).
  std::string Damage() const;
};

// How the load of a data file went (LoadDataFile).
struct DataFileLoad {
  enum class Status {
    kLoaded,   // read and parsed (possibly an empty list)
    kMissing,  // nothing at the path: an empty list
    kSetAside, // unreadable or damaged: moved to `aside`, the list is empty
    kHeld,     // unreadable or damaged, and no free name to move it to: left in place, the
               // list is empty, and the file must not be saved in this run
  };
  Status status = Status::kLoaded;
  std::string problem;  // what was wrong (kSetAside, kHeld)
  std::string aside;    // the new name (kSetAside)
};

// Reads `path` and hands its lines to `parse`, which fills its list and tallies them. A file
// that is there but cannot be read, or whose tally says it is damaged, is moved aside
// (MoveAsideUnreadable) and `parse` is called again on no lines, so the list is empty.
DataFileLoad LoadDataFile(const std::string& path,
                          const std::function<LineTally(const std::vector<std::string>&)>& parse,
                          Env& env = Env::Default());

// Moves a data file that cannot be used out of the way of the next save, which would
// replace it with the (empty) list: renamed to the first free name of path + ".unreadable",
// ".unreadable.1" .. ".unreadable.9", never over an existing one. Returns the new name, or
// empty when nothing is at `path` or no free name remains.
std::string MoveAsideUnreadable(const std::string& path);

// ReadWholeFile split into lines: "\n" ends a line, a trailing "\r" is dropped, a last line
// without a line end counts, a leading UTF-8 byte-order mark is skipped. Clears `lines`
// first; false when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines, Env& env = Env::Default());

}  // namespace velkor
