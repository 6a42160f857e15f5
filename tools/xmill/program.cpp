/*
 * Drives both command lines. RunProgram parses the arguments into Options, then runs each input
 * file through RunOne. RunOne picks the output name, reads the whole input into memory, calls
 * Compress or Expand from format.h and writes the result through a temporary file that is renamed
 * over the target. A usage error stops everything with status 2 before any file is touched. A
 * failing file is reported on standard error and sets status 1, and the remaining files are still
 * processed.
 */
#include "program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format.h"

namespace xmill {

namespace {

// Appended when compressing; required and then stripped when expanding (see OutputName).
constexpr std::string_view kSuffix = ".xm";

constexpr const char* kCompressHelp =
    "Usage: xmill [OPTIONS] FILE...\n"
    "Compresses each FILE into FILE.xm, losslessly: xdemill gives back the same bytes.\n"
    "XML is split into its structure and its data, grouped by element and attribute, and\n"
    "compressed with LZMA; any other file is compressed with LZMA alone.\n"
    "\n"
    "  -1 .. -9     compression level: 1 fastest, 9 smallest (default 9)\n"
    "  -d           delete FILE once FILE.xm is written\n"
    "  -f           overwrite an existing output file\n"
    "  -lt          keep the text layout exactly (always done; accepted for older command lines)\n"
    "  -p           plain: compress with LZMA alone, without the XML split\n"
    "  -c           write to standard output\n"
    "  -o OUT       write to OUT (one FILE only; \"-\" is standard output)\n"
    "  -h, --help   show this text\n"
    "FILE \"-\" reads standard input and writes standard output.\n"
    "Exit status: 0 success, 1 a file could not be compressed, 2 a usage error.\n";

constexpr const char* kExpandHelp =
    "Usage: xdemill [OPTIONS] FILE.xm...\n"
    "Expands each FILE.xm that xmill wrote into FILE, replacing it with -f. The original's\n"
    "checksum is verified: a corrupt or truncated file is refused and nothing is written.\n"
    "\n"
    "  -d           delete FILE.xm once FILE is written\n"
    "  -f           overwrite an existing output file\n"
    "  -c           write to standard output\n"
    "  -o OUT       write to OUT (one FILE.xm only; \"-\" is standard output)\n"
    "  -h, --help   show this text\n"
    "FILE \"-\" reads standard input and writes standard output.\n"
    "Exit status: 0 success, 1 a file could not be expanded, 2 a usage error.\n";

struct Options {
  Direction direction;
  int level = 9;
  bool remove = false, force = false, toStdout = false, plain = false;
  std::string output;
  std::vector<std::string> files;
};

const char* Name(Direction d) { return d == Direction::Compress ? "xmill" : "xdemill"; }

struct UsageError {
  std::string text;
};
struct FileError {
  std::string text;
};

std::string SystemText(int e = errno) { return std::strerror(e); }

// Scans the arguments once, left to right, so a later -o or level overrides an earlier one. Help
// exits at once, and -lt is accepted and ignored when compressing. Clustered flags are read letter
// by letter, so "-df9" sets delete, force and level 9. A letter not valid in this direction
// rejects the whole argument.
Options Parse(Direction direction, int argc, char** argv) {
  Options o{direction};
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // A lone "-", an empty argument, or anything after "--" is a file name, even if it starts with
    // a dash.
    if (endOfOptions || a == "-" || a.empty() || a[0] != '-') {
      o.files.emplace_back(a);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(direction == Direction::Compress ? kCompressHelp : kExpandHelp, stdout);
      std::exit(0);
    } else if (a == "-o") {
      if (++i == argc) throw UsageError{"-o needs a file name"};
      o.output = argv[i];
    } else if (direction == Direction::Compress && a == "-lt") {
    } else {
      for (char c : a.substr(1)) {
        if (c == 'd') o.remove = true;
        else if (c == 'f') o.force = true;
        else if (c == 'c') o.toStdout = true;
        else if (direction == Direction::Compress && c == 'p') o.plain = true;
        else if (direction == Direction::Compress && c >= '1' && c <= '9') o.level = c - '0';
        else throw UsageError{"unknown option " + std::string(a)};
      }
    }
  }
  if (o.files.empty()) throw UsageError{"no input file (\"-\" reads standard input)"};
  // Checked after the loop, so the order of -o, -c and the files does not matter.
  if (!o.output.empty() && (o.files.size() > 1 || o.toStdout)) throw UsageError{"-o takes one input file and no -c"};
  return o;
}

std::string ReadStream(std::FILE* in) {
  std::string data;
  // Standard input has no known size, so it is gathered in 64 KiB pieces until fread stops. ferror
  // then tells a read error apart from the end of the stream.
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, n);
  if (std::ferror(in)) throw FileError{"cannot read standard input: " + SystemText()};
  return data;
}

struct Input {
  std::string data;
  mode_t mode = 0666;
  bool isFile = false;
};

Input ReadInput(const std::string& path) {
  Input in;
  if (path == "-") {
    in.data = ReadStream(stdin);
    // umask can only be read by setting it, so it is set to 0 and put straight back. Under a umask
    // of 022 the output gets 0644, the mode a new file would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    in.mode = 0666 & ~mask;
    return in;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError{SystemText()};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError{S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file"};
  }
  // Keeps the permission, setuid, setgid and sticky bits; WriteOutput applies only the low 0777 of
  // them.
  in.mode = st.st_mode & 07777;
  in.isFile = true;
  // The buffer is sized from fstat and filled in one pass. A file that shrinks meanwhile ends at
  // the short read (n == 0) and is trimmed below; bytes added past the size seen are not read.
  in.data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < in.data.size()) {
    ssize_t n = ::read(fd, in.data.data() + done, in.data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      throw FileError{"cannot read: " + SystemText(e)};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  in.data.resize(done);
  ::close(fd);
  return in;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a failure rather than retried, so the loop cannot spin.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes through a new file beside the target, renamed over it once complete: the target
// is never left half-written.
void WriteOutput(const std::string& path, std::string_view bytes, mode_t mode, bool force) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes)) throw FileError{"cannot write standard output: " + SystemText()};
    return;
  }
  struct stat st;
  // lstat is used, so a symbolic link at the target counts as existing and is replaced by the
  // rename, not followed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!force) throw FileError{path + " exists (-f overwrites it)"};
    if (S_ISDIR(st.st_mode)) throw FileError{path + " is a directory"};
  }
  // mkstemp replaces the six X with a unique suffix and creates the file exclusively. Because the
  // file sits in the target's directory, the rename stays within one file system.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw FileError{"cannot create " + path + ": " + SystemText()};
  // The input's mode is set before the rename, so the target never appears with the temporary
  // file's 0600 permissions.
  bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode & 0777) == 0;
  int e = written ? 0 : errno;
  // close can report a delayed write error, so a failing close also discards the output. e keeps
  // the first errno, because unlink below may change it.
  if (::close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return;
  if (written) e = errno;
  ::unlink(temp.c_str());
  throw FileError{"cannot write " + path + ": " + SystemText(e)};
}

// With -c, or for standard input without -o, the output is "-". Otherwise compressing "a.xml"
// gives "a.xml.xm" and expanding "a.xml.xm" gives "a.xml". A name that is only ".xm", or lacks the
// suffix, is refused unless -o names the output.
std::string OutputName(const Options& o, const std::string& file) {
  if (o.toStdout || file == "-") return o.output.empty() || o.toStdout ? "-" : o.output;
  if (!o.output.empty()) return o.output;
  if (o.direction == Direction::Compress) return file + std::string(kSuffix);
  if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    throw FileError{"the name does not end with " + std::string(kSuffix) + " (-o names the output)"};
  return file.substr(0, file.size() - kSuffix.size());
}

void RunOne(const Options& o, const std::string& file) {
  const std::string output = OutputName(o, file);
  // Checked before reading and converting, so a file that would be refused costs no work;
  // WriteOutput checks again just before writing.
  if (output != "-" && !o.force && ::access(output.c_str(), F_OK) == 0)
    throw FileError{output + " exists (-f overwrites it)"};
  Input in = ReadInput(file);
  std::string result;
  try {
    // Compress takes the data by move, so in.data is empty afterwards and only the mode and isFile
    // are used later. Library errors of any kind become a FileError for this file alone.
    result = o.direction == Direction::Compress ? Compress(std::move(in.data), {.level = o.level, .xmlSplit = !o.plain})
                                                : Expand(in.data);
  } catch (const FormatError& e) {
    throw FileError{e.what()};
  } catch (const std::bad_alloc&) {
    throw FileError{"out of memory"};
  } catch (const std::exception& e) {
    throw FileError{e.what()};
  }
  WriteOutput(output, result, in.mode, o.force);
  // Only a regular input file is deleted, only after its output is in place, and never when
  // writing to standard output.
  if (o.remove && in.isFile && output != "-" && ::unlink(file.c_str()) != 0)
    throw FileError{"written, but not deleted: " + SystemText()};
}

}  // namespace

int RunProgram(Direction direction, int argc, char** argv) {
  Options options;
  try {
    options = Parse(direction, argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s (--help shows the options)\n", Name(direction), e.text.c_str());
    return 2;
  }
  int status = 0;
  for (const auto& file : options.files) {
    try {
      RunOne(options, file);
    } catch (const FileError& e) {
      std::fprintf(stderr, "%s: %s: %s\n", Name(direction), file == "-" ? "standard input" : file.c_str(), e.text.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace xmill
