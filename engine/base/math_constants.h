// Constants of the engine's arithmetic.
#pragma once

namespace tsl2 {

// The engine's value of pi: the single nearest 3.141592, not the true pi.
// Every angle of a run (projection steps, ray directions, scattering) is
// computed with it, so a change would move every history's path and the
// result file would no longer match the reference results it is checked
// against bit for bit.
inline constexpr float Pi = 3.141592f;

}  // namespace tsl2
