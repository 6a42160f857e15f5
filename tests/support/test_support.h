// Helpers shared by the tests: a sink that records what the component reports, a private
// temporary directory, and small conversions.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tessel/tessel.h"

namespace tessel::test {

// Installs itself as the process-wide report sink for its lifetime and keeps every entry.
class RecordingSink {
 public:
  RecordingSink();
  ~RecordingSink();
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  std::vector<FaultlineEntry> Entries() const;
  // Entries of a kind whose text contains the fragment (any text when empty).
  std::vector<FaultlineEntry> Find(FaultlineEntry::Kind kind, std::string_view fragment = {}) const;
  bool HasTrace(std::string_view fragment) const { return !Find(FaultlineEntry::Kind::Trace, fragment).empty(); }
  bool HasCode(HRESULT code) const;
  void Clear();
  std::string Dump() const;  // every entry, one line each, for failure messages

 private:
  mutable std::mutex mutex_;
  std::vector<FaultlineEntry> entries_;
  FaultlineSink previous_;
};

// A fresh directory below the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  std::string Write(std::string_view name, std::string_view content) const;  // returns the path
  static std::string Read(const std::string& path);

 private:
  std::string path_;
};

// Every regular file below a directory with its content, and every directory ("/" at the
// end of its name), by name relative to the directory.
std::map<std::string, std::string> DirectoryTree(const std::string& root);

// The folder of test data files (tests/data).
std::string DataDir();
// The source tree's root.
std::string SourceDir();

}  // namespace tessel::test
