// Writes large exchange files of the workbench's vocabulary for the compressor benchmark:
//   xmill_corpus DIR   ->  DIR/plant.xef (a whole program, about 40 MB) and
//                          DIR/signals.xsy (a variable list, about 12 MB)
// The plant is made of units, devices and signals with the names, types, addresses,
// comments, initial values and ST sections that such programs carry; the same seed always
// gives the same files.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed makes every run write the same bytes, because every Pick call draws from this one
// engine in call order. Adding, removing or reordering a Pick call, or a Writer call in main,
// changes all output after that point.
std::mt19937 rng(20240305);

// Reduces the engine's output modulo n to a value in [0, n). n must be positive, since Pick(0)
// would divide by zero.
int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
// The array overload deduces the element count from the array's type, so Pick(kWords) chooses
// among the 16 words without being given a size.
template <class T, std::size_t N>
const T& Pick(const T (&items)[N]) {
  return items[Pick(static_cast<int>(N))];
}

const char* const kUnits[] = {"Tank", "Mixer", "Filler", "Capper", "Conveyor", "Oven", "Chiller", "Press", "Labeler", "Palletizer", "Boiler", "Dosing"};
const char* const kDevices[] = {"Pump", "Valve", "Motor", "Heater", "Fan", "Sensor", "Gate", "Drive", "Scale", "Lamp", "Horn", "Door"};
const char* const kSignals[] = {"Level", "Speed", "Temp", "Pressure", "Flow", "Start", "Stop", "Fault", "Ready", "Running", "Setpoint", "Count", "Alarm", "Mode", "Timer", "Open", "Closed", "Weight"};
const char* const kWords[] = {"inlet", "outlet", "upper", "lower", "main", "spare", "left", "right", "north", "south", "cold", "hot", "feed", "return", "high", "low"};
const char* const kPhrases[] = {"limit reached", "in automatic mode", "requested by the operator", "from the field bus",
                                "after the filter", "before the heat exchanger", "when the line stops", "for the cleaning cycle",
                                "measured every 100 ms", "in percent of the range", "set by the recipe", "counted since start"};

struct Type {
  const char* name;
  char area;  // 'X' bit, 'W' word, 'D' double word
  // The type's relative chance in PickType. The weights add up to 100, so BOOL is chosen 40 times
  // in 100 and STRING 3 times in 100.
  int weight;
};
const Type kTypes[] = {{"BOOL", 'X', 40}, {"INT", 'W', 18}, {"REAL", 'D', 16}, {"DINT", 'D', 6}, {"WORD", 'W', 5},
                       {"TIME", 'D', 6}, {"STRING", 'W', 3}, {"UINT", 'W', 3}, {"BYTE", 'W', 3}};

// Draws r in [0, total) and subtracts each weight in turn until r falls below one. For example, r
// = 50 passes BOOL (40), leaving 10, which is below INT's 18, so INT is chosen. Since r is always
// below the total, the loop always returns, and the final return is only a fallback.
const Type& PickType() {
  int total = 0;
  for (const auto& t : kTypes) total += t.weight;
  int r = Pick(total);
  for (const auto& t : kTypes) {
    if (r < t.weight) return t;
    r -= t.weight;
  }
  return kTypes[0];
}

std::string InitialValue(const Type& t) {
  std::string n = t.name;
  if (n == "BOOL") return Pick(3) ? "FALSE" : "TRUE";
  if (n == "REAL") return std::to_string(Pick(2000)) + "." + std::to_string(Pick(10));
  if (n == "TIME") return "T#" + std::to_string(1 + Pick(60)) + (Pick(2) ? "s" : "ms");
  if (n == "STRING") return "'" + std::string(Pick(kWords)) + " " + Pick(kDevices) + "'";
  if (n == "WORD" || n == "BYTE") {
    char hex[16];
    // Four hex digits cover 0..65535, for example 255 gives 16#00FF. Those seven characters and
    // the NUL fit in the 16-byte buffer.
    std::snprintf(hex, sizeof hex, "16#%04X", Pick(65536));
    return hex;
  }
  return std::to_string(Pick(5) ? Pick(100) : Pick(100000));
}

struct Writer {
  std::ofstream out;
  // Running address counters: bits start at 0 and words at 100. Each Writer starts them afresh, so
  // both files hand out the same first addresses.
  int bitAddress = 0, wordAddress = 100;

  void Header(const char* root, const char* content, const char* name) {
    out << "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<" << root << ">\n"
        << "  <fileHeader company=\"Korvanta Automation\" product=\"Tessel 1.0.0\" dateTime=\"date_and_time#2026-12-1-8:30:0\" content=\""
        << content << "\" DTDVersion=\"4\"/>\n"
        << "  <contentHeader name=\"" << name << "\" version=\"4.2.17\" dateTime=\"date_and_time#2026-11-30-17:2:41\">\n"
        << "    <comment>Plant " << name << ", generated for the compressor benchmark</comment>\n  </contentHeader>\n";
  }

  // Three variables in four get an address. A bit address splits the counter into three fields,
  // for example a = 300 gives 1.2.12 (300/256, 18%16, 300%16). Word types take %MW or %MD at
  // wordAddress, and a double word uses two words.
  void Variable(const std::string& indent, const std::string& name) {
    const Type& t = PickType();
    out << indent << "<variables name=\"" << name << "\" typeName=\"" << t.name << "\"";
    if (Pick(4)) {
      if (t.area == 'X') {
        int a = bitAddress++;
        out << " topologicalAddress=\"%" << (Pick(2) ? 'I' : 'Q') << a / 256 << "." << (a / 16) % 16 << "." << a % 16 << "\"";
      } else {
        out << " topologicalAddress=\"%M" << t.area << wordAddress << "\"";
        wordAddress += t.area == 'D' ? 2 : 1;
      }
    }
    // A comment is drawn two times in three and an initial value one time in two. When neither is
    // drawn (one time in six), the element is self-closed.
    bool comment = Pick(3) != 0, init = Pick(2) != 0;
    if (!comment && !init) {
      out << "/>\n";
      return;
    }
    out << ">\n";
    if (comment)
      out << indent << "  <comment>" << Pick(kWords) << " " << Pick(kDevices) << " " << Pick(kPhrases) << "</comment>\n";
    if (init) out << indent << "  <variableInit value=\"" << InitialValue(t) << "\"/>\n";
    out << indent << "</variables>\n";
  }

  // Names take the form unit 1..40, device 1..12, then a signal. They are drawn at random, so the
  // same name can occur more than once.
  void DataBlock(int variables) {
    out << "  <dataBlock>\n";
    for (int i = 0; i < variables; ++i) {
      std::string name = std::string(Pick(kUnits)) + std::to_string(1 + Pick(40)) + "_" + Pick(kDevices) +
                         std::to_string(1 + Pick(12)) + "_" + Pick(kSignals);
      Variable("    ", name);
    }
    out << "  </dataBlock>\n";
  }

  // The index i is part of DDTName, so type names stay distinct even when the device repeats. Each
  // structure gets 3..12 fields, numbered through f.
  void Types(int count) {
    for (int i = 0; i < count; ++i) {
      out << "  <DDTSource DDTName=\"" << Pick(kDevices) << "Data" << i << "\" version=\"1." << Pick(9) << ".0\">\n"
          << "    <comment>Data of a " << Pick(kWords) << " " << Pick(kDevices) << "</comment>\n    <structure>\n";
      for (int f = 0, n = 3 + Pick(10); f < n; ++f) Variable("      ", std::string(Pick(kSignals)) + std::to_string(f));
      out << "    </structure>\n  </DDTSource>\n";
    }
  }

  // The task is MAST three times in four. Each ST line is one of five forms, chosen with equal
  // chance. The '>' in the IF test is written as &gt; because the ST text sits inside an XML
  // element.
  void Program(int index, int lines) {
    std::string unit = std::string(Pick(kUnits)) + std::to_string(index);
    out << "  <program>\n    <identProgram name=\"" << unit << "\" type=\"section\" task=\"" << (Pick(4) ? "MAST" : "FAST")
        << "\">\n      <comment>Sequence of " << unit << "</comment>\n    </identProgram>\n    <STSource>";
    for (int l = 0; l < lines; ++l) {
      std::string a = unit + "_" + Pick(kDevices) + std::to_string(1 + Pick(12));
      switch (Pick(5)) {
        case 0:
          out << "(* " << Pick(kWords) << " " << Pick(kDevices) << " " << Pick(kPhrases) << " *)\n";
          break;
        case 1:
          out << "IF " << a << "_" << Pick(kSignals) << " &gt; " << Pick(1000) << " THEN\n    " << a << "_Start := TRUE;\nEND_IF;\n";
          break;
        case 2:
          out << a << "_" << Pick(kSignals) << " := " << a << "_" << Pick(kSignals) << " + " << Pick(100) << ";\n";
          break;
        case 3:
          out << "TON_" << a << "(IN := " << a << "_Ready, PT := T#" << 1 + Pick(30) << "s);\n";
          break;
        default:
          out << a << "_Fault := " << a << "_Alarm OR NOT " << a << "_Ready;\n";
      }
    }
    out << "</STSource>\n  </program>\n";
  }
};

}  // namespace

// Wrong arguments exit with 2. Each Writer lives in its own block, so its stream is closed and
// flushed before the next file is opened. The plant file is written header, data block, types,
// programs, then the closing tag.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xmill_corpus DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  {
    Writer w;
    w.out.open(dir + "/plant.xef", std::ios::binary);
    w.Header("FEFExchangeFile", "Program exchange file", "Plant");
    w.DataBlock(150000);
    w.Types(2000);
    for (int p = 0; p < 600; ++p) w.Program(p, 400);
    w.out << "</FEFExchangeFile>\n";
  }
  {
    Writer w;
    w.out.open(dir + "/signals.xsy", std::ios::binary);
    w.Header("VariablesExchangeFile", "Variables exchange file", "Signals");
    w.DataBlock(80000);
    w.out << "</VariablesExchangeFile>\n";
  }
  return 0;
}
