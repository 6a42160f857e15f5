// The host node of a host-driven export over a plain description: the node and the object
// behind it are one object offering the node interfaces.
#include "host_object.h"
#include "text_util.h"
#include "tessel/hostkit.h"

namespace tessel::hostkit {

namespace {

// One object is both the node and the object behind it, so every getter reads the same
// description, which is fixed at construction.
class HostNode final : public HostObject<IHostNode, IHostNamedObject, IHostContentInfo, IHostCommented> {
 public:
  explicit HostNode(HostNodeDescription description) : description_(std::move(description)) {}

  // Hands out this object's IUnknown pointer, the first interface, with one added reference that
  // the caller releases.
  HRESULT GetObject(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = Unknown();
    AddRef();
    return S_OK;
  }

  HRESULT GetName(BSTR* name) override { return Text(description_.name, name); }
  HRESULT GetComment(BSTR* comment) override { return Text(description_.comment, comment); }

  // The first argument is unused. With no date stored the call fails with E_FAIL and leaves the
  // outputs untouched. Month and year are converted from tm's counting: tm_mon 0 gives month 1,
  // and 1900 is added to tm_year.
  HRESULT GetDate(USHORT, BYTE* second, BYTE* minute, BYTE* hour, BYTE* day, BYTE* month, USHORT* year) override {
    if (!second || !minute || !hour || !day || !month || !year) return E_POINTER;
    if (!description_.date) return E_FAIL;
    const std::tm& date = *description_.date;
    *second = static_cast<BYTE>(date.tm_sec);
    *minute = static_cast<BYTE>(date.tm_min);
    *hour = static_cast<BYTE>(date.tm_hour);
    *day = static_cast<BYTE>(date.tm_mday);
    *month = static_cast<BYTE>(date.tm_mon + 1);
    *year = static_cast<USHORT>(date.tm_year + 1900);
    return S_OK;
  }

  // The packed value is returned as stored, 0 when the description has none.
  HRESULT GetVersion(USHORT, ULONG* version) override {
    if (!version) return E_POINTER;
    *version = description_.version;
    return S_OK;
  }

  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }

 private:
  static HRESULT Text(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = NewBstr(text);
    return S_OK;
  }

  HostNodeDescription description_;
};

}  // namespace

// Only IUnknown is returned; callers reach the node interfaces through QueryInterface.
ComPtr<IUnknown> MakeHostNode(HostNodeDescription description) {
  return MakeHostObject<HostNode>(std::move(description)).As<IUnknown>();
}

}  // namespace tessel::hostkit
