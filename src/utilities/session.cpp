// ISRCSession and the process session: storing a services object's file and package
// information into it, and taking them back into another services object.
#include "utilities/session.h"

#include "element/query.h"
#include "frame/fault.h"
#include "services/services.h"

namespace tessel {

namespace {

// Guards every read and write of gSession; AccessSession hands this lock to its caller instead of
// releasing it.
std::mutex gSessionMutex;
std::unique_ptr<CSRCSession> gSession;

}  // namespace

// The pointer is only good while the returned lock is held, and a caller holding one must not call
// AccessSession again, since std::mutex cannot be locked twice by one thread.
SessionAccess AccessSession() {
  std::unique_lock<std::mutex> lock(gSessionMutex);
  return {std::move(lock), gSession.get()};
}

// Takes a snapshot under the lock; with no session open, every flag stays false.
SessionView LookAtSession(std::u16string_view fileName) {
  auto access = AccessSession();
  SessionView view;
  if (!access.session) return view;
  const CSRCSession& session = *access.session;
  view.open = true;
  view.stored = session.stored;
  view.holdsFile = session.stored && session.fileInfo.fileName == fileName;
  view.loaded = session.loaded;
  view.evolved = session.loaded && session.evolved;
  return view;
}

HRESULT CSRCServices::OpenSession() {
  return TESSEL_METHOD(&lock_, [&] {
    auto access = AccessSession();
    // An already open session is kept as it is, so a second OpenSession neither clears nor
    // replaces what was stored.
    if (!access.session) {
      gSession = std::make_unique<CSRCSession>();
      Trace(">>>>>>>>>>>>>>>>> START FULL IMPORT SESSION >>>>>>>>>>>>>>>>>>>>");
    }
    return S_OK;
  });
}

HRESULT CSRCServices::CloseSession() {
  return TESSEL_METHOD(&lock_, [&] {
    std::unique_ptr<CSRCSession> closing;
    {
      auto access = AccessSession();
      // The session is moved out while the lock is held, so no other caller can see it
      // half-destroyed.
      closing = std::move(gSession);
    }
    SetQueryMode(true);
    return S_OK;  // `closing` releases the session's document outside the session lock
  });
}

bool CSRCServices::IsSessionFile() const { return LookAtSession(fileInfo_.fileName).holdsFile; }

// Does nothing when no session is open; evolved is recorded only together with loaded.
void CSRCServices::StoreInSession(bool loaded, bool evolved) {
  auto access = AccessSession();
  if (!access.session) return;
  access.session->fileInfo = fileInfo_;
  access.session->zefInfo = zefInfo_;
  access.session->loaded = loaded;
  access.session->evolved = loaded && evolved;
  access.session->stored = true;
}

bool CSRCServices::TakeFromSession() {
  auto access = AccessSession();
  // False when no session is open or nothing was ever stored, leaving both members of this object
  // unchanged.
  if (!access.session || !access.session->stored) return false;
  fileInfo_ = access.session->fileInfo;
  zefInfo_ = access.session->zefInfo;
  return true;
}

}  // namespace tessel
