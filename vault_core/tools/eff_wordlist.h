// The EFF long word list, compiled into the binary so no file is read at run
// time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pelmora::core::tools {

inline constexpr std::size_t kEffWordCount = 7776;
extern const std::array<std::string_view, kEffWordCount> kEffLongWords;

}  // namespace pelmora::core::tools
