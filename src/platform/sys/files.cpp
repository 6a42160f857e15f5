#include "platform/sys/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/com/utf.h"
#include "platform/sys/syserror.h"

namespace tessel::sys {

namespace {

bool Fail(int e = errno) {
  SetLastErrorFromErrno(e);
  return false;
}

bool StatPath(std::u16string_view path, struct stat* st) {
  if (path.empty()) {
    SetLastErrorFromErrno(ENOENT);
    return false;
  }
  if (::stat(NativePath(path).c_str(), st) != 0) return Fail();
  return true;
}

}  // namespace

std::string RandomName(std::size_t n) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(n, 'x');
  for (auto& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

// The mask is read from the process status where the system shows it: setting it to read
// it back would let another thread create a file without the mask meanwhile.
unsigned NewFileMode() {
  mode_t mask = 022;
  if (auto status = ReadFile(u"/proc/self/status"); status && status->find("\nUmask:\t") != std::string::npos) {
    mask = static_cast<mode_t>(std::strtoul(status->c_str() + status->find("\nUmask:\t") + 8, nullptr, 8));
  } else {
    mask = ::umask(0);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

std::string NativePath(std::u16string_view path) { return ToUtf8(path); }
std::u16string FromNativePath(std::string_view path) { return FromUtf8(path); }

bool FileExists(std::u16string_view path) {
  struct stat st;
  return StatPath(path, &st);
}

bool IsRegularFile(std::u16string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::u16string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(std::u16string_view path) {
  struct stat st;
  if (!StatPath(path, &st)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() {
  int fd = Release();
  if (fd >= 0 && ::close(fd) != 0) return Fail();
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> ReadFile(std::u16string_view path) {
  FileDescriptor fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Fail(), std::nullopt;
  std::string data;
  struct stat st;
  if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(), std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

bool CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists) {
  FileDescriptor in(::open(NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Fail();
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return Fail();
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  FileDescriptor out(::open(NativePath(target).c_str(), flags, st.st_mode & 07777));
  if (!out) return Fail();
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    if (!WriteAll(out.Get(), buf, static_cast<std::size_t>(n))) return false;
  }
  return out.Close();
}

namespace {

// Replaces target by a hard link to the regular file that source names (following symbolic
// links); false, with target unchanged, when source cannot be read (a copy would fail the
// same way), is no regular file, or the system refuses the link (another file system, links
// not allowed). The link is made under a name of its own and renamed over target, so that
// target is never missing.
bool LinkOver(const std::string& source, const std::string& target) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st, linked;
  if (!in || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string link = target + "." + RandomName(8);
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  // The file linked must be the one looked at (it may have been replaced meanwhile).
  if (::lstat(link.c_str(), &linked) == 0 && linked.st_dev == st.st_dev && linked.st_ino == st.st_ino &&
      ::rename(link.c_str(), target.c_str()) == 0)
    return true;
  ::unlink(link.c_str());
  return false;
}

}  // namespace

bool MakeWorkingCopy(std::u16string_view source, std::u16string_view target) {
  const int saved = errno;
  if (!target.empty() && LinkOver(NativePath(source), NativePath(target))) return true;
  errno = saved;
  return CopyFile(source, target, false);
}

bool MakeOwnerWritable(std::u16string_view path) {
  struct stat st;
  if (!StatPath(path, &st)) return false;
  if ((st.st_mode & S_IWUSR) != 0) return true;
  if (::chmod(NativePath(path).c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return Fail();
  return true;
}

bool DeleteFile(std::u16string_view path) {
  if (::unlink(NativePath(path).c_str()) != 0) return Fail();
  return true;
}

bool MoveFile(std::u16string_view source, std::u16string_view target) {
  if (::rename(NativePath(source).c_str(), NativePath(target).c_str()) != 0) return Fail();
  return true;
}

bool CreateDirectory(std::u16string_view path) {
  if (::mkdir(NativePath(path).c_str(), 0777) != 0) return Fail();
  return true;
}

bool RemoveDirectory(std::u16string_view path) {
  if (::rmdir(NativePath(path).c_str()) != 0) return Fail();
  return true;
}

std::u16string WithSeparator(std::u16string_view path) {
  std::u16string p(path);
  if (!p.empty() && p.back() != kSeparator) p.push_back(kSeparator);
  return p;
}

std::u16string Extension(std::u16string_view path) {
  auto slash = path.find_last_of(kSeparator);
  auto name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of(u'.');
  if (dot == std::u16string_view::npos) return {};
  return std::u16string(name.substr(dot + 1));
}

std::u16string DirectoryOf(std::u16string_view path) {
  auto slash = path.find_last_of(kSeparator);
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, slash + 1));
}

std::u16string SystemTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  return WithSeparator(FromNativePath(dir));
}

std::u16string PrivateDirectory(std::u16string_view base) {
  std::u16string dir = WithSeparator(base) + FromUtf8("tessel-" + std::to_string(::getuid()));
  std::string native = NativePath(dir);
  if (::mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return Fail(), std::u16string();
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) return Fail(), std::u16string();
  // Someone else's directory, a link, or one that others may write into is not ours.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return Fail(EACCES), std::u16string();
  return WithSeparator(dir);
}

std::u16string MakeTempFile(std::u16string_view directory, std::u16string_view prefix, std::u16string_view suffix) {
  std::string dir = NativePath(WithSeparator(directory));
  std::string pre = NativePath(prefix), suf = NativePath(suffix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = dir + pre + RandomName(10) + suf;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return FromNativePath(path);
    }
    if (errno != EEXIST) return Fail(), std::u16string();
  }
  return Fail(EEXIST), std::u16string();
}

bool WriteFileAtomically(std::u16string_view path, std::string_view bytes) {
  std::u16string dir = DirectoryOf(path);
  std::u16string tmp = MakeTempFile(dir.empty() ? u"./" : std::u16string_view(dir), u".tessel-", u".tmp");
  if (tmp.empty()) return false;
  std::string native = NativePath(tmp);
  {
    FileDescriptor fd(::open(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd || !WriteAll(fd.Get(), bytes.data(), bytes.size()) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
      int e = errno;
      ::unlink(native.c_str());
      return Fail(e);
    }
  }
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) == 0) ::chmod(native.c_str(), st.st_mode & 07777);
  else ::chmod(native.c_str(), NewFileMode());
  if (!MoveFile(tmp, path)) {
    int e = errno;
    ::unlink(native.c_str());
    return Fail(e);
  }
  return true;
}

}  // namespace tessel::sys
