// The program directory's lock: one holder at a time, named in the file; released, it leaves
// an empty file; handed across an exec, it is adopted by the new program and by nothing else.
#include "core/program_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/temp_dir.h"

namespace velkor {
namespace {

using test_util::TempDir;

std::string Pid(long id) { return std::to_string(id) + "\n"; }

TEST(ProgramLock, OneHolderAtATimeNamedInTheFile) {
  TempDir dir;
  const std::string folder = dir.File("fresh");  // made by Take
  ProgramLock first;
  std::string message;
  ASSERT_EQ(first.Take(folder, message), ProgramLock::Status::kTaken) << message;
  EXPECT_TRUE(first.held());
  EXPECT_EQ(dir.Read("fresh/velkor.lock"), Pid(::getpid()));
  EXPECT_EQ(ProgramLock::HolderOf(folder), ::getpid());

  // A second open file of the same lock conflicts even inside one process, as a second
  // server would.
  ProgramLock second;
  EXPECT_EQ(second.Take(folder, message), ProgramLock::Status::kHeld);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(message, "the program directory " + folder + " is in use by another server (process " +
                         std::to_string(::getpid()) + ")");

  first.Release();
  EXPECT_EQ(dir.Read("fresh/velkor.lock"), "");  // no stale process id
  EXPECT_EQ(ProgramLock::HolderOf(folder), 0);
  EXPECT_EQ(second.Take(folder, message), ProgramLock::Status::kTaken) << message;
}

TEST(ProgramLock, AFolderThatCannotBeMadeIsAFailureNamingIt) {
  TempDir dir;
  dir.Write("plain-file", "x");
  const std::string folder = dir.File("plain-file/sub");
  ProgramLock lock;
  std::string message;
  EXPECT_EQ(lock.Take(folder, message), ProgramLock::Status::kFailed);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(message.rfind("cannot use the program directory " + folder + ": ", 0), 0u) << message;
}

// What a restart does: the lock kept across exec is adopted by the new program, which then
// holds it alone; the variable is consumed so that a program it starts does not adopt it.
TEST(ProgramLock, KeptAcrossExecIsAdoptedByTheNextTake) {
  TempDir dir;
  ProgramLock lock;
  std::string message;
  ASSERT_EQ(lock.Take(dir.path(), message), ProgramLock::Status::kTaken);
  lock.KeepAcrossExec();
  const char* inherited = std::getenv(ProgramLock::kInheritedVariable);
  ASSERT_NE(inherited, nullptr);
  const int fd = std::atoi(inherited);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child shares the open file, as the exec'd copy does: it adopts it.
    ProgramLock next;
    std::string why;
    const bool adopted = next.Take(dir.path(), why) == ProgramLock::Status::kTaken;
    const bool consumed = std::getenv(ProgramLock::kInheritedVariable) == nullptr;
    const bool closes_on_exec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    ::_exit(adopted && consumed && closes_on_exec ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ProgramLock::HolderOf(dir.path()), child);  // the adopter wrote its own id
  ::unsetenv(ProgramLock::kInheritedVariable);
}

TEST(ProgramLock, AnInheritedDescriptorOfAnotherFileIsLeftAlone) {
  TempDir dir;
  dir.Write("other", "");
  const int other = ::open(dir.File("other").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ::setenv(ProgramLock::kInheritedVariable, std::to_string(other).c_str(), 1);
  ProgramLock lock;
  std::string message;
  ASSERT_EQ(lock.Take(dir.path(), message), ProgramLock::Status::kTaken) << message;
  EXPECT_EQ(std::getenv(ProgramLock::kInheritedVariable), nullptr);
  EXPECT_GE(::fcntl(other, F_GETFD), 0);  // still open: not ours to take or close
  EXPECT_EQ(dir.Read("velkor.lock"), Pid(::getpid()));
  ::close(other);
}

}  // namespace
}  // namespace velkor
