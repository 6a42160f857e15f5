// Registration of the component's classes. On this platform the class registry is a text
// file of sections (the keys of the class registry) with "name = value" lines: the file
// named by TESSEL_REGISTRY, else $XDG_DATA_HOME/tessel/registry.ini, else
// ~/.local/share/tessel/registry.ini. Registering writes the component's sections and keeps
// every other one; unregistering removes them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "tessel/interfaces.h"

namespace tessel {

namespace {

// The name gives the ProgID "Tessel.<name>" and the description "<name> Class".
struct ClassRegistration {
  const char* name;
  const CLSID& clsid;
};

constexpr ClassRegistration kRegisteredClasses[] = {
    {"SRCServices", CLSID_SRCServices},
    {"SRCElement", CLSID_SRCElement},
    {"SRCElementList", CLSID_SRCElementList},
    {"SRCAttributs", CLSID_SRCAttributs},
    {"SRCOutgoingSingleton", CLSID_SRCOutgoingSingleton},
};

constexpr const char* kTypeLibraryText = "Tessel 1.0 Type Library";

using Section = std::vector<std::pair<std::string, std::string>>;
using Registry = std::vector<std::pair<std::string, Section>>;  // in file order

// Writes the braced upper-case form. Its 38 characters and the terminator fit the 40-byte buffer.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Empty when neither variable nor HOME is set, and Update then returns E_FAIL. The results of
// creating the directories are not checked.
std::string RegistryPath() {
  if (const char* path = std::getenv("TESSEL_REGISTRY"); path && *path) return path;
  std::string base;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    base = data;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.local/share";
  else
    return {};
  std::string dir = base + "/tessel";
  sys::CreateDirectory(FromUtf8(base));
  sys::CreateDirectory(FromUtf8(dir));
  return dir + "/registry.ini";
}

// dladdr on a function of this module gives the path of the loaded library rather than of the
// executable. Empty if the lookup fails.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

// A missing file gives an empty registry. A header needs at least one character between its
// brackets. A key line is split at the first " = ", so "ThreadingModel = Both" gives key
// ThreadingModel and value Both. Lines before the first header, and lines without the separator,
// are dropped and are not written back.
Registry Read(const std::string& path) {
  Registry registry;
  auto text = sys::ReadFile(FromUtf8(path));
  if (!text) return registry;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      registry.emplace_back(line.substr(1, line.size() - 2), Section{});
    } else if (auto eq = line.find(" = "); eq != std::string::npos && !registry.empty()) {
      registry.back().second.emplace_back(line.substr(0, eq), line.substr(eq + 3));
    }
  }
  return registry;
}

// Rebuilds the whole text, with a blank line after each section, and replaces the file in one
// atomic write.
bool Write(const std::string& path, const Registry& registry) {
  std::string text;
  for (const auto& [name, values] : registry) {
    text += "[" + name + "]\n";
    for (const auto& [key, value] : values) text += key + " = " + value + "\n";
    text += "\n";
  }
  return sys::WriteFileAtomically(FromUtf8(path), text);
}

// The sections of the component, as the registration scripts write them.
Registry ComponentSections() {
  // Each class gives three sections: "Tessel.SRCElement.1", "Tessel.SRCElement" with CurVer
  // pointing to the first, and "CLSID\{...}". One type library section comes at the end.
  Registry sections;
  const std::string module = ModulePath();
  const std::string typeLibrary = GuidText(LIBID_TESSELLib);
  for (const auto& c : kRegisteredClasses) {
    const std::string description = std::string(c.name) + " Class";
    const std::string progId = std::string("Tessel.") + c.name;
    const std::string clsid = GuidText(c.clsid);
    sections.push_back({progId + ".1", {{"default", description}, {"CLSID", clsid}}});
    sections.push_back({progId, {{"default", description}, {"CLSID", clsid}, {"CurVer", progId + ".1"}}});
    sections.push_back({"CLSID\\" + clsid,
                        {{"default", description},
                         {"ProgID", progId + ".1"},
                         {"VersionIndependentProgID", progId},
                         {"InprocServer32", module},
                         {"ThreadingModel", "Both"},
                         {"TypeLib", typeLibrary}}});
  }
  sections.push_back({"TypeLib\\" + typeLibrary + "\\1.0", {{"default", kTypeLibraryText}, {"path", module}}});
  return sections;
}

// An exact, case-sensitive comparison of section names.
bool IsComponentSection(const std::string& name, const Registry& component) {
  for (const auto& [own, values] : component)
    if (own == name) return true;
  return false;
}

// Drops every component section and keeps the others in their file order. Registering then appends
// a fresh set, so registering twice leaves no duplicates and moves the component sections to the
// end of the file.
HRESULT Update(bool registering) {
  const std::string path = RegistryPath();
  if (path.empty()) return E_FAIL;
  Registry component = ComponentSections();
  Registry kept;
  for (auto& section : Read(path))
    if (!IsComponentSection(section.first, component)) kept.push_back(std::move(section));
  if (registering) kept.insert(kept.end(), component.begin(), component.end());
  // A failed write is reported with the last system error and returned as E_ACCESSDENIED.
  if (!Write(path, kept)) {
    ReportSystemError(code::SystemCallFailed, "registry : " + path + " not written");
    return E_ACCESSDENIED;
  }
  return S_OK;
}

}  // namespace

}  // namespace tessel

extern "C" HRESULT DllRegisterServer() { return tessel::Update(true); }
extern "C" HRESULT DllUnregisterServer() { return tessel::Update(false); }
