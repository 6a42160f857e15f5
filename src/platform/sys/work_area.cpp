#include "platform/sys/work_area.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/sys/files.h"
#include "platform/sys/syserror.h"

namespace tessel::sys {

namespace {

constexpr std::string_view kAreaPrefix = "work-";
constexpr const char* kLockName = "/.lock";

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);  // links inside are removed, never followed
}

// The areas this process made, each with its held lock; removed when the process ends (a
// child made by fork uses its parent's areas but leaves them to the parent).
class Areas {
 public:
  ~Areas() {
    for (auto& [base, area] : areas_)
      if (area.maker == ::getpid()) RemoveTree(area.path);
  }

  std::u16string For(std::u16string_view base) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = areas_.find(std::u16string(base));
    if (found != areas_.end()) {
      // Something else may have emptied the temporary directory meanwhile: then a new area.
      struct stat st;
      if (::lstat(found->second.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return found->second.name;
      areas_.erase(found);
    }
    std::u16string priv = PrivateDirectory(base);
    if (priv.empty()) return {};
    RemoveEndedWorkAreas(priv);
    std::string path = NativePath(priv) + std::string(kAreaPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data())) return SetLastErrorFromErrno(), std::u16string();
    FileDescriptor lock(::open((path + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
      SetLastErrorFromErrno();
      RemoveTree(path);
      return {};
    }
    Area& area = areas_[std::u16string(base)];
    area = {path, WithSeparator(FromNativePath(path)), std::move(lock), ::getpid()};
    return area.name;
  }

 private:
  struct Area {
    std::string path;
    std::u16string name;
    FileDescriptor lock;
    pid_t maker;
  };
  std::mutex mutex_;
  std::map<std::u16string, Area> areas_;
};

// The process id in an area's name "work-<pid>-XXXXXX"; 0 when the name is no area's.
pid_t AreaProcess(std::string_view name) {
  if (name.substr(0, kAreaPrefix.size()) != kAreaPrefix) return 0;
  name.remove_prefix(kAreaPrefix.size());
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return 0;
  return pid;
}

// True when the area's process has ended, judged by its lock (taken and kept by the caller
// in `lock` while it removes the area) or, for an area without a lock file, by its process id
// and its age.
bool Ended(const std::string& path, pid_t pid, std::chrono::seconds unlockedAge, FileDescriptor& lock) {
  lock = FileDescriptor(::open((path + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (lock) return ::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
  if (errno != ENOENT) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (std::time(nullptr) - st.st_mtime < unlockedAge.count()) return false;  // may be being made
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::u16string ProcessWorkArea(std::u16string_view base) {
  static Areas areas;
  return areas.For(base);
}

int RemoveEndedWorkAreas(std::u16string_view privateDirectory, std::chrono::seconds unlockedAge) {
  std::error_code error;
  std::filesystem::directory_iterator entries(NativePath(privateDirectory), error);
  if (error) return 0;
  int removed = 0;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    const pid_t pid = AreaProcess(name);
    if (pid == 0 || pid == ::getpid()) continue;
    FileDescriptor lock;
    if (!Ended(entry.path().string(), pid, unlockedAge, lock)) continue;
    RemoveTree(entry.path().string());
    ++removed;
  }
  return removed;
}

}  // namespace tessel::sys
