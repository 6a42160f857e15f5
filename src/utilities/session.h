// The process session of a full-application import: between OpenSession and CloseSession,
// several services objects share one loaded document (its file information) and the
// package information through it.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "services/file_info.h"
#include "utilities/package.h"

namespace tessel {

class CSRCSession {
 public:
  virtual ~CSRCSession() = default;

  CXMLDocFileInfo fileInfo;
  bool loaded = false;   // the caller's flag: the document is loaded
  bool evolved = false;  // set only together with loaded
  bool stored = false;
  CSRCZefInfo zefInfo;
};

// The one session of the process (null when none is open), under its lock.
struct SessionAccess {
  std::unique_lock<std::mutex> lock;
  CSRCSession* session;
};
SessionAccess AccessSession();

// What the import asks the session about a file.
struct SessionView {
  bool open = false;       // a session exists
  bool stored = false;     // it holds the file information of a document
  bool holdsFile = false;  // ... and that document's file is the one asked about (exact name)
  bool loaded = false;     // its document is loaded
  bool evolved = false;    // ... and upgraded (only with loaded)
};
SessionView LookAtSession(std::u16string_view fileName);

}  // namespace tessel
