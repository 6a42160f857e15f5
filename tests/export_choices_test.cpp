// The export choice map of ISRCExportSource: order, cursor, common choice bits, extensions.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// EXPECT_EQ is used, not ASSERT_EQ, because gtest's ASSERT macros need a void function. A failed
// step still returns, possibly with a null pointer.
ComPtr<ISRCExportSource> NewExport() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(CLSID_SRCServices, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
  ComPtr<ISRCExportSource> exp;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISRCExportSource, exp.ReleaseAndGetVoidAddress()), S_OK);
  return exp;
}

struct Choice {
  std::string name, text;
  char value;
};

// GetFirstExportChoise starts the walk and GetNextExportChoise repeats until a call answers
// anything but S_OK, so an empty map gives an empty vector.
std::vector<Choice> AllChoices(ISRCExportSource* exp) {
  std::vector<Choice> out;
  Bstr name, text;
  char value = 0;
  for (HRESULT hr = exp->GetFirstExportChoise(&name, &text, &value); hr == S_OK;
       hr = exp->GetNextExportChoise(&name, &text, &value))
    out.push_back({name.Utf8(), text.Utf8(), value});
  return out;
}

// Entries come back sorted by name, not by insertion; adding a name that already exists answers
// S_OK but keeps the first text and value.
TEST(ExportChoices, OrderedByNameFirstEntryKept) {
  auto exp = NewExport();
  EXPECT_EQ(exp->AddExportChoise(Bstr("b"), Bstr("second"), 1), S_OK);
  EXPECT_EQ(exp->AddExportChoise(Bstr("a"), Bstr("first")), S_OK);
  EXPECT_EQ(exp->AddExportChoise(Bstr("b"), Bstr("ignored"), 0), S_OK);
  auto all = AllChoices(exp.Get());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[1].name, "b");
  EXPECT_EQ(all[1].text, "second");
  EXPECT_EQ(all[1].value, 1);
}

TEST(ExportChoices, CursorStaysAtTheEnd) {
  auto exp = NewExport();
  exp->AddExportChoise(Bstr("only"), Bstr("t"), 1);
  Bstr name, text;
  char value = 9;
  EXPECT_EQ(exp->GetFirstExportChoise(&name, &text, &value), S_OK);
  // Two calls past the end: the cursor does not wrap, and each call clears the name, the text and
  // the value that started at 9.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(exp->GetNextExportChoise(&name, &text, &value), S_FALSE);
    ASSERT_FALSE(name.IsNull());
    EXPECT_TRUE(name.Empty());
    EXPECT_TRUE(text.Empty());
    EXPECT_EQ(value, 0);
  }
}

TEST(ExportChoices, CommonChoiceBits) {
  auto exp = NewExport();
  // Mask 0x3 adds two entries and value 0x2 sets one of them; by the expected values,
  // UCM_SRC_DDT_USED sits at bit 0x2.
  EXPECT_EQ(exp->AddCommExportChoise(0x3, 0x2), S_OK);
  auto all = AllChoices(exp.Get());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "UCM_SRC_DDT_USED");
  EXPECT_EQ(all[0].value, 1);
  EXPECT_EQ(all[1].name, "UCM_SRC_DFB_USED");
  EXPECT_EQ(all[1].value, 0);
  // The lookup of a bit value takes its lowest listed bit.
  Bstr text;
  char value = 0;
  EXPECT_EQ(exp->GetCommExportChoise(0x2 | 0x80000000, &text, &value), S_OK);
  EXPECT_EQ(value, 1);
  // The argument holds no listed bit, so nothing is found and the call answers S_FALSE.
  EXPECT_EQ(exp->GetCommExportChoise(0x80000000, &text, &value), S_FALSE);
}

TEST(ExportChoices, UnknownNameGivesEmptyTextAndZero) {
  auto exp = NewExport();
  // Seeded with "old" and 7 so the test sees both replaced.
  Bstr text(u"old");
  char value = 7;
  EXPECT_EQ(exp->GetExportChoise(Bstr("missing"), &text, &value), S_FALSE);
  EXPECT_FALSE(text.IsNull());
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(value, 0);
}

TEST(ExportChoices, NotValidExtensionsNeedTheSameText) {
  auto exp = NewExport();
  exp->AddExportChoise(Bstr("m"), Bstr("Export types"), 0);
  // An extension is kept only when the given text equals the choice's current text, so SCY is
  // dropped; the kept ones are joined in insertion order, each followed by a bar.
  exp->AddExportChoiseNotValidForExt(Bstr("m"), Bstr("Export types"), Bstr("TXT"));
  exp->AddExportChoiseNotValidForExt(Bstr("m"), Bstr("other text"), Bstr("SCY"));
  exp->AddExportChoiseNotValidForExt(Bstr("m"), Bstr("Export types"), Bstr("XVM"));
  Bstr list;
  EXPECT_EQ(exp->GetExportChoiseNotValidForExt(Bstr("m"), Bstr("Export types"), &list), S_OK);
  EXPECT_EQ(list.Utf8(), "TXT|XVM|");

  // Setting the choice empties its text: no extension is appended any more.
  EXPECT_EQ(exp->SetExportChoise(Bstr("m"), 1), S_OK);
  Bstr text;
  char value = 0;
  EXPECT_EQ(exp->GetExportChoise(Bstr("m"), &text, &value), S_OK);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(value, 1);
  // With the text now empty, nothing is added, and the lookup answers S_OK with the out string
  // left as it was.
  exp->AddExportChoiseNotValidForExt(Bstr("m"), Bstr(""), Bstr("SCY"));
  Bstr untouched(u"keep");
  EXPECT_EQ(exp->GetExportChoiseNotValidForExt(Bstr("m"), Bstr(""), untouched.GetAddressOf()), S_OK);
  EXPECT_EQ(untouched.Utf8(), "keep");
}

TEST(ExportChoices, InvalidOutPointers) {
  auto exp = NewExport();
  char value = 0;
  // Cast to unsigned because HRESULT is signed and the expected code is an unsigned literal.
  EXPECT_EQ(static_cast<std::uint32_t>(exp->GetExportChoise(Bstr("m"), nullptr, &value)), 0xE8A92710u);
  EXPECT_EQ(static_cast<std::uint32_t>(exp->GetExportChoiseNotValidForExt(Bstr("m"), Bstr("t"), nullptr)),
            0xE8A92710u);
}

}  // namespace
