#include "platform/xml/parse_error.h"

#include <climits>

#include "frame/fault.h"
#include "platform/com/utf.h"
#include "platform/xml/text.h"

namespace tessel::xml {

namespace {

HRESULT GiveLong(long value, LONG* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LONG>(value > LONG_MAX ? LONG_MAX : value);
  return S_OK;
}

HRESULT GiveText(BSTR* out, auto&& make) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return TESSEL_METHOD_CATCHALL(nullptr, E_OUTOFMEMORY, [&] {
    *out = make();
    return S_OK;
  });
}

}  // namespace

ParseError::ParseError(const ParseFailure& failure, std::u16string url) : failure_(failure), url_(std::move(url)) {}

ParseError::ParseError(HRESULT code, std::string reason, std::u16string url) : url_(std::move(url)) {
  failure_.code = code;
  failure_.reason = std::move(reason);
}

HRESULT ParseError::get_errorCode(LONG* code) { return GiveLong(failure_.code, code); }
HRESULT ParseError::get_url(BSTR* url) { return GiveText(url, [&] { return AllocBstr(url_); }); }
HRESULT ParseError::get_reason(BSTR* reason) { return GiveText(reason, [&] { return NewBstr(failure_.reason); }); }
HRESULT ParseError::get_srcText(BSTR* text) { return GiveText(text, [&] { return NewBstr(failure_.srcText); }); }
HRESULT ParseError::get_line(LONG* line) { return GiveLong(failure_.line, line); }
HRESULT ParseError::get_linepos(LONG* column) { return GiveLong(failure_.column, column); }
HRESULT ParseError::get_filepos(LONG* position) { return GiveLong(failure_.filepos, position); }

}  // namespace tessel::xml
