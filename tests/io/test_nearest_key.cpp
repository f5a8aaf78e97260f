/*
 * Tests the key-suggestion helpers. editDistance counts letters that are added, dropped, changed
 * or swapped with a neighbour. nearestKey uses that distance to pick the closest of a list of
 * known keys, but only when the distance stays within about one slip per three letters of that
 * known key.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "io/nearest_key.h"

namespace Kavri {
namespace {

TEST(EditDistance, CountsEachAddedDroppedChangedOrSwappedLetterOnce) {
    const struct {
        std::string_view a;
        std::string_view b;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},
        {"", "end", 3},
        {"density", "density", 0},
        {"densty", "density", 1},      // dropped
        {"substepss", "substeps", 1},  // added
        {"Rows", "rows", 1},           // changed
        {"centre", "center", 1},       // neighbours swapped
        {"airDensity", "air_density", 2},
        {"kitten", "sitting", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // Swapping the arguments must give the same distance, so every case is checked both ways.
        EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestKey, SuggestsAKeyOnlyWithinOneSlipPerThreeLetters) {
    constexpr std::array<std::string_view, 8> known{"rows",    "cols", "name",        "type",
                                                    "spacing", "end",  "translation", "density"};
    const struct {
        std::string key;
        std::optional<std::string_view> nearest;
    } cases[] = {
        {"densty", "density"},
        {"nme", "name"},
        {"rosw", "rows"},
        {"Type", "type"},
        {"spaceing", "spacing"},
        {"translate", "translation"},  // three slips in eleven letters
        {"cows", "rows"},              // as near to "cols": the first listed wins
        {"ned", "end"},
        {"id", std::nullopt},  // two slips in the three letters of "end"
        {"colour", std::nullopt},
        {"", std::nullopt},
        {std::string(100000, 'x'), std::nullopt},
    };
    // "colour" is three slips from the four-letter "cols", which is beyond its allowance, so it
    // gets no suggestion. The 100000-letter key is far from every known key, and the message shows
    // only its first 20 letters.
    for (const auto& c : cases) {
        EXPECT_EQ(nearestKey(c.key, known), c.nearest) << c.key.substr(0, 20);
    }
}

TEST(NearestKey, NothingKnownSuggestsNothing) {
    // An empty list of known keys has no candidate, so the result is nullopt whatever the key.
    EXPECT_EQ(nearestKey("rows", {}), std::nullopt);
}

}  // namespace
}  // namespace Kavri
