#pragma once

namespace veltrane
{
/** The instrument's 61 keys, F1 to F6, and the split between its two hands.
    Everything that plays, shows or checks the keys reads them here. */
inline constexpr int kLowestKey = 29;  // F1
inline constexpr int kHighestKey = 89; // F6
inline constexpr int kNumKeys = kHighestKey - kLowestKey + 1;
inline constexpr int kLastLeftHandKey = 55; // the split sits between G3 and G#3
inline constexpr int kFirstRightHandKey = kLastLeftHandKey + 1;

constexpr bool isLeftHand (int key) noexcept { return key <= kLastLeftHandKey; }
} // namespace veltrane
