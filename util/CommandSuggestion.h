#pragma once
// The command a misspelled one was most likely meant to be.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The known command closest to typed (fewest single-letter edits, ties to the
// earlier one), when it is close enough to be a slip: at most 2 edits, and
// fewer than half of typed's letters.
std::optional<std::string> closestCommand(std::string_view typed, const std::vector<std::string>& known);

}  // namespace qv
