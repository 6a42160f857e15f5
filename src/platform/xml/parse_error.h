// The parse error object: what the last load (or a validation) found, fixed when made.
#pragma once

#include <string>

#include "platform/com/object.h"
#include "platform/xml/parse.h"
#include "tessel/xmldom.h"

namespace tessel::xml {

class ParseError final : public ComObject<ParseError, IXMLDOMParseError> {
 public:
  ParseError() = default;  // no error
  ParseError(const ParseFailure& failure, std::u16string url);
  ParseError(HRESULT code, std::string reason, std::u16string url);

  HRESULT get_errorCode(LONG* code) override;
  HRESULT get_url(BSTR* url) override;
  HRESULT get_reason(BSTR* reason) override;
  HRESULT get_srcText(BSTR* text) override;
  HRESULT get_line(LONG* line) override;
  HRESULT get_linepos(LONG* column) override;
  HRESULT get_filepos(LONG* position) override;

 private:
  ParseFailure failure_;
  std::u16string url_;
};

}  // namespace tessel::xml
