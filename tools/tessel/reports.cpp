// The reports of `tessel check` and `tessel info` on many files: the files that arguments
// name (directories searched for exchange files), and each file's report as text or JSON.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <utility>

#include "cli.h"

namespace tessel::cli {

namespace fs = std::filesystem;

namespace {

// Set by BeginReports; when true, EmitJson writes each report as an element of one JSON array.
bool gJson = false;
// Decides whether a comma goes before the next JSON report; BeginReports resets it.
bool gFirstReport = true;

// The extensions of the files a directory is searched for: exchange files and packages.
bool IsSearchedFor(const std::string& name) {
  // Uses the same exchange-file rule as the package check, with packages added.
  std::string extension = UpperExtension(name);
  return extension == "ZEF" || (extension.size() == 3 && extension[0] == 'X' && extension != "XML");
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Writes a field only when it is set: empty strings are left out, and a negative element count
// leaves out the counts and the protected number.
std::string Json(const FileReport& r) {
  std::string out = "{\"file\": " + Quoted(r.file);
  if (!r.status.empty()) out += ", \"status\": " + Quoted(r.status);
  if (!r.kind.empty()) out += ", \"kind\": " + Quoted(r.kind);
  if (!r.version.empty()) out += ", \"version\": " + Quoted(r.version);
  auto object = [&](const char* name, const std::vector<std::pair<std::string, std::string>>& fields) {
    if (fields.empty()) return;
    out += std::string(", \"") + name + "\": {";
    for (std::size_t i = 0; i < fields.size(); ++i)
      out += (i ? ", " : "") + Quoted(fields[i].first) + ": " + Quoted(fields[i].second);
    out += "}";
  };
  object("header", r.header);
  object("contentHeader", r.contentHeader);
  if (r.elements >= 0) {
    out += ", \"elements\": " + std::to_string(r.elements) + ", \"counts\": {";
    bool first = true;
    for (const auto& [name, count] : r.counts) {
      out += (first ? "" : ", ") + Quoted(name) + ": " + std::to_string(count);
      first = false;
    }
    out += "}, \"protected\": " + std::to_string(r.protectedParts);
  }
  if (!r.reason.empty()) out += ", \"reason\": " + Quoted(r.reason);
  // A report with a status always gets an "errors" array, even an empty one.
  if (!r.errors.list.empty() || !r.status.empty()) {
    out += ", \"errors\": [";
    // A maxErrors of zero or less lists every error.
    const std::size_t limit =
        Options().maxErrors > 0 ? std::min<std::size_t>(Options().maxErrors, r.errors.list.size()) : r.errors.list.size();
    for (std::size_t i = 0; i < limit; ++i) {
      const FileError& e = r.errors.list[i];
      out += std::string(i ? ", " : "") + "{\"line\": " + std::to_string(e.line) + ", \"column\": " +
             std::to_string(e.column) + ", \"message\": " + Quoted(e.message) + "}";
    }
    // Never less than the number listed: if found is 0 with 3 errors listed, 3 is written.
    out += "], \"errorsFound\": " + std::to_string(std::max<long>(r.errors.found, static_cast<long>(r.errors.list.size())));
  }
  return out + "}";
}

}  // namespace

// Must come before any EmitJson; EndReports closes the array.
void BeginReports(bool json) {
  gJson = json;
  gFirstReport = true;
  if (gJson) std::printf("[");
}

bool JsonReports() { return gJson; }

void EmitJson(const FileReport& report) {
  // The progress line is cleared first so that it is not mixed into the report.
  EndProgress();
  std::printf("%s\n%s", gFirstReport ? "" : ",", Json(report).c_str());
  gFirstReport = false;
}

void EndReports() {
  // With no reports the output is "[]"; otherwise "\n]" ends the last one.
  if (gJson) std::printf("%s]\n", gFirstReport ? "" : "\n");
  std::fflush(stdout);
}

// Arguments that are "-", that cannot be stat'ed or that are not directories pass through
// unchanged and in order. Each directory is replaced by the searched-for files below it, sorted.
std::vector<std::string> FilesNamedBy(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    struct stat st;
    if (argument == "-" || ::stat(argument.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      files.push_back(argument);  // a file, or what the command then reports as missing
      continue;
    }
    // Directories are searched without recursion of the call; each is entered once, so a
    // link back to a directory above is no loop.
    std::set<std::pair<dev_t, ino_t>> entered{{st.st_dev, st.st_ino}};
    std::vector<std::string> pending{argument};
    std::vector<std::string> found;
    while (!pending.empty()) {
      // pending works as a stack, so the search goes depth first.
      const std::string directory = std::move(pending.back());
      pending.pop_back();
      std::error_code error;
      std::vector<std::string> names;
      // A read error ends this directory's listing quietly, keeping the names read so far.
      for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
      std::sort(names.begin(), names.end());
      const std::string prefix = directory.ends_with('/') ? directory : directory + "/";
      // Pushing in reverse name order makes subdirectories pop in name order, so a directory that
      // can be reached twice through links is entered by the path that comes first by name.
      for (auto name = names.rbegin(); name != names.rend(); ++name) {
        const std::string path = prefix + *name;
        // stat follows links, so a link to a file or a directory counts as its target.
        if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link
        if (S_ISDIR(st.st_mode)) {
          if (entered.insert({st.st_dev, st.st_ino}).second) pending.push_back(path);
        } else if (S_ISREG(st.st_mode) && IsSearchedFor(*name)) {
          found.push_back(path);
        }
      }
    }
    // Sorted by whole path string, so the order does not depend on the order of the search.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

}  // namespace tessel::cli
