#pragma once

// The engine's slots, in the order in which ParameterBlock stores them.
// The parameter table (core) lists the same ids in the host's order and names
// each row's slot; it checks, as it compiles, that each slot has one row.
// The count of parameters everywhere is the count of this list.
#define VELTRANE_PARAMETER_SLOTS(X) \
    X(masterVolume) X(bassVolume) X(pianoVolume) X(swBassOn) \
    X(bFilterAttack) X(bFilterDecay) X(bFilterEmphasis) X(bFilterContour) X(bswRetrigger) \
    X(lhBrass) X(lhswBrass) X(lhPiano) X(lhswPiano) X(lhClavichord) X(lhswClavichord) \
    X(lhCello) X(lhswCello) X(lhViolin) X(lhswViolin) \
    X(stringsTimbre) X(pianoTimbre) X(clavichTimbre) X(stringsAttack) X(brassAttack) X(velocityDepth) \
    X(rhBrass) X(rhswBrass) X(rhPiano) X(rhswPiano) X(rhClavichord) X(rhswClavichord) \
    X(rhCello) X(rhswCello) X(rhViolin) X(rhswViolin) \
    X(vibraSpeed) X(vibraDepth) X(vibraSwitch) X(vibraSpeedSynced) X(vibraSync) X(Sustain) \
    X(EffswBassPhasing) X(EffswBassFlanger) X(EffswBassChorus) X(EffswBassReso) X(EffswBassDelay) \
    X(EffswBrassPhasing) X(EffswBrassFlanger) X(EffswBrassChorus) X(EffswBrassReso) X(EffswBrassDelay) \
    X(EffswPianosPhasing) X(EffswPianosFlanger) X(EffswPianosChorus) X(EffswPianosReso) X(EffswPianosDelay) \
    X(EffswStringsPhasing) X(EffswStringsFlanger) X(EffswStringsChorus) X(EffswStringsReso) X(EffswStringsDelay) \
    X(PhaseColor) X(PhaseStereo) X(PhaseLfoAsymetry) X(PhaseNbStageActive) X(PhaseLfoFrequency) \
    X(PhaseWetAmount) X(PhaseSpread) \
    X(FlaLfoFreq) X(FlaLfoAsym) X(FlaColor) X(FlaFeedBack) X(FlaSinus) X(FlaTriangle) X(FlaWetAmount) X(FlaStereoMode) \
    X(ChoSinus) X(ChoTriangle) X(ChoLfoFreq) X(ChoDepth) X(ChoWetAmount) X(ChoStereoMode) X(ChoAsym) \
    X(ResLowGain) X(ResMidGain) X(ResHighGain) X(ResDryWet) X(ResPattern) \
    X(DelayTime) X(DelayFeedBack) X(DelayMixAmount) X(DelayStereo) X(DelayTimeSynced) X(DelayFlutter) X(DelaySync) \
    X(Accordage)

namespace veltrane
{
enum class Slot : int
{
#define VELTRANE_SLOT_ENUM(name) name,
    VELTRANE_PARAMETER_SLOTS (VELTRANE_SLOT_ENUM)
#undef VELTRANE_SLOT_ENUM
};

inline constexpr int kNumSlots = 0
#define VELTRANE_SLOT_COUNT(name) +1
    VELTRANE_PARAMETER_SLOTS (VELTRANE_SLOT_COUNT)
#undef VELTRANE_SLOT_COUNT
    ;

/** The parameter id stored in a slot. */
const char* slotId (Slot slot) noexcept;

constexpr int slotIndex (Slot slot) noexcept { return static_cast<int> (slot); }
} // namespace veltrane
