// Fitting one recall hit to its size cap and to what is left of the answer's character
// budget: a long passage keeps the lines holding the most question keys, each with its
// neighbours, and marks the gaps with "…" lines. Every hit given back has been paid for.
#pragma once

#include "pemrik_core/recall/recall.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemrik_core::recall {

// The characters a shown hit may keep (more for the first five), and a neighbour shown
// around it.
inline std::uint64_t hit_cap(std::size_t number) { return number < 5 ? 3200 : 800; }
inline constexpr std::uint64_t kNeighbourCap = 400;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

std::optional<RecallHit> bounded_hit(const RecallHit& hit, const std::vector<std::string>& keys, std::uint64_t cap,
                                     bool context, std::uint64_t& budget);
// The same of a hit given up to it, which then keeps its text where the text fits.
std::optional<RecallHit> bounded_hit(RecallHit&& hit, const std::vector<std::string>& keys, std::uint64_t cap,
                                     bool context, std::uint64_t& budget);

// (distinct keys held, line index) for the lines holding any key, most keys first.
std::vector<std::pair<std::size_t, std::size_t>> window(const std::vector<std::string_view>& lines,
                                                        const std::vector<std::string>& keys);

std::string render_lines(const std::map<std::size_t, std::string>& kept, std::size_t line_count);

// Length in characters (Unicode scalar values).
std::uint64_t characters(std::string_view text);

}  // namespace pemrik_core::recall
