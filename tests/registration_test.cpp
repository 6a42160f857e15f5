// Registration writes the classes' registry sections and keeps foreign ones; unregistration
// takes exactly the component's sections out again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace {

// The test sets TESSEL_REGISTRY to a temporary file that already holds one foreign section, so
// DllRegisterServer and DllUnregisterServer below read and write that file. The variable is unset
// at the end of the test.
TEST(Registration, WritesAndRemovesTheComponentsSections) {
  tessel::test::TempDir dir;
  std::string registry = dir.Write("registry.ini", "[Other.Class]\ndefault = kept\n\n");
  ::setenv("TESSEL_REGISTRY", registry.c_str(), 1);

  EXPECT_EQ(DllRegisterServer(), S_OK);
  std::string text = tessel::test::TempDir::Read(registry);
  EXPECT_NE(text.find("[Other.Class]\ndefault = kept"), std::string::npos);
  EXPECT_NE(text.find("[Tessel.SRCServices.1]\ndefault = SRCServices Class\nCLSID = {49EB21D1-1047-11D4-B1AC-00104BB0307F}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[Tessel.SRCServices]\ndefault = SRCServices Class\nCLSID = {49EB21D1-1047-11D4-B1AC-00104BB0307F}\n"
                      "CurVer = Tessel.SRCServices.1"),
            std::string::npos);
  EXPECT_NE(text.find("ThreadingModel = Both"), std::string::npos);
  EXPECT_NE(text.find("[CLSID\\{D716E9FA-8752-11D5-B2A4-0006295B752B}]"), std::string::npos);

  // The second call must give back the same text byte for byte, so registering again neither
  // doubles nor reorders any section.
  EXPECT_EQ(DllRegisterServer(), S_OK);  // registering again keeps one copy
  std::string again = tessel::test::TempDir::Read(registry);
  EXPECT_EQ(again, text);

  EXPECT_EQ(DllUnregisterServer(), S_OK);
  // After unregistration only the foreign section is left, with its trailing blank line, exactly
  // as it was first written.
  EXPECT_EQ(tessel::test::TempDir::Read(registry), "[Other.Class]\ndefault = kept\n\n");
  ::unsetenv("TESSEL_REGISTRY");
}

}  // namespace
