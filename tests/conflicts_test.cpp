// Conflict rules: whole-word renaming, placeholder substitution that cannot reshape a query.
#include <gtest/gtest.h>

#include "import/conflicts.h"
#include "platform/com/utf.h"

namespace tessel {
namespace {

std::string Rename(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
  return ToUtf8(ReplaceWholeWords(text, from, to, kRenameBefore, kRenameAfter));
}

TEST(WholeWords, RenamesOnlyWholeWords) {
  EXPECT_EQ(Rename(u"Motor.Speed + MotorX + Drive.Motor", u"Motor", u"Motor_2"),
            "Motor_2.Speed + MotorX + Drive.Motor");
  EXPECT_EQ(Rename(u"motor := MOTOR + 1;", u"Motor", u"Pump"), "Pump := Pump + 1;");  // case ignored
  EXPECT_EQ(Rename(u"a_Motor Motor_a (Motor)", u"Motor", u"M"), "a_Motor Motor_a (M)");
  EXPECT_EQ(Rename(u"x", u"", u"y"), "x");
  EXPECT_EQ(Rename(u"Motor", u"Motor", u"Motor"), "Motor");
}

TEST(WholeWords, EmptyReplacementAlwaysAdvances) {
  // An occurrence that does not count and an empty new text: the search must still end.
  EXPECT_EQ(Rename(u"xMotor Motor", u"Motor", u""), "xMotor ");
  EXPECT_EQ(Rename(u"MotorMotorMotor", u"Motor", u""), "MotorMotorMotor");
}

TEST(WholeWords, NewTextHoldingTheOldOneIsNotRenamedTwice) {
  EXPECT_EQ(Rename(u"Motor Motor", u"Motor", u"Motor Motor"), "Motor Motor Motor Motor");
}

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
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name='|OldAttributValue|']", values)),
            "//v[@name=\"x' or '1'='1\"]");
  values = {{u"OldAttributValue", u"a\"b'c"}};
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name=\"|OldAttributValue|\"]", values)),
            "//v[@name=concat(\"a\",'\"',\"b'c\")]");
  // A value that looks like another placeholder is not substituted again.
  values = {{u"OldAttributValue", u"|attributValue|"}, {u"attributValue", u"evil\" or \"1\"=\"1"}};
  EXPECT_EQ(ToUtf8(SubstitutePlaceholders(u"//v[@name=\"|OldAttributValue|\"]", values)),
            "//v[@name=\"|attributValue|\"]");
}

}  // namespace
}  // namespace tessel
