// Files and directories for the component. Paths are UTF-16 at this interface (as texts
// are everywhere in the component) and UTF-8 on disk. Failed calls set the last system
// error (platform/sys/syserror.h) and return false or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessel::sys {

inline constexpr char16_t kSeparator = u'/';

std::string NativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

bool FileExists(std::u16string_view path);       // any kind of entry
bool IsRegularFile(std::u16string_view path);
bool DirectoryExists(std::u16string_view path);
std::optional<std::uint64_t> FileSize(std::u16string_view path);

// Copies the bytes and the permission bits; failIfExists refuses an existing target
// (last error FileExists).
bool CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists);
// A read-only working copy of source at target (a file of the caller's private directory,
// replaced): another name of the same file where both are on one file system and the
// system allows the link, else a copy as CopyFile makes. Whoever holds it must only read it
// and delete it: writing through it would change the source.
bool MakeWorkingCopy(std::u16string_view source, std::u16string_view target);
// Adds the owner's write permission (the copies of read-only installed files must be
// writable by their owner, as any file of the working area).
bool MakeOwnerWritable(std::u16string_view path);
bool DeleteFile(std::u16string_view path);
// Renames source onto target, replacing it.
bool MoveFile(std::u16string_view source, std::u16string_view target);
bool CreateDirectory(std::u16string_view path);
bool RemoveDirectory(std::u16string_view path);

// The path with a separator at its end (unchanged when it already has one or is empty).
std::u16string WithSeparator(std::u16string_view path);
// The extension after the last dot of the last path element, without the dot.
std::u16string Extension(std::u16string_view path);
// The directory part (with its final separator), empty when the path has none.
std::u16string DirectoryOf(std::u16string_view path);

// $TMPDIR or /tmp, with a final separator.
std::u16string SystemTempDirectory();
// A private directory of the current user below base ("tessel-<uid>"), created with mode
// 0700; an existing one is used only when it is a real directory owned by the user with no
// access for others. Empty (last error set) when none can be had.
std::u16string PrivateDirectory(std::u16string_view base);
// A new empty file made exclusively in directory, named prefix + random characters +
// suffix. Empty (last error set) when none could be made.
std::u16string MakeTempFile(std::u16string_view directory, std::u16string_view prefix,
                            std::u16string_view suffix = {});

// Random letters and digits for temporary names.
std::string RandomName(std::size_t n);
// The permission bits of a new file as the user's file creation mask leaves them.
unsigned NewFileMode();

// An open file descriptor, closed at the end of its scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept;
  ~FileDescriptor();
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }
  bool Close();  // false (last error set) when close fails

 private:
  int fd_ = -1;
};

// Opens a file for reading without blocking on it: a directory is refused with EISDIR, any
// other file that is not a regular one (a FIFO, a device, a socket) with FileInvalid.
// Closed (last error set) on failure.
FileDescriptor OpenRegularFile(const std::string& nativePath);

// Writes all bytes; false (last error set) on failure.
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads the whole file; nullopt (last error set) on failure.
std::optional<std::string> ReadFile(std::u16string_view path);

// A file written whole or not at all. The bytes go to an unnamed temporary file of the
// target's directory (O_TMPFILE), named only once complete and renamed over the target;
// where the file system has no unnamed files, to a named one (".tessel-XXXXXXXXXX.tmp")
// locked while it is written and removed on failure. Named ones left by a writer that was
// killed (unlocked, a minute old) are removed by the next save into the same directory.
// A symbolic link is followed (the link stays, the file it names is replaced); a target
// that is not a regular file (a device, a FIFO) is written directly. An existing file keeps
// its permissions (set with fchmod); a new one gets 0666 less the umask.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted temporary file goes
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False (errno and the last error set) when the target cannot be written: a directory
  // that does not exist (ENOENT), a directory as target (EISDIR), a read-only file (EACCES,
  // also for a privileged user), or the system's refusal.
  bool Open(const std::string& target);
  int Fd() const { return fd_.Get(); }
  // Whether the bytes go into the target itself (a device, a FIFO) as they are written.
  bool Direct() const { return direct_; }
  // Puts the bytes written in place; false (errno and the last error set) when they could
  // not be, the target then as it was.
  bool Commit();

 private:
  bool OpenTemporary();
  void Abandon() noexcept;

  std::string target_;     // links followed
  std::string directory_;  // of target_
  std::string named_;      // the temporary file's name, once it has one
  FileDescriptor fd_;
  bool direct_ = false;    // writing into the target itself
};

// Writes the file whole or not at all (AtomicFile).
bool WriteFileAtomically(std::u16string_view path, std::string_view bytes);

}  // namespace tessel::sys
