// What the import tests share: the default host on the source tree's schema files, a fresh
// services object, a host event sink connected to the process bridge, and small readers of
// the services object's document.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "support/test_support.h"
#include "tessel/hostkit.h"
#include "tessel/tessel.h"

namespace tessel::test {

// The default host with the schema files of the source tree and a private temporary area.
struct ImportHost {
  TempDir temp;
  hostkit::DefaultHost host{{.installRoot = SourceDir() + "/schema", .tempDirectory = temp.Path()}};
};

inline ComPtr<CSRCServices> NewServices() { return CSRCServices::Make(); }

inline std::u16string U16(std::string_view s) { return FromUtf8(s); }

// A host's event sink: the file dialog answers the selected file; the wizard and problem
// dialogs run `during` first (the host's dialog working on the session).
class EventSink final : public ComObject<EventSink, _ISRCHMISourceEvents> {
 public:
  HRESULT OnSelectFile(IUnknown* session, USHORT, USHORT, BSTR* name, BSTR* extension) override {
    if (duringSelect) duringSelect(session);
    SysFreeString(*name);
    *name = AllocBstr(selectedFile);
    SysFreeString(*extension);
    *extension = AllocBstr(selectedExtension);
    return selectResult;
  }
  HRESULT OnUnlockOutputSheet(USHORT) override { return Count(&unlocks); }
  HRESULT OnLockOutputSheet() override { return Count(&locks); }
  HRESULT OnShowImportProblemDlg(ISRCImportSource*) override {
    if (during) during();
    return problemDialogResult;
  }
  HRESULT OnShowWizard(ISRCImportSource*) override {
    if (during) during();
    return Count(&wizards);
  }
  HRESULT OnShowImportMessageDlg(BSTR, BSTR, int* answer) override {
    *answer = 7;
    return S_OK;
  }

  std::u16string selectedFile, selectedExtension;
  HRESULT selectResult = S_OK;
  HRESULT problemDialogResult = S_OK;
  std::function<void()> during;
  std::function<void(IUnknown*)> duringSelect;  // the host's file dialog, given the session
  int unlocks = 0, locks = 0, wizards = 0;

 private:
  HRESULT Count(int* counter) {
    ++*counter;
    return S_OK;
  }
};

// Connects a sink to the process's event bridge for its lifetime.
class ConnectedSink {
 public:
  ConnectedSink() {
    ComPtr<IConnectionPointContainer> bridge;
    EXPECT_EQ(CoCreateInstance(CLSID_SRCOutgoingSingleton, nullptr, CLSCTX_ALL, IID_IConnectionPointContainer,
                               bridge.ReleaseAndGetVoidAddress()),
              S_OK);
    EXPECT_EQ(bridge->FindConnectionPoint(IID__ISRCHMISourceEvents, point_.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(point_->Advise(sink->Unknown(), &cookie_), S_OK);
  }
  ~ConnectedSink() { point_->Unadvise(cookie_); }
  ConnectedSink(const ConnectedSink&) = delete;
  ConnectedSink& operator=(const ConnectedSink&) = delete;

  ComPtr<EventSink> sink = EventSink::Make();

 private:
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

// The services object's document as text (empty without one).
inline std::string DocumentXml(CSRCServices* services) {
  if (!services->fileInfo_.document) return {};
  Bstr xml;
  services->fileInfo_.document->get_xml(&xml);
  return xml.Utf8();
}

// The values of one XPath selection on the services object's document: attribute values or
// element texts, in document order.
inline std::vector<std::string> Select(CSRCServices* services, std::u16string_view query) {
  std::vector<std::string> out;
  ComPtr<IXMLDOMNodeList> list;
  if (!services->fileInfo_.document ||
      FAILED(services->fileInfo_.document->selectNodes(Bstr(query), list.ReleaseAndGetAddressOf())) || !list)
    return out;
  ComPtr<IXMLDOMNode> node;
  while (list->nextNode(node.ReleaseAndGetAddressOf()) == S_OK && node) {
    Bstr text;
    node->get_text(&text);
    out.push_back(text.Utf8());
  }
  return out;
}

}  // namespace tessel::test

namespace tessel::test {

// The services object with a document parsed from a text, and the schema directory that
// its rules and evolution files are read from (ending with a separator).
inline void UseDocument(CSRCServices* services, std::string_view xml, const std::string& schemaDirectory) {
  ASSERT_EQ(services->LoadXML(Bstr(xml)), S_OK) << xml;
  services->fileInfo_.dtdFilePath = U16(schemaDirectory + "/");
}

// The number of problems in the list.
inline LONG ProblemCount(CSRCServices* services) {
  LONG count = -1;
  EXPECT_EQ(services->LengthProblem(&count), S_OK);
  return count;
}

// A problem with the given default option and replacement name (rename allowed).
inline void AddProblem(CSRCServices* services, const char* type, const char* name, DWORD chosen,
                       const char* replacement = "") {
  ComPtr<IUnknown> attributes;
  ASSERT_EQ(services->AddImportProblem(Bstr(""), Bstr(type), Bstr(name), 7, chosen, Bstr(replacement),
                                       attributes.ReleaseAndGetAddressOf()),
            S_OK);
}

}  // namespace tessel::test
