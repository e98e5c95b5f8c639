#include "effects/Lfo.h"

#include <cmath>

namespace veltrane
{
void Lfo::wrapLargeStep() noexcept
{
    // A step of more than a whole cycle would otherwise let the phase climb
    // for ever, and every read-out's wrap loop would grow with it.
    phase = std::fmod (phase, kTwoPi);
}
} // namespace veltrane
