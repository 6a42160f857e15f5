// The indentation sheet "SrcXMLIndent.xsl" as the installation ships it, embedded at build
// time: a sheet with exactly these bytes is applied by the native indentation.
#pragma once

#include <string_view>

namespace tessel {

std::string_view ShippedIndentSheet();

}  // namespace tessel
