// The lock that keeps two servers off one program directory: an exclusive flock(2) on the
// file "velkor.lock" in that folder, held for as long as the server runs. Two servers on one
// folder would both write its data files at shutdown, and the last one would win.
//
// The file holds the holder's process id, so that a second server can name it. The lock
// belongs to the open file, not to the file's contents: it ends when the holder exits,
// however it exits (a stale process id in the file means nothing). It passes to the
// restarted copy of the program, which replaces the process with exec: KeepAcrossExec leaves
// the descriptor open and names it in the environment, and the new copy's Take adopts it, so
// that no other server can slip in between.
//
// The file itself is never removed: a server that removed it while another was about to
// lock it would let a third create a new file and lock that one too.
//
// Owned by the program's main thread; not thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

class ProgramLock {
 public:
  static constexpr std::string_view kFileName = "velkor.lock";
  // The environment variable that hands the descriptor to the restarted copy.
  static constexpr const char* kInheritedVariable = "VELKOR_LOCK_FD";

  enum class Status {
    kTaken,   // this process holds the lock
    kHeld,    // another process holds it
    kFailed,  // the folder or the lock file cannot be made or opened for writing
  };

  ProgramLock() = default;
  ~ProgramLock() { Release(); }
  ProgramLock(const ProgramLock&) = delete;
  ProgramLock& operator=(const ProgramLock&) = delete;

  // Takes the lock of `dir`, creating the folder when it is missing, and writes this
  // process's id into the file. Anything but kTaken leaves `message` saying why, naming the
  // folder (and the holder's process id when the file gives it), ready for the user.
  Status Take(const std::string& dir, std::string& message);

  bool held() const { return fd_ >= 0; }

  // Lets the lock survive the exec of a restart (see above). Call just before exec.
  void KeepAcrossExec();

  // Empties the file (its process id is no longer true) and ends the lock. Nothing when the
  // lock is not held.
  void Release();

  // The process id that the lock file of `dir` names, or 0 when it names none.
  static long HolderOf(const std::string& dir);

 private:
  bool AdoptInherited(const std::string& path);
  void WriteOwnId();

  int fd_ = -1;
};

}  // namespace velkor
