// The component's version and the versions of the libraries it runs on, as loaded.
#include <libxml/xmlversion.h>
#include <libxslt/xslt.h>

#include <string>

#include "tessel/about.h"

namespace {

// libxml2 and libxslt give their versions as numbers written MMmmpp ("20914" is 2.9.14).
std::string DottedVersion(long number) {
  return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
         std::to_string(number % 100);
}

}  // namespace

std::string TesselComponentVersions() {
  return std::string(TESSEL_VERSION) + " (libxml2 " + DottedVersion(std::stol(xmlParserVersion)) + ", libxslt " +
         DottedVersion(xsltLibxsltVersion) + ")";
}
