// The export choices of ISRCExportSource: a map of choices keyed and ordered by manager
// name, its read cursor, and the common choices identified by single bits.
#include "frame/fault.h"
#include "platform/com/utf.h"
#include "services/services.h"

namespace tessel {

namespace {

// One row per common choice: a single bit of the caller's mask, the manager name the choice is
// stored under, and its catalogue text number.
struct CommonChoice {
  ULONG bit;
  std::u16string_view managerName;
  ULONG text;  // catalogue text of module 115; 0 for none
};

// Rows are in rising bit order, so LookUpBit finds the lowest set bit; e.g. the mask 0x6 picks
// UCM_SRC_DDT_USED.
constexpr CommonChoice kCommonChoices[] = {
    {0x1, u"UCM_SRC_DFB_USED", 132},      {0x2, u"UCM_SRC_DDT_USED", 133},
    {0x4, u"UCM_SRC_SR_USED", 134},       {0x8, u"UCM_SRC_VAR_USED", 135},
    {0x10, u"UCM_SRC_TAB_DEFINED", 136},  {0x20, u"UCM_SRC_SCR_DEFINED", 137},
    {0x40, u"UCM_SRC_FM_DEFINED", 138},   {0x80, u"UCM_SRC_CONF_DEFINED", 139},
    {0x80000000, u"UCM_SRC_NO_DEPENDENCY", 0},
};

// The choice of the lowest listed bit that is set (the last row only when no other is).
const CommonChoice* LookUpBit(ULONG bits) {
  for (const auto& c : kCommonChoices)
    if (bits & c.bit) return &c;
  return nullptr;
}

// A row with text number 0 gets the empty text.
std::u16string ChoiceText(const CommonChoice& c) { return c.text ? CatalogueText(TESSEL_TEXT_MODULE, c.text) : u""; }

// Frees what an out text holds and gives it a copy of value.
void SetOutText(BSTR* out, std::u16string_view value) {
  // The old string is freed first, so *out must be null or a string the caller owns.
  SysFreeString(*out);
  *out = nullptr;
  *out = AllocBstr(value);
}

}  // namespace

HRESULT CSRCServices::AddExportChoise(BSTR bsManagerName, BSTR bsText, char bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    ExportChoice choice;
    choice.text = View(bsText);
    choice.value = bValue;
    exportChoices_.emplace(std::u16string(View(bsManagerName)), std::move(choice));  // the first entry stays
    return S_OK;
  });
}

HRESULT CSRCServices::RemoveAllExportChoises() {
  return TESSEL_METHOD(&lock_, [&] {
    exportChoices_.clear();
    // The cursor is moved to end, so a GetNext after clearing returns S_FALSE instead of reading a
    // removed entry.
    exportChoiceCursor_ = exportChoices_.end();
    return S_OK;
  });
}

HRESULT CSRCServices::GetExportChoise(BSTR bsManagerName, BSTR* bsText, char* bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(bsText);
    CheckPointerArg(bValue);
    auto it = exportChoices_.find(std::u16string(View(bsManagerName)));
    bool found = it != exportChoices_.end();
    SetOutText(bsText, found ? std::u16string_view(it->second.text) : u"");
    *bValue = found ? it->second.value : 0;
    // For a missing name, the outputs are an empty text and value 0.
    return found ? S_OK : S_FALSE;
  });
}

HRESULT CSRCServices::SetExportChoise(BSTR bsManagerName, char bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    auto it = exportChoices_.find(std::u16string(View(bsManagerName)));
    if (it != exportChoices_.end()) {
      // Setting a value clears the text, so MatchingChoice no longer matches this entry and its
      // not-valid extensions can no longer be added or read by text.
      it->second.text.clear();
      it->second.value = bValue;
    }
    return S_OK;
  });
}

namespace {

HRESULT ReadChoiceAt(const ExportChoiceMap& map, ExportChoiceMap::iterator at, BSTR* name, BSTR* text, char* value) {
  CheckPointerArg(name);
  CheckPointerArg(text);
  CheckPointerArg(value);
  bool atEnd = at == map.end();
  SetOutText(name, atEnd ? u"" : std::u16string_view(at->first));
  SetOutText(text, atEnd ? u"" : std::u16string_view(at->second.text));
  *value = atEnd ? 0 : at->second.value;
  // At the end of the map, every output is empty or 0 and S_FALSE ends the caller's iteration.
  return atEnd ? S_FALSE : S_OK;
}

}  // namespace

HRESULT CSRCServices::GetFirstExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    exportChoiceCursor_ = exportChoices_.begin();
    return ReadChoiceAt(exportChoices_, exportChoiceCursor_, bsManagerName, bsText, bValue);
  });
}

HRESULT CSRCServices::GetNextExportChoise(BSTR* bsManagerName, BSTR* bsText, char* bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    // The cursor never moves past end, so every call after the last entry keeps returning S_FALSE.
    if (exportChoiceCursor_ != exportChoices_.end()) ++exportChoiceCursor_;
    return ReadChoiceAt(exportChoices_, exportChoiceCursor_, bsManagerName, bsText, bValue);
  });
}

namespace {

// The entry whose text is not empty and equal to the given text.
ExportChoice* MatchingChoice(ExportChoiceMap& map, BSTR name, BSTR text) {
  auto it = map.find(std::u16string(View(name)));
  // An empty stored text never matches, not even an empty given text.
  if (it == map.end() || !text || it->second.text.empty() || it->second.text != View(text)) return nullptr;
  return &it->second;
}

}  // namespace

HRESULT CSRCServices::AddExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR bsExtension) {
  return TESSEL_METHOD(&lock_, [&] {
    if (ExportChoice* choice = MatchingChoice(exportChoices_, bsManagerName, bsText))
      choice->notValidExtensions.append(View(bsExtension)).append(u"|");
    return S_OK;
  });
}

HRESULT CSRCServices::GetExportChoiseNotValidForExt(BSTR bsManagerName, BSTR bsText, BSTR* pbsExtension) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pbsExtension);
    // When nothing matches, *pbsExtension is left as it was.
    if (ExportChoice* choice = MatchingChoice(exportChoices_, bsManagerName, bsText))
      SetOutText(pbsExtension, choice->notValidExtensions);
    return S_OK;
  });
}

HRESULT CSRCServices::AddCommExportChoise(ULONG ulCommExpChoise, ULONG ulDefaultValue) {
  return TESSEL_METHOD(&lock_, [&] {
    for (const auto& c : kCommonChoices) {
      if (!(ulCommExpChoise & c.bit)) continue;
      Bstr name(c.managerName), text(ChoiceText(c));
      // Every row whose bit is set in the mask is added under its manager name; a bit also set in
      // ulDefaultValue gives value 1.
      Check(AddExportChoise(name, text, (ulDefaultValue & c.bit) ? 1 : 0));
    }
    return S_OK;
  });
}

HRESULT CSRCServices::GetCommExportChoise(ULONG ulCommExpChoise, BSTR* bsText, char* bValue) {
  return TESSEL_METHOD(&lock_, [&] {
    // With no listed bit set, the empty name is looked up, which finds only an entry added under
    // an empty name.
    const CommonChoice* c = LookUpBit(ulCommExpChoise);
    Bstr name(c ? c->managerName : u"");
    return GetExportChoise(name, bsText, bValue);
  });
}

HRESULT CSRCServices::AddCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR bsExtension) {
  return TESSEL_METHOD(&lock_, [&] {
    for (const auto& c : kCommonChoices) {
      if (!(ulCommExpChoise & c.bit)) continue;
      Bstr name(c.managerName), text(ChoiceText(c));
      Check(AddExportChoiseNotValidForExt(name, text, bsExtension));
    }
    return S_OK;
  });
}

HRESULT CSRCServices::GetCommExportChoiseNotValidForExt(ULONG ulCommExpChoise, BSTR* pbsExtension) {
  return TESSEL_METHOD(&lock_, [&] {
    CheckPointerArg(pbsExtension);
    // With several bits set, each matching row overwrites *pbsExtension, so the last matching row
    // in table order wins.
    for (const auto& c : kCommonChoices) {
      if (!(ulCommExpChoise & c.bit)) continue;
      Bstr name(c.managerName), text(ChoiceText(c));
      Check(GetExportChoiseNotValidForExt(name, text, pbsExtension));
    }
    return S_OK;
  });
}

}  // namespace tessel
