// The two document passes over protected content: before an export is written, the
// children of every `crypted` element are replaced by their XML enciphered; after an import
// is loaded, that text is deciphered, the protected elements are put back under the
// wrapper's parent and the wrapper is removed. The cipher is reached through the services
// object's own EncryptBuffer and, for deciphering, a reader that deciphers the text as the
// tree holds it a piece at a time for the parser, with the code page of each element's
// `Encoding`; the elements through the walking and element interfaces.
#include <optional>
#include <string>

#include "element/element.h"
#include "frame/fault.h"
#include "platform/com/utf.h"
#include "platform/xml/dom.h"
#include "services/services.h"
#include "utilities/cipher.h"

namespace tessel {

namespace {

constexpr std::u16string_view kCrypted = u"crypted";
constexpr std::u16string_view kEncoding = u"Encoding";
constexpr std::u16string_view kUtf8Encoding = u"65001";
constexpr std::u16string_view kProtectedElements = u"./crypted/*";
constexpr std::string_view kCipherError = "NORVIK Error";

// Reports a failing step of a pass and keeps the first failure.
class PassResult {
 public:
  void Step(HRESULT hr, Site site = Site::Here()) {
    CheckWith(hr, kCipherError, site);
    if (FAILED(hr) && SUCCEEDED(first_)) first_ = hr;
  }
  HRESULT First() const { return first_; }

 private:
  HRESULT first_ = S_OK;
};

// Runs the steps of a pass that raise, giving back the code of what stopped them.
template <class Body>
HRESULT Steps(Body&& body, Site site = Site::Here()) {
  return Boundary(nullptr, code::CatchAll, site, static_cast<Body&&>(body));
}

ComPtr<IXMLDOMNode> NodeOf(ISRCElement* element) {
  ComPtr<IUnknown> node;
  RaiseIfFailed(element->GetXMLDOMNode(node.ReleaseAndGetUnknownAddress()));
  ComPtr<IXMLDOMNode> result = QueryAs<IXMLDOMNode>(node.Get());
  NotNull(result.Get());
  return result;
}

// The decimal value that starts a text, as the C library reads a long: leading white space,
// an optional sign, then digits up to the first other character (none: 0). Large values
// stop growing: only 65001 matters.
long long DecimalValue(std::u16string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value < 1'000'000'000) value = value * 10 + (text[i] - u'0');
  return negative ? -value : value;
}

// The code page that an `Encoding` attribute names by its decimal value: UTF-8 for 65001,
// the ANSI code page for any other value; nothing when the attribute is missing or empty.
std::optional<ULONG> CodePageOf(ISRCElement* element) {
  Bstr value;
  if (element->GetAttributeValue(Bstr(kEncoding), &value) != S_OK || value.Empty()) return std::nullopt;
  return DecimalValue(value.View()) == kUtf8CodePage ? kUtf8CodePage : kAnsiCodePage;
}

// The `crypted` elements of the document, in document order: S_FALSE without document; a
// failed selection is reported and returned.
HRESULT SelectProtected(CSRCServices& services, ComPtr<ISRCElementList>& list) {
  if (!services.fileInfo_.document) return S_FALSE;
  ComPtr<IUnknown> selected;
  HRESULT hr = services.SelectElements(Bstr(kCrypted), &selected);
  if (FAILED(hr)) {
    CheckWith(hr, kCipherError);
    return hr;
  }
  list = QueryAs<ISRCElementList>(selected.Get());
  return list ? S_OK : E_POINTER;
}

bool IsProtectedRoot(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMElement> root;
  Bstr name;
  return document->get_documentElement(&root) == S_OK && root && root->get_nodeName(&name) == S_OK &&
         name.View() == kCrypted;
}

}  // namespace

HRESULT CSRCServices::EncryptDOM() {
  ComPtr<ISRCElementList> list;
  HRESULT hr = SelectProtected(*this, list);
  if (hr != S_OK) return hr;
  LONG count = 0;
  if (FAILED(list->Length(&count)) || count == 0) return S_OK;
  SetCipherCodePage(kUtf8CodePage);
  const Bstr passPhrase(DefaultPassPhrase());
  PassResult result;
  ComPtr<IUnknown> item;
  while (list->GetNext(&item) == S_OK) {
    auto element = QueryAs<ISRCElement>(item.Get());
    // The protected nodes, copied under a `crypted` element of a document of their own.
    Bstr xml;
    result.Step(Steps([&] {
      ComPtr<IXMLDOMDocument2> own;
      CreateDocument(own);
      ComPtr<IXMLDOMNode> wrapper;
      RaiseIfFailed(own->createNode(NODE_ELEMENT, Bstr(kCrypted), nullptr, &wrapper));
      RaiseIfFailed(own->appendChild(NotNull(wrapper.Get()), nullptr));
      ComPtr<IUnknown> children;
      RaiseIfFailed(element->GetChildElementList(&children));
      auto childList = QueryAs<ISRCElementList>(children.Get());
      ComPtr<IUnknown> child;
      while (childList->GetNext(&child) == S_OK) {
        ComPtr<IXMLDOMNode> copy;
        RaiseIfFailed(NodeOf(QueryAs<ISRCElement>(child.Get()).Get())->cloneNode(VARIANT_TRUE, &copy));
        RaiseIfFailed(wrapper->appendChild(copy.Get(), nullptr));
      }
      return RaiseIfFailed(own->get_xml(&xml));
    }));
    // Whatever failed, the element keeps no plain content.
    Bstr hex;
    if (!xml.IsNull()) {
      hr = EncryptBuffer(xml, &hex, passPhrase);
      result.Step(hr == S_FALSE ? code::CompressorFailed : hr);  // S_FALSE: the cipher failed
    }
    result.Step(element->SetText(hex.IsNull() ? Bstr(u"") : hex));
    if (CipherCodePage() == kUtf8CodePage) result.Step(element->SetAttribute(Bstr(kEncoding), Bstr(kUtf8Encoding)));
  }
  return result.First();
}

HRESULT CSRCServices::DecryptDOM() {
  return Steps([&] {
    ComPtr<ISRCElementList> list;
    HRESULT hr = SelectProtected(*this, list);
    if (hr != S_OK) return hr;
    ULONG codePage = kAnsiCodePage;
    bool restored = false;
    ComPtr<IUnknown> item;
    for (int position = 1; list->GetNext(&item) == S_OK; ++position) {
      auto element = QueryAs<ISRCElement>(item.Get());
      codePage = CodePageOf(element.Get()).value_or(codePage);
      SetCipherCodePage(codePage);

      ComPtr<IUnknown> parent;
      RaiseIfFailed(element->GetParent(&parent));
      ComPtr<IXMLDOMNode> parentNode = NodeOf(QueryAs<ISRCElement>(parent.Get()).Get());

      // Deciphered a piece at a time from the text as the tree holds it, read with the code
      // page of the element's `Encoding` as the document says, and parsed as it comes, as
      // every document is (no DOCTYPE): neither the cipher text nor the plain text is ever
      // copied whole. The deciphered text is never traced.
      ComPtr<IXMLDOMDocument2> own;
      CreateDocument(own);
      VARIANT_BOOL loaded = VARIANT_FALSE;
      std::size_t units = 0;
      RaiseIfFailed(xml::LendText(NodeOf(element.Get()).Get(), [&](std::string_view hex) {
        ProtectedText plain(hex);
        if (plain.Result() == S_OK) {
          auto read = [&plain](char* out, int want) { return plain.Read(out, want); };
          if (FAILED(xml::LoadPieces(own.Get(), read, &loaded))) loaded = VARIANT_FALSE;
          if (!loaded || !IsProtectedRoot(own.Get())) units = plain.Units();
        }
        hr = plain.Result();
      }));
      CheckWith(hr, kCipherError);
      if (hr != S_OK) return hr;
      const bool parsed = loaded == VARIANT_TRUE;
      // Content under another root than `crypted` would be dropped without a word.
      if (!parsed || !IsProtectedRoot(own.Get())) {
        Trace("XML Load of {%s} fail",
              FormatText(parsed ? "crypted element %d, %d characters: its root is not crypted"
                                : "crypted element %d, %d characters",
                         {position, static_cast<int>(units)}));
        return code::LoadSaveFailed;
      }
      ComPtr<IXMLDOMNodeList> protectedNodes;
      RaiseIfFailed(own->selectNodes(Bstr(kProtectedElements), &protectedNodes));
      ComPtr<IXMLDOMNode> node;
      while (NotNull(protectedNodes.Get())->nextNode(&node) == S_OK) {
        ComPtr<IXMLDOMNode> copy;
        RaiseIfFailed(node->cloneNode(VARIANT_TRUE, &copy));
        RaiseIfFailed(parentNode->appendChild(copy.Get(), nullptr));
      }
      RaiseIfFailed(parentNode->removeChild(NodeOf(element.Get()).Get(), nullptr));
      restored = true;
    }
    // Each section is within the limit, but put back it may nest deeper than any load allows.
    if (restored && xml::NestsTooDeep(fileInfo_.document.Get())) {
      Trace("XML Load of {%s} fail", FormatText("protected content nested deeper than %d levels", {XML_MAX_ELEMENT_DEPTH}));
      return code::LoadSaveFailed;
    }
    return S_OK;
  });
}

}  // namespace tessel
