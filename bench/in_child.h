// One iteration of a benchmark in a child process, so that its peak memory and CPU time are
// its own and nothing it leaves behind disturbs the next one.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

namespace tessel::bench {

// Runs `work` in a child; its record (trivially copyable) comes back through a pipe, with
// the child's resource use (everything it waited for included). False when the child gave
// no record.
template <class Record, class Work>
bool RunInChild(Work&& work, Record& record, struct rusage& usage) {
  static_assert(std::is_trivially_copyable_v<Record>);
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(fds[0]);
    Record own = work();
    (void)!::write(fds[1], &own, sizeof own);
    ::_exit(0);
  }
  ::close(fds[1]);
  const bool received = ::read(fds[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record);
  ::close(fds[0]);
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  return received;
}

}  // namespace tessel::bench
