// Service 389: records the messages shown (the last 1,000) and, when asked, prints each to
// standard error.
#include <cstdio>

#include "host_object.h"
#include "host_state.h"
#include "text_util.h"

namespace tessel::hostkit {

namespace {

constexpr HRESULT kPlainText = 1;  // a text shown as it is (profile records, conflict messages)

// "0xXXXXXXXX: text : arg1 : arg2"; a plain text shows its first argument as the text.
std::string EchoLine(const ShownMessage& m) {
  std::string line = HexCode(m.code) + ": ";
  if (m.code == kPlainText && !m.arg1.empty()) {
    line += m.arg1;
  } else {
    line += MessageText(m.code);
    if (!m.arg1.empty()) line += " : " + m.arg1;
  }
  if (!m.arg2.empty()) line += " : " + m.arg2;
  return line;
}

class MessageDisplay final : public HostObject<IRefshelfMessageDisplay> {
 public:
  explicit MessageDisplay(std::shared_ptr<HostState> state) : state_(std::move(state)) {}

  HRESULT Show(HRESULT code, BSTR arg1, BSTR arg2) override {
    ShownMessage message{code, Utf8Of(arg1), Utf8Of(arg2)};
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->options.echoMessages) std::fprintf(stderr, "%s\n", EchoLine(message).c_str());
    state_->shown.Add(message.code, message.arg1, message.arg2);
    return S_OK;
  }

 private:
  std::shared_ptr<HostState> state_;
};

}  // namespace

ComPtr<IRefshelfMessageDisplay> MakeMessageDisplay(std::shared_ptr<HostState> state) {
  return MakeHostObject<MessageDisplay>(std::move(state));
}

}  // namespace tessel::hostkit
