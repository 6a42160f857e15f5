// Time profiling of long operations: a CSRCTimeProfile on the stack times its own life and,
// when the host's settings switch profiling on, writes a start and an end record to the
// message display. Disabled, it costs its construction and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tessel/interfaces.h"

namespace tessel {

class CSRCCounter {
 public:
  virtual ~CSRCCounter() = default;
  void Start();
  void Stop();
  bool IsRunning() const { return running_; }
  double TotalMilliseconds() const { return totalMs_; }
  unsigned Starts() const { return starts_; }

 private:
  bool running_ = false;
  std::int64_t frequency_ = 0;
  std::int64_t start_ = 0, stop_ = 0;
  double totalMs_ = 0;
  unsigned starts_ = 0;
  double shortestMs_ = 0, longestMs_ = 0, lastMs_ = 0;
};

class CSRCTimeProfile : public CSRCCounter {
 public:
  explicit CSRCTimeProfile(std::u16string_view description, std::u16string_view jobInfo = {},
                           ISRCElement* element = nullptr);
  ~CSRCTimeProfile() override;
  CSRCTimeProfile(const CSRCTimeProfile&) = delete;
  CSRCTimeProfile& operator=(const CSRCTimeProfile&) = delete;

  // The record texts (for tests): depth-indented, as written to the display.
  static std::u16string StartRecord(std::u16string_view indent, std::u16string_view jobInfo,
                                    std::u16string_view description);
  static std::u16string EndRecord(std::u16string_view indent, double totalMs);
  static int CurrentDepth();

 private:
  bool enabled_ = false;
  std::u16string description_;
  std::u16string jobInfo_;
  std::u16string indent_;
};

}  // namespace tessel
