// Compressed exchange files and buffers through the installation's programs: the real
// xmill and xdemill of this build, and stand-ins that are missing, fail or write nothing.
#include <sys/stat.h>

#include <filesystem>

#include "export_support.h"
#include "frame/fault.h"

namespace tessel::test {
namespace {

// The document holds escaped text and a non-ASCII character inside the ST source, so the round
// trips below, which compare Xml() before and after, show that such text comes back unchanged.
constexpr std::string_view kDocument =
    "<STExchangeFile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:noNamespaceSchemaLocation=\"STExchangeFile.xsd\"><fileHeader company=\"ACME\"/><contentHeader name=\"Mixer\"/>"
    "<program><STSource>x := 1; (* &lt;é&gt; *)</STSource></program></STExchangeFile>";
// The leading bytes of compressed output; IsCompressed and the Zip test use them to tell
// compressed results from plain XML.
constexpr std::string_view kMagic = "XMT";

class Compression : public ServicesTest {
 protected:
  void SetUp() override { LoadText(kDocument); }

  // Stand-in programs in a folder of their own, which becomes the program directory.
  void UsePrograms(std::initializer_list<std::pair<std::string, std::string>> scripts) {
    // The folder is emptied and made again on every call, so scripts from an earlier call in the
    // same test do not linger; an empty list leaves an empty folder, which yields the "missing"
    // codes.
    std::string folder = dir_.File("programs");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, body] : scripts) {
      std::string path = dir_.Write("programs/" + name, "#!/bin/sh\n" + body + "\n");
      ::chmod(path.c_str(), 0755);
    }
    // Pointing the INSTALL/Programs setting at the folder makes the scripts the programs that are
    // run.
    host_.SetSetting("INSTALL", "Programs", folder);
  }

  std::string SavedCompressed(const std::string& name) {
    std::string file = dir_.File(name);
    EXPECT_EQ(UtilitiesEx()->SaveZippedFile(Bstr(file)), S_OK) << sink_.Dump();
    return file;
  }

  // Existence is checked first, so a file that was never written counts as not compressed instead
  // of being read.
  static bool IsCompressed(const std::string& file) {
    return std::filesystem::exists(file) && TempDir::Read(file).starts_with(kMagic);
  }
};

// Saving must leave no ".xm" file beside the output and must restore the document's file name;
// loading then replaces "<other/>" and expands the file in place with long element names.
TEST_F(Compression, SavedDocumentIsCompressedAndLoadsBackWithItsLongNames) {
  const std::string before = Xml();
  std::string file = SavedCompressed("mixer.xst");
  EXPECT_TRUE(IsCompressed(file));
  EXPECT_FALSE(std::filesystem::exists(file + ".xm"));
  EXPECT_EQ(S().fileInfo_.fileName, u"") << "the document's file name is restored";

  LoadText("<other/>");
  ASSERT_EQ(UtilitiesEx()->LoadZippedFile(Bstr(file)), S_OK) << sink_.Dump();
  EXPECT_EQ(Xml(), before);
  EXPECT_NE(TempDir::Read(file).find("<fileHeader"), std::string::npos) << "expanded in place, long names";
}

TEST_F(Compression, UnzipFileInPlaceAndToATarget) {
  std::string source = SavedCompressed("a.xst");
  const std::string compressed = TempDir::Read(source);
  std::string target = dir_.File("b.xst");
  ASSERT_EQ(UtilitiesEx()->UnzipFile(Bstr(source), Bstr(target)), S_OK) << sink_.Dump();
  EXPECT_EQ(TempDir::Read(source), compressed) << "the source is left as it was";
  // The target holds the short-named form as saved ("<fH"), unlike LoadZippedFile's long names.
  EXPECT_NE(TempDir::Read(target).find("<fH"), std::string::npos) << "the saved, short-named document";
  EXPECT_FALSE(std::filesystem::exists(target + ".xm"));

  // A null destination expands the source in place, giving the same bytes the explicit target got.
  ASSERT_EQ(UtilitiesEx()->UnzipFile(Bstr(source), nullptr), S_OK);
  EXPECT_EQ(TempDir::Read(source), TempDir::Read(target));
  EXPECT_FALSE(std::filesystem::exists(source + ".xm"));
}

TEST_F(Compression, ZipThenUnzipRestoresTheDocument) {
  const std::string before = Xml();
  Bstr buffer(u"stale");
  LONG size = -1;
  // The stale buffer is replaced, and size must equal the new BSTR's byte length.
  ASSERT_EQ(Utilities()->Zip(&buffer, &size), S_OK) << sink_.Dump();
  ASSERT_EQ(static_cast<unsigned>(size), SysStringByteLen(buffer.Get()));
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(buffer.Get()), size).starts_with(kMagic));

  LoadText("<other/>");
  ASSERT_EQ(Utilities()->Unzip(buffer.Get(), size), S_OK) << sink_.Dump();
  EXPECT_EQ(Xml(), before);
  // A size one past the buffer's byte length is refused rather than read.
  EXPECT_EQ(Utilities()->Unzip(buffer.Get(), size + 1), E_INVALIDARG) << "never past the buffer's end";
  EXPECT_EQ(Utilities()->Zip(nullptr, &size), WrapForRaise(code::InvalidPointerArg));
}

TEST_F(Compression, MissingProgramsAndSettingsService) {
  UsePrograms({});
  std::string file = dir_.File("never.xst");
  EXPECT_EQ(UtilitiesEx()->SaveZippedFile(Bstr(file)), code::CompressorMissing);
  EXPECT_FALSE(std::filesystem::exists(file)) << "nothing saved without a compressor";

  std::string input = dir_.Write("in.xst", "compressed bytes");
  EXPECT_EQ(UtilitiesEx()->UnzipFile(Bstr(input), nullptr), code::ExpanderMissing);
  EXPECT_EQ(TempDir::Read(input), "compressed bytes");
  EXPECT_FALSE(std::filesystem::exists(input + ".xm"));

  ComPtr<IUnknown> settings;
  // With no settings service registered, both calls fail with NoElementInterface; the host's
  // settings are registered again afterwards so the fixture's service is back.
  RefshelfRegisterService(REFSHELF_SETTINGS, nullptr);
  EXPECT_EQ(UtilitiesEx()->SaveZippedFile(Bstr(file)), code::NoElementInterface);
  EXPECT_EQ(UtilitiesEx()->UnzipFile(Bstr(input), nullptr), code::NoElementInterface);
  RefshelfRegisterService(REFSHELF_SETTINGS, host_.Settings().Get());
}

TEST_F(Compression, AFailedCompressionKeepsThePlainFile) {
  struct Case {
    const char* name;
    const char* script;
    const char* report;
  };
  const Case kCases[] = {
      {"fails", "echo 'xmill: disk full' >&2; exit 3", "ended with status 3: xmill: disk full"},
      {"writes nothing", "exit 0", "zip file not created"},
      {"dies", "kill -9 $$", "ended with status 137"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    UsePrograms({{"xmill", c.script}});
    // Cleared so that Find sees only this case's reports.
    sink_.Clear();
    std::string file = dir_.File("kept.xst");
    EXPECT_EQ(UtilitiesEx()->SaveZippedFile(Bstr(file)), code::CompressorFailed);
    EXPECT_NE(TempDir::Read(file).find("<STExchangeFile "), std::string::npos) << "the plain file is kept";
    EXPECT_FALSE(sink_.Find(FaultlineEntry::Kind::Report, c.report).empty()) << sink_.Dump();
    Bstr buffer;
    // Zip also fails with CompressorFailed when given a null size pointer, and leaves the buffer
    // null.
    EXPECT_EQ(Utilities()->Zip(&buffer, nullptr), code::CompressorFailed);
    EXPECT_TRUE(buffer.IsNull());
  }
}

TEST_F(Compression, AFailedExpansionLeavesTheInputAsItWas) {
  UsePrograms({{"xdemill", "echo 'xdemill: checksum mismatch' >&2; exit 1"}});
  std::string input = dir_.Write("in.xst", "compressed bytes");
  std::string target = dir_.File("out.xst");
  // Both destinations are tried: null, meaning in place, and an explicit target. Detach hands the
  // raw BSTR to the loop, which frees it at the end of each pass.
  for (BSTR destination : {static_cast<BSTR>(nullptr), Bstr(target).Detach()}) {
    sink_.Clear();
    EXPECT_EQ(UtilitiesEx()->UnzipFile(Bstr(input), destination), code::ExpanderFailed);
    EXPECT_EQ(TempDir::Read(input), "compressed bytes");
    EXPECT_FALSE(std::filesystem::exists(target));
    // A failed expansion leaves no target and no intermediate ".xm" file beside either path.
    EXPECT_FALSE(std::filesystem::exists(input + ".xm") || std::filesystem::exists(target + ".xm"));
    EXPECT_FALSE(sink_.Find(FaultlineEntry::Kind::Report, "checksum mismatch").empty()) << sink_.Dump();
    SysFreeString(destination);
  }
}

}  // namespace
}  // namespace tessel::test
