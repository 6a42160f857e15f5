// CSRCTxtFileReader: reads a text variable file one logical line at a time. The encoding
// is taken from the byte-order mark at the start of the file: UTF-8 (EF BB BF), UTF-16
// little-endian (FF FE), otherwise the Windows "ANSI" code page (Windows-1252). A line
// longer than the 4095-byte buffer is read in pieces and joined.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tessel/com.h"

namespace tessel {

class CSRCTxtFileReader {
 public:
  enum class Encoding { Unknown, Utf8, Wide, Ansi };
  static constexpr std::size_t kBufferSize = 4095;
  static constexpr std::size_t kPieceSize = kBufferSize - 1;  // bytes read at most at once

  explicit CSRCTxtFileReader(std::u16string path);
  virtual ~CSRCTxtFileReader();
  CSRCTxtFileReader(const CSRCTxtFileReader&) = delete;
  CSRCTxtFileReader& operator=(const CSRCTxtFileReader&) = delete;

  // S_OK, or 0xA8730083 when the path is empty or the file cannot be opened (the system
  // error is kept as the last system error).
  HRESULT Open();
  // The next logical line, without its line break, in Line(); false at the end of the file.
  bool ReadLine();
  const std::u16string& Line() const { return line_; }
  Encoding Mode() const { return encoding_; }
  void Close();

 private:
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void DetectEncoding();
  // One piece into the buffer: up to kPieceSize bytes, ending after a line feed when one
  // comes first. Returns the number of bytes read (0 at the end of the file).
  std::size_t ReadPiece();
  std::u16string Decode(const std::string& bytes) const;

  std::u16string path_;
  std::unique_ptr<std::FILE, CloseFile> file_;
  std::unique_ptr<char[]> buffer_;
  std::u16string line_;
  std::string pending_;  // the bytes of the logical line read so far
  Encoding encoding_ = Encoding::Unknown;
  bool detected_ = false;
};

}  // namespace tessel
