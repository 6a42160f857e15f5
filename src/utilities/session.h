// The process session of a full-application import: between OpenSession and CloseSession,
// several services objects share one loaded document (its file information) and the
// package information through it.
#pragma once

#include <memory>
#include <mutex>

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

}  // namespace tessel
