/*
 * Picks the known command nearest to a typed one: a table of edit distances is filled for each
 * candidate, and the smallest distance within the limits wins.
 */
#include "util/CommandSuggestion.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insert, delete, replace, swap of neighbours) that turn a into b, letters compared without case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b, so the edges
    // are plain deletions and insertions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours swapped count as one edit: "tsart" is 1 away from "start", not 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> closestCommand(std::string_view typed, const std::vector<std::string>& known) {
    // Bounds the table, which grows with the product of both lengths.
    if (typed.size() > 64) return std::nullopt;
    std::optional<std::string> best;
    std::size_t bestDistance = 3;
    for (const std::string& name : known) {
        const std::size_t distance = editDistance(typed, name);
        // Measured against the longer of the two: distance 1 needs at least 3 letters, distance 2
        // at least 5.
        if (distance < bestDistance && distance * 2 < std::max(typed.size(), name.size())) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace qv
