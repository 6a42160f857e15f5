#include "platform/sys/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/com/utf.h"
#include "platform/sys/syserror.h"
#include "tessel/files.h"

namespace tessel::sys {

namespace {

bool Fail(int e = errno) {
  SetLastErrorFromErrno(e);
  errno = e;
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

FileDescriptor OpenRegularFile(const std::string& nativePath) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  FileDescriptor fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Fail(), FileDescriptor();
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) return Fail(), FileDescriptor();
  if (S_ISDIR(st.st_mode)) return Fail(EISDIR), FileDescriptor();
  if (!S_ISREG(st.st_mode)) {
    SetLastError(err::FileInvalid);
    errno = EINVAL;
    return FileDescriptor();
  }
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) return Fail(ENOSPC);  // nothing taken: the device is full
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> ReadFile(std::u16string_view path) {
  FileDescriptor fd = OpenRegularFile(NativePath(path));
  if (!fd) return std::nullopt;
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
  FileDescriptor in = OpenRegularFile(NativePath(source));
  if (!in) return false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return Fail();
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  const std::string native = NativePath(target);
  FileDescriptor out(::open(native.c_str(), flags, st.st_mode & 07777));
  struct stat made;
  if (!out || ::fstat(out.Get(), &made) != 0) return Fail();
  // A copy that fails part way (a full disk) is removed, as long as its name still names it:
  // a part of a file would pass for the file. A device or a FIFO written into stays.
  auto partial = [&] {
    const int error = errno;
    struct stat named;
    if (S_ISREG(made.st_mode) && ::lstat(native.c_str(), &named) == 0 && named.st_dev == made.st_dev &&
        named.st_ino == made.st_ino)
      ::unlink(native.c_str());
    errno = error;
    return false;
  };
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in.Get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail();
      return partial();
    }
    if (n == 0) break;
    if (!WriteAll(out.Get(), buf, static_cast<std::size_t>(n))) return partial();
  }
  return out.Close() || partial();
}

namespace {

// Replaces target by a hard link to the regular file that source names (following symbolic
// links); false, with target unchanged, when source cannot be read (a copy would fail the
// same way), is no regular file, or the system refuses the link (another file system, links
// not allowed). The link is made under a name of its own and renamed over target, so that
// target is never missing.
bool LinkOver(const std::string& source, const std::string& target) {
  FileDescriptor in = OpenRegularFile(source);
  struct stat st, linked;
  if (!in || ::fstat(in.Get(), &st) != 0) return false;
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
  const DWORD savedError = LastError();
  if (!target.empty() && LinkOver(NativePath(source), NativePath(target))) return true;
  errno = saved;
  SetLastError(savedError);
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

namespace {

constexpr char kTemporaryPrefix[] = ".tessel-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryRandom = 10;
constexpr int kMaxLinks = 40;
constexpr time_t kStaleSeconds = 60;

std::string DirectoryPart(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a chain of symbolic links ends at (the path itself when it is none); a
// dangling link gives the path it names, where the file is to be made.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::optional(path) : std::nullopt;
    if (!S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return std::nullopt;
    link.resize(static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : DirectoryPart(path) + "/" + link;
  }
  errno = ELOOP;
  return std::nullopt;
}

bool IsTemporaryName(std::string_view name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  return name.size() == prefix + kTemporaryRandom + suffix && name.substr(0, prefix) == kTemporaryPrefix &&
         name.substr(name.size() - suffix) == kTemporarySuffix;
}

// Removes the temporary files of saves whose writer is gone: nobody holds their lock, and
// they have not changed for a minute (a new one is locked right after it is made).
void RemoveStaleTemporaries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  const int saved = errno;
  const time_t now = ::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    FileDescriptor fd(::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st, now_st;
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
    if (::fstatat(::dirfd(dir), entry->d_name, &now_st, AT_SYMLINK_NOFOLLOW) == 0 && now_st.st_dev == st.st_dev &&
        now_st.st_ino == st.st_ino)
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
  errno = saved;
}

std::string TemporaryName(const std::string& directory) {
  return directory + "/" + kTemporaryPrefix + RandomName(kTemporaryRandom) + kTemporarySuffix;
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

void AtomicFile::Abandon() noexcept {
  if (!named_.empty() && !direct_) ::unlink(named_.c_str());
  named_.clear();
  fd_ = FileDescriptor();
}

bool AtomicFile::Open(const std::string& target) {
  Abandon();
  direct_ = false;
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail();
  if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO is not replaced by a file: the bytes go into it.
    fd_ = FileDescriptor(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd_) return Fail();
    direct_ = true;
    target_ = target;
    return true;
  }
  auto followed = FollowLinks(target);
  if (!followed) return Fail();
  target_ = *followed;
  directory_ = DirectoryPart(target_);
  struct stat dir;
  if (::stat(directory_.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return Fail(ENOENT);
  // A file without write permission is read-only, also for a privileged user.
  if (exists && ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0)) return Fail(EACCES);
  if (!OpenTemporary()) return false;
  if (exists) {
    if (::fchmod(fd_.Get(), st.st_mode & 07777) != 0) return Abandon(), Fail();
    if (::fchown(fd_.Get(), st.st_uid, st.st_gid) != 0) {
      // Only a privileged user can give the file away; the new file stays the saver's.
    }
  }
  return true;
}

bool AtomicFile::OpenTemporary() {
  RemoveStaleTemporaries(directory_);
  // 0666 less the umask, as for any new file; an existing target's mode is set afterwards.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd_ = FileDescriptor(::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (fd_) {
      ::flock(fd_.Get(), LOCK_EX);  // held on whatever name it gets, until it is in place
      return true;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(directory_);
    fd_ = FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_) {
      named_ = std::move(name);
      ::flock(fd_.Get(), LOCK_EX);
      return true;
    }
    if (errno != EEXIST) return Fail();
  }
  return Fail(EEXIST);
}

bool AtomicFile::Commit() {
  if (!fd_) return Fail(EBADF);
  if (direct_) return fd_.Close();
  auto fail = [&](int e) {
    Abandon();
    return Fail(e);
  };
  if (::fsync(fd_.Get()) != 0) return fail(errno);
  if (named_.empty()) {
    // The unnamed file gets a name only now that it is complete.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    for (int attempt = 0; named_.empty() && attempt < 100; ++attempt) {
      std::string name = TemporaryName(directory_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        named_ = std::move(name);
      else if (errno != EEXIST)
        return fail(errno);
    }
    if (named_.empty()) return fail(EEXIST);
  }
  if (::rename(named_.c_str(), target_.c_str()) != 0) return fail(errno);
  named_.clear();
  return fd_.Close();
}

bool WriteFileAtomically(std::u16string_view path, std::string_view bytes) {
  AtomicFile file;
  return file.Open(NativePath(path)) && WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace tessel::sys

HRESULT TesselWriteFile(const char* path, const void* bytes, std::size_t size) {
  if (!path || (!bytes && size != 0)) return E_POINTER;
  tessel::sys::AtomicFile file;
  if (file.Open(path) && tessel::sys::WriteAll(file.Fd(), bytes, size) && file.Commit()) return S_OK;
  return tessel::sys::SystemErrorCode(tessel::sys::LastError());
}

HRESULT TesselCodeOfErrno(int errnum) { return tessel::sys::SystemErrorCode(tessel::sys::FromErrno(errnum)); }
