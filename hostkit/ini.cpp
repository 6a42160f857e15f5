/*
 * Turns INI text into a map from section and key to value that ignores letter case. Load reads a
 * whole regular file through POSIX calls and hands its content to Parse, with the path as the
 * origin for error texts. Parse walks the text line by line and stores each setting through Set,
 * so a later line for the same section and key replaces an earlier one. Get folds its arguments
 * the same way, so lookups match without regard to letter case.
 */
#include "ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessel/hostkit.h"
#include "text_util.h"

namespace tessel::hostkit {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends parse like LF ones; an all-blank
// line becomes empty.
std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// Strips one pair only when both ends are quotes: `""x""` becomes `"x"`, and a value that is a
// single `"` stays as it is.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

[[noreturn]] void Fail(std::string_view origin, int line, std::string_view problem) {
  throw SettingsError(std::string(origin) + ":" + std::to_string(line) + ": " + std::string(problem));
}

}  // namespace

IniSettings IniSettings::Parse(std::string_view text, std::string_view origin) {
  // Dropped so that a file saved with a UTF-8 byte order mark still begins with its first section
  // line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());

  IniSettings ini;
  std::optional<std::string> section;
  // Counts every line, blank and comment lines too, so an error names the line as an editor shows
  // it.
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline takes the rest of the text.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') Fail(origin, number, "a section line must end with ']'");
      std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) Fail(origin, number, "empty section name");
      section = std::string(name);
      continue;
    }
    // Only the first '=' splits, so "url = a=b" stores the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail(origin, number, "expected '[section]' or 'key = value'");
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) Fail(origin, number, "empty key before '='");
    // Checked after the key, so a line with no key outside any section reports the missing key
    // first.
    if (!section) Fail(origin, number, "setting outside a section");
    ini.Set(*section, key, Unquote(Trim(line.substr(eq + 1))));
  }
  return ini;
}

IniSettings IniSettings::Load(const std::string& path) {
  auto fail = [&](int error) -> IniSettings {
    throw SettingsError(path + ": cannot be read: " + std::strerror(error));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::string content;
  struct stat st {};
  // Only a regular file is read: a directory reports EISDIR and any other kind EINVAL, each thrown
  // as SettingsError by fail.
  int statError = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (statError != 0) {
    ::close(fd);
    return fail(statError);
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return Parse(content, path);
}

void IniSettings::Set(std::string_view section, std::string_view key, std::string_view value) {
  values_[{FoldAscii(section), FoldAscii(key)}] = std::string(value);
}

std::optional<std::string> IniSettings::Get(std::string_view section, std::string_view key) const {
  auto it = values_.find({FoldAscii(section), FoldAscii(key)});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tessel::hostkit
