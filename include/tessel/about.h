// What the component is and knows, for tools and hosts: its version with the libraries it
// runs on, and the exchange file kinds as file names show them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tessel/com.h"

// "1.0.0 (libxml2 2.9.14, libxslt 1.1.35)": the component's version and the versions of
// the libraries loaded with it.
TESSEL_API std::string TesselComponentVersions();

// The extension (upper case, without its dot) of the files of the kind whose root element
// is `root` ("XST" for "STExchangeFile"); empty when the kind has no file of its own.
TESSEL_API std::u16string TesselExtensionOfRoot(std::u16string_view root);

// Whether a document whose root element is `root` may be read from a file with
// `extension` (any letter case): its kind's extensions, and "XML" for every kind that has
// a file of its own. This is the check of the workbench's host-driven imports.
TESSEL_API bool TesselExtensionFitsRoot(std::u16string_view root, std::u16string_view extension);

// The installation's schema folder that the component reads its schemas, style sheets and
// rules from ("<root>/SrcXmlSchema/"): the root of the host's settings, else of
// $TESSEL_INSTALL_ROOT, else the data installed beside the component. When it is missing,
// the place where it was looked for; empty when no root is known.
TESSEL_API std::string TesselSchemaFolder();

// Reproducible output: $SOURCE_DATE_EPOCH, when it holds a count of seconds since 1970
// (decimal digits alone, up to 2147483647, the last time that the exchange files' dates
// hold), is the time that the component writes as "now" (file headers, the headers of
// enciphered texts), and dates are then written in UTC. Unset or empty: the clock. Another
// value is traced as a warning and the clock is used; tools refuse it. Inline, so that the
// default host reads it as the component does, whichever form of the component it runs with.
enum class TesselSourceDate { kUnset, kTime, kInvalid };
inline TesselSourceDate TesselSourceDateEpoch(std::int64_t* seconds = nullptr) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (!value || !*value) return TesselSourceDate::kUnset;
  std::int64_t count = 0;
  for (; *value; ++value) {
    if (*value < '0' || *value > '9') return TesselSourceDate::kInvalid;
    count = count * 10 + (*value - '0');
    if (count > 2147483647) return TesselSourceDate::kInvalid;
  }
  if (seconds) *seconds = count;
  return TesselSourceDate::kTime;
}
