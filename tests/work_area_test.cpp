// The per-process working area: made once per base with its lock, removed when the process
// ends, and the areas of ended processes removed when the next one is made.
#include "platform/sys/work_area.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/utf.h"
#include "platform/sys/files.h"

namespace tessel::sys {
namespace {

namespace fs = std::filesystem;

struct WorkArea : ::testing::Test {
  fs::path base;
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tessel-area-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    base = pattern;
  }
  void TearDown() override { fs::remove_all(base); }

  fs::path Private() const { return fs::path(NativePath(PrivateDirectory(FromUtf8(base.string())))).parent_path(); }

  // An area as another process leaves it: its name, optionally a lock file and a file.
  fs::path MakeArea(const std::string& name, bool withLock) {
    fs::path area = Private() / name;
    fs::create_directories(area);
    std::ofstream(area / "ZRfile") << "x";
    if (withLock) std::ofstream(area / ".lock");
    return area;
  }
};

// The id of a process that has ended (forked, exited, reaped).
pid_t EndedProcess() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

void Age(const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(2));
}

TEST_F(WorkArea, IsMadeOncePerBaseWithItsLock) {
  const std::u16string area = ProcessWorkArea(FromUtf8(base.string()));
  ASSERT_FALSE(area.empty());
  EXPECT_EQ(ProcessWorkArea(FromUtf8(base.string())), area);
  fs::path path = NativePath(area);
  EXPECT_EQ(path.parent_path().parent_path(), Private());
  EXPECT_EQ(path.parent_path().filename().string().rfind("work-" + std::to_string(::getpid()) + "-", 0), 0u);
  // The lock is held: nobody else can take it.
  int fd = ::open((path / ".lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  // Emptied from outside: a new one is made.
  fs::remove_all(path);
  const std::u16string again = ProcessWorkArea(FromUtf8(base.string()));
  EXPECT_NE(again, area);
  EXPECT_TRUE(fs::is_directory(NativePath(again)));
}

TEST_F(WorkArea, IsRemovedWhenItsProcessEnds) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    std::string area = NativePath(ProcessWorkArea(FromUtf8(base.string())));
    std::ofstream(area + "ZRleft") << "temporary";
    (void)!::write(pipeFds[1], area.data(), area.size());
    std::exit(0);  // a normal end: the area goes with the process
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(n, 0);
  EXPECT_FALSE(fs::exists(std::string(buffer, static_cast<std::size_t>(n))));
}

TEST_F(WorkArea, AreasOfEndedProcessesAreRemoved) {
  const pid_t ended = EndedProcess();
  const std::string dead = std::to_string(ended), alive = std::to_string(::getppid());
  fs::path freeLock = MakeArea("work-" + alive + "-aaaaaa", true);
  fs::path heldLock = MakeArea("work-" + dead + "-bbbbbb", true);
  fs::path oldUnlocked = MakeArea("work-" + dead + "-cccccc", false);
  fs::path newUnlocked = MakeArea("work-" + dead + "-dddddd", false);
  fs::path oldOfLiveProcess = MakeArea("work-" + alive + "-eeeeee", false);
  fs::path other = MakeArea("workshop-" + dead + "-ffffff", false);
  Age(oldUnlocked);
  Age(oldOfLiveProcess);
  Age(other);
  // A live process holds its lock (another open file here stands for it).
  int held = ::open((heldLock / ".lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(RemoveEndedWorkAreas(FromUtf8(Private().string())), 2);
  EXPECT_FALSE(fs::exists(freeLock));     // its lock is free: its process has ended
  EXPECT_FALSE(fs::exists(oldUnlocked));  // no lock, old, its process id is not running
  EXPECT_TRUE(fs::exists(heldLock / "ZRfile"));
  EXPECT_TRUE(fs::exists(newUnlocked));       // may be being made
  EXPECT_TRUE(fs::exists(oldOfLiveProcess));  // its process id runs
  EXPECT_TRUE(fs::exists(other));
  ::close(held);

  // A link in an area is removed, never followed.
  fs::path outside = base / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep") << "kept";
  fs::path linking = MakeArea("work-" + dead + "-gggggg", true);
  fs::create_directory_symlink(outside, linking / "link");
  EXPECT_EQ(RemoveEndedWorkAreas(FromUtf8(Private().string())), 2);  // the freed one too
  EXPECT_FALSE(fs::exists(linking));
  EXPECT_TRUE(fs::exists(outside / "keep"));
}

}  // namespace
}  // namespace tessel::sys
