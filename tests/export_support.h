// Helpers of the export, walking, cipher pass and transform tests: a services object with
// the default host and a private directory, and short forms of the element calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "element/element.h"
#include "element/query.h"
#include "platform/com/utf.h"
#include "services/services.h"
#include "support/dom_helpers.h"
#include "support/test_support.h"
#include "tessel/hostkit.h"

namespace tessel::test {

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() : host_(Options(dir_)), services_(CSRCServices::Make()) {}
  ~ServicesTest() override { SetQueryMode(true); }

  static hostkit::HostOptions Options(const TempDir& dir) {
    hostkit::HostOptions options;
    options.installRoot = SourceDir() + "/schema";
    options.tempDirectory = dir.Path();
    return options;
  }

  CSRCServices& S() { return *services_; }
  ISRCExportSource* Export() { return services_.Get(); }
  ISRCWalkSource* Walk() { return services_.Get(); }
  ISRCUtilities* Utilities() { return services_.Get(); }
  ISRCUtilitiesEx* UtilitiesEx() { return services_.Get(); }
  ISRCSetting* Setting() { return services_.Get(); }

  // A new export of the tag entry to the file; fails the test when it does not start.
  void StartExport(std::string_view tagEntry, const std::string& file) {
    ASSERT_EQ(Export()->InitExportWithoutDlg(Bstr(tagEntry), Bstr(file)), S_OK);
  }

  static ComPtr<ISRCElement> AsElement(IUnknown* unknown) { return QueryAs<ISRCElement>(unknown); }

  // The document element of the services object's document, as a wrapper.
  ComPtr<ISRCElement> Root() {
    ComPtr<IXMLDOMElement> root;
    if (!S().fileInfo_.document || S().fileInfo_.document->get_documentElement(&root) != S_OK) return nullptr;
    return MakeElement(root.Get());
  }

  static ComPtr<ISRCElement> Sub(ISRCElement* parent, std::string_view tag) {
    if (!parent) {
      ADD_FAILURE() << "no parent for " << tag;
      return nullptr;
    }
    ComPtr<IUnknown> made;
    EXPECT_EQ(parent->CreateSubElement(Bstr(tag), &made), S_OK);
    return AsElement(made.Get());
  }

  static void SetAttribute(ISRCElement* element, std::string_view name, std::string_view value) {
    ASSERT_TRUE(element);
    EXPECT_EQ(element->SetAttribute(Bstr(name), Bstr(value)), S_OK);
  }

  static std::string Attribute(ISRCElement* element, std::string_view name) {
    Bstr value;
    if (element) element->GetAttributeValue(Bstr(name), &value);
    return value.Utf8();
  }

  static std::string Name(ISRCElement* element) {
    Bstr name;
    if (element) element->GetElementName(&name);
    return name.Utf8();
  }

  // The XML text of the services object's document.
  std::string Xml() {
    Bstr xml;
    EXPECT_EQ(Utilities()->GetXML(&xml), S_OK);
    return xml.Utf8();
  }

  // Makes the services object's document from a text.
  void LoadText(std::string_view xml) { S().fileInfo_.document = LoadXml(FromUtf8(xml)); }

  TempDir dir_;
  hostkit::DefaultHost host_;
  ComPtr<CSRCServices> services_;
  RecordingSink sink_;
};

}  // namespace tessel::test
