// What the processor this process runs on can do beyond the build's baseline, asked once:
// the text scans use 32-byte instructions where it has them.
#pragma once

namespace pemrik_core::cpu {

// Whether the processor has the AVX2 instructions (always false off x86-64).
bool has_avx2();

}  // namespace pemrik_core::cpu
