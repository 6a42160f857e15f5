// clang before 15 lacks the builtin behind libstdc++'s std::source_location, which
// frame/fault.h uses; fuzz builds with such a compiler get this stand-in (force-included).
#pragma once

#include <version>

#if !defined(__cpp_lib_source_location)
#include <cstdint>

namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           std::uint_least32_t line = __builtin_LINE()) noexcept {
    source_location l;
    l.file_ = file;
    l.line_ = line;
    return l;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return ""; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return 0; }
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
}  // namespace std
#endif
