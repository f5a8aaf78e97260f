#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace Kavri {

// Letters a misspelling may get wrong per slip: one slip in three letters still reads as the
// same word ("densty", "nme"); more is another word.
constexpr std::size_t kLettersPerSlip = 3;

// Letters added, dropped or changed, and neighbours swapped, that turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b);

// The known key that `key` most likely misspells: the nearest by edit distance, when that is
// at most one slip per kLettersPerSlip letters of the known key; the first listed wins a tie.
std::optional<std::string_view> nearestKey(std::string_view key,
                                           std::span<const std::string_view> known);

}  // namespace Kavri
