#pragma once

#include "engine/ParameterSlots.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace veltrane
{
/** A snapshot value: the latest one and the one before it. */
struct ValuePair
{
    double cur = 0.0;
    double prev = 0.0;
};

/** The six sections of every key, in voice order. */
enum class Section : int
{
    bass,
    piano,
    clavichord,
    brass,
    cello,
    violin
};

inline constexpr int kNumSections = 6;
inline constexpr int kNumFootages = 9;

/** Footage outputs of the tone generator, in output order. */
enum Footage : int
{
    F16, F8, F4, F2, F1, M16, M8, M4, M2
};

/** One footage a section mixes, and its weight. */
struct FootageTerm
{
    Footage footage = F16;
    double weight = 0.0;
};

/** The footages each section mixes, in footage order, the same for every
    patch: the voicings' weights and the voices' choice of which footages to
    form at all both come from here. */
struct SectionFootages
{
    std::array<FootageTerm, kNumFootages> terms {};
    int count = 0;

    constexpr SectionFootages (std::initializer_list<FootageTerm> list)
    {
        for (const auto& t : list)
            terms[(std::size_t) count++] = t;
    }
};

inline constexpr SectionFootages kSectionFootages[kNumSections] = {
    { { M16, 1.0 } },                                               // bass
    { { F4, 0.17782794100389229 /* -15 dB */ }, { M8, 1.0 } },      // piano
    { { M8, 1.0 } },                                                // clavichord
    { { F8, 1.0 }, { F4, 0.5 }, { F2, 0.25 }, { F1, 0.125 } },      // brass
    { { F8, 1.0 }, { F4, 0.5 }, { F2, 0.25 }, { F1, 0.125 } },      // cello
    { { F4, 1.0 }, { F2, 0.5 }, { F1, 0.25 } },                     // violin
};

/** Whether some section mixes the footage. */
constexpr bool isMixedFootage (Footage footage) noexcept
{
    for (const auto& section : kSectionFootages)
        for (int t = 0; t < section.count; ++t)
            if (section.terms[(std::size_t) t].footage == footage)
                return true;
    return false;
}

/** The constant voicing of one section: envelope shape, footage weights and
    the key-tracked filter settings. */
struct SectionVoicing
{
    ValuePair attack, decay, sustain, release;
    std::array<ValuePair, kNumFootages> weights {};
    ValuePair cutoffBase, keyTrack;
};

/** The engine's view of the parameters.

    The processor stores the address of each parameter's raw value once; the
    engine copies every value through them at the start of every render
    slice, so one slice always sees one value per parameter and can tell what
    changed since the slice before. */
class ParameterBlock
{
public:
    ParameterBlock();

    void setAddress (Slot slot, const std::atomic<float>* address) noexcept;
    const std::atomic<float>* address (Slot slot) const noexcept { return addresses[(std::size_t) slotIndex (slot)]; }

    /** A count the owner of the values raises after every value it stores
        (null: none). While it stands still and the last snapshot moved
        nothing, the next snapshot is the same one again and reads nothing. */
    void setMoveCount (const std::atomic<std::uint32_t>* count) noexcept { moveCount = count; }

    /** prev = cur, then cur = the raw value widened to double (a null address keeps cur). */
    void takeSnapshot() noexcept;

    double cur (Slot slot) const noexcept { return snapshot[(std::size_t) slotIndex (slot)].cur; }
    double prev (Slot slot) const noexcept { return snapshot[(std::size_t) slotIndex (slot)].prev; }

    /** cur differs from prev; a NaN on either side counts as a change. */
    bool changed (Slot slot) const noexcept
    {
        const auto& p = snapshot[(std::size_t) slotIndex (slot)];
        return ! (p.cur == p.prev);
    }

    /** Whether any value's bits moved at the last snapshot (a NaN counts as moving). */
    bool anyChanged() const noexcept { return anyMoved; }

    /** Switch rule: on when the value is greater than 0.5. */
    bool isOn (Slot slot) const noexcept { return cur (slot) > 0.5; }

    const SectionVoicing& voicing (Section section) const noexcept { return voicings[(std::size_t) section]; }

private:
    bool anyMoved = true;
    const std::atomic<std::uint32_t>* moveCount = nullptr;
    std::uint32_t movesSeen = 0;
    std::array<const std::atomic<float>*, (std::size_t) kNumSlots> addresses {};
    std::array<ValuePair, (std::size_t) kNumSlots> snapshot {};
    std::array<SectionVoicing, (std::size_t) kNumSections> voicings {};
};
} // namespace veltrane
