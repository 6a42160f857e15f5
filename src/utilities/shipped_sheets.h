// Style sheets as the installation ships them, embedded at build time: a sheet with exactly
// these bytes is applied natively, with the same result ("SrcXMLIndent.xsl" by the native
// indentation, "SrcEvolutionV4.xsl" by the native upgrade of comments).
#pragma once

#include <string_view>

namespace tessel {

std::string_view ShippedIndentSheet();
std::string_view ShippedCommentUpgradeSheet();

}  // namespace tessel
