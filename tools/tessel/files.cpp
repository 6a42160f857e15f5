// The tool's files: its temporary files in the component's working area, the cleaning up
// when a command is interrupted, the input files as the component reads them, and outputs
// written whole (or not at all) wherever they go.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "cli.h"

namespace tessel::cli {

namespace {

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void Fail(const std::string& name, int error) {
  throw CommandError{kToolFault, name + ": " + std::strerror(error)};
}

// Waits for an interruption, removes the working area, then ends the process as the signal
// would have. (The component's saves leave no temporary file of their own.)
void WaitForInterruption(sigset_t set) {
  int signal = 0;
  if (::sigwait(&set, &signal) != 0) return;
  std::error_code ignored;
  std::string area = TesselWorkArea();
  if (!area.empty()) std::filesystem::remove_all(area, ignored);
  if (::isatty(STDERR_FILENO)) ::write(STDERR_FILENO, "\n", 1);  // after a progress line
  ::signal(signal, SIG_DFL);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

std::string RandomLetters(int count) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string letters;
  for (int i = 0; i < count; ++i) letters += kChars[rng() % (sizeof kChars - 1)];
  return letters;
}

std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Where writing to `path` ends up when it names no existing file: a symbolic link (of a
// chain) that names a missing file is followed to it.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return path;
    link.resize(static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  Fail(path, ELOOP);
}

void WriteAll(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(name, n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void HandleInterruptions() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kInterruptions) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);  // every thread made later inherits it
  std::thread(WaitForInterruption, set).detach();
}

std::string ToolTempDirectory() {
  std::string base;
  errno = 0;
  std::string area = TesselWorkArea(&base);
  if (area.empty())
    throw CommandError{kToolFault, "no private working folder can be made in the temporary folder " + base +
                                               " (" + std::strerror(errno ? errno : EACCES) +
                                               "): set TMPDIR to a folder you can write to"};
  return area;
}

InputFile::InputFile(const std::string& path, std::string_view extensionForStdin, std::string displayName) {
  if (path == "-") {
    path_ = ToolTempDirectory() + "standard-input." + std::string(extensionForStdin);
    display_ = "standard input";
    temporary_ = true;
    ShowPathAs(path_, display_);
    std::ofstream out(path_, std::ios::binary);
    out << std::cin.rdbuf();
    if (!out.flush()) Fail("standard input", errno);
    return;
  }
  display_ = path_ = path;
  if (!displayName.empty()) display_ = std::move(displayName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) throw CommandError{kToolFault, path + ": no such file"};
    Fail(path, errno);
  }
  if (S_ISDIR(st.st_mode)) throw CommandError{kToolFault, path + ": a directory, not a file"};
  if (!S_ISREG(st.st_mode)) throw CommandError{kToolFault, path + ": not a regular file"};
  if (::access(path.c_str(), R_OK) != 0) Fail(path, errno);
}

InputFile::~InputFile() {
  if (temporary_) std::remove(path_.c_str());
}

std::string InputFile::Extension() const { return UpperExtension(path_); }

OutputFile::OutputFile(const std::string& path) : display_(path) {
  if (path.empty() || path == "-") return;
  target_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CommandError{kToolFault, path + ": a directory, not a file"};
    // A file without write permission is read-only, also for a privileged user.
    if (S_ISREG(st.st_mode) && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
      throw CommandError{kToolFault, path + ": read-only, not replaced"};
    return;
  }
  const std::string folder = DirectoryOf(FollowLinks(path));
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw CommandError{kToolFault, path + ": the folder " + folder + " does not exist"};
}

std::string OutputFile::SavePath(std::string_view defaultExtension) {
  if (!target_.empty()) return target_;
  staged_ = ToolTempDirectory() + "output-" + RandomLetters(6) + "." + std::string(defaultExtension);
  ShowPathAs(staged_, "standard output");
  return staged_;
}

std::string OutputFile::Extension(std::string_view defaultExtension) const {
  std::string extension = UpperExtension(target_);
  return extension.empty() ? std::string(defaultExtension) : extension;
}

void OutputFile::Commit() {
  if (staged_.empty()) return;
  std::ifstream saved(staged_, std::ios::binary);
  std::string bytes = ReadAll(saved);
  std::remove(staged_.c_str());
  staged_.clear();
  Write(bytes);
}

OutputFile::~OutputFile() {
  if (!staged_.empty()) std::remove(staged_.c_str());
}

void OutputFile::Write(std::string_view bytes) {
  if (target_.empty()) {
    WriteAll(STDOUT_FILENO, bytes, "standard output");
    return;
  }
  // The component's own way: whole or not at all, through links, into devices and FIFOs.
  Require(TesselWriteFile(target_.c_str(), bytes.data(), bytes.size()), display_);
}

}  // namespace tessel::cli
