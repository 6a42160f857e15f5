// The text variable conversion: the reader's encodings and long lines, the fields of a line,
// initial values and display bases, the document it makes, and the round trip with the text
// variable list that "XML2TXT.xsl" writes.
#include "utilities/txt2xml.h"

#include <algorithm>

#include "import_fixture.h"
#include "platform/cipher/code_page.h"
#include "utilities/txt_reader.h"

namespace tessel {
namespace {

using test::ImportHost;
using test::NewServices;
using test::RecordingSink;
using test::Select;
using test::TempDir;

// Opens the file, collects every line converted to UTF-8 and optionally reports the detected
// encoding. It then checks that ReadLine gives nothing after Close.
std::vector<std::string> ReadAll(const std::string& path, CSRCTxtFileReader::Encoding* mode = nullptr) {
  CSRCTxtFileReader reader(FromUtf8(path));
  EXPECT_EQ(reader.Open(), S_OK);
  std::vector<std::string> lines;
  while (reader.ReadLine()) lines.push_back(ToUtf8(reader.Line()));
  if (mode) *mode = reader.Mode();
  reader.Close();
  EXPECT_FALSE(reader.ReadLine());
  return lines;
}

// Writes the FF FE mark and then each UTF-16 unit low byte first; for example, u"A" becomes FF FE
// 41 00.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes.append({static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)});
  return bytes;
}

TEST(TextReader, EncodingsByByteOrderMark) {
  TempDir dir;
  using Mode = CSRCTxtFileReader::Encoding;
  // These three lines are expected from every file: a blank line comes back as an empty string,
  // and é comes back in UTF-8.
  const std::vector<std::string> expected = {"Start\t%I0.1.0\tBOOL", "", "Température"};
  struct Row {
    const char* name;
    std::string bytes;
    Mode mode;
  };
  // The files differ in their mark and in their line ends: CRLF, a bare LF inside the wide file,
  // and no final newline in the plain file. The ANSI file holds é as the single byte E9.
  const Row rows[] = {
      {"utf8.txt", "\xEF\xBB\xBFStart\t%I0.1.0\tBOOL\r\n\r\nTemp\xC3\xA9rature\r\n", Mode::Utf8},
      {"wide.txt", Utf16Le(u"Start\t%I0.1.0\tBOOL\r\n\nTempérature"), Mode::Wide},
      {"ansi.txt", "Start\t%I0.1.0\tBOOL\n\nTemp\xE9rature\n", Mode::Ansi},
      // Without a mark, UTF-8 text (what the text variable export writes) is read as UTF-8.
      {"plain.txt", "Start\t%I0.1.0\tBOOL\n\nTemp\xC3\xA9rature", Mode::Ansi},
  };
  for (const Row& r : rows) {
    Mode mode = Mode::Unknown;
    EXPECT_EQ(ReadAll(dir.Write(r.name, r.bytes), &mode), expected) << r.name;
    EXPECT_EQ(mode, r.mode) << r.name;
  }
  // Bytes that Windows-1252 leaves undefined keep their value, as on Windows.
  EXPECT_EQ(ReadAll(dir.Write("undefined.txt", "a\x81\x80")), (std::vector<std::string>{"a\xC2\x81\xE2\x82\xAC"}));
}

TEST(TextReader, JoinsLinesLongerThanTheBuffer) {
  TempDir dir;
  // kPieceSize is the reader's buffer unit. The lengths just below, at and just above one piece,
  // and several pieces plus seven, exercise every join between pieces.
  const std::size_t piece = CSRCTxtFileReader::kPieceSize;
  for (std::size_t length : {piece - 1, piece, piece + 1, 3 * piece + 7}) {
    std::string longLine(length, 'x');
    // A distinct last character catches a tail piece that is dropped or repeated.
    longLine.back() = 'y';
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
      auto lines = ReadAll(dir.Write("long.txt", mark + longLine + "\nnext\n"));
      ASSERT_EQ(lines.size(), 2u) << length;
      EXPECT_EQ(lines[0], longLine) << length;
      EXPECT_EQ(lines[1], "next");
    }
    // Each é is one UTF-16 unit of two bytes, so the wide line takes twice as many bytes as the
    // narrow one of the same length.
    std::u16string wide(length, u'é');
    auto lines = ReadAll(dir.Write("long16.txt", Utf16Le(wide + u"\r\nnext")));
    ASSERT_EQ(lines.size(), 2u) << length;
    EXPECT_EQ(lines[0], ToUtf8(wide));
  }
  // A multi-byte character cut by the buffer's end is read whole.
  std::string cut = std::string(piece - 1, 'a') + "\xC3\xA9" + "b";
  // The two bytes of é start at position piece-1, so the buffer's end falls between them. With no
  // final newline, the whole text is one line.
  EXPECT_EQ(ReadAll(dir.Write("cut.txt", cut)), (std::vector<std::string>{cut}));
}

TEST(TextReader, OpenFailures) {
  // An empty name, a missing file and a directory each fail to open with LoadSaveFailed.
  EXPECT_EQ(CSRCTxtFileReader(u"").Open(), code::LoadSaveFailed);
  EXPECT_EQ(CSRCTxtFileReader(u"/nonexistent/vars.txt").Open(), code::LoadSaveFailed);
  TempDir dir;
  EXPECT_EQ(CSRCTxtFileReader(FromUtf8(dir.Path())).Open(), code::LoadSaveFailed);
  CSRCTxtFileReader unopened(u"x");
  // A reader that was never opened gives no line.
  EXPECT_FALSE(unopened.ReadLine());
}

TEST(TextLines, FieldsSplitAtTabsWithAQuotedComment) {
  struct Row {
    std::u16string_view line;
    TextVariable expected;
  };
  // The fields are name, address, type, comment and value, split at tabs. A quoted comment may
  // hold tabs and doubled quotes (""). An unquoted comment runs to the next tab. Missing trailing
  // fields are empty, a final \r is dropped, and fields beyond the fifth are ignored.
  const Row rows[] = {
      {u"Start\t%I0.1.0\tBOOL\t\"Start button\"\tFALSE", {u"Start", u"%I0.1.0", u"BOOL", u"Start button", u"FALSE"}},
      {u"A\t\tINT\t\"say \"\"hi\"\"\ttab\"\t5", {u"A", u"", u"INT", u"say \"hi\"\ttab", u"5"}},
      {u"A\t\tINT\tplain comment\t5", {u"A", u"", u"INT", u"plain comment", u"5"}},
      {u"A\t\tINT", {u"A", u"", u"INT", u"", u""}},
      {u"A\t\tINT\r", {u"A", u"", u"INT", u"", u""}},
      {u"A\t\tINT\t\"\"\t(x := 1)\textra", {u"A", u"", u"INT", u"", u"(x := 1)"}},
  };
  for (const Row& r : rows) {
    auto v = SplitFields(r.line);
    ASSERT_TRUE(v) << ToUtf8(r.line);
    EXPECT_EQ(v->name, r.expected.name);
    EXPECT_EQ(v->address, r.expected.address);
    EXPECT_EQ(v->type, r.expected.type);
    EXPECT_EQ(v->comment, r.expected.comment) << ToUtf8(r.line);
    EXPECT_EQ(v->value, r.expected.value) << ToUtf8(r.line);
  }
  // A quote that is never closed makes the whole line unreadable.
  EXPECT_FALSE(SplitFields(u"A\t\tINT\t\"never closed\t5"));
}

// An initial value as text: a scalar, or (name := value, ...).
std::string Shape(const InitialValue& v) {
  // Renders a list recursively as (name=value;...) so the expected strings show the parse tree;
  // for example, (Speed := 1500) becomes "(Speed=1500;)".
  if (!v.isList) return ToUtf8(v.scalar);
  std::string out = "(";
  for (const auto& [name, item] : v.items) out += ToUtf8(name) + "=" + Shape(item) + ";";
  return out + ")";
}

TEST(TextLines, InitialValues) {
  struct Row {
    std::u16string_view type, value;
    const char* shape;  // nullptr: cannot be read
  };
  // Elementary types, arrays of them included, keep any value as written. Other types are split
  // into items; quotes ('' inside '...', $" inside "...") shield commas and parentheses, and
  // blanks around items are trimmed. An array of MotorType is split because its element type is
  // not elementary. A structured type accepts a bare scalar but rejects an expression, an unclosed
  // list, trailing text, an empty item and an open quote.
  const Row rows[] = {
      {u"INT", u"16#00FF", "16#00FF"},
      {u"STRING", u"'Line, 3 (a := b)'", "'Line, 3 (a := b)'"},
      {u"MotorType", u"(Speed := 1500, Setup := (Ramp := T#2s, Name := 'M1'))",
       "(Speed=1500;Setup=(Ramp=T#2s;Name='M1';);)"},
      // An elementary type, an array of one included, keeps even an item list as written.
      {u"ARRAY[0..1] OF INT", u"([0] := 100, [1] := 250)", "([0] := 100, [1] := 250)"},
      {u"INT", u"(a := 1)", "(a := 1)"},
      {u"ARRAY[0..1] OF MotorType", u"([0] := (Speed := 1))", "([0]=(Speed=1;);)"},
      {u"MotorType", u" ( a := 'x,)''y' , b := \"$\"q\" ) ", "(a='x,)''y';b=\"$\"q\";)"},
      {u"MotorType", u"()", "()"},
      {u"INT", u"(1 + 2)", "(1 + 2)"},  // no item list: as written for an elementary type
      {u"ARRAY[0..2] OF INT", u"(1, 2)", "(1, 2)"},
      {u"MotorType", u"(1 + 2)", nullptr},
      {u"MotorType", u"(a := 1", nullptr},
      {u"MotorType", u"(a := 1) b", nullptr},
      {u"MotorType", u"(a := , b := 2)", nullptr},
      {u"MotorType", u"(a := 'open)", nullptr},
      {u"MotorType", u"5", "5"},
  };
  for (const Row& r : rows) {
    auto v = ParseInitialValue(r.type, r.value);
    if (!r.shape) {
      EXPECT_FALSE(v) << ToUtf8(r.value);
      continue;
    }
    ASSERT_TRUE(v) << ToUtf8(r.value);
    EXPECT_EQ(Shape(*v), r.shape);
  }
}

// A value nested n levels deep: (a := (a := ... 1 ...)).
std::u16string Nested(int levels) {
  // For example, Nested(2) is "(a := (a := 1))".
  std::u16string value;
  for (int i = 0; i < levels; ++i) value += u"(a := ";
  value += u"1";
  return value + std::u16string(levels, u')');
}

TEST(TextLines, NestingDeeperThanAnyTypeIsRefused) {
  // 64 levels read; one more, or a hostile line a million deep, cannot be read (and must not
  // exhaust the stack); an elementary type keeps such a value as written.
  EXPECT_TRUE(ParseInitialValue(u"MotorType", Nested(64)));
  EXPECT_FALSE(ParseInitialValue(u"MotorType", Nested(65)));
  EXPECT_FALSE(ParseInitialValue(u"MotorType", Nested(1000000)));
  // For INT, the 65-level value comes back as one scalar rather than a list.
  auto scalar = ParseInitialValue(u"INT", Nested(65));
  ASSERT_TRUE(scalar);
  EXPECT_FALSE(scalar->isList);
}

TEST(TextLines, ElementaryTypesAndDisplayBases) {
  // Names match case-sensitively, so "bool" is not elementary. Arrays count when their element
  // type does, and the spacing around OF may vary.
  for (std::u16string_view t : {u"BOOL", u"EBOOL", u"GRAFCET", u"ARRAY[0..9] OF INT", u"ARRAY[1..2]OF  TIME"})
    EXPECT_TRUE(IsElementaryType(t)) << ToUtf8(t);
  for (std::u16string_view t : {u"bool", u"MotorType", u"OFFSET_INT", u"ARRAY[0..9] OF MotorType", u"LREAL"})
    EXPECT_FALSE(IsElementaryType(t)) << ToUtf8(t);

  struct Row {
    std::u16string_view value;
    const char *base, *base1;
  };
  // A base n# is found at the start of the value, after a minus sign, or after a typed prefix such
  // as WORD#. In a range, the bound after ".." gives the second base. A decimal, a time literal, a
  // quoted string, a base after letters, and a base with no digits give none.
  const Row rows[] = {{u"16#00FF", "16", ""},    {u"2#1010_0001", "2", ""},   {u"8#17", "8", ""}, {u"-16#7F", "16", ""},
                      {u"WORD#16#FF", "16", ""}, {u"16#00..2#11", "16", "2"}, {u"255", "", ""},   {u"T#16s", "", ""},
                      {u"'16#FF'", "", ""},      {u"a16#FF", "", ""},         {u"16#", "", ""}};
  for (const Row& r : rows) {
    auto [base, base1] = DisplayBases(r.value);
    EXPECT_EQ(ToUtf8(base), r.base) << ToUtf8(r.value);
    EXPECT_EQ(ToUtf8(base1), r.base1) << ToUtf8(r.value);
  }
}

// ---- the document -------------------------------------------------------------------------

struct Converting : ::testing::Test {
  // Members are built in declaration order and destroyed in reverse, so the host and sink exist
  // before the services object and outlive it.
  ImportHost host;
  RecordingSink log;
  ComPtr<CSRCServices> s = NewServices();

  HRESULT Convert(std::string_view text) {
    std::string in = host.temp.Write("vars.txt", text);
    // Each conversion rewrites vars.txt and saves to vars.xml in the host's temporary directory,
    // with the DTD path first set to the schema directory.
    s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
    return s->Txt2Xml(FromUtf8(in), FromUtf8(host.temp.File("vars.xml")));
  }
  // Values of an XPath query on the document held by s.
  std::vector<std::string> At(std::u16string_view query) { return Select(s.Get(), query); }
};

TEST_F(Converting, MakesAVariablesDocumentAndSavesIt) {
  // The blank line gives no variable, so five lines yield five variables in file order.
  ASSERT_EQ(Convert("Start\t%I0.1.0\tBOOL\t\"Start \"\"green\"\"\"\tFALSE\n"
                    "\n"
                    "Speed\t\tINT\t\"\"\t16#00FF\n"
                    "Motor\t\tMotorType\t\"\"\t(Speed := 1500, Setup := (Ramp := T#2s))\n"
                    "Counter\t%MD100\tDINT\n"
                    "Table\t\tARRAY[0..1] OF INT\t\"\"\t([0] := 100, [1] := 250)\n"),
            S_OK);
  EXPECT_EQ(At(u"/VariablesExchangeFile/fileHeader/@company"), (std::vector<std::string>{"Korvanta Automation"}));
  EXPECT_EQ(At(u"/VariablesExchangeFile/fileHeader/@content"), (std::vector<std::string>{"Variables exchange file"}));
  EXPECT_EQ(At(u"/VariablesExchangeFile/fileHeader/@DTDVersion"), (std::vector<std::string>{"4"}));
  // The content header's name is the input file's name without its extension.
  EXPECT_EQ(At(u"/VariablesExchangeFile/contentHeader/@name"), (std::vector<std::string>{"vars"}));
  EXPECT_EQ(At(u"//dataBlock/variables/@name"),
            (std::vector<std::string>{"Start", "Speed", "Motor", "Counter", "Table"}));
  EXPECT_EQ(At(u"//variables[@name='Start']/comment"), (std::vector<std::string>{"Start \"green\""}));
  EXPECT_EQ(At(u"//variables[@name='Start']/@topologicalAddress"), (std::vector<std::string>{"%I0.1.0"}));
  // An empty address is kept as an empty attribute, while an empty comment writes no comment
  // element at all.
  EXPECT_EQ(At(u"//variables[@name='Speed']/@topologicalAddress"), (std::vector<std::string>{""}));  // as read
  EXPECT_TRUE(At(u"//variables[@name='Speed']/comment").empty());
  // The 16# prefix of 16#00FF gives the display base 16.
  EXPECT_EQ(At(u"//variables[@name='Speed']/variableInit/@displayBase"), (std::vector<std::string>{"16"}));
  EXPECT_EQ(At(u"//variables[@name='Motor']/instanceElementDesc[@name='Setup']/instanceElementDesc/@name"),
            (std::vector<std::string>{"Ramp"}));
  // A structured value becomes nested instanceElementDesc elements, with variableInit values only
  // at the leaves.
  EXPECT_EQ(At(u"//variables[@name='Motor']//variableInit/@value"), (std::vector<std::string>{"1500", "T#2s"}));
  // A line with only three fields gets no child elements.
  EXPECT_TRUE(At(u"//variables[@name='Counter']/*").empty());
  // The array of INT keeps its item list as one value, without instanceElementDesc children.
  EXPECT_TRUE(At(u"//variables[@name='Table']/instanceElementDesc").empty());
  EXPECT_EQ(At(u"//variables[@name='Table']/variableInit/@value"),
            (std::vector<std::string>{"([0] := 100, [1] := 250)"}));

  std::string saved = test::TempDir::Read(host.temp.File("vars.xml"));
  EXPECT_NE(saved.find("<VariablesExchangeFile"), std::string::npos);
  EXPECT_NE(saved.find("name=\"Counter\""), std::string::npos);
}

TEST_F(Converting, SkipsLinesThatCannotBeConvertedWithATrace) {
  // Four lines are rejected: one with an empty name, one with an empty type, one with an unclosed
  // list and one with an unclosed quote. The percent signs in the last line's name and comment
  // pass through unchanged.
  ASSERT_EQ(Convert("Good\t\tINT\t\"\"\t1\n"
                    "\tno name\tINT\n"
                    "NoType\t\t\t\"\"\t1\n"
                    "Bad\t\tMotorType\t\"\"\t(a := 1\n"
                    "Open\t\tINT\t\"no end\n"
                    "100%\t%MW1\tINT\t\"50%s %d\"\t2\n"),
            S_OK);
  EXPECT_EQ(At(u"//dataBlock/variables/@name"), (std::vector<std::string>{"Good", "100%"}));
  EXPECT_EQ(At(u"//variables[@name='100%']/comment"), (std::vector<std::string>{"50%s %d"}));
  EXPECT_TRUE(log.HasTrace(" error when converting:\nBad\t\tMotorType\t\"\"\t(a := 1\nfrom TXT to XML. String ignored"))
      << log.Dump();
  // One trace for each of the four rejected lines.
  EXPECT_EQ(log.Find(FaultlineEntry::Kind::Trace, " error when converting:").size(), 4u);
}

TEST_F(Converting, FailuresToOpenOrSave) {
  s->fileInfo_.dtdFilePath = s->GetSchemaDirectory();
  // An empty or missing input gives LoadSaveFailed, while an output in a directory that does not
  // exist gives FileNotFound.
  EXPECT_EQ(s->Txt2Xml(u"", u"out.xml"), code::LoadSaveFailed);
  EXPECT_EQ(s->Txt2Xml(FromUtf8(host.temp.File("missing.txt")), u"out.xml"), code::LoadSaveFailed);
  std::string in = host.temp.Write("ok.txt", "A\t\tINT\n");
  EXPECT_EQ(s->Txt2Xml(FromUtf8(in), FromUtf8(host.temp.File("no/such/dir/out.xml"))), code::FileNotFound);
}

// The variables of an exchange file as the text export writes them (through "XML2TXT.xsl").
std::string TextListOf(CSRCServices* services, const std::string& file, const std::string& out) {
  // Uses the XML2TXT.xsl of the source tree, applied file to file.
  std::u16string xsl = FromUtf8(test::SourceDir() + "/schema/SrcXmlSchema/XML2TXT.xsl");
  EXPECT_EQ(services->TransformFileToFile(FromUtf8(file), xsl, FromUtf8(out)), S_OK);
  return test::TempDir::Read(out);
}

// The text export writes UTF-8 whatever an encipherment left in the module-wide cipher code
// page: a character Windows-1252 lacks is never turned into "?".
TEST_F(Converting, TextExportIsUtf8WhateverTheCipherCodePage) {
  SetCipherCodePage(kAnsiCodePage);  // as the encipherment of an ASCII text leaves it
  std::string xsy = host.temp.Write(
      "motor.xsy",
      "<VariablesExchangeFile><dataBlock><variables name=\"M\" typeName=\"INT\">"
      "<comment>\xE7\x94\xB5\xE6\x9C\xBA caf\xC3\xA9</comment></variables></dataBlock></VariablesExchangeFile>");
  std::string text = TextListOf(s.Get(), xsy, host.temp.File("motor.txt"));
  SetCipherCodePage(kUtf8CodePage);
  // The comment appears in quotes, byte for byte in UTF-8.
  EXPECT_NE(text.find("\"\xE7\x94\xB5\xE6\x9C\xBA caf\xC3\xA9\""), std::string::npos) << text;
}

TEST_F(Converting, ReadsBackWhatTheTextExportWrites) {
  // The text list of the sample file is converted back, and the result is compared with the sample
  // itself.
  std::string text = TextListOf(s.Get(), test::DataDir() + "/exchange/variables.xsy", host.temp.File("list.txt"));
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(Convert(text), S_OK) << text;

  ComPtr<CSRCServices> sample = NewServices();
  // The sample is loaded from its text into a second services object, which serves as the
  // reference.
  ASSERT_EQ(sample->LoadXML(Bstr(test::TempDir::Read(test::DataDir() + "/exchange/variables.xsy"))), S_OK);
  // Every variable comes back with its attributes, comment (line breaks become blanks in
  // the text list) and initial values; a text export of the result gives the same list.
  // The array of INT comes back in the text's form: its item list as one value; a variable
  // without address gets an empty one.
  const std::vector<std::pair<std::u16string_view, std::u16string_view>> queries = {
      {u"//dataBlock/variables/@name", {}},
      {u"//dataBlock/variables/@typeName", {}},
      {u"//dataBlock/variables/@topologicalAddress", u"//dataBlock/variables/@topologicalAddress[. != '']"},
      {u"//variables/comment", {}},
      {u"//variables[@name != 'Table']//instanceElementDesc/@name", {}},
      {u"//variables[@name != 'Table']//variableInit/@value", {}},
      {u"//variableInit/@displayBase", {}}};
  for (auto [query, ours] : queries) {
    auto expected = Select(sample.Get(), query);
    // Line breaks in the expected values become blanks, as they do in the text list.
    for (auto& e : expected) std::replace(e.begin(), e.end(), '\n', ' ');
    // Where a second query is given, it runs on the converted document; for addresses, only the
    // non-empty ones are compared, since the converted document gives every variable an address.
    EXPECT_EQ(At(ours.empty() ? query : ours), expected) << ToUtf8(query);
  }
  // Every converted variable carries a topologicalAddress attribute, even an empty one.
  EXPECT_EQ(At(u"//dataBlock/variables/@topologicalAddress").size(), At(u"//dataBlock/variables").size());
  // Table has exactly one child element, and it has no text.
  EXPECT_EQ(At(u"//variables[@name = 'Table']/*"), (std::vector<std::string>{""}));
  EXPECT_EQ(At(u"//variables[@name = 'Table']/variableInit/@value"),
            (std::vector<std::string>{"([0] := 1, [2] := 3)"}));
  // SystemCallFailed is the code passed for a failed save.
  ASSERT_EQ(s->SaveDocument(s->fileInfo_.document.Get(), FromUtf8(host.temp.File("back.xml")), code::SystemCallFailed),
            S_OK);
  // Exporting the converted document again must reproduce the first text list exactly.
  EXPECT_EQ(TextListOf(s.Get(), host.temp.File("back.xml"), host.temp.File("back.txt")), text);
}

}  // namespace
}  // namespace tessel
