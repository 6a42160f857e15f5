/*
 * Spawns another program from an argument vector and returns its exit status along with the start
 * of its standard error. RunProgram builds argv from native strings, makes a close-on-exec pipe,
 * and prepares spawn file actions and attributes; SpawnObject destroys both on every return. After
 * spawning it closes its own write end, reads the pipe to its end with DrainErrors, and only then
 * reaps the child with WaitFor.
 */
#include "platform/sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/files.h"
#include "platform/sys/syserror.h"

extern char** environ;

namespace tessel::sys {

namespace {

constexpr std::size_t kErrorTextKept = 4096;

// A posix_spawn object, initialised and destroyed with its scope.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  // Destroy runs only when Init succeeded, so an object whose init failed is never destroyed.
  SpawnObject() : ok_(Init(&object_) == 0) {}
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* Get() { return &object_; }
  bool Ok() const { return ok_; }

 private:
  T object_;
  bool ok_;
};
using SpawnActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child starts with default signal handling and no blocked signal, whatever the host
// has set for itself.
bool ResetSignals(SpawnAttributes& attributes) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  return ::posix_spawnattr_setsigdefault(attributes.Get(), &all) == 0 &&
         ::posix_spawnattr_setsigmask(attributes.Get(), &none) == 0 &&
         ::posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

std::string DrainErrors(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    // Reading goes on past the 4096 kept bytes so the child never blocks on a full pipe; the loop
    // ends at end of file, which comes only once every write end is closed.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < kErrorTextKept)
      text.append(buffer, std::min(static_cast<std::size_t>(n), kErrorTextKept - text.size()));
  }
  return text;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // An end by signal is reported the way a shell reports it: killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::optional<ProgramResult> RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::vector<std::string> native;
  for (const auto& a : arguments) native.push_back(NativePath(a));
  std::vector<char*> argv;
  // These pointers point into native's strings, which stay unchanged until posix_spawn has used
  // them.
  for (auto& a : native) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  FileDescriptor readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.Ok() || !attributes.Ok() || !ResetSignals(attributes) ||
      ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.Get(), writeEnd.Get(), 2) != 0 ||
      ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3) != 0) {
    // The setup calls return an error number instead of setting errno, so every failure here is
    // reported as ENOMEM.
    SetLastErrorFromErrno(ENOMEM);
    return std::nullopt;
  }
  pid_t pid = 0;
  const std::string path = NativePath(program);
  if (int e = ::posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv.data(), environ); e != 0) {
    SetLastErrorFromErrno(e);
    return std::nullopt;
  }
  // Closing the parent's write end first lets the read below reach end of file once the child
  // exits; draining before waiting keeps a child that writes a lot to standard error from
  // stalling.
  writeEnd.Close();
  ProgramResult result;
  result.errorText = DrainErrors(readEnd.Get());
  result.status = WaitFor(pid);
  return result;
}

}  // namespace tessel::sys
