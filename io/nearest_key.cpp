/*
 * Finds the known key that a mistyped key most likely means. The distance counts letters added,
 * dropped or changed and neighbours swapped, as restricted Damerau-Levenshtein does, and a
 * candidate is accepted only within a slip budget that grows with its length.
 */
#include "io/nearest_key.h"

#include <algorithm>
#include <vector>

namespace Kavri {

std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the table suffice: a swap looks two rows back.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
            // A swap of neighbours costs a single edit: "ab" to "ba" gives 1, where two changes
            // would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string_view> nearestKey(std::string_view key,
                                           std::span<const std::string_view> known) {
    std::optional<std::string_view> nearest;
    std::size_t nearestDistance = 0;
    for (const std::string_view candidate : known) {
        // The budget is one slip per three letters, rounded down: a 7-letter key allows 2, and a
        // key shorter than 3 letters allows 0, so only an exact match passes.
        const std::size_t allowed = candidate.size() / kLettersPerSlip;
        // The difference in length is a lower bound of the distance: a long key costs nothing.
        const std::size_t lengthGap = key.size() > candidate.size() ? key.size() - candidate.size()
                                                                    : candidate.size() - key.size();
        if (lengthGap > allowed) {
            continue;
        }
        const std::size_t distance = editDistance(key, candidate);
        // The strict < keeps the earlier candidate when two are equally near.
        if (distance <= allowed && (!nearest || distance < nearestDistance)) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

}  // namespace Kavri
