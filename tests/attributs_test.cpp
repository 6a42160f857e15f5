// The attribute list: ordered names, replacement, iteration and its cursor, out texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "element/element.h"
#include "frame/fault.h"
#include "frame/module.h"
#include "support/test_support.h"

namespace tessel {
namespace {

// Collects every pair by calling GetFirstAttribut and then GetNextAttribut until a result other
// than S_OK; the same two Bstr outputs are reused, so each call has to release and replace the
// text it was given.
std::vector<std::pair<std::u16string, std::u16string>> Entries(ISRCAttributs* list) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  Bstr name, value;
  for (HRESULT hr = list->GetFirstAttribut(&name, &value); hr == S_OK; hr = list->GetNextAttribut(&name, &value))
    out.emplace_back(name.View(), value.View());
  return out;
}

using Entry = std::pair<std::u16string, std::u16string>;

TEST(Attributs, NamesIterateInCollationOrderOncePerName) {
  auto list = MakeAttributs();
  for (const char16_t* name : {u"B", u"a", u"A", u"b", u"\u00E4"}) list->AddAttribut(Bstr(name), Bstr(u"1"));
  list->AddAttribut(Bstr(u"a"), Bstr(u"second"));
  EXPECT_EQ(Entries(list.Get()), (std::vector<Entry>{
                                     {u"a", u"second"}, {u"A", u"1"}, {u"\u00E4", u"1"}, {u"b", u"1"}, {u"B", u"1"}}));
  // A null name is the empty name.
  list->AddAttribut(nullptr, Bstr(u"x"));
  // The empty name replaces the entry the null name made, so a lookup by null name finds "y".
  list->AddAttribut(Bstr(u""), Bstr(u"y"));
  Bstr value;
  EXPECT_EQ(list->GetAttribut(nullptr, &value), S_OK);
  EXPECT_EQ(value.View(), u"y");
}

TEST(Attributs, GetAttributOfAnAbsentNameLeavesTheCallersText) {
  auto list = MakeAttributs();
  list->AddAttribut(Bstr(u"name"), Bstr(u"value"));
  Bstr kept(u"kept");
  BSTR raw = kept.Get();
  // Lookup is case-sensitive, so "Name" misses "name"; S_FALSE comes back and the caller's string
  // is left as the same pointer, neither freed nor replaced.
  EXPECT_EQ(list->GetAttribut(Bstr(u"Name"), kept.GetAddressOf()), S_FALSE);
  EXPECT_EQ(kept.Get(), raw);
  Bstr found;
  EXPECT_EQ(list->GetAttribut(Bstr(u"name"), &found), S_OK);
  EXPECT_EQ(found.View(), u"value");
}

TEST(Attributs, CursorEndsAndNeverPointsAtRemovedEntries) {
  auto list = MakeAttributs();
  Bstr name(u"old"), value(u"old");
  // On an empty list the cursor call still frees both incoming strings and nulls them before
  // returning S_FALSE.
  EXPECT_EQ(list->GetFirstAttribut(name.GetAddressOf(), value.GetAddressOf()), S_FALSE);
  EXPECT_TRUE(name.IsNull() && value.IsNull());  // freed and nulled
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_FALSE);

  list->AddAttribut(Bstr(u"k1"), Bstr(u"v1"));
  list->AddAttribut(Bstr(u"k2"), Bstr(u"v2"));
  EXPECT_EQ(list->GetFirstAttribut(&name, &value), S_OK);
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_OK);
  EXPECT_EQ(name.View(), u"k2");
  // Past the last entry the name comes back null, and further calls keep returning S_FALSE.
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_FALSE);
  EXPECT_TRUE(name.IsNull());
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_FALSE);

  EXPECT_EQ(list->GetFirstAttribut(&name, &value), S_OK);
  // RemoveAll ends the cursor; entries added afterwards are not reached by GetNextAttribut, only
  // by a fresh GetFirstAttribut.
  EXPECT_EQ(list->RemoveAll(), S_OK);
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_FALSE);
  list->AddAttribut(Bstr(u"k3"), Bstr(u"v3"));
  EXPECT_EQ(list->GetNextAttribut(&name, &value), S_FALSE);
  EXPECT_EQ(Entries(list.Get()), (std::vector<Entry>{{u"k3", u"v3"}}));
}

TEST(Attributs, InvalidOutPointersAreRefused) {
  // Records fault entries for the duration of the test.
  test::RecordingSink sink;
  auto list = MakeAttributs();
  Bstr text;
  const auto invalid = static_cast<HRESULT>(0xE8A92710);
  // A non-null pointer value that is not valid storage; the test expects it refused with the same
  // code as a null one.
  auto* fill = reinterpret_cast<BSTR*>(std::uintptr_t{0xCDCDCDCD});
  EXPECT_EQ(list->GetAttribut(Bstr(u"a"), nullptr), invalid);
  EXPECT_EQ(list->GetFirstAttribut(nullptr, &text), invalid);
  EXPECT_EQ(list->GetNextAttribut(&text, fill), invalid);
}

TEST(Attributs, ClassObjectMakesAttributeLists) {
  ComPtr<ISRCAttributs> list;
  ASSERT_EQ(AttributsClassObject()->CreateInstance(nullptr, IID_ISRCAttributs, list.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(list->AddAttribut(Bstr(u"a"), Bstr(u"b")), S_OK);
  // The class object's instances answer as attribute lists but not as elements.
  EXPECT_FALSE(list.As<ISRCElement>());
}

}  // namespace
}  // namespace tessel
