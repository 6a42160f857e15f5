#include "utilities/txt_reader.h"


#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/fault.h"
#include "platform/cipher/code_page.h"
#include "platform/com/utf.h"
#include "platform/sys/files.h"
#include "platform/sys/syserror.h"

namespace tessel {

namespace {

constexpr unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kUtf16Mark[] = {0xFF, 0xFE};

std::u16string FromUtf16Le(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return text;
}

bool EndsWithLineFeed(const std::string& bytes, CSRCTxtFileReader::Encoding encoding) {
  if (encoding == CSRCTxtFileReader::Encoding::Wide)
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == '\n' && bytes.back() == '\0';
  return !bytes.empty() && bytes.back() == '\n';
}

void DropLineBreak(std::u16string& line) {
  while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
}

}  // namespace

CSRCTxtFileReader::CSRCTxtFileReader(std::u16string path) : path_(std::move(path)) {}

CSRCTxtFileReader::~CSRCTxtFileReader() = default;

HRESULT CSRCTxtFileReader::Open() {
  if (path_.empty()) return code::LoadSaveFailed;
  sys::FileDescriptor fd = sys::OpenRegularFile(sys::NativePath(path_));
  if (!fd) return code::LoadSaveFailed;
  file_.reset(::fdopen(fd.Get(), "r"));
  if (!file_) {
    sys::SetLastErrorFromErrno();
    return code::LoadSaveFailed;
  }
  fd.Release();
  return S_OK;
}

void CSRCTxtFileReader::Close() { file_.reset(); }

void CSRCTxtFileReader::DetectEncoding() {
  detected_ = true;
  unsigned char head[3] = {};
  std::size_t n = std::fread(head, 1, sizeof head, file_.get());
  std::size_t skip = 0;
  if (n == 3 && std::equal(std::begin(kUtf8Mark), std::end(kUtf8Mark), head)) {
    encoding_ = Encoding::Utf8;
    skip = 3;
  } else if (n >= 2 && std::equal(std::begin(kUtf16Mark), std::end(kUtf16Mark), head)) {
    encoding_ = Encoding::Wide;
    skip = 2;
  } else {
    encoding_ = Encoding::Ansi;
  }
  std::fseek(file_.get(), static_cast<long>(skip), SEEK_SET);
}

std::size_t CSRCTxtFileReader::ReadPiece() {
  std::memset(buffer_.get(), 0, kBufferSize);
  std::FILE* f = file_.get();
  std::size_t n = 0;
  if (encoding_ == Encoding::Wide) {
    while (n + 2 <= kPieceSize) {
      int low = std::getc(f);
      if (low == EOF) break;
      int high = std::getc(f);
      buffer_[n++] = static_cast<char>(low);
      if (high == EOF) break;
      buffer_[n++] = static_cast<char>(high);
      if (low == '\n' && high == 0) break;
    }
    return n;
  }
  while (n < kPieceSize) {
    int c = std::getc(f);
    if (c == EOF) break;
    buffer_[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return n;
}

std::u16string CSRCTxtFileReader::Decode(const std::string& bytes) const {
  switch (encoding_) {
    case Encoding::Utf8:
      return FromUtf8(bytes);
    case Encoding::Wide:
      return FromUtf16Le(bytes);
    default:
      // Without a mark, a line that is well-formed UTF-8 is read as UTF-8 (the same for
      // ASCII): the text variable export writes UTF-8 without a mark, and Windows-1252 text
      // beyond ASCII is almost never well-formed UTF-8.
      std::u16string text;
      if (IsWellFormedUtf8(bytes) || !TextFromCodePage(bytes, kAnsiCodePage, text)) return FromUtf8(bytes);
      return text;
  }
}

bool CSRCTxtFileReader::ReadLine() {
  line_.clear();
  if (!file_) return false;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
  if (!detected_) DetectEncoding();
  pending_.clear();
  // A piece that fills the buffer before its line ends is continued by the next one. (A
  // piece that fills it exactly with its line feed ends the line: the next piece is the
  // next line.)
  std::size_t n = 0;
  do {
    n = ReadPiece();
    pending_.append(buffer_.get(), n);
  } while (n == kPieceSize && !EndsWithLineFeed(pending_, encoding_));
  if (pending_.empty()) return false;
  line_ = Decode(pending_);
  DropLineBreak(line_);
  return true;
}

}  // namespace tessel
