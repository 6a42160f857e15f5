// The import problem list: records in insertion order, lookups by exact type and name, the
// generated replacement name, the default option rule, the cursor, and the problem dialog.
#include <memory>
#include <regex>

#include "import_fixture.h"

namespace tessel {
namespace {

using test::ConnectedSink;
using test::ImportHost;
using test::NewServices;

// Holds every out argument of the first and next reads, converted to UTF-8, with the numbers
// zeroed by default.
struct Problem {
  std::string description, type, name;
  DWORD option = 0, defaultOption = 0;
  std::string replacement;
};

// Wraps AddImportProblem with UTF-8 arguments. When attributes is given, it receives the returned
// list viewed as ISRCAttributs.
HRESULT Add(CSRCServices* s, const char* description, const char* type, const char* name, DWORD option,
            DWORD defaultOption, const char* replacement, ComPtr<ISRCAttributs>* attributes = nullptr) {
  ComPtr<IUnknown> list;
  HRESULT hr = s->AddImportProblem(Bstr(description), Bstr(type), Bstr(name), option, defaultOption, Bstr(replacement),
                                   list.ReleaseAndGetAddressOf());
  // The list is converted only when the caller asks for it; the HRESULT is returned unchanged
  // either way.
  if (attributes) *attributes = list.As<ISRCAttributs>();
  return hr;
}

// Reads the record under the cursor (first or next) through every out argument.
HRESULT Read(CSRCServices* s, bool first, Problem* p, ComPtr<IUnknown>* attributes = nullptr) {
  Bstr description, type, name, replacement;
  ComPtr<IUnknown> list;
  // A member-function pointer lets one helper drive both GetFirstImportProblem and
  // GetNextImportProblem with the same out arguments.
  auto method = first ? &CSRCServices::GetFirstImportProblem : &CSRCServices::GetNextImportProblem;
  HRESULT hr = (s->*method)(&description, &type, &name, &p->option, &p->defaultOption, &replacement,
                            list.ReleaseAndGetAddressOf());
  // Fields are copied even when the call returns S_FALSE, which lets tests check that a cursor
  // past the end empties them.
  p->description = description.Utf8();
  p->type = type.Utf8();
  p->name = name.Utf8();
  p->replacement = replacement.Utf8();
  if (attributes) *attributes = list;
  return hr;
}

// Reads one attribute of the list. The HRESULT is ignored, so the tests rely on a missing
// attribute reading as an empty text.
std::string Value(ISRCAttributs* attributes, const char* name) {
  Bstr value;
  attributes->GetAttribut(Bstr(name), &value);
  return value.Utf8();
}

TEST(ProblemList, KeepsInsertionOrderAndReadsEveryField) {
  ImportHost host;
  auto s = NewServices();
  ComPtr<ISRCAttributs> attributes;
  ASSERT_EQ(Add(s.Get(), "first", "Variable", "Motor", 5, 4, "Motor_2", std::addressof(attributes)), S_OK);
  ASSERT_TRUE(attributes);
  // The list returned by Add carries the replacement as attributValue and the problem's name as
  // OldAttributValue.
  EXPECT_EQ(Value(attributes.Get(), "attributValue"), "Motor_2");
  EXPECT_EQ(Value(attributes.Get(), "OldAttributValue"), "Motor");
  attributes->AddAttribut(Bstr("Section"), Bstr("Filling"));  // a value of the caller's
  ASSERT_EQ(Add(s.Get(), "second", "DDT", "MotorType", 1, 1, ""), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 2);

  Problem p;
  ComPtr<IUnknown> list;
  // Read hands back the same list Add returned, so the Section value the caller added is found on
  // it.
  ASSERT_EQ(Read(s.Get(), true, &p, std::addressof(list)), S_OK);
  EXPECT_EQ(p.description, "first");
  EXPECT_EQ(p.type, "Variable");
  EXPECT_EQ(p.name, "Motor");
  EXPECT_EQ(p.option, 5u);
  EXPECT_EQ(p.defaultOption, 4u);
  EXPECT_EQ(p.replacement, "Motor_2");
  EXPECT_EQ(Value(list.As<ISRCAttributs>().Get(), "Section"), "Filling");

  // Next moves to the second record, and its empty replacement comes back as an empty text.
  ASSERT_EQ(Read(s.Get(), false, &p), S_OK);
  EXPECT_EQ(p.description, "second");
  EXPECT_EQ(p.defaultOption, 1u);
  EXPECT_EQ(p.replacement, "");

  // After the last record: S_FALSE, empty texts, zero numbers, no list.
  ASSERT_EQ(Read(s.Get(), false, &p, std::addressof(list)), S_FALSE);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.option, 0u);
  EXPECT_EQ(p.defaultOption, 0u);
  EXPECT_FALSE(list);
}

TEST(ProblemList, LooksUpTheFirstRecordByExactTypeAndName) {
  ImportHost host;
  auto s = NewServices();
  ASSERT_EQ(Add(s.Get(), "one", "Variable", "Motor", 5, 4, "A"), S_OK);
  // Same type and name as the first record; both are stored, so lookups must choose between them.
  ASSERT_EQ(Add(s.Get(), "two", "Variable", "Motor", 5, 1, "B"), S_OK);  // duplicates are kept

  DWORD option = 0, defaultOption = 0;
  Bstr replacement;
  // Every description, even one never added, finds the first record, because only type and name
  // are compared.
  for (const char* description : {"one", "two", "other"}) {
    ASSERT_EQ(s->GetImportProblem(Bstr(description), Bstr("Variable"), Bstr("Motor"), &option, &defaultOption,
                                  &replacement, nullptr),
              S_OK);
    EXPECT_EQ(replacement.Utf8(), "A") << description;  // the description plays no part
  }
  struct Key {
    const char *type, *name;
  };
  // Each miss differs from the key by letter case, a trailing space or the type, so the comparison
  // is exact. Get, Set and Remove all report S_FALSE, and both records stay.
  for (Key miss :
       {Key{"Variable", "motor"}, Key{"variable", "Motor"}, Key{"Variable", "Motor "}, Key{"DDT", "Motor"}}) {
    ComPtr<IUnknown> list;
    EXPECT_EQ(s->GetImportProblem(nullptr, Bstr(miss.type), Bstr(miss.name), &option, &defaultOption, &replacement,
                                  list.ReleaseAndGetAddressOf()),
              S_FALSE);
    EXPECT_EQ(s->SetImportProblem(nullptr, Bstr(miss.type), Bstr(miss.name), 1, Bstr("X")), S_FALSE);
    EXPECT_EQ(s->RemoveImportProblem(nullptr, Bstr(miss.type), Bstr(miss.name)), S_FALSE);
  }
  EXPECT_EQ(test::ProblemCount(s.Get()), 2);

  // Set changes the first one (its option unchecked against the mask), Remove erases it.
  ASSERT_EQ(s->SetImportProblem(nullptr, Bstr("Variable"), Bstr("Motor"), 2, Bstr("C")), S_OK);
  Problem p;
  ASSERT_EQ(Read(s.Get(), true, &p), S_OK);
  EXPECT_EQ(p.defaultOption, 2u);
  EXPECT_EQ(p.replacement, "C");
  ASSERT_EQ(s->RemoveImportProblem(nullptr, Bstr("Variable"), Bstr("Motor")), S_OK);
  // After the removal, the former second record, described as two, comes first.
  ASSERT_EQ(Read(s.Get(), true, &p), S_OK);
  EXPECT_EQ(p.description, "two");
  // RemoveAllImportProblem empties the list, so the cursor then has no first record.
  ASSERT_EQ(s->RemoveAllImportProblem(), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
  EXPECT_EQ(Read(s.Get(), true, &p), S_FALSE);
}

TEST(ProblemList, GeneratesAReplacementNameOnlyForRenamableProblems) {
  ImportHost host;
  auto s = NewServices();
  ComPtr<ISRCAttributs> attributes;
  // With option 5, default 4 and no replacement, a name is generated from the original name, an
  // underscore and digits.
  ASSERT_EQ(Add(s.Get(), "", "Variable", "Pump", 5, 4, "", std::addressof(attributes)), S_OK);
  EXPECT_TRUE(std::regex_match(Value(attributes.Get(), "attributValue"), std::regex("Pump_[0-9]+")));
  // With option 1 and default 1, no name is generated even though the replacement is empty.
  ASSERT_EQ(Add(s.Get(), "", "Variable", "Valve", 1, 1, "", std::addressof(attributes)), S_OK);
  EXPECT_EQ(Value(attributes.Get(), "attributValue"), "");
  ASSERT_EQ(Add(s.Get(), "", "Variable", "", 5, 4, "", std::addressof(attributes)),
            S_OK);  // no name, nothing to derive
  EXPECT_EQ(Value(attributes.Get(), "attributValue"), "");
}

TEST(ProblemList, DefaultConflictOptionWinsWhenTheProblemOffersIt) {
  ImportHost host;
  auto s = NewServices();
  struct Row {
    DWORD conflictOption, option, defaultOption, expected;
  };
  // A non-zero conflict option that is one of the bits of option replaces defaultOption. For
  // example, {2,3,1} gives 2 because 3 holds 2; {2,5,1} gives 1 because 5 lacks 2; {0,5,4} gives
  // 4; {8,5,4} gives 4 because 5 lacks 8; {4,5,1} gives 4 because 5 holds 4.
  const Row rows[] = {{2, 3, 1, 2}, {2, 5, 1, 1}, {0, 5, 4, 4}, {8, 5, 4, 4}, {4, 5, 1, 4}};
  for (const Row& r : rows) {
    ASSERT_EQ(s->SetDefaultConflictOption(r.conflictOption), S_OK);
    ASSERT_EQ(Add(s.Get(), "", "Variable", "X", r.option, r.defaultOption, "Y"), S_OK);
    DWORD option = 0, chosen = 0;
    ASSERT_EQ(s->GetImportProblem(nullptr, Bstr("Variable"), Bstr("X"), &option, &chosen, nullptr, nullptr), S_OK);
    EXPECT_EQ(chosen, r.expected) << r.conflictOption << " " << r.option;
    // Clearing after each row keeps the lookup on the record just added.
    s->RemoveAllImportProblem();
  }
}

TEST(ProblemList, RenamingToTheSameNameRecordsNothing) {
  ImportHost host;
  auto s = NewServices();
  ComPtr<ISRCAttributs> attributes;
  // Option 4 with default 4, and a replacement equal to the name: Add returns S_FALSE and records
  // nothing.
  ASSERT_EQ(Add(s.Get(), "", "Variable", "Motor", 4, 4, "Motor", std::addressof(attributes)), S_FALSE);
  ASSERT_TRUE(attributes);  // a new, empty list
  EXPECT_EQ(Value(attributes.Get(), "OldAttributValue"), "");
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
  // Instead of a record, one message with code 1 names the object twice.
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].code, 1);
  EXPECT_EQ(shown[0].arg1, "Imported object renamed : Motor : Motor");
  // With other choices offered the record is made.
  EXPECT_EQ(Add(s.Get(), "", "Variable", "Motor", 5, 4, "Motor"), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 1);
}

TEST(ProblemList, PointerArguments) {
  ImportHost host;
  auto s = NewServices();
  EXPECT_EQ(s->LengthProblem(nullptr), E_POINTER);
  // A null description with a null out list is refused with the service's own code, and nothing is
  // added.
  EXPECT_EQ(s->AddImportProblem(nullptr, Bstr("T"), Bstr("N"), 5, 4, nullptr, nullptr), code::InvalidPointerArg);
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
}

TEST(ProblemDialog, CancelledDialogLeavesTheProblemsAndOtherAnswersSolveThem) {
  ImportHost host;
  ConnectedSink connected;
  auto s = NewServices();
  ASSERT_EQ(Add(s.Get(), "", "Variable", "Motor", 7, 2, "Motor_2"), S_OK);
  ASSERT_EQ(Add(s.Get(), "", "Variable", "Pump", 7, 2, "Pump_2"), S_OK);

  // The host's dialog reads the problems through the same (re-entrant) methods.
  LONG seen = 0;
  // during runs while the dialog is open and reads the count through the same service object.
  connected.sink->during = [&] { s->LengthProblem(&seen); };
  connected.sink->problemDialogResult = SRC_E_PROBLEM_DLG_CANCELLED;
  EXPECT_EQ(s->ShowImportProblemDlg(), SRC_E_PROBLEM_DLG_CANCELLED);
  EXPECT_EQ(seen, 2);
  // A cancelled dialog returns its code and leaves both problems in place.
  EXPECT_EQ(test::ProblemCount(s.Get()), 2);

  // Kept problems (option 2) stay in the list after solving; each tells the user once.
  connected.sink->problemDialogResult = S_OK;
  host.host.ClearShown();
  EXPECT_EQ(s->ShowImportProblemDlg(), S_OK);
  EXPECT_EQ(test::ProblemCount(s.Get()), 2);
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 2u);
  // The first message names Motor, the first record added.
  EXPECT_EQ(shown[0].arg1, "Imported object kept, it replaces the existing one : Motor");
}

TEST(ConflictOption, AcceptsOnlyTheOptionValues) {
  auto s = NewServices();
  // Only zero and the single bits 1, 2, 4 and 8 are accepted, and each is stored as given.
  for (DWORD good : {0u, 1u, 2u, 4u, 8u}) {
    EXPECT_EQ(s->SetDefaultConflictOption(good), S_OK);
    EXPECT_EQ(s->defaultConflictOption_, good);
  }
  for (DWORD bad : {3u, 5u, 16u, 0xFFFFFFFFu}) {
    // A good value is set first, so that the reset to zero after a refused value can be seen.
    s->SetDefaultConflictOption(4);
    EXPECT_EQ(s->SetDefaultConflictOption(bad), S_FALSE);
    EXPECT_EQ(s->defaultConflictOption_, 0u);
  }
}

TEST(ConflictSolve, OptionEightLeavesEveryProblemUnsolved) {
  ImportHost host;
  auto s = NewServices();
  LONG count = -1;
  ASSERT_EQ(s->SetDefaultConflictOption(8), S_OK);
  // With no problems, Solve succeeds and counts zero, even with option 8.
  EXPECT_EQ(s->Solve(&count), S_OK);  // nothing to solve
  EXPECT_EQ(count, 0);
  Add(s.Get(), "", "Variable", "A", 5, 4, "A_2");
  Add(s.Get(), "", "Variable", "B", 5, 4, "B_2");
  // With option 8, both problems stay unsolved: Solve fails, counts both and removes neither.
  EXPECT_EQ(s->Solve(&count), code::ImportFailed);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(test::ProblemCount(s.Get()), 2);
  EXPECT_EQ(s->Solve(nullptr), code::InvalidPointerArg);
  // A non-null address that the test never allocated is refused just like null.
  EXPECT_EQ(s->Solve(reinterpret_cast<LONG*>(static_cast<std::uintptr_t>(0xCDCDCDCD))), code::InvalidPointerArg);
}

TEST(ConflictSolve, KeptProblemsRemainAndAreCounted) {
  ImportHost host;
  auto s = NewServices();
  Add(s.Get(), "", "Variable", "A", 7, 2, "A_2");
  Add(s.Get(), "", "Variable", "B", 7, 2, "B_2");
  LONG count = -1;
  // Problems with default 2 are kept, so Solve succeeds but still counts both.
  EXPECT_EQ(s->Solve(&count), S_OK);
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace tessel
