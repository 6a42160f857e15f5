// Solving with the shipped rules answered from indexes gives what the rules' own queries give:
// the same document, the same messages in the same order, the same problems left. Generated
// programs and problem lists (fixed seeds) over every shipped type and option, with names
// that are prefixes, parts or case variants of others, names with quotes and other letters,
// and renames that chain.
#include <random>

#include "import/conflicts.h"
#include "import_fixture.h"

namespace tessel {
namespace {

using test::ImportHost;
using test::NewServices;

// Names are drawn uniformly by Name(), so one run can mix prefixes, case variants, dotted names,
// quotes, an apostrophe, letters outside ASCII and addresses such as "%MW10" that begin "%MW100"
// and "%MW10.3". A rename can then touch any of them or wrongly spare them.
const std::vector<std::string> kNames = {
    "Motor", "motor", "MOTOR_1", "Motor_12", "Mo", "MotorX", "Pump", "pump_2", "P",
    "Drive.Motor", "it's", "a\"b", "\xC3\x89t\xC3\xA9", "\xC4\xB0nt",  // Été, İnt
    "Ramp", "Ramp_2", "Type", "TypeX", "Section_1", "Section_10", "%MW10", "%MW100", "%MW10.3",
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // Returns a value from 0 to n - 1 taken from the seeded engine. n must not be zero, because n -
  // 1 would wrap round to the largest size_t.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  const std::string& Name() { return kNames[Pick(kNames.size())]; }
  // Only '"', '<' and '&' become entities. That is enough for values placed inside double-quoted
  // attributes and element text, so a name such as a"b reaches the parser as the same name.
  static std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '"' ? "&quot;" : c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
  }
  // Joins 0 to 7 names with operator-like separators, so a text can be empty. It is escaped once
  // as a whole, after joining.
  std::string Text() {
    std::string text;
    for (int i = 0, n = static_cast<int>(Pick(8)); i < n; ++i) {
      static const char* kJoins[] = {" := ", " + ", ".", "(", ");\n", " ", "_", "1"};
      text += Name() + kJoins[Pick(8)];
    }
    return Escaped(text);
  }
  // Builds an exchange file with 8 to 19 variables, 0 to 2 DDT/FB pairs and 2 to 6 programs. Each
  // generated value comes from kNames, so problems name things that really occur.
  std::string Program() {
    std::string xml = "<FEFExchangeFile><fileHeader DTDVersion=\"4\"/><dataBlock>";
    // One variable type in three is an array of a name, so type renames must reach inside
    // "ARRAY[0..9] OF ...".
    for (int i = 0, n = 8 + static_cast<int>(Pick(12)); i < n; ++i)
      xml += "<variables name=\"" + Escaped(Name()) + "\" typeName=\"" +
             Escaped(Pick(3) == 0 ? "ARRAY[0..9] OF " + Name() : Name()) + "\" topologicalAddress=\"" +
             Escaped(Name()) + "\"/>";
    xml += "</dataBlock>";
    for (int i = 0, n = static_cast<int>(Pick(3)); i < n; ++i)
      xml += "<DDTSource DDTName=\"" + Escaped(Name()) + "\"><structure><variables name=\"F\" typeName=\"" +
             Escaped(Name()) + "\"/></structure></DDTSource><FBSource nameOfFBType=\"" + Escaped(Name()) +
             "\"><FBProgram name=\"B\"><STSource>" + Text() + "</STSource></FBProgram></FBSource>";
    for (int i = 0, n = 2 + static_cast<int>(Pick(5)); i < n; ++i) {
      xml += "<program><identProgram name=\"" + Escaped(Name()) + "\"/>";
      // Each program gets one of four source kinds: IL text, two FBD blocks, ST text with a
      // comment and a CDATA section, or plain ST. The CDATA name is placed unescaped, as CDATA
      // content needs no entities.
      switch (Pick(4)) {
        case 0: xml += "<ILSource>" + Text() + "</ILSource>"; break;
        case 1:
          xml += "<FBDSource><block effectiveParameter=\"" + Escaped(Name() + "." + Name()) +
                 "\"/><block effectiveParameter=\"" + Escaped(Name()) + "\"/></FBDSource>";
          break;
        case 2: xml += "<STSource><!--c-->" + Text() + "<![CDATA[" + Name() + "]]>" + Text() + "</STSource>"; break;
        default: xml += "<STSource>" + Text() + "</STSource>";
      }
      xml += "</program>";
    }
    return xml + "</FEFExchangeFile>";
  }
  struct Problem {
    std::string type, name, replacement;
    DWORD option;
  };
  // Yields 1 to 16 problems. SRC_OPTION_RENAME fills two of the four option slots, so about half
  // the problems are renames. One name in 40 is empty.
  std::vector<Problem> Problems() {
    static const char* kTypes[] = {"Variable", "Address", "DDT", "DFB", "Section"};
    static const DWORD kOptions[] = {SRC_OPTION_REMOVE, SRC_OPTION_REPLACE, SRC_OPTION_RENAME, SRC_OPTION_RENAME};
    std::vector<Problem> problems;
    Problem last{};
    for (int i = 0, n = 1 + static_cast<int>(Pick(16)); i < n; ++i) {
      // The replacement may end in "_" plus the problem's index, so it is sometimes a new name and
      // sometimes one already in kNames.
      Problem p{kTypes[Pick(5)], Pick(40) ? Name() : "", Name() + (Pick(2) ? "_" + std::to_string(i) : ""),
                kOptions[Pick(4)]};
      // After a rename has been drawn, half the following problems take that rename's type and use
      // its replacement as their name. A later problem then refers to what an earlier one
      // produced, and an index built early must have followed that change.
      if (!last.type.empty() && Pick(2) == 0) p.type = last.type, p.name = last.replacement;  // renames that chain
      if (p.option == SRC_OPTION_RENAME) last = p;
      problems.push_back(p);
    }
    return problems;
  }

 private:
  std::mt19937 random_;
};

// The result compared between the two runs: the serialised document, the first argument of each
// message shown, and the count of problems still listed.
struct Outcome {
  std::string document;
  std::vector<std::string> shown;
  // Stays -1 if LengthProblem does not write a count, so a missing count cannot pass for zero.
  LONG left = -1;
};

// Each call makes fresh services and loads the program, so the indexed and reference runs start
// from identical documents and identical problem lists.
Outcome Solve(ImportHost& host, const std::string& program, const std::vector<Generator::Problem>& problems,
              bool indexes) {
  auto s = NewServices();
  // Streaming the program into the failure message lets a bad generated file be read back.
  EXPECT_EQ(s->LoadXML(Bstr(program)), S_OK) << program;
  // Points the rules lookup at the schema directory, where the shipped SrcConflict rules are
  // found.
  s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  for (const auto& p : problems) {
    ComPtr<IUnknown> attributes;
    // The same option is passed as both option arguments, and no attributes are kept.
    s->AddImportProblem(Bstr(""), Bstr(p.type), Bstr(p.name), p.option, p.option, Bstr(p.replacement),
                        attributes.ReleaseAndGetAddressOf());
  }
  // Messages left by earlier calls are dropped, so shown holds only this solve's messages.
  host.host.ClearShown();
  SetConflictIndexes(indexes);
  EXPECT_EQ(s->SolveProblems(), S_OK);
  // Indexes are switched back on at once, so the global switch never stays off for later solves or
  // tests.
  SetConflictIndexes(true);
  Outcome out;
  out.document = test::DocumentXml(s.Get());
  for (const auto& m : host.host.Shown()) out.shown.push_back(m.arg1);
  s->LengthProblem(&out.left);
  return out;
}

TEST(ConflictIndexes, SolveAsTheRulesOwnQueries) {
  ImportHost host;
  // Fixed seeds 1 to 300 make every run identical. A failure is reproduced from the seed that the
  // trace prints.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator g(seed);
    const std::string program = g.Program();
    const auto problems = g.Problems();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + program);
    const Outcome indexed = Solve(host, program, problems, true);
    const Outcome reference = Solve(host, program, problems, false);
    EXPECT_EQ(indexed.document, reference.document);
    EXPECT_EQ(indexed.shown, reference.shown);
    EXPECT_EQ(indexed.left, reference.left);
    // Stops at the first failing seed, so one fault does not repeat across hundreds of traces.
    if (HasFailure()) break;
  }
}

// Lists where an index made by an early problem must follow the changes of later ones.
TEST(ConflictIndexes, FollowTheChangesOfEarlierProblems) {
  // One variable A of type T, a DDT named T, section S1 with ST text using A, and section S2 with
  // IL text using A.
  const std::string program =
      "<FEFExchangeFile><fileHeader DTDVersion=\"4\"/><dataBlock><variables name=\"A\" typeName=\"T\"/>"
      "</dataBlock><DDTSource DDTName=\"T\"/><program><identProgram name=\"S1\"/><STSource>A := A + 1;</STSource>"
      "</program><program><identProgram name=\"S2\"/><ILSource>LD A</ILSource></program></FEFExchangeFile>";
  // Short names for the options used in the lists below.
  const DWORD remove = SRC_OPTION_REMOVE, rename = SRC_OPTION_RENAME;
  const std::vector<std::vector<Generator::Problem>> lists = {
      // a section renamed, then removed by its new name
      {{"Section", "X", "", remove}, {"Section", "S1", "S3", rename}, {"Section", "S3", "", remove}},
      // every section with a text removed before an address is renamed in texts
      {{"Variable", "X", "Y", rename}, {"Section", "S1", "", remove}, {"Section", "S2", "", remove},
       {"Address", "%MW1", "%MW2", rename}},
      // renames that chain through a type name and a text
      {{"DDT", "T", "T2", rename}, {"DDT", "T2", "T3", rename}, {"Variable", "A", "B", rename},
       {"Variable", "B", "C", rename}, {"Variable", "A", "D", rename}},
  };
  ImportHost host;
  for (const auto& problems : lists) {
    SCOPED_TRACE(problems.front().type + " " + problems.front().name);
    const Outcome indexed = Solve(host, program, problems, true);
    const Outcome reference = Solve(host, program, problems, false);
    EXPECT_EQ(indexed.document, reference.document);
    EXPECT_EQ(indexed.shown, reference.shown);
    EXPECT_EQ(indexed.left, reference.left);
  }
}

}  // namespace
}  // namespace tessel
