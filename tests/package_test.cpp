// The full-application package: its paths, the host's directories and copies below the
// working directory (and the names that would lead out of it), the end of a package, the
// package save with a zip that fails, and an export imported back.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>

#include "export_support.h"
#include "frame/fault.h"

namespace tessel::test {
namespace {

namespace fs = std::filesystem;

// Calls on the package services report failures as WrapForRaise wraps the code, so the tests
// compare against Raised(code) rather than the bare code; Export()->Save() in
// APackageWithoutAPackageHostIsNotSaved is the one call checked against a bare code.
constexpr HRESULT Raised(HRESULT code) { return WrapForRaise(code); }

// Fixture helpers drive the package calls of S() with BSTR and VARIANT_BOOL arguments built from
// plain strings and bools, so each test reads as paths and flags; dir_, sink_, host_ and the
// export calls come from ServicesTest.
class Package : public ServicesTest {
 protected:
  // A package export under way to `file`, with a program in its document.
  void StartPackage(const std::string& file) {
    // A ZEFExchangeFile export is the kind that starts a package:
    // PathsNeedAPackageAndEndWithASeparatorOnRequest shows GetIsFullApplicationImportExport
    // turning true after it and false after an STExchangeFile export.
    StartExport("ZEFExchangeFile", file);
    // The program element gives the document content beyond the bare root.
    Sub(Root().Get(), "program");
  }

  // Picks the full or the relative path call and checks for S_OK without stopping the test, then
  // returns whatever the Bstr holds; for example Path(false, true) gives "ThirdPartyFullExport/".
  std::string Path(bool full, bool withSeparator) {
    Bstr path;
    HRESULT hr = full ? S().GetFullRootZefPath(&path, withSeparator ? VARIANT_TRUE : VARIANT_FALSE)
                      : S().GetRelativeZefPath(&path, withSeparator ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(hr, S_OK);
    return path.Utf8();
  }
  // Without the separator, so callers append "/Docs" and similar themselves.
  std::string WorkingDirectory() { return Path(true, false); }

  // The relative name goes through unchanged; the tests show that a leading "/" still means below
  // the working directory.
  HRESULT CreateDirectory(std::string_view relative) { return S().CreateRelativeZefDirectory(Bstr(relative)); }
  // As the tests below expect, true refuses a target that already exists and false replaces it;
  // with no target present, either value copies.
  HRESULT Copy(const std::string& source, std::string_view relative, std::string_view name, bool vbOverWrite) {
    return S().CopyZefFile(Bstr(source), Bstr(relative), Bstr(name), vbOverWrite ? VARIANT_TRUE : VARIANT_FALSE);
  }


  // A directory next to the package file under dir_, used as the place links point to;
  // create_directories does not fail when it already exists.
  std::string Outside() {
    std::string outside = dir_.File("outside");
    fs::create_directories(outside);
    return outside;
  }
};

TEST_F(Package, PathsNeedAPackageAndEndWithASeparatorOnRequest) {
  Bstr path;
  // Before any package has started, both path calls fail with NoPackage.
  EXPECT_EQ(S().GetFullRootZefPath(&path, VARIANT_TRUE), Raised(code::NoPackage));
  EXPECT_EQ(S().GetRelativeZefPath(&path, VARIANT_FALSE), Raised(code::NoPackage));
  // The null out pointer is refused even without a package, so the pointer check comes before the
  // package check.
  EXPECT_EQ(S().GetFullRootZefPath(nullptr, VARIANT_TRUE), Raised(code::InvalidPointerArg));

  StartPackage(dir_.File("app.zef"));
  std::string full = Path(true, false);
  // The working directory is created when the package starts and stays empty until the host adds
  // to it.
  EXPECT_EQ(fs::path(full).filename(), "ThirdPartyFullExport");
  EXPECT_TRUE(fs::is_directory(full));
  EXPECT_TRUE(fs::is_empty(full));
  EXPECT_EQ(Path(true, true), full + "/");
  EXPECT_EQ(Path(false, false), "ThirdPartyFullExport");
  EXPECT_EQ(Path(false, true), "ThirdPartyFullExport/");

  // Starts at FALSE so that reading TRUE shows the call wrote the value.
  VARIANT_BOOL package = VARIANT_FALSE;
  EXPECT_EQ(S().GetIsFullApplicationImportExport(&package), S_OK);
  EXPECT_EQ(package, VARIANT_TRUE);
  // Starting an export of another kind replaces the package state, and the flag reads false again.
  StartExport("STExchangeFile", dir_.File("a.xst"));
  EXPECT_EQ(S().GetIsFullApplicationImportExport(&package), S_OK);
  EXPECT_EQ(package, VARIANT_FALSE);
}

TEST_F(Package, RelativeDirectoriesAreCreatedBelowTheWorkingDirectory) {
  // Creating a directory needs a started package.
  EXPECT_EQ(CreateDirectory("Docs"), Raised(code::NoPackage));
  StartPackage(dir_.File("app.zef"));
  std::string work = WorkingDirectory();
  ASSERT_EQ(CreateDirectory("Docs"), S_OK);
  // A leading slash resolves to the same Docs, and creating a directory that already exists still
  // succeeds.
  EXPECT_EQ(CreateDirectory("/Docs"), S_OK);  // the same directory
  ASSERT_EQ(CreateDirectory("/Docs/Images"), S_OK);
  // DirectoryTree maps paths relative to the working directory to contents, with directories
  // ending in "/" and mapped to "".
  EXPECT_EQ(DirectoryTree(work), (std::map<std::string, std::string>{{"Docs/", ""}, {"Docs/Images/", ""}}));

  // Only the last level is made.
  EXPECT_EQ(CreateDirectory("Missing/Sub"), Raised(static_cast<HRESULT>(0xA87300AB)));
  // The failed call leaves no partial level behind.
  EXPECT_FALSE(fs::exists(work + "/Missing"));
}

TEST_F(Package, CopiesReplaceOrKeepAnExistingTargetAsAskedFor) {
  std::string first = dir_.Write("first.txt", "first"), second = dir_.Write("second.txt", "second");
  EXPECT_EQ(Copy(first, "Docs", "a.txt", false), Raised(code::NoPackage));
  StartPackage(dir_.File("app.zef"));
  std::string work = WorkingDirectory();
  ASSERT_EQ(CreateDirectory("Docs"), S_OK);

  // With no target present, the flag does not matter.
  ASSERT_EQ(Copy(first, "Docs", "a.txt", true), S_OK);  // no target yet: copied either way
  // With true and the target present the copy fails, and the next line shows "first" was kept.
  EXPECT_EQ(Copy(second, "/Docs", "a.txt", true), Raised(static_cast<HRESULT>(0xA87300B8)));  // file exists
  EXPECT_EQ(TempDir::Read(work + "/Docs/a.txt"), "first");
  // False replaces the existing target.
  ASSERT_EQ(Copy(second, "Docs", "a.txt", false), S_OK);  // replaced
  EXPECT_EQ(TempDir::Read(work + "/Docs/a.txt"), "second");
  EXPECT_EQ(DirectoryTree(work), (std::map<std::string, std::string>{{"Docs/", ""}, {"Docs/a.txt", "second"}}));
  const std::string longest(255, 'n');  // the longest name a directory entry may have
  // Creating and then replacing a target whose name is 255 characters long shows that both paths
  // accept a name at that length.
  EXPECT_EQ(Copy(first, "Docs", longest, true), S_OK);
  EXPECT_EQ(Copy(second, "Docs", longest, false), S_OK);
  EXPECT_EQ(TempDir::Read(work + "/Docs/" + longest), "second");
  fs::remove(work + "/Docs/" + longest);

  // An empty relative directory is an invalid name, not the working directory itself.
  EXPECT_EQ(Copy(first, "", "a.txt", false), Raised(code::InvalidName));
  EXPECT_EQ(Copy(first, "Docs", "", false), Raised(code::InvalidName));
  // A missing source fails before any target is touched.
  EXPECT_EQ(Copy(dir_.File("missing.txt"), "Docs", "a.txt", false), Raised(code::FileNotFound));
  // Copies make no directories: a relative directory that does not exist fails with the same code
  // as CreateDirectory("Missing/Sub").
  EXPECT_EQ(Copy(first, "NoSuchDir", "a.txt", false), Raised(static_cast<HRESULT>(0xA87300AB)));
}

TEST_F(Package, NamesThatLeaveTheWorkingDirectoryAreRefused) {
  std::string source = dir_.Write("source.txt", "data");
  std::string outside = Outside();
  StartPackage(dir_.File("app.zef"));
  std::string work = WorkingDirectory();
  ASSERT_EQ(CreateDirectory("Docs"), S_OK);
  // One link leads to a directory outside, and the other is a file link to a target.txt that does
  // not exist outside.
  fs::create_directory_symlink(outside, work + "/Link");
  fs::create_symlink(outside + "/target.txt", work + "/Docs/linked.txt");

  // Dot-dot forms that climb out, with or without a leading slash, plus paths through Link, which
  // resolves outside the working directory.
  for (const char* relative : {"..", "../outside", "Docs/../..", "/../outside", "Link", "Link/Sub"}) {
    SCOPED_TRACE(relative);
    // CreateDirectory is not asked to make "Link" itself; only paths through or above it are
    // checked there.
    if (std::string_view(relative) != "Link") EXPECT_EQ(CreateDirectory(relative), Raised(code::PackagePathOutside));
    EXPECT_EQ(Copy(source, relative, "copied.txt", false), Raised(code::PackagePathOutside));
  }
  // The name argument is checked as well, both for climbing out and for passing through a link.
  EXPECT_EQ(Copy(source, "Docs", "../../escaped.txt", false), Raised(code::PackagePathOutside));
  EXPECT_EQ(Copy(source, "Docs", "../Link/escaped.txt", false), Raised(code::PackagePathOutside));
  // Names that go back inside stay allowed.
  EXPECT_EQ(Copy(source, "Docs/../Docs", "./kept.txt", false), S_OK);
  // "Docs/../Docs" and "./kept.txt" normalize back to Docs/kept.txt.
  EXPECT_TRUE(fs::exists(work + "/Docs/kept.txt"));

  // A link in the target's place is replaced by the copy, never written through.
  EXPECT_EQ(Copy(source, "Docs", "linked.txt", false), S_OK);
  // The link itself is replaced by a regular file.
  EXPECT_FALSE(fs::is_symlink(work + "/Docs/linked.txt"));
  // Nothing was written at the link's target outside.
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Package, EndingThePackageRemovesEverythingButWhatLinksLeadTo) {
  std::string outside = Outside();
  // The source file lives outside the working directory, so it must survive the end of the
  // package.
  std::string kept = dir_.Write("outside/kept.txt", "kept");
  StartPackage(dir_.File("app.zef"));
  std::string work = WorkingDirectory();
  ASSERT_EQ(CreateDirectory("Docs"), S_OK);
  ASSERT_EQ(CreateDirectory("Docs/Images"), S_OK);
  // Copies at two depths give the removal files to delete in nested directories.
  ASSERT_EQ(Copy(kept, "Docs/Images", "picture.png", false), S_OK);
  ASSERT_EQ(Copy(kept, "Docs", "readme.txt", false), S_OK);
  // A link inside the tree to the outside directory: removal must delete the link without
  // descending into it.
  fs::create_directory_symlink(outside, work + "/Docs/Link");
  ::chmod((work + "/Docs/Images").c_str(), 0500);  // read-only

  // Ending removes the whole working directory, including the contents of the read-only Images
  // directory.
  ASSERT_EQ(S().EndZefSession(), S_OK);
  EXPECT_FALSE(fs::exists(work));
  // The file reached through Docs/Link is still there.
  EXPECT_EQ(TempDir::Read(kept), "kept");
  Bstr path;
  // After the end, the package is gone, and path calls fail as they did before it started.
  EXPECT_EQ(S().GetFullRootZefPath(&path, VARIANT_FALSE), Raised(code::NoPackage));
  // A second end with no package is a no-op that succeeds.
  EXPECT_EQ(S().EndZefSession(), S_OK);  // nothing left to end

  // A working directory replaced by a link: the link goes, the directory it leads to stays.
  StartPackage(dir_.File("app.zef"));
  // The working directory is swapped for a link to the outside directory.
  fs::remove_all(work);
  fs::create_directory_symlink(outside, work);
  ASSERT_EQ(S().EndZefSession(), S_OK);
  // symlink_status looks at the link itself; exists() on the plain path would follow the link to
  // the outside directory, which remains.
  EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
  EXPECT_EQ(TempDir::Read(kept), "kept");
}

TEST_F(Package, DeepTreesAreRemovedWhole) {
  StartPackage(dir_.File("app.zef"));
  std::string work = WorkingDirectory();
  // More levels than the process may hold open, and a path longer than a path name may be.
  struct rlimit limit;
  // The original limit is kept so it can be restored right after the end call.
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit low = limit;
  // 64 descriptors, fewer than the 100 levels, so removal cannot hold one open descriptor per
  // level.
  low.rlim_cur = 64;
  // 100 levels of 61 bytes each (60 characters and a separator) make a path of over 6000 bytes,
  // longer than a Linux path may be, so the tree is built with descriptor-relative calls.
  const std::string name(60, 'd');
  // Descriptor of the current level; each step creates and opens the child relative to it.
  int fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < 100; ++level) {
    // Each level is created relative to its parent's descriptor, so the full path is never spelled
    // out.
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0777), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    // The parent is closed before moving on, so the test holds only one directory open at a time.
    fd = next;
  }
  ::close(::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0666));
  ::close(fd);
  // The limit is lowered only around EndZefSession, so the test's own setup is not affected.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The result is kept and checked after the limit is restored.
  HRESULT hr = S().EndZefSession();
  ::setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(Package, SourceFilesAndDirectoriesAreFound) {
  // Read-only directory holding one file, made so by the chmod to 0555 below.
  std::string directory = dir_.File("ro");
  fs::create_directories(directory);
  dir_.Write("ro/line3.xef", "x");
  ::chmod(directory.c_str(), 0555);
  // Each call must succeed; the lambda returns only whether the answer was TRUE.
  auto fileExists = [&](const std::string& name) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(S().IsSourceFileExists(Bstr(name), &exists), S_OK);
    return exists == VARIANT_TRUE;
  };
  auto directoryExists = [&](const std::string& name) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    EXPECT_EQ(S().IsSourceDirectoryExists(Bstr(name), &exists), S_OK);
    return exists == VARIANT_TRUE;
  };
  // Write permission does not matter to the directory check.
  EXPECT_TRUE(directoryExists(directory));  // read-only, still a directory
  // A file is not a directory.
  EXPECT_FALSE(directoryExists(directory + "/line3.xef"));
  EXPECT_FALSE(directoryExists(""));
  EXPECT_TRUE(fileExists(directory + "/line3.xef"));
  // The file check also answers true for a directory.
  EXPECT_TRUE(fileExists(directory));
  // Wildcards * and ? in the last component match existing files.
  EXPECT_TRUE(fileExists(directory + "/*.xef"));
  EXPECT_TRUE(fileExists(directory + "/line?.*"));
  EXPECT_FALSE(fileExists(directory + "/*.xst"));
  EXPECT_FALSE(fileExists(directory + "/missing"));
  // An empty name exists neither as a file nor as a directory.
  EXPECT_FALSE(fileExists(""));
  // A null out pointer is refused with the raised InvalidPointerArg.
  EXPECT_EQ(S().IsSourceFileExists(Bstr("x"), nullptr), Raised(code::InvalidPointerArg));
}

// ---- the package save and import ------------------------------------------------------------

// A package host whose zip writes half a file and fails, as a full disk would.
class HalfWritingHost final : public ComObject<HalfWritingHost, IRefshelfPackageHost> {
 public:
  // Wraps the real package host, forwarding the root directory and unzipping, so that only zipping
  // fails.
  explicit HalfWritingHost(ComPtr<IRefshelfPackageHost> real) : real_(std::move(real)) {}
  HRESULT GetRootDirectory(BSTR* directory) override { return real_->GetRootDirectory(directory); }
  // Writes a truncated file to the name it is given, sets an error text and fails, as a zip that
  // ran out of space partway would.
  HRESULT ZipDirectory(BSTR, BSTR file, BSTR* error) override {
    FILE* out = std::fopen(ToUtf8(View(file)).c_str(), "wb");
    if (out) {
      // A zip local-header signature followed by junk, so the file looks like the start of a real
      // archive.
      std::fputs("PK\x03\x04 half", out);
      std::fclose(out);
    }
    *error = Bstr(u"disk full").Detach();
    return E_FAIL;
  }
  HRESULT UnzipFile(BSTR directory, BSTR file, BSTR* error) override {
    return real_->UnzipFile(directory, file, error);
  }

 private:
  ComPtr<IRefshelfPackageHost> real_;
};

TEST_F(Package, AZipThatFailsMidwayLeavesTheOldPackage) {
  RecordingSink& log = sink_;
  // An existing package file with known contents, which the failed save must leave untouched.
  std::string file = dir_.Write("app.zef", "the old package");
  StartPackage(file);
  std::string work = WorkingDirectory();
  // Wraps host_'s package host so that root directory and unzip still work.
  auto failing = HalfWritingHost::Make(host_.PackageHost());
  // The failing host is registered only for the save and put back before any check, so later calls
  // see the real one.
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, failing->Unknown());
  HRESULT hr = Export()->Save();
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, host_.Directories().Get());
  EXPECT_EQ(hr, E_FAIL);
  // The half file went to the name the host was handed, which is not the final package name.
  EXPECT_EQ(TempDir::Read(file), "the old package");
  // No entry in dir_ has ".tmp" in its path, so whatever the failing zip wrote was removed.
  for (auto& entry : fs::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  // The trace names the working directory, the target file and the host's error text.
  EXPECT_TRUE(log.HasTrace("CSRCZefInfo::ZipAndSaveZefFile Failed Path=" + work + ", FileName=" + file +
                           ", Error=disk full"))
      << log.Dump();
}

TEST_F(Package, APackageWithoutAPackageHostIsNotSaved) {
  // Without the host directories service the package cannot begin.
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, nullptr);
  RecordingSink& log = sink_;
  // StartExport itself does not fail here; the failure shows as the ExportNotSaved code in the
  // sink.
  StartExport("ZEFExchangeFile", dir_.File("app.zef"));  // the package could not begin: reported
  EXPECT_TRUE(log.HasCode(Raised(code::ExportNotSaved))) << log.Dump();
  // Save answers with the bare NoPackage code.
  EXPECT_EQ(Export()->Save(), code::NoPackage);
  RefshelfRegisterService(REFSHELF_HOST_DIRECTORIES, host_.Directories().Get());
  EXPECT_FALSE(fs::exists(dir_.File("app.zef")));
  // No working directory was made at the file system root in place of the missing root directory.
  EXPECT_FALSE(fs::exists("/ThirdPartyFullExport"));
}

TEST_F(Package, AnExportedPackageImportsWithTheHostsFiles) {
  // The length 6 is given explicitly so that the embedded NUL byte is kept in the file.
  std::string picture = dir_.Write("picture.png", std::string("\x89PNG\0\x01", 6));
  // 251 characters plus ".zef" make a 255-character file name.
  std::string file = dir_.File(std::string(251, 'l') + ".zef");  // as long as a name may be
  StartPackage(file);
  SetAttribute(Sub(Root().Get(), "identProgram").Get(), "name", "Line3");
  ASSERT_EQ(CreateDirectory("Docs"), S_OK);
  ASSERT_EQ(CreateDirectory("Docs/Images"), S_OK);
  ASSERT_EQ(Copy(picture, "Docs/Images", "picture.png", false), S_OK);
  // Save zips the working directory together with the main document into the package file.
  ASSERT_EQ(Export()->Save(), S_OK);
  ASSERT_EQ(S().EndZefSession(), S_OK);

  // The package lists the main file and the host's files.
  int error = 0;
  // ZIP_CHECKCONS also checks that the archive is consistent, so a damaged zip fails to open here.
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
  zip_discard(zip);
  // Entries are stored relative to the working directory, in this order, with the main document
  // stored as velora.xef.
  EXPECT_EQ(names, (std::vector<std::string>{"Docs/", "Docs/Images/", "Docs/Images/picture.png", "velora.xef"}));

  // A separate services object imports the package, with a working directory of its own.
  auto importer = CSRCServices::Make();
  // Import unzips into the importer's working directory; Load then reads the main document.
  ASSERT_EQ(importer->InitImportWithoutDlg(Bstr(file)), S_OK);
  ASSERT_EQ(importer->Load(), S_OK);
  Bstr xml;
  ASSERT_EQ(importer->GetXML(&xml), S_OK);
  EXPECT_NE(xml.Utf8().find("<identProgram name=\"Line3\"/>"), std::string::npos) << xml.Utf8();
  Bstr work;
  // The importer's working directory holds the unpacked host files.
  ASSERT_EQ(importer->GetFullRootZefPath(&work, VARIANT_FALSE), S_OK);
  auto tree = DirectoryTree(work.Utf8());
  // The binary file arrives byte for byte.
  EXPECT_EQ(tree["Docs/Images/picture.png"], TempDir::Read(picture));
  EXPECT_EQ(tree.count("velora.xef"), 0u);  // the main file was the working copy of the load
  EXPECT_EQ(importer->EndZefSession(), S_OK);
  // Ending the import's package removes its working directory.
  EXPECT_FALSE(fs::exists(work.Utf8()));
}

TEST_F(Package, PackagesThatCannotBeImportedFailWithTheirReason) {
  struct Row {
    const char* why;
    std::vector<const char*> entries;
    HRESULT load;
  };
  const Row rows[] = {
      {"an entry outside", {"velora.xef", "../../escaped.txt"}, code::ImportFailed},
      {"no main file", {"other.xef"}, code::FileNotFound},
  };
  // sizeof - 1 leaves out the terminating NUL, so each entry holds just the markup.
  static const char kMain[] = "<ZEFExchangeFile/>";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Every row writes the same file; ZIP_TRUNCATE below starts it afresh.
    std::string file = dir_.File("bad.zef");
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const char* entry : row.entries)
      zip_file_add(zip, entry, zip_source_buffer(zip, kMain, sizeof kMain - 1, 0), ZIP_FL_ENC_RAW);
    // zip_close is what writes the archive to disk.
    ASSERT_EQ(zip_close(zip), 0);

    sink_.Clear();
    auto importer = CSRCServices::Make();
    // InitImportWithoutDlg returns S_OK even when unpacking fails; the failure shows only in the
    // trace and in Load's result.
    ASSERT_EQ(importer->InitImportWithoutDlg(Bstr(file)), S_OK);  // a failure is reported
    // Only the row with the outside entry fails to unzip; the row without a main file unpacks and
    // fails later, at Load.
    EXPECT_EQ(sink_.HasTrace("CSRCZefInfo::UnzipZefFile Failed Path="), row.load == code::ImportFailed);
    EXPECT_EQ(importer->Load(), row.load) << sink_.Dump();
    // Ends each session, so the next row starts with no package.
    importer->EndZefSession();
  }
  // After both rows, no escaped.txt exists anywhere under dir_, so the outside entry was never
  // written.
  for (auto& entry : fs::recursive_directory_iterator(dir_.Path()))
    EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
}

}  // namespace
}  // namespace tessel::test
