/*
 * Exposes the outcome of one load or validation through the parse-error interface, and on request
 * the collection of all its errors. ParseError holds the first failure and its URL. It also holds
 * a shared, read-only FurtherErrors, but only when further errors were found. get_allErrors wraps
 * a new ParseErrorList around the object itself, that failure and the same shared pointer, so
 * items after the first are built only when asked for. A failure whose code is zero yields an
 * empty list and a found count of zero.
 */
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

// The errors of one load or validation, the first one included.
class ParseErrorList final : public ComObject<ParseErrorList, IXMLDOMParseErrorCollection> {
 public:
  ParseErrorList(ComPtr<ParseError> first, ParseFailure failure, std::u16string url,
                 std::shared_ptr<const FurtherErrors> further)
      : first_(std::move(first)), failure_(std::move(failure)), url_(std::move(url)), further_(std::move(further)) {}

  HRESULT get_item(LONG index, IXMLDOMParseError2** error) override {
    if (!error) return E_INVALIDARG;
    *error = nullptr;
    return TESSEL_METHOD_CATCHALL(nullptr, E_OUTOFMEMORY, [&] {
      // An index out of range answers S_FALSE with a null item, not an error. Index 0 hands out
      // the stored first error with an added reference. Index k above 0 builds a fresh ParseError
      // from kept[k-1], so index 2 reads kept[1].
      if (index < 0 || index >= Length()) return S_FALSE;
      if (index == 0) {
        *error = first_.Get();
        (*error)->AddRef();
      } else {
        *error = ParseError::Make(further_->kept[static_cast<std::size_t>(index - 1)], url_).Detach();
      }
      return S_OK;
    });
  }
  HRESULT get_length(LONG* length) override { return GiveLong(Length(), length); }
  HRESULT get_found(LONG* count) override {
    // found is read from FurtherErrors apart from kept, so this count and get_length can differ;
    // both are zero when the first failure's code is zero.
    return GiveLong(failure_.code == 0 ? 0 : 1 + (further_ ? further_->found : 0), count);
  }

 private:
  long Length() const {
    // further_ is null when no further error was found, so a real failure alone gives a length of
    // 1.
    return failure_.code == 0 ? 0 : 1 + (further_ ? static_cast<long>(further_->kept.size()) : 0);
  }
  ComPtr<ParseError> first_;
  ParseFailure failure_;
  std::u16string url_;
  std::shared_ptr<const FurtherErrors> further_;
};

ParseError::ParseError(const ParseFailure& failure, std::u16string url, FurtherErrors further)
    : failure_(failure), url_(std::move(url)) {
  // Kept only when something was found; otherwise further_ stays null and the list has just the
  // first error.
  if (further.found > 0) further_ = std::make_shared<const FurtherErrors>(std::move(further));
}

// Only the code and reason are set; line, column, position and source text keep the ParseFailure
// defaults.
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

HRESULT ParseError::get_allErrors(IXMLDOMParseErrorCollection** errors) {
  if (!errors) return E_INVALIDARG;
  *errors = nullptr;
  return TESSEL_METHOD_CATCHALL(nullptr, E_OUTOFMEMORY, [&] {
    *errors = ParseErrorList::Make(ComPtr<ParseError>(this), failure_, url_, further_).Detach();
    return S_OK;
  });
}

}  // namespace tessel::xml
