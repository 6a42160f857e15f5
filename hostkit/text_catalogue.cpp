// Service 148: the host's text catalogue.

#include "host_object.h"
#include "host_state.h"
#include "text_util.h"
#include "texts.h"

namespace tessel::hostkit {

namespace {

class TextCatalogue final : public HostObject<IRefshelfTextCatalogue> {
 public:
  // The component registers its module at load; the texts are the host's own table.
  HRESULT RegisterTextModule(BSTR, ULONG) override { return S_OK; }

  HRESULT GetText(ULONG module, ULONG number, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    auto found = CatalogueText(module, number);
    if (!found) return S_FALSE;
    *text = NewBstr(*found);
    return S_OK;
  }

  HRESULT OnModuleLoad(ULONG, ULONG* value) override {
    if (value) *value = 0;
    return S_OK;
  }
};

}  // namespace

ComPtr<IRefshelfTextCatalogue> MakeTextCatalogue() { return MakeHostObject<TextCatalogue>(); }

}  // namespace tessel::hostkit
