// A full disk while the component writes: the export's save, the import's working copy and
// file copies fail with the system's own cause (its code and its text), never as "not found"
// or without a cause, and leave no part of a file. Each case runs in a child process, under one of two
// limits: a full file system (a memory file system of one page, taken, mounted in a mount
// namespace of the child's own; where the user may mount) or a file size limit (setrlimit
// with SIGXFSZ ignored, for every user; writes past it fail with EFBIG).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "import_fixture.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"

namespace tessel {
namespace {

using test::TempDir;

enum class Limit { FullFileSystem, FileSizeLimit };

struct Case {
  const char* name;
  Limit limit;
  const char* cause;   // the system's text
  HRESULT saveCode;    // the export's save
  HRESULT copyCode;    // the import's working copy
};

const Case kCases[] = {
    {"full file system", Limit::FullFileSystem, "No space left on device", HRESULT_FROM_WIN32(sys::err::DiskFull),
     sys::MapSystemError(sys::err::DiskFull, 0)},
    {"file size limit", Limit::FileSizeLimit, "File too large", HRESULT_FROM_WIN32(sys::err::FileTooLarge),
     HRESULT_FROM_WIN32(sys::err::FileTooLarge)},
};

constexpr rlim_t kSizeLimit = 1024;

// A section larger than the file size limit.
std::string LargeSection() {
  return "<STExchangeFile><program><identProgram name=\"Filling\"/><STSource>" + std::string(4 * kSizeLimit, 'x') +
         "</STSource></program></STExchangeFile>";
}

// Makes `directory` full (a file system of one page, taken by a byte), or limits the size of
// every file the process writes; false when the child may not.
bool ApplyLimit(Limit limit, const std::string& directory) {
  if (limit == Limit::FileSizeLimit) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{kSizeLimit, kSizeLimit};
    return ::setrlimit(RLIMIT_FSIZE, &size) == 0;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tessel-full", directory.c_str(), "tmpfs", 0, "size=4k") != 0)
    return false;
  const int filler = ::open((directory + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  const bool taken = filler >= 0 && ::write(filler, "x", 1) == 1;
  if (filler >= 0) ::close(filler);
  return taken;
}

// Runs `body` in a child process under the limit; what it returns, or nullopt when the limit
// could not be set there. The child ends with _exit: the parent's working areas stay its own.
std::optional<std::string> RunLimited(Limit limit, const std::string& directory, const std::function<std::string()>& body) {
  constexpr int kNotApplied = 77;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (!ApplyLimit(limit, directory)) ::_exit(kNotApplied);
    const std::string result = body();
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = ::write(pipeEnds[1], result.data() + done, result.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotApplied) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return result;
}

// What a child saw: the result code, whether the system's text of the cause was reported, and
// the names left in a directory (none listed for an empty one).
std::string Outcome(HRESULT code, bool causeReported, const std::string& directory = {}) {
  std::ostringstream out;
  out << std::hex << static_cast<std::uint32_t>(code) << (causeReported ? " cause reported" : " cause not reported");
  if (!directory.empty())
    for (const auto& entry : std::filesystem::directory_iterator(directory)) out << " " << entry.path().filename().string();
  return out.str();
}

TEST(FullDisk, TheExportSaveFailsWithTheCauseAndLeavesNothing) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ImportHost host;
    test::RecordingSink quiet;
    const std::string directory = host.temp.File("out");
    std::filesystem::create_directory(directory);
    // Made before the limit: the services object's own copies of the schema files.
    auto exporter = test::NewServices();
    ASSERT_EQ(exporter->InitExportWithoutDlg(Bstr(u"STExchangeFile"), Bstr(directory + "/line.xst")), S_OK);
    ASSERT_EQ(exporter->LoadXML(Bstr(LargeSection())), S_OK);
    auto outcome = RunLimited(c.limit, directory, [&] {
      test::RecordingSink log;
      const HRESULT saved = exporter->Save();
      return Outcome(saved, !log.Find(FaultlineEntry::Kind::SystemText, c.cause).empty(), directory);
    });
    if (!outcome) {
      std::cout << "[  SKIPPED ] " << c.name << ": the limit cannot be set here\n";
      continue;
    }
    EXPECT_EQ(*outcome, Outcome(c.saveCode, true) + (c.limit == Limit::FullFileSystem ? " filler" : ""));
  }
}

// A copy that fails part way is removed (a schema file cut short would pass for the file).
TEST(FullDisk, AFailedCopyLeavesNoPartOfTheFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string source = temp.Write("line.xst", LargeSection()), directory = temp.File("copies");
    std::filesystem::create_directory(directory);
    auto outcome = RunLimited(c.limit, directory, [&] {
      const bool copied = sys::CopyFile(test::U16(source), test::U16(directory + "/line.xst"), true);
      return Outcome(copied ? S_OK : E_FAIL, sys::LastErrorText() == c.cause, directory);
    });
    if (!outcome) {
      std::cout << "[  SKIPPED ] " << c.name << ": the limit cannot be set here\n";
      continue;
    }
    EXPECT_EQ(*outcome, Outcome(E_FAIL, true) + (c.limit == Limit::FullFileSystem ? " filler" : ""));
  }
}

TEST(FullDisk, TheImportWithoutWorkingCopyFailsWithTheCause) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string area = temp.File("area");
    std::filesystem::create_directory(area);
    // The working copy is a copy only when the file lies on another file system than the
    // working area: the disk for the full memory file system, /dev/shm for the limit.
    std::string file = temp.Write("line.xst", LargeSection());
    if (c.limit == Limit::FileSizeLimit) {
      struct stat shm, here;
      if (::stat("/dev/shm", &shm) != 0 || ::stat(area.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        std::cout << "[  SKIPPED ] " << c.name << ": no second file system at /dev/shm\n";
        continue;
      }
      file = "/dev/shm/tessel-full-disk-" + std::to_string(::getpid()) + ".xst";
      std::filesystem::copy_file(temp.File("line.xst"), file);
    }
    auto outcome = RunLimited(c.limit, area, [&] {
      hostkit::DefaultHost host{{.installRoot = test::SourceDir() + "/schema", .tempDirectory = area}};
      test::RecordingSink log;
      auto s = test::NewServices();
      HRESULT loaded = s->InitImport(Bstr(file), Bstr(test::SourceDir() + "/schema/"));
      if (loaded == S_OK) loaded = s->Load();
      const bool traced = log.HasTrace("Working copy of (" + file + ") not made: " + c.cause);
      return Outcome(loaded, traced && !log.Find(FaultlineEntry::Kind::SystemText, c.cause).empty());
    });
    if (file.rfind("/dev/shm/", 0) == 0) std::filesystem::remove(file);
    if (!outcome) {
      std::cout << "[  SKIPPED ] " << c.name << ": the limit cannot be set here\n";
      continue;
    }
    EXPECT_EQ(*outcome, Outcome(c.copyCode, true));
  }
}

// A working area on a full disk: the file is still imported (its working copy is a second
// name, which takes no room) and the schema files that could not be copied are read where
// they are installed, so that the indentation sheet is found.
TEST(FullDisk, AFullWorkingAreaReadsTheInstalledSchemaFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string area = temp.File("area");
    std::filesystem::create_directory(area);
    auto outcome = RunLimited(c.limit, area, [&] {
      // The file lies in the working area's file system: on the full one, in the page the
      // filler gives up.
      ::unlink((area + "/filler").c_str());
      const std::string file = area + "/filling.xst";
      std::ofstream(file) << "<STExchangeFile><program><identProgram name=\"Filling\"/></program></STExchangeFile>";
      hostkit::DefaultHost host{{.installRoot = test::SourceDir() + "/schema", .tempDirectory = area}};
      test::RecordingSink log;
      auto s = test::NewServices();
      HRESULT hr = s->InitImportWithoutDlg(Bstr(file));
      if (hr == S_OK) hr = s->Load();
      if (hr == S_OK) hr = s->ApplyXSL(Bstr(u"SrcXMLIndent.xsl"));
      return Outcome(hr, log.HasTrace("Schema files read from " + test::SourceDir() + "/schema/"));
    });
    if (!outcome) {
      std::cout << "[  SKIPPED ] " << c.name << ": the limit cannot be set here\n";
      continue;
    }
    EXPECT_EQ(*outcome, Outcome(S_OK, true));
  }
}

}  // namespace
}  // namespace tessel
