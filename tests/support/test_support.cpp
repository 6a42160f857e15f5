/*
 * Implements the shared test helpers. RecordingSink puts itself in as the report sink when
 * constructed and restores the previous sink when destroyed; it appends entries under a mutex, and
 * its queries work on a copy taken under that lock. TempDir makes a unique directory with mkdtemp
 * and, on destruction, grants the owner full rights on everything below before removing it all, so
 * read-only entries can still be deleted. DirectoryTree reads a whole tree into a map, and DataDir
 * and SourceDir locate the test data and the source root.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessel::test {

RecordingSink::RecordingSink() {
  previous_ = FaultlineSetSink([this](const FaultlineEntry& e) {
    std::lock_guard<std::mutex> g(mutex_);
    entries_.push_back(e);
  });
}

RecordingSink::~RecordingSink() { FaultlineSetSink(previous_); }

// Returns a copy taken under the lock, so callers can iterate while new entries keep arriving.
std::vector<FaultlineEntry> RecordingSink::Entries() const {
  std::lock_guard<std::mutex> g(mutex_);
  return entries_;
}

// An empty fragment matches every entry of the kind.
std::vector<FaultlineEntry> RecordingSink::Find(FaultlineEntry::Kind kind, std::string_view fragment) const {
  std::vector<FaultlineEntry> out;
  for (const auto& e : Entries())
    if (e.kind == kind && (fragment.empty() || e.text.find(fragment) != std::string::npos)) out.push_back(e);
  return out;
}

bool RecordingSink::HasCode(HRESULT code) const {
  for (const auto& e : Entries())
    if (e.code == code) return true;
  return false;
}

void RecordingSink::Clear() {
  std::lock_guard<std::mutex> g(mutex_);
  entries_.clear();
}

std::string RecordingSink::Dump() const {
  std::string out;
  for (const auto& e : Entries()) out += FaultlineFormat(e) + "\n";
  return out;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tessel-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place. If it fails, the process aborts, because no
  // test can run without the directory.
  if (!::mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overloads are used throughout, so a failed permission change or removal is
  // ignored instead of throwing from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  std::string path = File(name);
  // Binary mode writes the content byte for byte, so line ends and encodings stay exactly as the
  // test gave them.
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

std::string TempDir::Read(const std::string& path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> DirectoryTree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    // Directories are keyed with a trailing "/" and an empty value, which keeps them apart from
    // empty files.
    if (entry.is_directory()) tree[name + "/"] = "";
    else tree[name] = TempDir::Read(entry.path().string());
  }
  return tree;
}

std::string DataDir() {
  const char* env = std::getenv("TESSEL_TEST_DATA");
  // An empty TESSEL_TEST_DATA counts as unset and falls back to the source tree's data folder.
  return env && *env ? env : std::string(TESSEL_SOURCE_DIR) + "/tests/data";
}

std::string SourceDir() { return TESSEL_SOURCE_DIR; }

}  // namespace tessel::test
