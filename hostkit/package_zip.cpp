/*
 * Packs a directory into a zip archive and unpacks one into a directory, using libzip.
 * ZipDirectory gathers the tree in name order, refusing links and special files. It then writes
 * either a hand-made empty archive or a libzip archive with every file deflated at level 6 and,
 * when a source date is set, fixed entry times. UnzipFile first checks every entry's name, type
 * and stated size, and the archive's totals, against UnpackLimits, so a refused package writes
 * nothing. Only then does it create directories step by step through descriptors that never follow
 * links, and stream each file out. Both report through PackageResult: a code and, on failure, a
 * text naming the file.
 */
#include "package_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <ctime>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>
#include <string_view>
#include <vector>

#include "tessel/about.h"
#include "tessel/files.h"

namespace tessel::hostkit {

namespace fs = std::filesystem;

namespace {

// A failure with a chosen code; `return {}` stands for success throughout this file.
PackageResult Failure(HRESULT code, std::string error) { return {code, std::move(error)}; }

// A failure of the system call behind errno: the code tells a full disk from a denied access.
PackageResult SystemFailure(int errnum, std::string error) { return {TesselCodeOfErrno(errnum), std::move(error)}; }

// The code of libzip's last error on the archive: its system error where it has one.
HRESULT ZipErrorCode(zip_t* archive) {
  // An error from the system, such as a full disk during zip_close, is mapped through its errno;
  // any other libzip error becomes E_FAIL.
  zip_error_t* error = zip_get_error(archive);
  return zip_error_system_type(error) == ZIP_ET_SYS ? TesselCodeOfErrno(zip_error_code_system(error)) : E_FAIL;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The text for the error code that zip_open fills in, since no archive exists yet to ask.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // Swapping hands the old descriptor to the moved-from object, which closes it when destroyed;
  // OpenDirectory relies on this to close each parent as it steps down.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Loops over partial writes and retries on EINTR; on failure it returns false with errno set for
// the caller's message.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // nothing taken: the device is full
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// ---- zipping ----------------------------------------------------------------------------

// The level of zip's and zlib's own default: libzip's default is the slowest level, which
// gains little on exchange files.
constexpr zip_uint32_t kDeflateLevel = 6;

// One file or directory to pack: name is its name in the archive, and path is where it is read
// from.
struct Entry {
  std::string name;  // relative, "/" separated
  fs::path path;
  bool directory;
};

// The contents of a directory, sorted by name so that an archive does not depend on the
// order of the file system. Links and special files are refused.
PackageResult CollectEntries(const fs::path& root, std::vector<Entry>& entries) {
  // Uses the error-code overloads throughout, so an unreadable subdirectory ends the walk with a
  // failure instead of an exception.
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = path.lexically_relative(root).generic_string();
    // symlink_status looks at the link itself, so a link to a file or directory is seen and
    // refused rather than packed as its target.
    fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_symlink(status)) return Failure(E_ACCESSDENIED, Quoted(name) + " is a link: links are not packed");
    if (fs::is_directory(status)) {
      entries.push_back({name, path, true});
    } else if (fs::is_regular_file(status)) {
      entries.push_back({name, path, false});
    } else {
      return Failure(E_ACCESSDENIED, Quoted(name) + " is not a regular file: it is not packed");
    }
  }
  if (ec) return Failure(E_FAIL, "cannot read the directory " + Quoted(root.string()) + ": " + ec.message());
  // Plain byte order of the names; a directory always sorts before its contents, since "a" is a
  // prefix of "a/b".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return {};
}

// An archive without entries: libzip removes such a file instead of writing it.
PackageResult WriteEmptyArchive(const std::string& file) {
  // The 22-byte end-of-central-directory record on its own: the signature, then zeros for no
  // entries, no central directory and no comment.
  static constexpr char kEndOfCentralDirectory[22] = {'P', 'K', 5, 6};
  std::random_device random;
  // O_EXCL with a random suffix keeps an existing file from being reused; a name already taken is
  // retried, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = file + "." + std::to_string(random()) + ".tmp";
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      return SystemFailure(errno, "cannot create " + Quoted(temporary) + ": " + std::strerror(errno));
    }
    // Synced before the rename, so the name never points at content that has not been written.
    bool written = WriteAll(fd.Get(), kEndOfCentralDirectory, sizeof kEndOfCentralDirectory) && ::fsync(fd.Get()) == 0;
    int error = errno;
    // errno is saved after the write and replaced by the rename's errno only when the write
    // succeeded, so the reported error comes from the step that failed.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
      if (written) error = errno;
      ::unlink(temporary.c_str());
      return SystemFailure(error, "cannot write " + Quoted(file) + ": " + std::strerror(error));
    }
    return {};
  }
  return Failure(E_FAIL, "cannot create a temporary file beside " + Quoted(file));
}

// ---- unzipping --------------------------------------------------------------------------

// The steps of an entry's name, or an error text when the name could leave the directory.
std::string SplitEntryName(std::string_view name, std::vector<std::string>& steps) {
  if (name.empty()) return "an entry has no name";
  // Also refuses names such as "C:x" and names with a leading backslash, which would be absolute
  // on other systems.
  bool driveLetter = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (name.front() == '/' || name.front() == '\\' || driveLetter)
    return "entry " + Quoted(name) + " has an absolute path";
  size_t start = 0;
  // Both '/' and '\\' separate steps. Empty and "." steps are dropped, and any ".." is refused
  // even where it would stay inside: "a/./b//c" gives a, b, c, while "a/../b" is refused. The <=
  // lets a final step with no separator after it be taken.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view step = name.substr(start, end - start);
    if (step == "..") return "entry " + Quoted(name) + " leads out of the directory";
    if (!step.empty() && step != ".") steps.emplace_back(step);
    start = end + 1;
  }
  return {};
}

struct ArchiveEntry {
  zip_uint64_t index;
  std::string name;
  std::vector<std::string> steps;
  bool directory;
  zip_uint64_t size = 0;  // as the archive states it
};

// Fills entry from the archive's central record; returns an error text, or an empty one when the
// entry may be unpacked.
std::string CheckEntry(zip_t* archive, zip_uint64_t index, ArchiveEntry& entry) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (!name) return "entry " + std::to_string(index) + " cannot be read: " + zip_strerror(archive);
  entry.index = index;
  entry.name = name;
  if (auto error = SplitEntryName(entry.name, entry.steps); !error.empty()) return error;
  // A trailing separator marks a directory; Unix attributes below may also mark one.
  entry.directory = entry.name.back() == '/' || entry.name.back() == '\\';

  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // In archives from Unix systems, the upper 16 bits of the external attributes carry the file
  // mode. A type of 0 means none was recorded, and the entry counts as a file or directory by its
  // name alone.
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
    mode_t type = (attributes >> 16) & S_IFMT;
    if (type == S_IFLNK) return "entry " + Quoted(entry.name) + " is a link";
    if (type == S_IFDIR) entry.directory = true;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return "entry " + Quoted(entry.name) + " is not a regular file";
  }
  zip_stat_t stat;
  // The stated size is needed both for the limits and as the bound that ExtractFile enforces while
  // reading.
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return "entry " + Quoted(entry.name) + " has no size";
  entry.size = stat.size;
  return {};
}

// Rounds up, so 1 byte shows as 1 MiB, and so does exactly 1 MiB.
std::string MiB(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// Whether the archive as a whole stays within the limits; an error text when it does not.
std::string CheckLimits(const std::string& file, zip_int64_t count, const std::vector<ArchiveEntry>& entries,
                        const UnpackLimits& limits) {
  // When called with no entries, before any are read, only this count check can fail.
  if (static_cast<std::uint64_t>(count) > limits.maxEntries)
    return "it has " + std::to_string(count) + " entries, more than the limit of " + std::to_string(limits.maxEntries);
  std::uint64_t total = 0;
  for (const ArchiveEntry& entry : entries) {
    total += entry.size;
    // If the sum wraps around, total falls below the entry just added, and the package is refused
    // like one whose total is too large.
    if (total < entry.size || total > limits.maxSize)
      return "it would unpack to more than the limit of " + MiB(limits.maxSize);
  }
  struct stat st;
  // The package's own size on disk; when stat fails it counts as 1 byte below.
  std::uint64_t packed = ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // For example, 100 MiB unpacked from a 100 KiB package gives 104857600 / 102400 = 1024, above
  // 200, so it is refused. 50 MiB from the same package is not checked, since it is under 64 MiB.
  if (total > limits.ratioFrom && total / std::max<std::uint64_t>(packed, 1) > limits.maxRatio)
    return "it would unpack to " + MiB(total) + ", more than " + std::to_string(limits.maxRatio) +
           " times its own size";
  return {};
}

// Opens (creating when missing) the directory at the given steps below `root`, never
// following a link.
Fd OpenDirectory(int root, const std::vector<std::string>& steps, size_t count) {
  // dup keeps the caller's root open whatever happens here; with count 0, this copy of root is the
  // result.
  Fd current(::dup(root));
  for (size_t i = 0; i < count && current.Valid(); ++i) {
    const char* step = steps[i].c_str();
    // A step that already exists is accepted. O_NOFOLLOW and O_DIRECTORY then refuse a link or a
    // non-directory at that name, giving an invalid Fd with errno set.
    if (::mkdirat(current.Get(), step, 0777) != 0 && errno != EEXIST) return Fd();
    current = Fd(::openat(current.Get(), step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

PackageResult ExtractFile(zip_t* archive, const ArchiveEntry& entry, int parent) {
  // O_NOFOLLOW refuses a link placed at the file's name; an existing regular file is truncated and
  // overwritten.
  Fd out(::openat(parent, entry.steps.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.Valid()) return SystemFailure(errno, "cannot create " + Quoted(entry.name) + ": " + std::strerror(errno));
  zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
  if (!in) return Failure(E_FAIL, "cannot read entry " + Quoted(entry.name) + ": " + zip_strerror(archive));
  std::vector<char> buffer(1 << 16);
  PackageResult result;
  zip_uint64_t written = 0;
  for (;;) {
    zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
    if (n < 0) {
      result = Failure(E_FAIL, "cannot read entry " + Quoted(entry.name) + ": " + zip_file_strerror(in));
      break;
    }
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    // Checked before writing, so no more than the stated size, which was already counted against
    // the limits, reaches the disk.
    if (written > entry.size) {
      result = Failure(E_FAIL, "entry " + Quoted(entry.name) + " holds more than its stated size");
      break;
    }
    if (!WriteAll(out.Get(), buffer.data(), static_cast<size_t>(n))) {
      result = SystemFailure(errno, "cannot write " + Quoted(entry.name) + ": " + std::strerror(errno));
      break;
    }
  }
  // zip_fclose reports a damaged entry; it only replaces a success, so the first error is kept.
  if (zip_fclose(in) != 0 && SUCCEEDED(result.code)) result = Failure(E_FAIL, "entry " + Quoted(entry.name) + " is damaged");
  return result;
}

}  // namespace

// With $SOURCE_DATE_EPOCH set, every entry carries its time (in UTC), so that a package of
// the same files is the same archive whenever and wherever it is made; otherwise the files'
// own times stand.
bool StampReproducibly(zip_t* archive, zip_uint64_t index) {
  // Without a usable source date, the files' own times stay and the call succeeds.
  std::int64_t seconds = 0;
  if (TesselSourceDateEpoch(&seconds) != TesselSourceDate::kTime) return true;
  const std::time_t t = static_cast<std::time_t>(std::max<std::int64_t>(seconds, 315532800));  // DOS times start in 1980
  std::tm utc{};
  gmtime_r(&t, &utc);
  // MS-DOS packing: the time holds the hour in bits 15-11, the minute in bits 10-5 and halved
  // seconds in bits 4-0. The date holds years since 1980 in bits 15-9, the month in 8-5 and the
  // day in 4-0. For example, 13:45:30 gives (13<<11)|(45<<5)|15 = 28079.
  const auto time = static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  const auto date = static_cast<zip_uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return zip_file_set_dostime(archive, index, time, date, 0) == 0;
}

PackageResult ZipDirectory(const std::string& directory, const std::string& file) {
  std::error_code ec;
  // Checked first, so a missing directory is reported as such rather than as a walk that cannot
  // read it.
  if (!fs::is_directory(directory, ec)) return Failure(E_INVALIDARG, Quoted(directory) + " is not a directory");
  if (file.empty()) return Failure(E_INVALIDARG, "no package file name");

  std::vector<Entry> entries;
  if (auto collected = CollectEntries(directory, entries); FAILED(collected.code)) return collected;
  // libzip would not write an archive with no entries, so this case is written by hand.
  if (entries.empty()) return WriteEmptyArchive(file);

  // libzip writes the archive to a temporary file beside `file` and renames it at close.
  int openError = 0;
  // ZIP_TRUNCATE starts from an empty archive even when the file exists, so old entries never
  // survive.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
  if (!archive) return Failure(E_FAIL, "cannot create " + Quoted(file) + ": " + ZipErrorText(openError));
  for (const Entry& entry : entries) {
    zip_int64_t added = -1;
    if (entry.directory) {
      added = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else if (zip_source_t* source = zip_source_file(archive, entry.path.c_str(), 0, -1)) {
      added = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
      if (added < 0) {
        // On success the archive owns the source; on failure it stays the caller's and is freed
        // here.
        zip_source_free(source);
      } else if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
        added = -1;
      }
    }
    if (added >= 0 && !StampReproducibly(archive, static_cast<zip_uint64_t>(added))) added = -1;
    if (added < 0) {
      // Built before zip_discard, which frees the archive and its error.
      PackageResult failure{ZipErrorCode(archive), "cannot add " + Quoted(entry.name) + ": " + zip_strerror(archive)};
      zip_discard(archive);
      return failure;
    }
  }
  // When zip_close fails, the archive stays open and must still be discarded.
  if (zip_close(archive) != 0) {
    PackageResult failure{ZipErrorCode(archive), "cannot write " + Quoted(file) + ": " + zip_strerror(archive)};
    zip_discard(archive);
    return failure;
  }
  return {};
}

PackageResult UnzipFile(const std::string& file, const std::string& directory, const UnpackLimits& limits) {
  if (directory.empty()) return Failure(E_INVALIDARG, "no directory to unpack into");
  int openError = 0;
  // ZIP_CHECKCONS makes libzip check the archive's structure when opening it, so an inconsistent
  // archive is refused here.
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &openError);
  if (!archive) return Failure(E_INVALIDARG, "cannot open the package " + Quoted(file) + ": " + ZipErrorText(openError));
  // Frees the read-only archive on every return, including the early refusals.
  struct Closer {
    zip_t* archive;
    ~Closer() { zip_discard(archive); }
  } closer{archive};

  std::vector<ArchiveEntry> entries;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  // The count alone is checked before any entry is read, so a package that claims a huge number of
  // entries is refused without building the list.
  if (static_cast<std::uint64_t>(count) > limits.maxEntries)
    return Failure(E_ACCESSDENIED, "the package " + Quoted(file) + " is refused: " + CheckLimits(file, count, {}, limits));
  for (zip_int64_t i = 0; i < count; ++i) {
    ArchiveEntry entry;
    if (auto error = CheckEntry(archive, static_cast<zip_uint64_t>(i), entry); !error.empty())
      return Failure(E_ACCESSDENIED, "the package " + Quoted(file) + " is refused: " + error);
    entries.push_back(std::move(entry));
  }
  // Every refusal happens here, before the target directory is created.
  if (auto error = CheckLimits(file, count, entries, limits); !error.empty())
    return Failure(E_ACCESSDENIED, "the package " + Quoted(file) + " is refused: " + error);

  std::error_code ec;
  // An error here is left to the open below, which reports it with errno.
  fs::create_directories(directory, ec);
  Fd root(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) return SystemFailure(errno, "cannot open the directory " + Quoted(directory) + ": " + std::strerror(errno));

  for (const ArchiveEntry& entry : entries) {
    // For example, an entry "./" names the target directory itself.
    if (entry.steps.empty()) continue;  // the directory itself
    // A directory entry opens, and creates, all its steps; a file opens all but its last step,
    // which is its own name.
    size_t parents = entry.directory ? entry.steps.size() : entry.steps.size() - 1;
    Fd parent = OpenDirectory(root.Get(), entry.steps, parents);
    if (!parent.Valid())
      return SystemFailure(errno, "cannot create the directory of " + Quoted(entry.name) + ": " + std::strerror(errno));
    if (entry.directory) continue;
    // The first failure stops the unpacking, and entries already written stay.
    if (auto extracted = ExtractFile(archive, entry, parent.Get()); FAILED(extracted.code)) return extracted;
  }
  return {};
}

}  // namespace tessel::hostkit
