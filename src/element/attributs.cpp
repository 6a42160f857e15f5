// CSRCAttributs (class SRCAttributs): a small dictionary of named texts that travels with
// an import problem, ordered by a locale-aware, case-sensitive comparison of the names.
#include <cstddef>
#include <map>
#include <memory_resource>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/ucol.h>

#include "element/element.h"
#include "element/pool.h"
#include "element/wrapper.h"
#include "frame/fault.h"
#include "frame/module.h"
#include "platform/com/utf.h"

namespace tessel {

namespace {

// The root collation (tertiary strength): letter case counts, a lower-case letter sorts just
// before its upper case ("a" < "A" < "B"), the same on every machine. Collators are not
// shared between threads.
struct NameOrder {
  using is_transparent = void;  // names are looked up as they come, without a copy
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    UCollator* collator = ThreadCollator();
    if (!collator) return a < b;
    return ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                        static_cast<int32_t>(b.size())) == UCOL_LESS;
  }

  static UCollator* ThreadCollator() {
    struct Close {
      void operator()(UCollator* c) const { ucol_close(c); }
    };
    thread_local std::unique_ptr<UCollator, Close> collator = [] {
      UErrorCode status = U_ZERO_ERROR;
      UCollator* c = ucol_open("", &status);
      return std::unique_ptr<UCollator, Close>(U_SUCCESS(status) ? c : nullptr);
    }();
    return collator.get();
  }
};

class CSRCAttributs final : public CSRCPooled<CSRCAttributs, ISRCAttributs> {
 public:
  static constexpr PoolKind kPool = PoolKind::Attributs;

  HRESULT AddAttribut(BSTR bsAttribName, BSTR bsAttribValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      auto found = attributes_.find(View(bsAttribName));
      if (found != attributes_.end())
        found->second.assign(View(bsAttribValue));
      else
        attributes_.emplace(View(bsAttribName), View(bsAttribValue));
      return S_OK;
    });
  }

  HRESULT GetAttribut(BSTR bsAttribName, BSTR* pbsAttribValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckPointerArg(pbsAttribValue);
      auto found = attributes_.find(View(bsAttribName));
      if (found == attributes_.end()) return S_FALSE;
      *pbsAttribValue = AllocBstr(found->second);
      return S_OK;
    });
  }

  HRESULT GetFirstAttribut(BSTR* pbsAttribName, BSTR* pbsAttribValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckOuts(pbsAttribName, pbsAttribValue);
      cursor_ = attributes_.begin();
      return Output(pbsAttribName, pbsAttribValue);
    });
  }

  HRESULT GetNextAttribut(BSTR* bsAttribName, BSTR* pbsAttribValue) override {
    return TESSEL_METHOD(&lock_, [&] {
      CheckOuts(bsAttribName, pbsAttribValue);
      if (cursor_ != attributes_.end()) ++cursor_;
      return Output(bsAttribName, pbsAttribValue);
    });
  }

  HRESULT RemoveAll() override {
    return TESSEL_METHOD(&lock_, [&] {
      attributes_.clear();
      memory_.release();
      cursor_ = attributes_.end();
      return S_OK;
    });
  }

  HRESULT ClearObject() override { return RemoveAll(); }

  void Read(const std::function<void(std::u16string_view, std::u16string_view)>& take) {
    Lock guard(lock_);
    for (const auto& [name, value] : attributes_) take(name, value);
  }

 private:
  // A list of a problem (a few short names and values) lives in the object itself: solving
  // many problems then frees no memory for each. The room of replaced values comes back
  // when the list is emptied.
  using Map = std::pmr::map<std::pmr::u16string, std::pmr::u16string, NameOrder>;

  static void CheckOuts(BSTR* name, BSTR* value) {
    CheckPointerArg(name);
    CheckPointerArg(value);
    ResetOut(name);
    ResetOut(value);
  }

  // Copies of the entry at the cursor; S_FALSE at the end.
  HRESULT Output(BSTR* name, BSTR* value) {
    if (cursor_ == attributes_.end()) return S_FALSE;
    Bstr n = Bstr::Adopt(AllocBstr(cursor_->first));
    *value = AllocBstr(cursor_->second);
    *name = n.Detach();
    return S_OK;
  }

  alignas(std::max_align_t) std::byte room_[512];
  std::pmr::monotonic_buffer_resource memory_{room_, sizeof room_};
  Map attributes_{&memory_};
  Map::iterator cursor_ = attributes_.end();
};

}  // namespace

ComPtr<ISRCAttributs> MakeAttributs() { return CreatePooled<CSRCAttributs, ISRCAttributs>(); }

bool ReadAttributs(ISRCAttributs* attributes,
                   const std::function<void(std::u16string_view name, std::u16string_view value)>& take) {
  auto* own = dynamic_cast<CSRCAttributs*>(attributes);
  if (!own) return false;
  own->Read(take);
  return true;
}

IClassFactory* AttributsClassObject() { return &CSRCFactory<CSRCAttributs>::Instance(); }

}  // namespace tessel
