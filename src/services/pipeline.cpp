// The document pipeline at file level: making documents, loading with the bad-character
// retry, saving with the mapping of save failures, transforms between files, the short-tag
// conversions, and the report of parse errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/fault.h"
#include "frame/module.h"
#include "frame/profile.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"
#include "platform/xml/dom.h"
#include "services/file_kinds.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kShortTagXsl = u"SrcShortTag.xsl";
constexpr std::u16string_view kReverseShortTagXsl = u"SrcReverseShortTag.xsl";
constexpr std::u16string_view kTmpSuffix = u".tmp";
constexpr std::u16string_view kProhibitDtd = u"ProhibitDTD";

// The bad-character copy reads and writes in chunks of this size.
constexpr std::size_t kCopyChunk = 4u << 20;

// Length of the UTF-8 sequence that starts with b (0 for a byte that cannot start one).
int Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes one sequence of `len` bytes; U+FFFFFFFF when it is not well-formed UTF-8.
char32_t DecodeUtf8(const unsigned char* p, int len) {
  constexpr char32_t kBad = 0xFFFFFFFF;
  char32_t c = len == 1 ? p[0] : len == 2 ? (p[0] & 0x1F) : len == 3 ? (p[0] & 0x0F) : (p[0] & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return kBad;
    c = (c << 6) | (p[k] & 0x3F);
  }
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF))
    return kBad;
  return c;
}

// Replaces, in place, every character XML does not allow (and every byte sequence that is
// not UTF-8) by one space. `len` bytes are complete; returns whether anything was replaced.
bool FilterChunk(std::string& out, const unsigned char* p, std::size_t len) {
  bool replaced = false;
  std::size_t i = 0;
  while (i < len) {
    int n = Utf8Length(p[i]);
    if (n == 1 && IsXmlChar(p[i])) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    char32_t c = n == 0 || i + n > len ? 0xFFFFFFFF : DecodeUtf8(p + i, n);
    if (c != 0xFFFFFFFF && IsXmlChar(c)) {
      out.append(reinterpret_cast<const char*>(p + i), static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else {
      out.push_back(' ');
      replaced = true;
      // A malformed sequence loses one byte at a time; a well-formed refused character whole.
      i += c == 0xFFFFFFFF ? 1 : static_cast<std::size_t>(n);
    }
  }
  return replaced;
}

// How many bytes at the end of [p, p+len) start a UTF-8 sequence that continues in the
// next chunk.
std::size_t IncompleteTail(const unsigned char* p, std::size_t len) {
  for (std::size_t back = 1; back <= 3 && back <= len; ++back) {
    unsigned char b = p[len - back];
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    int n = Utf8Length(b);
    return n > static_cast<int>(back) ? back : 0;
  }
  return 0;
}

// The reason of a load refused for nesting too deep or too many attributes.
std::optional<std::string> LimitRefused(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMParseError> error;
  LONG code = 0;
  Bstr reason;
  if (FAILED(document->get_parseError(&error)) || !error || FAILED(error->get_errorCode(&code))) return std::nullopt;
  if (code != XML_E_TOO_DEEP && code != XML_E_TOO_MANY_ATTRIBUTES) return std::nullopt;
  error->get_reason(&reason);
  return reason.Utf8();
}

}  // namespace

void CSRCServices::CreateDocument(ComPtr<IXMLDOMDocument2>& document) {
  if (document) return;
  HRESULT hr = CreateComponentInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, document.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) {
    Trace("MSXML4 error: 0x%xL. Check the registration of MSXML4.dll", hr);
    Raise(hr);
  }
  // Its schema is the one of the session's schema directory, whatever the document names.
  xml::ChooseSchemaDirectory(document.Get(), fileInfo_.dtdFilePath);
}

void CSRCServices::SetParserProperties(IXMLDOMDocument2* document) {
  ComPtr<IXMLDOMDocument2> doc = QueryAs<IXMLDOMDocument2>(document);
  if (!doc) Raise(E_NOINTERFACE);
  VARIANT_BOOL resolve = VARIANT_FALSE;
  if (SUCCEEDED(doc->get_resolveExternals(&resolve)) && resolve) Check(doc->put_resolveExternals(VARIANT_FALSE));
  Bstr prohibit(kProhibitDtd);
  VARIANT_BOOL value = VARIANT_FALSE;
  if (SUCCEEDED(doc->getProperty(prohibit, &value)) && !value) Check(doc->setProperty(prohibit, VARIANT_TRUE));
}

HRESULT CSRCServices::CheckFileSize(std::u16string_view file, bool quiet) {
  auto size = sys::FileSize(file);
  if (!size || sys::DirectoryExists(file)) return code::FileNotFound;  // a directory is no file
  // The whole 64-bit size counts: a file of 4 GiB is not empty.
  if (*size == 0) {
    if (!quiet) Trace("%s : invalid size : %d bytes", file, *size);
    return code::LoadSaveFailed;
  }
  return S_OK;
}

HRESULT CSRCServices::LoadDocument(ComPtr<IXMLDOMDocument2>& document, std::u16string_view file) {
  CSRCTimeProfile profile(u"LoadDocument", file);
  Check(CheckFileSize(file, false));
  CreateDocument(document);
  ComPtr<IXMLDOMDocument2> doc = document;
  SetParserProperties(doc.Get());
  Check(doc->put_async(VARIANT_FALSE));
  Check(doc->put_validateOnParse(VARIANT_FALSE));

  Bstr path(file);
  VARIANT_BOOL ok = VARIANT_FALSE;
  sys::SetLastError(0);
  HRESULT hr;
  {
    CSRCTimeProfile load(u"msxml load");
    hr = doc->load(path, &ok);
  }
  HRESULT result = hr;
  if (FAILED(hr)) {
    if (sys::LastError() == 0) sys::SetLastError(static_cast<DWORD>(hr));
    HRESULT xml = XmlCode(hr);
    std::string text = sys::LastErrorText();
    if (!text.empty()) ReportSystemText(xml, text);
    ShowMessage(xml);
    Report(xml, "XML Load fail");
  } else if (auto limit = LimitRefused(doc.Get()); limit && (hr == S_FALSE || !ok)) {
    // Replacing characters cannot bring a document within the parser's limits.
    Trace("XML Load of %s fail(%s)", file, *limit);
    result = code::LoadSaveFailed;
  } else if (hr == S_FALSE || !ok) {
    // Second attempt on a copy whose refused characters are replaced by spaces.
    std::u16string temp = GetTempFileName(false);
    Trace("XML Load of %s fail(%s)", file, "try to filter bad chars");
    CopyFileWithoutBadChars(file, temp);
    document.Reset();
    CreateDocument(document);
    doc = document;
    SetParserProperties(doc.Get());
    Bstr tempPath(temp);
    HRESULT retry = doc->load(tempPath, &ok);
    if (!temp.empty()) sys::DeleteFile(temp);
    if (retry == S_FALSE) {
      Trace("XML Load of %s fail(%s)", file, "S_FALSE");
      result = code::LoadSaveFailed;
    } else {
      Trace("XML Load of %s succceded(%s)", file, "bad chars removed");
      result = retry;
    }
  }
  Check(doc->put_preserveWhiteSpace(VARIANT_TRUE));
  return result;
}

HRESULT CSRCServices::SaveDocument(IXMLDOMDocument2* document, std::u16string_view file, HRESULT failureCode,
                                   bool indented) {
  CSRCTimeProfile profile(u"SaveDocument", file);
  if (!document) Raise(E_POINTER);
  sys::SetLastError(0);
  ComPtr<IXMLDOMElement> root;
  Check(document->get_documentElement(&root));
  if (root) root->normalize();

  Bstr path(file);
  HRESULT hr = indented ? NotNull(QueryAs<ITesselDocument>(document).Get())->saveWithOptions(path, TESSEL_SAVE_INDENTED)
                        : document->save(path);
  if (SUCCEEDED(hr)) return hr;

  HRESULT result = hr;
  switch (hr) {
    case E_INVALIDARG:
      result = code::FileNotFound;
      Trace("SAVE : file  {%s} not found", file);
      break;
    case E_ACCESSDENIED:
      result = code::FileNotAccessible;
      Trace("SAVE :file  {%s} access denied", file);
      break;
    case E_OUTOFMEMORY:
      result = code::SaveOutOfMemory;
      Trace("SAVE :file  {%s} out of memory", file);
      break;
    default: {
      ComPtr<IXMLDOMParseError> error;
      LONG errorCode = 0;
      if (SUCCEEDED(document->get_parseError(&error)) && error && SUCCEEDED(error->get_errorCode(&errorCode)) &&
          errorCode != 0)
        ReportParseError(error.Get(), false);
      std::string text = sys::LastErrorText();
      if (!text.empty()) ReportSystemText(failureCode, text);
      ShowMessage(failureCode);
      Report(failureCode, "Xml Save Failure");
    }
  }
  ShowMessage(result);
  return result;
}

bool CSRCServices::CopyFileWithoutBadChars(std::u16string_view source, std::u16string_view target) {
  sys::FileDescriptor in(::open(sys::NativePath(source).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  sys::FileDescriptor out(::open(sys::NativePath(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return false;

  // A small file gets a buffer of its own size: the retry runs for every refused load.
  struct stat st;
  std::size_t chunk = kCopyChunk;
  if (::fstat(in.Get(), &st) == 0 && st.st_size >= 0)
    chunk = std::clamp<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096, kCopyChunk);
  std::vector<unsigned char> buffer(chunk + 4);
  std::string filtered;
  filtered.reserve(chunk + 4);
  std::size_t carried = 0;  // bytes of an unfinished sequence kept from the last chunk
  bool replaced = false;
  for (;;) {
    ssize_t n = ::read(in.Get(), buffer.data() + carried, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      sys::SetLastErrorFromErrno();
      ReportSystemError(code::SystemCallFailed, "File not read");
      break;
    }
    std::size_t have = carried + static_cast<std::size_t>(n);
    std::size_t tail = n == 0 ? 0 : IncompleteTail(buffer.data(), have);
    filtered.clear();
    replaced |= FilterChunk(filtered, buffer.data(), have - tail);
    if (!sys::WriteAll(out.Get(), filtered.data(), filtered.size())) {
      ReportSystemError(code::SystemCallFailed, "File not written");
      break;
    }
    if (n == 0) break;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(have - tail), buffer.begin() + static_cast<std::ptrdiff_t>(have),
              buffer.begin());
    carried = tail;
  }
  return replaced;
}

HRESULT CSRCServices::ApplyXslFileToFile(std::u16string_view input, std::u16string_view xslFileName,
                                         std::u16string_view output) {
  ComPtr<IXMLDOMDocument2> in;
  Check(LoadDocument(in, input));
  std::u16string xslPath = GetSchemaDirectory() + std::u16string(xslFileName);
  if (FAILED(CheckFileSize(xslPath, true))) {
    Trace("xsl (%s) can not be applied ", xslPath);
    if (!sys::CopyFile(input, output, false)) ReportSystemError(code::FileNotAccessible, "CopyFile:File not copied");
    return S_OK;
  }
  StyleSheet xsl = LoadStyleSheet(xslPath);
  Check(xsl.loaded);
  ComPtr<IXMLDOMDocument2> result;
  CreateDocument(result);
  if (!in) return code::LoadSaveFailed;
  HRESULT hr = xsl.compiled ? xml::TransformToDocument(in.Get(), *xsl.compiled, result.Get()) : E_FAIL;
  if (hr == S_FALSE) return hr;
  RaiseIfFailed(hr);
  SetSchemaReference(result.Get());
  HRESULT saved = SaveDocument(result.Get(), output, code::SystemCallFailed);
  Check(saved);
  return saved;
}

namespace {

// Converts `file` with a short-tag sheet into its ".tmp" file, then moves that over the file.
// A failing conversion, returned or thrown, is reported and the file steps still run; the
// move replaces the file at once, so that it is never missing and stays as it was when the
// conversion wrote nothing.
HRESULT ConvertInPlace(CSRCServices& s, std::u16string_view file, std::u16string_view sheet) {
  const std::u16string temp = std::u16string(file) + std::u16string(kTmpSuffix);
  HRESULT hr = Boundary(nullptr, code::CatchAll, Site::Here(), [&] { return s.ApplyXslFileToFile(file, sheet, temp); });
  Check(hr);
  if (!sys::MoveFile(temp, file)) ReportSystemError(code::SystemCallFailed, "MoveFile:File not save");
  return hr;
}

}  // namespace

HRESULT CSRCServices::SaveShortTagged() {
  const std::u16string file = fileInfo_.fileName;
  Check(SaveDocument(fileInfo_.document.Get(), file, code::SystemCallFailed));
  return ConvertInPlace(*this, file, kShortTagXsl);
}

HRESULT CSRCServices::LoadReverseShortTagged(std::u16string_view file) {
  ConvertInPlace(*this, file, kReverseShortTagXsl);
  fileInfo_.document = nullptr;
  return LoadDocument(fileInfo_.document, file);
}

HRESULT CSRCServices::TransformFileToFile(std::u16string_view data, std::u16string_view xsl,
                                          std::u16string_view output) {
  ComPtr<IXMLDOMDocument2> dataDoc;
  Check(LoadDocument(dataDoc, data));
  StyleSheet sheet = LoadStyleSheet(xsl);
  Check(sheet.loaded);
  if (!dataDoc) Raise(E_POINTER);
  Bstr text;
  HRESULT hr = sheet.compiled ? xml::TransformToText(dataDoc.Get(), *sheet.compiled, &text) : E_FAIL;
  if (FAILED(hr)) {
    ComPtr<IXMLDOMParseError> error;
    LONG errorCode = 0;
    if (SUCCEEDED(dataDoc->get_parseError(&error)) && error && SUCCEEDED(error->get_errorCode(&errorCode)) &&
        errorCode != 0)
      ReportParseError(error.Get(), false);
    Raise(hr);
  }
  std::string bytes = ToUtf8(text.View());
  if (!sys::WriteFileAtomically(output, bytes)) {
    ReportSystemError(code::SystemCallFailed, "File not created");
    return code::SystemCallFailed;
  }
  return S_OK;
}

CSRCServices::StyleSheet CSRCServices::LoadStyleSheet(std::u16string_view path) {
  StyleSheet sheet;
  const std::optional<xml::SheetStamp> stamp = xml::StampOf(sys::NativePath(path));
  if (stamp && (sheet.compiled = xml::CachedSheet(*stamp))) return sheet;
  sheet.loaded = LoadDocument(sheet.document, path);
  if (SUCCEEDED(sheet.loaded) && stamp) sheet.compiled = xml::CompileSheetFile(*stamp, sheet.document.Get());
  return sheet;
}

HRESULT CSRCServices::ReportParseError(IXMLDOMParseError* error, bool informationOnly, const char* file, int line) {
  if (!error) return 0;
  LONG errorLine = 0, linePos = 0, errorCode = 0;
  Bstr reason, source;
  error->get_line(&errorLine);
  error->get_linepos(&linePos);
  error->get_errorCode(&errorCode);
  error->get_reason(&reason);
  error->get_srcText(&source);

  HRESULT result = static_cast<HRESULT>((static_cast<std::uint32_t>(errorCode) & 0xFFFFu) |
                                        (informationOnly ? 0x60730000u : 0xA0730000u));
  std::string message = reason.Utf8();
  if (errorLine > 0) {
    std::u16string where = CatalogueText(TESSEL_TEXT_MODULE, 106);
    if (!where.empty()) {
      std::u16string formatted = FromUtf8(FormatText(ToUtf8(where), {errorLine, linePos}));
      if (formatted.size() > 99) formatted.resize(99);  // the message buffer holds 100 units
      message += ToUtf8(formatted);
    }
    message += ToUtf8(fileInfo_.fileName);
  }
  if (!source.Empty()) {
    message += "\r\n ";
    message += ToUtf8(CatalogueText(TESSEL_TEXT_MODULE, 107));
    message += source.Utf8();
  }
  Site site = file ? Site{file, line} : Site{__FILE__, 920};
  Emit(FaultlineEntry::Kind::Trace, 0, FormatText("TESSEL Error=%s", {message}), site);
  return result;
}

}  // namespace tessel
