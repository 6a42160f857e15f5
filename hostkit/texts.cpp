/*
 * Holds the fixed texts that the host's catalogue serves, keyed by module and number, and looks
 * them up with CatalogueText. The entries belong to two modules, the component's own and the
 * conflict-solving one. The texts are views of string literals, so a returned view stays valid for
 * the whole run. TextCatalogue::GetText turns a miss into S_FALSE and copies a hit into a new
 * BSTR.
 */
#include "texts.h"

#include "tessel/host.h"

namespace tessel::hostkit {

namespace {

// One catalogue entry; the pair of module and number picks it, and should two entries share a
// pair, the earlier one in the table would win.
struct Text {
  ULONG module;
  ULONG number;
  std::string_view text;
};

// Module identifiers as the component passes them to GetText.
constexpr ULONG kTessel = TESSEL_TEXT_MODULE;
constexpr ULONG kConflicts = CONFLICT_TEXT_MODULE;

// Not sorted by number (193 comes before 132), which the linear lookup allows; 106 is a format
// with two %d fields for line and position.
constexpr Text kTexts[] = {
    // import session
    {kTessel, 101, "End of import"},
    {kTessel, 102, "The import is finished."},
    {kTessel, 103, "The import has started."},
    {kTessel, 104, "The export is finished."},
    {kTessel, 105, "Show the import wizard"},
    {kTessel, 106, " (line %d, position %d) in "},
    {kTessel, 107, "Text in error "},
    // exchange file kinds
    {kTessel, 115, "Program exchange file"},
    {kTessel, 116, "DDT exchange file"},
    {kTessel, 117, "FBD section exchange file"},
    {kTessel, 118, "SFC section exchange file"},
    {kTessel, 119, "IL section exchange file"},
    {kTessel, 120, "ST section exchange file"},
    {kTessel, 121, "LD section exchange file"},
    {kTessel, 122, "DFB type exchange file"},
    {kTessel, 123, "Functional module exchange file"},
    {kTessel, 124, "Animation table exchange file"},
    {kTessel, 125, "Operator screen exchange file"},
    {kTessel, 126, "Variables exchange file"},
    {kTessel, 127, "I/O configuration exchange file"},
    {kTessel, 128, "Program unit exchange file"},
    {kTessel, 129, "Communication exchange file"},
    {kTessel, 130, "Variables exchange file (XVM)"},
    {kTessel, 131, "Exchange file"},
    {kTessel, 143, "Safety configuration exchange file"},
    {kTessel, 150, "LD network exchange file"},
    {kTessel, 151, "LD segment exchange file"},
    {kTessel, 152, "Application exchange file"},
    {kTessel, 193, "Documentation exchange file"},
    // common export choices
    {kTessel, 132, "Export the DFB types used"},
    {kTessel, 133, "Export the DDT types used"},
    {kTessel, 134, "Export the subroutines used"},
    {kTessel, 135, "Export the variables used"},
    {kTessel, 136, "Export the animation tables"},
    {kTessel, 137, "Export the operator screens"},
    {kTessel, 138, "Export the functional modules"},
    {kTessel, 139, "Export the configuration"},
    // conflict solving
    {kConflicts, 25046, "Imported object removed"},
    {kConflicts, 25048, "Imported object kept, it replaces the existing one"},
    {kConflicts, 25049, "Imported object renamed"},
};

}  // namespace

// Scans the whole table on each call; an unknown pair, such as module kTessel with number 140,
// gives nullopt.
std::optional<std::string_view> CatalogueText(ULONG module, ULONG number) {
  for (const auto& t : kTexts)
    if (t.module == module && t.number == number) return t.text;
  return std::nullopt;
}

}  // namespace tessel::hostkit
