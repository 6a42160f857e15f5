// The parse error object: what the last load (or a validation) found, fixed when made: the
// first error, and with it the list of all.
#pragma once

#include <memory>
#include <string>

#include "platform/com/object.h"
#include "platform/xml/parse.h"
#include "tessel/xmldom.h"

namespace tessel::xml {

class ParseError final : public ComObject<ParseError, IXMLDOMParseError2> {
 public:
  ParseError() = default;  // no error
  // The first error and, when every error is asked for, those after it.
  ParseError(const ParseFailure& failure, std::u16string url, FurtherErrors further = {});
  ParseError(HRESULT code, std::string reason, std::u16string url);

  HRESULT get_errorCode(LONG* code) override;
  HRESULT get_url(BSTR* url) override;
  HRESULT get_reason(BSTR* reason) override;
  HRESULT get_srcText(BSTR* text) override;
  HRESULT get_line(LONG* line) override;
  HRESULT get_linepos(LONG* column) override;
  HRESULT get_filepos(LONG* position) override;
  HRESULT get_allErrors(IXMLDOMParseErrorCollection** errors) override;

  void* QueryExtra(REFIID riid) {
    return riid == IID_IXMLDOMParseError ? static_cast<IXMLDOMParseError*>(this) : nullptr;
  }

 private:
  ParseFailure failure_;
  std::u16string url_;
  std::shared_ptr<const FurtherErrors> further_;  // shared with the list's items
};

}  // namespace tessel::xml
