#include "engine/ParameterBlock.h"

#include "effects/SilenceSkipping.h"

#include <cmath>
#include <cstring>

namespace veltrane
{
const char* slotId (Slot slot) noexcept
{
    static constexpr const char* ids[] = {
#define VELTRANE_SLOT_NAME(name) #name,
        VELTRANE_PARAMETER_SLOTS (VELTRANE_SLOT_NAME)
#undef VELTRANE_SLOT_NAME
    };
    const auto i = slotIndex (slot);
    return (i >= 0 && i < kNumSlots) ? ids[i] : "";
}

namespace
{
    SectionVoicing makeVoicing (double attack, double decay, double sustainDb, double release, Section section,
                                double cutoffBase, double keyTrack)
    {
        SectionVoicing v;
        v.attack.cur = attack;
        v.decay.cur = decay;
        v.sustain.cur = sustainDb;
        v.release.cur = release;
        const auto& footages = kSectionFootages[(size_t) section];
        for (int t = 0; t < footages.count; ++t)
            v.weights[(size_t) footages.terms[(size_t) t].footage].cur = footages.terms[(size_t) t].weight;
        v.cutoffBase.cur = cutoffBase;
        v.keyTrack.cur = keyTrack;
        return v;
    }
} // namespace

ParameterBlock::ParameterBlock()
{
    // The first control update compares against these two: the tuning is
    // applied only when it differs from 440 Hz, and the strings tilt is always
    // computed on the first update (Accordage and stringsTimbre placeholders).
    snapshot[(size_t) slotIndex (Slot::Accordage)].cur = 440.0;
    snapshot[(size_t) slotIndex (Slot::stringsTimbre)].cur = 0.0;

    // Percussive sections (sustain -100 dB = level 0) and sustaining ones.
    voicings[(size_t) Section::bass] = makeVoicing (0.005, 3.833, -100.0, 1.0, Section::bass, 100.0, 1.0);
    voicings[(size_t) Section::piano] = makeVoicing (0.005, 3.833, -100.0, 1.0, Section::piano, 100.0, 1.0);
    voicings[(size_t) Section::clavichord] = makeVoicing (0.001, 1.596, -100.0, 3.209, Section::clavichord, 0.0, 0.0);
    voicings[(size_t) Section::brass] = makeVoicing (0.5, 0.5, 0.0, 1.0, Section::brass, 0.0, 0.0);
    voicings[(size_t) Section::cello] = makeVoicing (0.027, 10.0, 0.0, 0.156, Section::cello, 0.0, 0.0);
    voicings[(size_t) Section::violin] = makeVoicing (0.027, 10.0, 0.0, 0.156, Section::violin, 0.0, 0.0);
}

void ParameterBlock::setAddress (Slot slot, const std::atomic<float>* address) noexcept
{
    addresses[(size_t) slotIndex (slot)] = address;
}

void ParameterBlock::takeSnapshot() noexcept
{
    // Every value is a cache line of its own somewhere in the parameter tree:
    // a block at rest in a host finds them all cold. Unmoved since a snapshot
    // that moved nothing, every prev already equals its cur, bit for bit.
    if (moveCount != nullptr)
    {
        // Acquired before the values are read: a value stored after this
        // reading raises the count again, and the next snapshot takes it.
        const auto moves = moveCount->load (std::memory_order_acquire);
        if (! anyMoved && moves == movesSeen && silenceSkippingEnabled())
            return;
        movesSeen = moves;
    }

    bool moved = false;
    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        auto& pair = snapshot[i];
        pair.prev = pair.cur;
        if (const auto* a = addresses[i])
            pair.cur = (double) a->load (std::memory_order_relaxed);
        // Bits, not values: -0 after +0 is a move, and a NaN never settles.
        moved = moved || std::memcmp (&pair.cur, &pair.prev, sizeof (double)) != 0 || pair.cur != pair.cur;
    }
    anyMoved = moved;
}
} // namespace veltrane
