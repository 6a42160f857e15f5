// Conflict rules: whole-word renaming, placeholder substitution that cannot reshape a query.
#include "import/conflicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "import/rule_index.h"
#include "import_fixture.h"
#include "platform/com/utf.h"

namespace tessel {
namespace {

// Converts to UTF-8 so results compare with narrow literals. kRenameBefore and kRenameAfter are
// the characters that, standing next to an occurrence, stop it from counting as a whole word.
std::string Rename(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
  return ToUtf8(ReplaceWholeWords(text, from, to, kRenameBefore, kRenameAfter));
}

TEST(WholeWords, RenamesOnlyWholeWords) {
  // "Motor.Speed" counts, since a dot may follow. "MotorX" is followed by a letter and
  // "Drive.Motor" is preceded by a dot, so neither counts.
  EXPECT_EQ(Rename(u"Motor.Speed + MotorX + Drive.Motor", u"Motor", u"Motor_2"),
            "Motor_2.Speed + MotorX + Drive.Motor");
  EXPECT_EQ(Rename(u"motor := MOTOR + 1;", u"Motor", u"Pump"), "Pump := Pump + 1;");  // case ignored
  // An underscore on either side disqualifies an occurrence, while parentheses do not.
  EXPECT_EQ(Rename(u"a_Motor Motor_a (Motor)", u"Motor", u"M"), "a_Motor Motor_a (M)");
  // An empty old name leaves the text unchanged instead of matching everywhere.
  EXPECT_EQ(Rename(u"x", u"", u"y"), "x");
  EXPECT_EQ(Rename(u"Motor", u"Motor", u"Motor"), "Motor");
}

TEST(WholeWords, EmptyReplacementAlwaysAdvances) {
  // An occurrence that does not count and an empty new text: the search must still end.
  EXPECT_EQ(Rename(u"xMotor Motor", u"Motor", u""), "xMotor ");
  // Every occurrence here touches a letter on at least one side, so none is removed and the loop
  // must still finish.
  EXPECT_EQ(Rename(u"MotorMotorMotor", u"Motor", u""), "MotorMotorMotor");
}

TEST(WholeWords, NewTextHoldingTheOldOneIsNotRenamedTwice) {
  // The search resumes after the inserted text. The two new copies of "Motor" are never matched
  // again, which gives four words, not an endless loop.
  EXPECT_EQ(Rename(u"Motor Motor", u"Motor", u"Motor Motor"), "Motor Motor Motor Motor");
}

TEST(WholeWords, AnOccurrenceThatDoesNotCountHidesNoOtherBehindIt) {
  // The search moves on by one character after "aMotor", not by the new name's length.
  EXPECT_EQ(Rename(u"aMotor+Motor", u"Motor", u"Motor_of_line_3"), "aMotor+Motor_of_line_3");
  EXPECT_EQ(Rename(u"MotorX:=Motor;", u"Motor", u"Main_drive_motor"), "MotorX:=Main_drive_motor;");
}

// A |name| placeholder becomes a double-quoted literal whether the rule wrapped it in double
// quotes, single quotes or nothing.
TEST(Placeholders, ValuesBecomeLiterals) {
  NamedValues values{{u"attributValue", u"B1"}, {u"OldAttributValue", u"A1"}};
  struct Row {
    std::u16string_view rule;
    std::string expected;
  };
  const Row rows[] = {
      {u"//variables[@name=\"|OldAttributValue|\"]", "//variables[@name=\"A1\"]"},
      {u"//variables[@name='|OldAttributValue|']", "//variables[@name=\"A1\"]"},
      {u"//variables[@name=|OldAttributValue|]", "//variables[@name=\"A1\"]"},
      {u"//v[starts-with(@name,\"|OldAttributValue|.\")]", "//v[starts-with(@name,concat(\"A1\",\".\"))]"},
      {u"//v[@a=\"|unknown|\"]", "//v[@a=\"|unknown|\"]"},
      {u"//a | //b", "//a | //b"},
  };
  for (const auto& r : rows) EXPECT_EQ(ToUtf8(SubstitutePlaceholders(r.rule, values)), r.expected);
}

TEST(Placeholders, QuotesInValuesCannotEscape) {
  NamedValues values{{u"OldAttributValue", u"x' or '1'='1"}};
  // A value holding only apostrophes is wrapped in double quotes, so its apostrophes stay plain
  // characters of the string.
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name='|OldAttributValue|']", values)), "//v[@name=\"x' or '1'='1\"]");
  values = {{u"OldAttributValue", u"a\"b'c"}};
  // A value holding both quote kinds is split: each part is wrapped in the quote it does not
  // contain, and the parts are joined with concat.
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name=\"|OldAttributValue|\"]", values)),
            "//v[@name=concat(\"a\",'\"',\"b'c\")]");
  // A value that looks like another placeholder is not substituted again.
  values = {{u"OldAttributValue", u"|attributValue|"}, {u"attributValue", u"evil\" or \"1\"=\"1"}};
  // Substitution is one pass over the rule, so text produced by a value is never scanned for
  // placeholders.
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name=\"|OldAttributValue|\"]", values)),
            "//v[@name=\"|attributValue|\"]");
}

// The forms of rule that indexes answer: a plain path and one test of the forms the shipped
// rules use; anything else runs its own query.
TEST(RuleForms, RecognisesOnlyAPlainPathWithOneKnownTest) {
  using Test = RuleForm::Test;
  struct Row {
    std::u16string_view query;
    std::optional<Test> test;  // nothing: not indexed
    // Forms with no attribute or placeholder, such as Texts and All, compare against these empty
    // defaults.
    const char* path = "";
    const char* attribute = "";
    const char* placeholder = "";
  };
  const Row rows[] = {
      {u"/*/dataBlock/variables[@name=|OldAttributValue|]", Test::Equals, "/*/dataBlock/variables", "name",
       "OldAttributValue"},
      {u" //v[ @topologicalAddress = '|Old|' ] ", Test::Equals, "//v", "topologicalAddress", "Old"},
      {u"/a//b-c.d/*[@x=\"|v|\"]", Test::Equals, "/a//b-c.d/*", "x", "v"},
      {u"/*/program[identProgram/@name=|Old|]", Test::ChildEquals, "/*/program", "name", "Old"},
      {u"//*[@t][contains(translate(@t,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ'),"
       u"translate(|Old|,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ'))]",
       Test::ContainsUpper, "//*", "t", "Old"},
      {u"/a/b[contains( translate(@t, \"abcdefghijklmnopqrstuvwxyz\", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'), "
       u"translate('|v|','abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ'))]",
       Test::ContainsUpper, "/a/b", "t", "v"},
      {u"/*/program/STSource[text()]", Test::Texts, "/*/program/STSource"},
      {u"//v", Test::All, "//v"},
      {u"//*[@t][contains(translate(@u,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ'),"
       u"translate(|v|,'abcdefghijklmnopqrstuvwxyz','ABCDEFGHIJKLMNOPQRSTUVWXYZ'))]"},  // another attribute
      {u"//a[contains(translate(@t,'abc','ABC'),translate(|v|,'abc','ABC'))]"},  // not the whole alphabet
      {u"//a[contains(@t,|v|)]"},
      {u"/a | /b[@n=|v|]"},  // a union: the predicate is only the last part's
      {u"/a[1]/b[@n=|v|]"},  // a predicate in the path
      {u"/a/b[@n=|v| or true()]"},
      {u"/a/b[@n=|v|][1]"},
      {u"/a/b[@n='x|v|']"},
      {u"/a/b[@n=|v|w|]"},
      {u"a/b[@n=|v|]"},  // relative
      {u"/a/@b[@n=|v|]"},
      {u"/a/b[@p:n=|v|]"},
      {u"(/a/b)[@n=|v|]"},
      {u"/a/b[c/d/@n=|v|]"},
      {u"/a/b/text()"},
  };
  // An unrecognised query must give no form. A recognised one must give exactly the expected test
  // and parts.
  for (const Row& r : rows) {
    auto form = AsRuleForm(r.query);
    if (!r.test) {
      EXPECT_FALSE(form) << ToUtf8(r.query);
      continue;
    }
    ASSERT_TRUE(form) << ToUtf8(r.query);
    EXPECT_EQ(form->test, *r.test) << ToUtf8(r.query);
    EXPECT_EQ(ToUtf8(form->path), r.path);
    EXPECT_EQ(ToUtf8(form->attribute), r.attribute);
    EXPECT_EQ(ToUtf8(form->placeholder), r.placeholder);
  }
}

// ---- solving on a document ------------------------------------------------------------------

using test::AddProblem;
using test::ImportHost;
using test::NewServices;
using test::Select;
using test::UseDocument;

// A rules file of one problem type "T" with the given rule sets.
std::string RulesFile(std::string_view removeRules, std::string_view renameRules) {
  return "<SrcConflict><T><remove>" + std::string(removeRules) + "</remove><rename>" + std::string(renameRules) +
         "</rename></T></SrcConflict>";
}

// Each test gets its own host, a sink that records log entries for later lookups, and fresh
// services.
struct Solving : ::testing::Test {
  ImportHost host;
  test::RecordingSink log;
  ComPtr<CSRCServices> s = NewServices();

  // Writes the rules as SrcConflict.xml in the temporary directory, loads the document with that
  // directory as the schema directory, and clears messages shown while loading.
  void Prepare(std::string_view document, std::string_view rules) {
    host.temp.Write("SrcConflict.xml", rules);
    UseDocument(s.Get(), document, host.temp.Path());
    host.host.ClearShown();
  }
  std::vector<std::string> Names() { return Select(s.Get(), u"//v/@name"); }
};

TEST_F(Solving, PlaceholdersSelectOnlyTheNamedElementWhateverItHolds) {
  // The last two names hold quotes that, spliced raw into the rule's single-quoted literal, would
  // change the query's meaning.
  Prepare(R"(<d><v name="A1"/><v name="A2"/><v name="x' or '1'='1"/><v name='a"b&apos;c'/></d>)",
          RulesFile(R"(<requests action="remove">//v[@name='|OldAttributValue|']</requests>)", ""));
  // Option 1 runs the remove rules.
  AddProblem(s.Get(), "T", "A1", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // Only the element named A1 went. The others remain in document order.
  EXPECT_EQ(Names(), (std::vector<std::string>{"A2", "x' or '1'='1", "a\"b'c"}));
  AddProblem(s.Get(), "T", "x' or '1'='1", 1);
  AddProblem(s.Get(), "T", "a\"b'c", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A2"}));
  // Solved problems are taken out of the list, so none is left after the second solve.
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
}

TEST_F(Solving, RenamesInAttributesByTheirKind) {
  Prepare(R"(<d><v name="Motor" expr="Motor.Speed + MotorX + Drive.Motor" topologicalAddress="%MW10"
                 same="MOTOR" other="x"/></d>)",
          RulesFile("", R"(<requests action="rename" attribut="name" attributValue="attributValue">//v</requests>
                           <requests action="rename" attribut="expr" attributValue="attributValue">//v</requests>
                           <requests action="rename" attribut="topologicalAddress" attributValue="attributValue">//v</requests>
                           <requests action="rename" attribut="same" attributValue="attributValue">//v</requests>
                           <requests action="rename" attribut="added" attributValue="attributValue">//v</requests>
                           <requests action="rename" attribut="other" attributValue="missing">//v</requests>)"));
  // Option 4 runs the rename rules.
  AddProblem(s.Get(), "T", "Motor", 4, "Motor_2");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//v/@name")[0], "Motor_2");
  // Text attributes are renamed by whole word, with the same rules as Rename above.
  EXPECT_EQ(Select(s.Get(), u"//v/@expr")[0], "Motor_2.Speed + MotorX + Drive.Motor");
  EXPECT_EQ(Select(s.Get(), u"//v/@topologicalAddress")[0], "Motor_2");  // replaced whole
  EXPECT_EQ(Select(s.Get(), u"//v/@same")[0], "Motor_2");                // as long as the old name
  EXPECT_EQ(Select(s.Get(), u"//v/@added")[0], "Motor_2");               // created
  // The request names "missing" as its value, and the problem has no value by that name, so the
  // attribute is not touched.
  EXPECT_EQ(Select(s.Get(), u"//v/@other")[0], "x");                     // no such value: no new name
  // One message for the problem, however many nodes changed, with the names without affixes.
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 1u);
  // The message uses the problem's own old and new names.
  EXPECT_EQ(shown[0].arg1, "Imported object renamed : Motor : Motor_2");
}

TEST_F(Solving, RenameAddsPrefixAndSuffix) {
  Prepare(R"(<d><v name="Motor"/></d>)",
          RulesFile("", R"(<requests action="rename" attribut="name" attributValue="attributValue"
                            attributPrefixValue="L3_" attributSuffixValue="_old">//v</requests>)"));
  AddProblem(s.Get(), "T", "Motor", 4, "Pump");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // The new name is wrapped as prefix + replacement + suffix.
  EXPECT_EQ(Names(), (std::vector<std::string>{"L3_Pump_old"}));
}

TEST_F(Solving, ReplacesInTextWithSuffixThenPrefixThenAlone) {
  // With no forbidden characters every occurrence counts, so each pass shows: suffix first
  // ("A_S" -> "BA_S"), then prefix ("X_A", gone by then), then the name alone ("A" -> "BA").
  // Prefix first would give "X_BBBA_S".
  const char* rule = R"(<requests action="replaceInText" attribut="OldAttributValue" attributValue="attributValue"
                          attributPrefixValue="X_" attributSuffixValue="_S">//t</requests>)";
  Prepare("<d><t>X_A_S</t></d>", RulesFile("", rule));
  AddProblem(s.Get(), "T", "A", 4, "BA");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(Select(s.Get(), u"//t"), (std::vector<std::string>{"X_BBA_S"}));
}

TEST_F(Solving, ReplacesWholeWordsInTheFirstTextOnly) {
  // The rename character sets are copied byte by byte into the rule's forbidden attributes, so
  // this rule counts only whole words as Rename does.
  std::string before(kRenameBefore.begin(), kRenameBefore.end()), after(kRenameAfter.begin(), kRenameAfter.end());
  std::string rule = R"(<requests action="replaceInText" attribut="OldAttributValue" attributValue="attributValue"
                          forbiddenPrefix=")" +
                     before + R"(" forbiddenSufix=")" + after + R"(">//t</requests>)";
  // The first <t> holds two text nodes separated by <b/>, and the second holds none.
  Prepare("<d><t>motor := Motor.Speed + MotorX + Drive.Motor;<b/>Motor</t><t><b/></t></d>", RulesFile("", rule));
  AddProblem(s.Get(), "T", "Motor", 4, "Motor_2");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // Only the first text node of the first <t> changes. Its lowercase "motor" is renamed too, and
  // the text after <b/> is left alone.
  EXPECT_EQ(Select(s.Get(), u"//t/text()"),
            (std::vector<std::string>{"Motor_2 := Motor_2.Speed + MotorX + Drive.Motor;", "Motor"}));
  // One message is shown for the problem even though text changed in one node only.
  EXPECT_EQ(host.host.Shown().size(), 1u);
}

TEST_F(Solving, ActionsAndMessagesByOption) {
  // The remove set holds a "replace" rule, a "remove" rule, one with an unknown action and one
  // with no action. The rename set holds a remove rule.
  Prepare(R"(<d><v name="A"/><v name="B"/><v name="C"/></d>)",
          RulesFile(R"(<requests action="replace">//v[@name=|OldAttributValue|]</requests>
                       <requests action="remove">//v[@name=|OldAttributValue|]</requests>
                       <requests action="unknown">//v</requests><requests>//v</requests>)",
                    R"(<requests action="remove">//v[@name=|OldAttributValue|]</requests>)"));
  AddProblem(s.Get(), "T", "A", 1);         // remove rules
  AddProblem(s.Get(), "T", "B", 2, "B_2");  // kept: no rule runs
  AddProblem(s.Get(), "T", "C", 4, "C_2");  // rename rules
  AddProblem(s.Get(), "Other", "B", 1);     // a type without rules: solved, nothing changes
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // A goes through the remove rules and C through the rename set's remove rule. B survives both
  // its problems.
  EXPECT_EQ(Names(), (std::vector<std::string>{"B"}));
  auto shown = host.host.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].arg1, "Imported object kept, it replaces the existing one : A");  // the first rule's message
  EXPECT_EQ(shown[1].arg1, "Imported object kept, it replaces the existing one : B");
  EXPECT_EQ(shown[2].arg1, "Imported object removed : C");
  // One problem stays in the list after solving.
  EXPECT_EQ(test::ProblemCount(s.Get()), 1);
}

// Rules of forms that no index answers run their own query over the document for every
// problem: traced once per solving call, the indexed ones never.
TEST_F(Solving, RulesSelectedByAScanAreTracedOncePerSolving) {
  // The starts-with rule has no indexed form, so it queries the document for every problem. The
  // equality rule is answered from an index.
  Prepare(R"(<d><v name="A1"/><v name="B1"/><v name="C1"/><v name="A"/></d>)",
          RulesFile(R"(<requests action="remove">//v[starts-with(@name,|OldAttributValue|)]</requests>
                       <requests action="remove">//v[@name=|OldAttributValue|]</requests>)",
                    ""));
  AddProblem(s.Get(), "T", "A", 1);
  AddProblem(s.Get(), "T", "B", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // Problem A removes A1 and A through starts-with, and problem B removes B1. C1 stays.
  EXPECT_EQ(Names(), (std::vector<std::string>{"C1"}));
  auto scans = log.Find(FaultlineEntry::Kind::Trace, "selects by a scan");
  // Two problems in one solving call still give a single scan trace, and it names the starts-with
  // rule.
  ASSERT_EQ(scans.size(), 1u) << log.Dump();
  EXPECT_NE(scans[0].text.find("starts-with"), std::string::npos) << log.Dump();
  AddProblem(s.Get(), "T", "C", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // A second solving call traces the scan once more.
  EXPECT_EQ(log.Find(FaultlineEntry::Kind::Trace, "selects by a scan").size(), 2u);
}

TEST_F(Solving, BadTypesEraseTheProblemsWithoutChange) {
  Prepare(R"(<d><v name="A"/></d>)", RulesFile(R"(<requests action="remove">//v</requests>)", ""));
  // Each type below is not a plain XML name, and the last would add a union to the rule lookup.
  // All three are erased and the document keeps A.
  AddProblem(s.Get(), "T x", "A", 1);  // not an XML name: refused, never spliced
  AddProblem(s.Get(), "*", "A", 1);
  AddProblem(s.Get(), "T | //v", "A", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(test::ProblemCount(s.Get()), 0);
}

// A rules file that cannot be read solves nothing: it is traced and shown, the problems
// that needed it are kept, and solving answers why.
TEST_F(Solving, UnreadableRulesKeepTheProblems) {
  // One case has no rules file at all, the other has a file that is not XML. Each case expects its
  // own failure code from Solve.
  const std::pair<const char*, HRESULT> cases[] = {{nullptr, code::FileNotFound}, {"not xml", code::LoadSaveFailed}};
  for (const auto& [rules, failure] : cases) {
    SCOPED_TRACE(rules ? rules : "missing");
    // Fresh services per case, so problems and state from the first case do not carry over.
    s = NewServices();
    Prepare(R"(<d><v name="A"/><v name="B"/></d>)", RulesFile(R"(<requests action="remove">//v</requests>)", ""));
    const std::string directory = host.temp.Path() + "/rules";
    std::filesystem::create_directories(directory);
    // The file is removed first, so the missing case does not find the file written by the earlier
    // case.
    std::filesystem::remove(directory + "/SrcConflict.xml");
    if (rules) host.temp.Write("rules/SrcConflict.xml", rules);
    // Points solving at the rules directory, not at the temporary directory where Prepare wrote
    // readable rules.
    s->fileInfo_.dtdFilePath = test::U16(directory);
    AddProblem(s.Get(), "T", "A", 1);
    AddProblem(s.Get(), "T", "B", 4, "B_2");
    AddProblem(s.Get(), "T", "A", 2, "A_2");
    log.Clear();
    host.host.ClearShown();
    LONG left = 0;
    EXPECT_EQ(s->Solve(&left), failure);
    // All three problems are kept and none of the remove or rename requests ran.
    EXPECT_EQ(left, 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(log.HasTrace("conflict rules {" + directory + "/SrcConflict.xml} can not be read")) << log.Dump();
    auto shown = host.host.Shown();
    auto told = std::find_if(shown.begin(), shown.end(), [&](const auto& m) { return m.code == failure; });
    ASSERT_NE(told, shown.end());
    // A shown message with the failure code carries the rules file path as its first argument.
    EXPECT_EQ(told->arg1, directory + "/SrcConflict.xml");
  }
}

// Callers often give the schema directory without a final separator: the rules and the
// evolution file are still found in it.
TEST_F(Solving, ASchemaDirectoryWithoutSeparatorHoldsTheRulesAndTheEvolution) {
  host.temp.Write("SrcConflict.xml",
                  RulesFile("", R"(<requests action="rename" attribut="name" attributValue="attributValue">)"
                                R"(//v[@name=|OldAttributValue|]</requests>)"));
  // An evolution file at version 2 whose one request adds upgraded="yes" to every v. The document
  // below declares DTDVersion 1, so loading must run it.
  host.temp.Write("SrcEvolution.xsl", R"(<SrcEvolution VNumber="2">
      <Version VNumber="2"><requests attribut="upgraded" NewValue="yes">//v</requests></Version></SrcEvolution>)");
  std::string file = host.temp.Write("in.XST", R"(<d><fileHeader DTDVersion="1"/><v name="A"/></d>)");
  // The temporary path is passed as the schema directory with no final separator.
  ASSERT_EQ(s->InitImport(Bstr(file), Bstr(host.temp.Path())), S_OK);
  ASSERT_EQ(s->Load(), S_OK) << log.Dump();
  // The evolution ran during Load. The later rename shows that the rules were found in the same
  // directory.
  EXPECT_EQ(Select(s.Get(), u"//v/@upgraded"), (std::vector<std::string>{"yes"})) << log.Dump();
  AddProblem(s.Get(), "T", "A", 4, "A_2");
  ASSERT_EQ(s->SolveProblems(), S_OK) << log.Dump();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A_2"}));
}

TEST_F(Solving, LeavesNoCopyOfTheSolvedDocumentBehind) {
  Prepare(R"(<d><v name="A"/></d>)", RulesFile(R"(<requests action="remove">//v</requests>)", ""));
  // The services' temporary area is read as a directory, and its entries are counted before and
  // after solving.
  std::u16string area = s->GetTempFileName(true);
  auto before = std::distance(std::filesystem::directory_iterator(ToUtf8(area)), {});
  AddProblem(s.Get(), "T", "A", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ToUtf8(area)), {}), before);
}

TEST_F(Solving, KeyedRulesSeeTheChangesOfEarlierProblemsLikeFullQueries) {
  // The same problems solved with rules the index answers and with rules it does not.
  const char* document = R"(<d><v name="A"/><v name="A"/><v name="B"/><v/><w><v name="A"/></w></d>)";
  std::string results[2];
  for (int form = 0; form < 2; ++form) {
    // Form 0 is a plain equality that an index answers. Form 1 adds " and true()", which no form
    // recognises, so it runs its own query.
    const char* tail = form == 0 ? "]" : " and true()]";
    std::string remove =
        std::string(R"(<requests action="remove">/d/v[@name=|OldAttributValue|)") + tail + "</requests>";
    std::string rename =
        std::string(
            R"(<requests action="rename" attribut="name" attributValue="attributValue">/d/v[@name='|OldAttributValue|')") +
        tail + "</requests>";
    Prepare(document, RulesFile(remove, rename));
    AddProblem(s.Get(), "T", "A", 4, "X");  // both /d/v named A
    AddProblem(s.Get(), "T", "X", 4, "Y");  // finds the renamed ones
    AddProblem(s.Get(), "T", "B", 1);       // removed
    AddProblem(s.Get(), "T", "B", 4, "Z");  // no longer there
    AddProblem(s.Get(), "T", "A", 4, "Q");  // none left in /d/v
    ASSERT_EQ(s->SolveProblems(), S_OK);
    results[form] = test::DocumentXml(s.Get());
  }
  EXPECT_EQ(results[0], results[1]);
  // Traced: A becomes X for both /d/v, then X becomes Y, and B goes. Renaming B to Z and A to Q
  // finds nothing, and the nested A is untouched.
  EXPECT_NE(results[0].find(R"(<d><v name="Y"/><v name="Y"/><v/><w><v name="A"/></w></d>)"), std::string::npos)
      << results[0];
}

// ---- the shipped rules ------------------------------------------------------------------------

constexpr const char* kProgram = R"(<FEFExchangeFile>
  <dataBlock>
    <variables name="Motor" typeName="MotorType" topologicalAddress="%MW10"/>
    <variables name="MotorX" typeName="ARRAY[0..9] OF MotorType"/>
    <variables name="Ramp1" typeName="Ramp"/>
  </dataBlock>
  <DDTSource DDTName="MotorType"><structure><variables name="Speed" typeName="INT"/></structure></DDTSource>
  <FBSource nameOfFBType="Ramp"><FBProgram name="Body"><STSource>Out := Motor;</STSource></FBProgram></FBSource>
  <program>
    <identProgram name="Filling" type="section" task="MAST"/>
    <STSource>motor.Speed := %MW10 + %MW100 + %MW10.3; MotorX[1] := Motor; (* Drive.Motor *)</STSource>
  </program>
  <program>
    <identProgram name="Counting" type="section" task="FAST"/>
    <ILSource>LD Motor.Speed
ST MotorX[0].Speed</ILSource>
  </program>
  <program>
    <identProgram name="Secret" type="section" task="MAST"/>
    <STSource>Motor.Speed := 0;</STSource>
  </program>
  <program>
    <identProgram name="Drive" type="section" task="MAST"/>
    <FBDSource><block effectiveParameter="Motor.Speed + MotorX + Drive.Motor"/></FBDSource>
  </program>
</FEFExchangeFile>)";

// Loads kProgram and points dtdFilePath at the schema directory, so each test solves with the
// shipped rules file.
struct ShippedRules : ::testing::Test {
  ImportHost host;
  ComPtr<CSRCServices> s = NewServices();
  void SetUp() override {
    ASSERT_EQ(s->LoadXML(Bstr(kProgram)), S_OK);
    s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  }
  std::vector<std::string> At(std::u16string_view query) { return Select(s.Get(), query); }
};

TEST_F(ShippedRules, RenameAVariable) {
  AddProblem(s.Get(), "Variable", "Motor", 4, "Motor_2");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // Only the declaration named exactly Motor is renamed. MotorX and Ramp1 keep their names.
  EXPECT_EQ(At(u"//dataBlock/variables/@name"), (std::vector<std::string>{"Motor_2", "MotorX", "Ramp1"}));
  EXPECT_EQ(
      At(u"//program[identProgram/@name='Filling']/STSource"),
      (std::vector<std::string>{"Motor_2.Speed := %MW10 + %MW100 + %MW10.3; MotorX[1] := Motor_2; (* Drive.Motor *)"}));
  EXPECT_EQ(At(u"//ILSource"), (std::vector<std::string>{"LD Motor_2.Speed\nST MotorX[0].Speed"}));
  EXPECT_EQ(At(u"//program[identProgram/@name='Secret']/STSource"), (std::vector<std::string>{"Motor_2.Speed := 0;"}));
  EXPECT_EQ(At(u"//block/@effectiveParameter"), (std::vector<std::string>{"Motor_2.Speed + MotorX + Drive.Motor"}));
  // The DFB body keeps Motor, since it is not in the scope of the global variable.
  EXPECT_EQ(At(u"//FBProgram/STSource"), (std::vector<std::string>{"Out := Motor;"}));  // the DFB's own scope
}

TEST_F(ShippedRules, RemoveAVariableOnlyDropsItsDeclaration) {
  AddProblem(s.Get(), "Variable", "MotorX", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(At(u"//dataBlock/variables/@name"), (std::vector<std::string>{"Motor", "Ramp1"}));
  // The IL text still refers to MotorX. Removal touches the declaration only.
  EXPECT_EQ(At(u"//ILSource"), (std::vector<std::string>{"LD Motor.Speed\nST MotorX[0].Speed"}));
}

TEST_F(ShippedRules, RenameAnAddress) {
  AddProblem(s.Get(), "Address", "%MW10", 4, "%MW20");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(At(u"//dataBlock/variables/@topologicalAddress"), (std::vector<std::string>{"%MW20"}));
  EXPECT_EQ(
      At(u"//program[identProgram/@name='Filling']/STSource"),
      (std::vector<std::string>{"motor.Speed := %MW20 + %MW100 + %MW20.3; MotorX[1] := Motor; (* Drive.Motor *)"}));
}

TEST_F(ShippedRules, RenameTypes) {
  AddProblem(s.Get(), "DDT", "MotorType", 4, "DriveType");
  AddProblem(s.Get(), "DFB", "Ramp", 4, "Ramp2");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_EQ(At(u"//DDTSource/@DDTName"), (std::vector<std::string>{"DriveType"}));
  EXPECT_EQ(At(u"//FBSource/@nameOfFBType"), (std::vector<std::string>{"Ramp2"}));
  // Variable types follow the type renames, including inside the array type.
  EXPECT_EQ(At(u"//dataBlock/variables/@typeName"),
            (std::vector<std::string>{"DriveType", "ARRAY[0..9] OF DriveType", "Ramp2"}));
  // The DDT member's INT type is not touched.
  EXPECT_EQ(At(u"//structure/variables/@typeName"), (std::vector<std::string>{"INT"}));
}

TEST_F(ShippedRules, RemoveAndRenameSections) {
  AddProblem(s.Get(), "Section", "Counting", 1);
  AddProblem(s.Get(), "Section", "Filling", 4, "Filling_2");
  ASSERT_EQ(s->SolveProblems(), S_OK);
  // Counting is gone, Filling is renamed, and the other sections keep their order.
  EXPECT_EQ(At(u"//identProgram/@name"), (std::vector<std::string>{"Filling_2", "Secret", "Drive"}));
}

TEST_F(ShippedRules, RemoveTypes) {
  AddProblem(s.Get(), "DDT", "MotorType", 1);
  AddProblem(s.Get(), "DFB", "Ramp", 1);
  ASSERT_EQ(s->SolveProblems(), S_OK);
  EXPECT_TRUE(At(u"//DDTSource").empty());
  EXPECT_TRUE(At(u"//FBSource").empty());
  // Removing the types drops their sources but keeps all three variables that used them.
  EXPECT_EQ(At(u"//dataBlock/variables").size(), 3u);
}

}  // namespace
}  // namespace tessel
