#pragma once

#include <array>

namespace veltrane
{
/** Where one key's footages come from: the master oscillator it reads, and
    five squares one octave apart (16', 8', 4', 2', 1') taken from that
    master's phase by exact octave multiplication. Fixed for the key's life;
    the voice lanes form the squares, mix them into the four two-octave
    mixtures and smooth all nine. */
struct FootageLayout
{
    /** Every footage is smoothed by a one-pole low-pass at this cutoff. */
    static constexpr double kSmoothingHz = 4000.0;

    /** The master the key reads: k semitones above F sharp. */
    int master = 0;
    /** For each square its shift s and its octave factor 2^s (0 for a square
        below the master, s < 0, which stays silent). */
    std::array<int, 5> shift {};
    std::array<double, 5> scale {};

    static FootageLayout ofKey (int key) noexcept
    {
        FootageLayout f;
        f.master = (key % 12 + 6) % 12;
        const int octaveBase = 7 - (key - 6) / 12;
        for (int r = -1; r <= 3; ++r)
        {
            const int s = r + 8 - octaveBase;
            const auto i = (size_t) (r + 1);
            f.shift[i] = s >= 0 ? s : 0;
            f.scale[i] = s >= 0 ? (double) (1 << s) : 0.0;
        }
        return f;
    }
};
} // namespace veltrane
