/*
 * Times operations with a monotonic nanosecond clock and writes nested start and end records
 * through ShowMessage with code 1. A CSRCTimeProfile does its work only when profiling is enabled.
 * Its constructor raises the shared depth, writes the start record and starts the counter. Its
 * destructor stops the counter, lowers the depth and writes the end record with the accumulated
 * milliseconds.
 */
#include "frame/profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "frame/fault.h"
#include "frame/settings.h"
#include "platform/com/utf.h"
#include "tessel/comptr.h"

namespace tessel {

namespace {

// Nesting depth shared by every profile in the process; it sets the indentation of the records.
std::atomic<int> gDepth{0};

// Returns false, leaving *value untouched, when the clock cannot be read.
bool ReadCounter(std::int64_t* value) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *value = static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return true;
}

void ShowRecord(const std::u16string& text) {
  Bstr record(text);
  ShowMessage(1, record);
}

}  // namespace

void CSRCCounter::Start() {
  // Ticks per second, which are nanoseconds here. So 2,500,000 ticks give 2,500,000 * 1000 / 1e9 =
  // 2.5 ms.
  if (frequency_ == 0) frequency_ = 1000000000LL;
  // When the clock fails, running_ stays false and the next Stop records nothing.
  running_ = ReadCounter(&start_);
  ++starts_;
}

void CSRCCounter::Stop() {
  if (!running_) return;
  ReadCounter(&stop_);
  double elapsed = static_cast<double>(stop_ - start_) * 1000.0 / static_cast<double>(frequency_);
  // The first timing seeds the shortest value, so its initial 0 is never kept.
  if (starts_ == 1 || elapsed < shortestMs_) shortestMs_ = elapsed;
  longestMs_ = std::max(longestMs_, elapsed);
  totalMs_ += elapsed;
  lastMs_ = elapsed;
  running_ = false;
}

std::u16string CSRCTimeProfile::StartRecord(std::u16string_view indent, std::u16string_view jobInfo,
                                            std::u16string_view description) {
  std::u16string r = u"\r\n";
  r.append(indent).append(u"<TimeProfile Component='TESSEL' JobInfo='").append(jobInfo).append(u"'>\r\n");
  r.append(indent).append(u"\t<Description>").append(description).append(u"</Description>");
  return r;
}

std::u16string CSRCTimeProfile::EndRecord(std::u16string_view indent, double totalMs) {
  char line[256];
  std::snprintf(line, sizeof line, "\t<Time_Consuming>  %10.4f * 1/1000 s </Time_Consuming>", totalMs);
  std::u16string r = u"\r\n";
  r.append(indent).append(FromUtf8(line));
  r.append(u"\r\n").append(indent).append(u"</TimeProfile>");
  return r;
}

int CSRCTimeProfile::CurrentDepth() { return gDepth.load(); }

CSRCTimeProfile::CSRCTimeProfile(std::u16string_view description, std::u16string_view jobInfo, ISRCElement* element)
    : enabled_(ProfilingEnabled()) {
  if (!enabled_) return;
  description_ = description;
  if (element) {
    Bstr name;
    if (SUCCEEDED(element->GetElementName(&name))) jobInfo_.append(name.View()).append(u" : ");
  }
  jobInfo_.append(jobInfo);
  if (IsRunning()) Stop();
  // Depth 0 becomes 1 with an indent of 4 tabs. A depth already at 15 stays 15, giving 18 tabs.
  int depth = std::clamp(gDepth.load() + 1, 1, 15);
  gDepth = depth;
  indent_.assign(static_cast<std::size_t>(depth + 3), u'\t');
  ShowRecord(StartRecord(indent_, jobInfo_, description_));
  Start();
}

CSRCTimeProfile::~CSRCTimeProfile() {
  // A disabled or unstarted profile writes no end record and leaves the depth unchanged.
  if (!enabled_ || !IsRunning()) return;
  Stop();
  gDepth = std::max(gDepth.load() - 1, 0);
  ShowRecord(EndRecord(indent_, TotalMilliseconds()));
}

}  // namespace tessel
