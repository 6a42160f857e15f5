// The import problem list of ISRCImportSource: naming conflicts recorded by the editors in
// insertion order, looked up by exact type and name, read through one cursor.
#include <sys/time.h>

#include <ctime>

#include "element/element.h"
#include "frame/fault.h"
#include "import/conflicts.h"
#include "platform/com/utf.h"
#include "services/services.h"

namespace tessel {

namespace {

constexpr std::u16string_view kNewValue = u"attributValue";
constexpr std::u16string_view kOldValue = u"OldAttributValue";

// The number of a generated replacement name, from the current UTC time.
unsigned GeneratedNumber() {
  // Time parts are clamped to at least 1 before multiplying, so the result is never 0. For
  // example, 12:34:56.789 gives 789 * 56 + 34 = 44218, and 12:07:00.000 gives 1 * 1 + 7 = 8.
  timeval now{};
  gettimeofday(&now, nullptr);
  tm utc{};
  time_t seconds = now.tv_sec;
  gmtime_r(&seconds, &utc);
  unsigned ms = static_cast<unsigned>(now.tv_usec / 1000);
  unsigned sec = static_cast<unsigned>(utc.tm_sec);
  return (ms > 1 ? ms : 1) * (sec >= 1 ? sec : 1) + static_cast<unsigned>(utc.tm_min);
}

// A null out is skipped. Otherwise the old string is freed first, so *out must hold a valid BSTR
// or null on entry.
void SetText(BSTR* out, std::u16string_view value) {
  if (!out) return;
  SysFreeString(*out);
  *out = nullptr;
  *out = AllocBstr(value);
}

}  // namespace

// Reads a record (or the end of the list) into the outs that are given.
static HRESULT ReadProblem(const ImportPbLstStruct* record, BSTR* description, BSTR* type, BSTR* name, DWORD* option,
                           DWORD* defaultOption, BSTR* replaceName, IUnknown** attributes) {
  if (attributes) *attributes = nullptr;
  // Past the end of the list, every out that is given is cleared and S_FALSE is returned.
  // GetFirstImportProblem and GetNextImportProblem use this to signal the end.
  if (!record) {
    SetText(description, u"");
    SetText(type, u"");
    SetText(name, u"");
    SetText(replaceName, u"");
    if (option) *option = 0;
    if (defaultOption) *defaultOption = 0;
    return S_FALSE;
  }
  SetText(description, record->description);
  SetText(type, record->type);
  SetText(name, record->name);
  if (option) *option = record->option;
  if (defaultOption) *defaultOption = record->defaultOption;
  // The replacement name is the record's kNewValue attribute. It is empty when the record has no
  // attributes object.
  if (replaceName) {
    Bstr value;
    if (record->attributes) Check(record->attributes->GetAttribut(Bstr(kNewValue), &value));
    SetText(replaceName, value.View());
  }
  // The caller gets the record's own attributes object through QueryInterface, so it shares that
  // object with the list.
  if (attributes && record->attributes)
    record->attributes->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(attributes));
  return S_OK;
}

// This is a linear, case-sensitive scan that ignores the description. When type and name are
// duplicated, only the earliest record is ever found.
static ImportProblemList::iterator FindProblem(ImportProblemList& list, BSTR type, BSTR name) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->type == View(type) && it->name == View(name)) return it;
  return list.end();
}

HRESULT CSRCServices::AddImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwOption,
                                       DWORD dwDefaultOption, BSTR bsReplaceName, IUnknown** pISRCAttributs) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pISRCAttributs);
    *pISRCAttributs = nullptr;
    ImportPbLstStruct record;
    record.description = View(bsDescription);
    record.type = View(bsType);
    record.name = View(bsName);
    record.option = dwOption;
    // If any bit of the service-wide default overlaps dwOption, that default wins. For example, a
    // default of 4 with dwOption 5 gives 4 & 5 = 4, so defaultOption becomes 4 whatever
    // dwDefaultOption says.
    record.defaultOption = (defaultConflictOption_ & dwOption) ? defaultConflictOption_ : dwDefaultOption;

    std::u16string replacement(View(bsReplaceName));
    // A rename with no replacement gets a generated one, such as "Part_44218". An empty name gets
    // none.
    if ((dwOption & SRC_OPTION_RENAME) && replacement.empty() && !record.name.empty())
      replacement = record.name + u"_" + FromUtf8(std::to_string(GeneratedNumber()));

    // When the option is exactly rename and the replacement equals the name, nothing is recorded.
    // The user is told, and an empty attributes object comes back with S_FALSE.
    if (dwOption == SRC_OPTION_RENAME && replacement == record.name) {
      ComPtr<ISRCAttributs> empty = MakeAttributs();
      bool flag = true;
      TellUser(SolveMessage::Rename, record.name, replacement, &flag);
      empty->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pISRCAttributs));
      return S_FALSE;
    }

    // The attributes store both the new and old names, and the caller receives the same object.
    // Edits the caller makes through it change the recorded problem.
    record.attributes = MakeAttributs();
    if (!record.attributes) Raise(E_POINTER);
    Check(record.attributes->AddAttribut(Bstr(kNewValue), Bstr(replacement)));
    Check(record.attributes->AddAttribut(Bstr(kOldValue), Bstr(record.name)));
    record.attributes->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(pISRCAttributs));
    importProblems_.push_back(std::move(record));
    return S_OK;
  });
}

HRESULT CSRCServices::RemoveAllImportProblem() {
  return TESSEL_METHOD(&lock_, [&] {
    // Attributes are emptied before the list is cleared, because callers may still hold these
    // objects from AddImportProblem.
    for (auto& record : importProblems_)
      if (record.attributes) Check(record.attributes->RemoveAll());
    importProblems_.clear();
    // Clearing invalidates the old cursor. Setting it to end() makes a later GetNextImportProblem
    // return S_FALSE.
    importProblemCursor_ = importProblems_.end();
    return S_OK;
  });
}

HRESULT CSRCServices::RemoveImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName) {
  return TESSEL_METHOD(&lock_, [&] {
    auto it = FindProblem(importProblems_, bsType, bsName);
    if (it == importProblems_.end()) return S_FALSE;
    if (it->attributes) Check(it->attributes->RemoveAll());
    // Only the erased iterator becomes invalid. The cursor is moved only when it pointed at the
    // erased record.
    bool atCursor = importProblemCursor_ == it;
    auto next = importProblems_.erase(it);
    if (atCursor) importProblemCursor_ = next;
    return S_OK;
  });
}

// Only option, default option, replacement and attributes are filled. The description and the
// type/name outs are not.
HRESULT CSRCServices::GetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD* dwOption,
                                       DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** ppISRCAttributs) {
  return TESSEL_METHOD(&lock_, [&] {
    if (ppISRCAttributs) *ppISRCAttributs = nullptr;
    auto it = FindProblem(importProblems_, bsType, bsName);
    if (it == importProblems_.end()) return S_FALSE;
    return ReadProblem(&*it, nullptr, nullptr, nullptr, dwOption, dwDefaultOption, bsReplaceName, ppISRCAttributs);
  });
}

HRESULT CSRCServices::SetImportProblem(BSTR bsDescription, BSTR bsType, BSTR bsName, DWORD dwDefaultOption,
                                       BSTR bsReplaceName) {
  return TESSEL_METHOD(&lock_, [&] {
    auto it = FindProblem(importProblems_, bsType, bsName);
    if (it == importProblems_.end()) return S_FALSE;
    it->defaultOption = dwDefaultOption;
    // Only the default option and the kNewValue attribute change. The record's option stays as it
    // was added.
    if (it->attributes) Check(it->attributes->AddAttribut(Bstr(kNewValue), bsReplaceName));
    return S_OK;
  });
}

HRESULT CSRCServices::GetFirstImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                                            DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) {
  return TESSEL_METHOD(&lock_, [&] {
    // This restarts iteration at the first record. An empty list yields cleared outs and S_FALSE.
    importProblemCursor_ = importProblems_.begin();
    const ImportPbLstStruct* record = importProblemCursor_ == importProblems_.end() ? nullptr : &*importProblemCursor_;
    return ReadProblem(record, bsDescription, bsType, bsName, dwOption, dwDefaultOption, bsReplaceName, pISRCAttributs);
  });
}

HRESULT CSRCServices::GetNextImportProblem(BSTR* bsDescription, BSTR* bsType, BSTR* bsName, DWORD* dwOption,
                                           DWORD* dwDefaultOption, BSTR* bsReplaceName, IUnknown** pISRCAttributs) {
  return TESSEL_METHOD(&lock_, [&] {
    // Once at the end, the cursor stays there, so repeated calls keep returning S_FALSE.
    if (importProblemCursor_ != importProblems_.end()) ++importProblemCursor_;
    const ImportPbLstStruct* record = importProblemCursor_ == importProblems_.end() ? nullptr : &*importProblemCursor_;
    return ReadProblem(record, bsDescription, bsType, bsName, dwOption, dwDefaultOption, bsReplaceName, pISRCAttributs);
  });
}

HRESULT CSRCServices::ShowImportProblemDlg() {
  return TESSEL_METHOD(&lock_, [&] {
    ComPtr<ISRCOutgoingSingleton> bridge = GetHostBridge();
    NotNull(bridge.Get());
    // The host is handed this object as the import source. SolveProblems runs only when the host
    // does not report cancellation, and the host's result is returned unchanged.
    HRESULT hr = bridge->OnFire_OnShowImportProblemDlg(static_cast<ISRCImportSource*>(this));
    Check(hr);
    if (hr != SRC_E_PROBLEM_DLG_CANCELLED) Check(SolveProblems());
    return hr;
  });
}

HRESULT CSRCServices::LengthProblem(LONG* nbItem) {
  return TESSEL_METHOD(&lock_, [&] {
    if (!nbItem) Raise(E_POINTER);
    *nbItem = static_cast<LONG>(importProblems_.size());
    return S_OK;
  });
}

}  // namespace tessel
