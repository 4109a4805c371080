// The checks every property list passes before the property-list library reads it: web
// archives and other apps' files come from outside, and the library copies an object each
// time it is referenced and recurses over nesting.
#pragma once

#include <string_view>

namespace pemrik_core::extract::plist {

// Whether a binary ("bplist00") or XML property list stays within the limits: every
// reference inside the file, no cycles, bounded depth and a bounded number of items once
// references are expanded (binary); bounded nesting (XML).
bool within_limits(std::string_view bytes);

}  // namespace pemrik_core::extract::plist
