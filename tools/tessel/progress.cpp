// The progress line of a command on a large file: on standard error when it is a terminal,
// a percentage of the file read (the position of the component's descriptor of it), then
// the phase, updated in place and cleared at the end.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "cli.h"

namespace tessel::cli {

namespace {

constexpr off_t kProgressThreshold = off_t{16} << 20;
constexpr auto kInterval = std::chrono::milliseconds(100);

// Where the process's descriptor of the file (device and inode) is, or -1 when none is open.
long long ReadPosition(dev_t device, ino_t inode) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  long long position = -1;
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    const std::string fd = entry->d_name;
    if (::stat(("/proc/self/fd/" + fd).c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string key;
    long long value = 0;
    while (info >> key >> value)
      if (key == "pos:") {
        position = std::max(position, value);
        break;
      }
  }
  ::closedir(fds);
  return position;
}

class ProgressLine {
 public:
  void Start(const std::string& shown, const std::string& path, const std::string& phase) {
    Stop();
    struct stat st;
    if (Options().verbosity < 0 || !::isatty(STDERR_FILENO) || ::stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size < kProgressThreshold)
      return;
    std::lock_guard<std::mutex> guard(mutex_);
    shown_ = shown;
    phase_ = phase;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    size_ = st.st_size;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Phase(const std::string& phase) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!running_) return;
    phase_ = phase;
    reading_ = false;
    Draw();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!running_) return;
      running_ = false;
    }
    wake_.notify_all();
    thread_.join();
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  ~ProgressLine() { Stop(); }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
      Draw();
      wake_.wait_for(lock, kInterval);
    }
  }
  // Called with the mutex held.
  void Draw() {
    std::string line = "tessel: " + shown_ + ": " + phase_;
    if (reading_) {
      const long long position = ReadPosition(device_, inode_);
      if (position >= 0) line += " " + std::to_string(position * 100 / size_) + "%";
    }
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool running_ = false, reading_ = true;
  std::string shown_, phase_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  long long size_ = 1;
};

ProgressLine& Line() {
  static ProgressLine line;
  return line;
}

}  // namespace

void StartProgress(const std::string& shown, const std::string& path, const std::string& phase) {
  Line().Start(shown, path, phase);
}
void ProgressPhase(const std::string& phase) { Line().Phase(phase); }
void EndProgress() { Line().Stop(); }

}  // namespace tessel::cli
