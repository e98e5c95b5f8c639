/*
 * Declares every plug-in parameter once, as one row of a constexpr table built with the chainable
 * Row helper, and derives everything else from that table. Static assertions check at compile time
 * that the rows cover the engine's slots exactly and that the roles naming other slots agree with
 * each other. A slot-to-row index, the group list, the numeric ranges, and the text shown and
 * parsed for each value all come from the rows. createParameterLayout turns the rows into JUCE
 * parameters placed in their groups. Lookups by slot take constant time; lookups by id walk the
 * table.
 */
#include "core/ParameterTable.h"

#include <charconv>
#include <cmath>

namespace veltrane
{
namespace
{
    using G = ParameterGroup;
    using K = ParameterKind;
    using R = RangeKind;
    using T = TextKind;
    using S = Slot;
    using E = EffectKind;

    /** Builds a row by naming its fields: the columns every row has first
        (by the macros below), then what sets this one apart. */
    class Row
    {
        // Defined before the builders that call it: clang evaluates the table
        // before it has seen a member template defined further down.
        template <typename Set>
        constexpr Row with (Set set) const
        {
            // Every builder copies the row and changes only the copy, so a chain stays a constant
            // expression and keeps each setting made earlier in it.
            auto changed = *this;
            set (changed.spec);
            return changed;
        }

    public:
        constexpr Row (const char* id, const char* name, G group, K kind, Slot slot)
        {
            // Only the five columns that the macros supply are set here; every other field keeps
            // the value ParameterSpec starts with until a builder changes it.
            spec.id = id;
            spec.name = name;
            spec.group = group;
            spec.kind = kind;
            spec.slot = slot;
        }

        constexpr Row range (R r) const { return with ([=] (ParameterSpec& s) { s.range = r; }); }
        constexpr Row defaultsTo (float v) const { return with ([=] (ParameterSpec& s) { s.defaultValue = v; }); }
        constexpr Row label (const char* l) const { return with ([=] (ParameterSpec& s) { s.label = l; }); }
        constexpr Row text (T t) const { return with ([=] (ParameterSpec& s) { s.text = t; }); }

        /** A level fader, in decibels. */
        constexpr Row decibels (float initial) const { return range (R::vol).defaultsTo (initial).label ("dB").text (T::dB); }

        /** Controllers 7 and 11 drive it: neither a host's automation lane
            nor a learned controller may fight them. */
        constexpr Row heldByVolumeControllers() const
        {
            // Both flags are cleared together. createParameterLayout passes automatable to the
            // host, while learnable is only carried in the row.
            return with ([] (ParameterSpec& s) { s.automatable = s.learnable = false; });
        }

        /** A switch that lets a section sound on a hand. */
        constexpr Row lets (Hand hand, Section section) const
        {
            // The role records which hand and section the switch lets sound; switchesUnique below
            // rejects two switches with the same pair.
            return with ([=] (ParameterSpec& s) { s.sectionSwitch = std::make_optional (SectionSwitchRole { hand, section }); });
        }

        /** A switch that sends a bus through an effect. */
        constexpr Row sends (Bus bus, E effect) const
        {
            return with ([=] (ParameterSpec& s) { s.effectSwitch = std::make_optional (EffectSwitchRole { effect, bus }); });
        }

        /** A switch that puts an effect on the whole instrument. */
        constexpr Row puts (E effect) const
        {
            // A bus of nullopt marks a switch for the whole instrument. switchesUnique compares
            // these switches too, so two whole-instrument switches for the same effect fail the
            // build.
            return with ([=] (ParameterSpec& s) { s.effectSwitch = std::make_optional (EffectSwitchRole { effect, std::nullopt }); });
        }

        /** The free form of a rate, which syncSwitch swaps for its synced partner. */
        constexpr Row freeRate (Slot syncSwitch, Slot syncedPartner) const
        {
            // The synced flag is false here and true in syncedRate; syncPairsMatch requires the
            // two forms of a rate to differ in it.
            return with ([=] (ParameterSpec& s) { s.sync = std::make_optional (SyncRole { syncSwitch, syncedPartner, false }); });
        }

        /** The synced form of a rate, which syncSwitch swaps in for its free partner. */
        constexpr Row syncedRate (Slot syncSwitch, Slot freePartner) const
        {
            return with ([=] (ParameterSpec& s) { s.sync = std::make_optional (SyncRole { syncSwitch, freePartner, true }); });
        }

        /** The switch of a radio pair whose state a saved state keeps when it has both or neither on. */
        constexpr Row leadsRadio (Slot partner) const
        {
            return with ([=] (ParameterSpec& s) { s.radio = std::make_optional (RadioRole { partner, true }); });
        }

        constexpr Row followsRadio (Slot partner) const
        {
            return with ([=] (ParameterSpec& s) { s.radio = std::make_optional (RadioRole { partner, false }); });
        }

        // This conversion lets the table below list Rows directly as ParameterSpec elements.
        constexpr operator ParameterSpec() const { return spec; }

    private:
        ParameterSpec spec;
    };

// #id turns the slot name into the id string, so every row's id spells its Slot enumerator: FL
// (bassVolume, ...) gets id "bassVolume" and Slot::bassVolume. The three macros differ only in the
// kind.
#define FL(id, name, g) Row (#id, name, G::g, K::floating, Slot::id)
#define SW(id, name, g) Row (#id, name, G::g, K::boolean, Slot::id)
#define CH(id, name, g) Row (#id, name, G::g, K::choice, Slot::id)

    // The row order is the order in which each group receives its parameters, and findParameter
    // returns the first row with a matching id. A choice default is an index into
    // noteDivisionNames: 2.0 gives "1/4". In each radio pair, the follower is the switch that
    // starts on (FlaTriangle, ChoTriangle). The two forms of each synced rate (vibrato speed,
    // delay time) name each other and the same SYNC switch.
    constexpr std::array<ParameterSpec, kNumParameters> table { {
        FL (masterVolume, "MASTER", volume).decibels (-3.0f).heldByVolumeControllers(),
        FL (bassVolume, "BASS", volume).decibels (-12.0f),
        SW (swBassOn, "BASS ON", volume).lets (Hand::left, Section::bass),
        FL (pianoVolume, "PIANO", volume).decibels (-12.0f),
        FL (bFilterAttack, "ATTACK", brassFilter).range (R::time).defaultsTo (0.001f).label ("sec").text (T::sec),
        FL (bFilterDecay, "DECAY", brassFilter).range (R::time).defaultsTo (5.0f).label ("sec").text (T::sec),
        FL (bFilterEmphasis, "EMPHASIS", brassFilter).range (R::emph).defaultsTo (0.0f).label ("scal").text (T::dec4),
        FL (bFilterContour, "CONTOUR", brassFilter).range (R::cutoff).defaultsTo (15000.0f).label ("Hz").text (T::hz),
        SW (bswRetrigger, "RETRIGGER", brassFilter),
        FL (lhBrass, "BRASS", leftHand).decibels (-12.0f),
        SW (lhswBrass, "BRASS ON", leftHand).lets (Hand::left, Section::brass),
        FL (lhPiano, "PIANO", leftHand).decibels (-12.0f),
        SW (lhswPiano, "PIANO ON", leftHand).lets (Hand::left, Section::piano),
        FL (lhClavichord, "CLAVICHORD", leftHand).decibels (-12.0f),
        SW (lhswClavichord, "CLAVICHORD ON", leftHand).lets (Hand::left, Section::clavichord),
        FL (lhCello, "CELLO", leftHand).decibels (-12.0f),
        SW (lhswCello, "CELLO ON", leftHand).lets (Hand::left, Section::cello),
        FL (lhViolin, "VIOLIN", leftHand).decibels (-12.0f),
        SW (lhswViolin, "VIOLIN ON", leftHand).lets (Hand::left, Section::violin),
        FL (stringsTimbre, "STRINGS TIMBRE", misc).range (R::unit).defaultsTo (0.5f).label ("Scal").text (T::centred),
        FL (pianoTimbre, "PIANO TIMBRE", misc).range (R::unit).defaultsTo (0.0f).label ("Scal").text (T::pct),
        FL (clavichTimbre, "CLAVICHORD TIMBRE", misc).range (R::clav).defaultsTo (820.0f).label ("Hz").text (T::hz),
        FL (velocityDepth, "VELOCITY DEPTH", misc).range (R::unit).defaultsTo (0.0f).label ("Scal").text (T::pct),
        FL (stringsAttack, "STRINGS ATTACK", misc).range (R::time).defaultsTo (0.001f).label ("sec").text (T::sec),
        FL (brassAttack, "BRASS ATTACK", misc).range (R::time).defaultsTo (0.001f).label ("sec").text (T::sec),
        FL (rhBrass, "BRASS", rightHand).decibels (-12.0f),
        SW (rhswBrass, "BRASS ON", rightHand).lets (Hand::right, Section::brass),
        FL (rhPiano, "PIANO", rightHand).decibels (-12.0f),
        SW (rhswPiano, "PIANO ON", rightHand).lets (Hand::right, Section::piano),
        FL (rhClavichord, "CLAVICHORD", rightHand).decibels (-12.0f),
        SW (rhswClavichord, "CLAVICHORD ON", rightHand).lets (Hand::right, Section::clavichord),
        FL (rhCello, "CELLO", rightHand).decibels (-12.0f),
        SW (rhswCello, "CELLO ON", rightHand).lets (Hand::right, Section::cello),
        FL (rhViolin, "VIOLIN", rightHand).decibels (-12.0f),
        SW (rhswViolin, "VIOLIN ON", rightHand).lets (Hand::right, Section::violin),
        FL (vibraSpeed, "SPEED", vibrato).range (R::vibSpeed).defaultsTo (0.1f).label ("Hz").text (T::hz).freeRate (S::vibraSync, S::vibraSpeedSynced),
        FL (vibraDepth, "DEPTH", vibrato).range (R::emph).defaultsTo (0.0f).label ("%").text (T::quarter),
        SW (vibraSwitch, "VIBRATO ON", vibrato).puts (E::vibrato),
        SW (vibraSync, "VIBRATO SYNC", vibrato),
        CH (vibraSpeedSynced, "VIB SYNCED", vibrato).defaultsTo (2.0f).syncedRate (S::vibraSync, S::vibraSpeed),
        FL (Sustain, "LENGTH", sustain).range (R::time).defaultsTo (0.001f).label ("sec").text (T::sec),
        SW (EffswBassPhasing, "BASS PHASE ON", effects).sends (Bus::bass, E::phasing),
        SW (EffswBassFlanger, "BASS FLANG ON", effects).sends (Bus::bass, E::flanger),
        SW (EffswBassChorus, "BASS CHORUS ON", effects).sends (Bus::bass, E::chorus),
        SW (EffswBassReso, "BASS RESO ON", effects).sends (Bus::bass, E::reso),
        SW (EffswBassDelay, "BASS DELAY ON", effects).sends (Bus::bass, E::delay),
        SW (EffswBrassPhasing, "BRASS PHASE ON", effects).sends (Bus::brass, E::phasing),
        SW (EffswBrassFlanger, "BRASS FLANG ON", effects).sends (Bus::brass, E::flanger),
        SW (EffswBrassChorus, "BRASS CHORUS ON", effects).sends (Bus::brass, E::chorus),
        SW (EffswBrassReso, "BRASS RESO ON", effects).sends (Bus::brass, E::reso),
        SW (EffswBrassDelay, "BRASS DELAY ON", effects).sends (Bus::brass, E::delay),
        SW (EffswPianosPhasing, "PIANOS PHASE ON", effects).sends (Bus::pianos, E::phasing),
        SW (EffswPianosFlanger, "PIANOS FLANG ON", effects).sends (Bus::pianos, E::flanger),
        SW (EffswPianosChorus, "PIANOS CHORUS ON", effects).sends (Bus::pianos, E::chorus),
        SW (EffswPianosReso, "PIANOS RESO ON", effects).sends (Bus::pianos, E::reso),
        SW (EffswPianosDelay, "PIANOS DELAY ON", effects).sends (Bus::pianos, E::delay),
        SW (EffswStringsPhasing, "STRINGS PHASE ON", effects).sends (Bus::strings, E::phasing),
        SW (EffswStringsFlanger, "STRINGS FLANG ON", effects).sends (Bus::strings, E::flanger),
        SW (EffswStringsChorus, "STRINGS CHORUS ON", effects).sends (Bus::strings, E::chorus),
        SW (EffswStringsReso, "STRINGS RESO ON", effects).sends (Bus::strings, E::reso),
        SW (EffswStringsDelay, "STRINGS DELAY ON", effects).sends (Bus::strings, E::delay),
        FL (PhaseColor, "PHASE COLOR", phasing).range (R::unit).defaultsTo (0.0f).label ("ratio").text (T::pct),
        SW (PhaseStereo, "PHASE STEREO", phasing).defaultsTo (1.0f),
        FL (PhaseLfoAsymetry, "PH LFO ASYMETRY", phasing).range (R::asym).defaultsTo (0.45f).label ("ratio").text (T::pct),
        FL (PhaseNbStageActive, "PH NB STAGES", phasing).range (R::stages).defaultsTo (4.0f).label ("scalar").text (T::integer),
        FL (PhaseLfoFrequency, "PH LFO FREQ", phasing).range (R::lfo).defaultsTo (0.1f).label ("scalar").text (T::hz),
        FL (PhaseWetAmount, "PH WET AMOUNT", phasing).range (R::unit).defaultsTo (1.0f).label ("ratio").text (T::pct),
        FL (PhaseSpread, "PH SPREAD", phasing).range (R::spread).defaultsTo (0.0f).label ("scalar").text (T::integer),
        FL (FlaLfoFreq, "FL LFO FREQ", flanger).range (R::lfo).defaultsTo (0.01f).label ("scalar").text (T::hz),
        FL (FlaLfoAsym, "FL LFO ASYMETRY", flanger).range (R::asym).defaultsTo (0.45f).label ("ratio").text (T::pct),
        FL (FlaColor, "FL COLOR", flanger).range (R::color).defaultsTo (0.1f).label ("ratio").text (T::pct),
        FL (FlaFeedBack, "FL FEEDBACK", flanger).range (R::feedback).defaultsTo (0.0f).label ("ratio").text (T::pct),
        SW (FlaSinus, "FL SINUS", flanger).leadsRadio (S::FlaTriangle),
        SW (FlaTriangle, "FL TRIANGLE", flanger).defaultsTo (1.0f).followsRadio (S::FlaSinus),
        SW (FlaStereoMode, "FL STEREO MODE", flanger).defaultsTo (1.0f),
        FL (FlaWetAmount, "FL WET AMOUNT", flanger).range (R::unit).defaultsTo (0.5f).label ("ratio").text (T::pct),
        SW (ChoTriangle, "CH TRIANGLE", chorus).defaultsTo (1.0f).followsRadio (S::ChoSinus),
        SW (ChoSinus, "CH SINUS", chorus).leadsRadio (S::ChoTriangle),
        SW (ChoStereoMode, "CH STEREO MODE", chorus).defaultsTo (1.0f),
        FL (ChoWetAmount, "CH WET AMOUNT", chorus).range (R::unit).defaultsTo (0.5f).label ("ratio").text (T::pct),
        FL (ChoLfoFreq, "CH LFO FREQ", chorus).range (R::lfo).defaultsTo (0.01f).label ("ratio").text (T::hz),
        FL (ChoDepth, "CH DEPTH", chorus).range (R::unit).defaultsTo (0.5f).label ("ratio").text (T::pct),
        FL (ChoAsym, "CH LFO ASYM", chorus).range (R::asym).defaultsTo (0.45f).label ("ratio").text (T::pct),
        FL (ResLowGain, "RE LOW", reso).range (R::gain).defaultsTo (1.0f).label ("scalar").text (T::dec2),
        FL (ResMidGain, "RE MID", reso).range (R::gain).defaultsTo (1.0f).label ("scalar").text (T::dec2),
        FL (ResHighGain, "RE HIGH", reso).range (R::gain).defaultsTo (1.0f).label ("scalar").text (T::dec2),
        FL (ResPattern, "RE PAT", reso).range (R::pattern).defaultsTo (3.0f).label ("scalar").text (T::dec2),
        FL (ResDryWet, "RE DRY/WET", reso).range (R::unit).defaultsTo (0.5f).label ("scalar").text (T::pct),
        FL (DelayTime, "DE TIME", delay).range (R::dtime).defaultsTo (400.0f).label ("ms").text (T::ms).freeRate (S::DelaySync, S::DelayTimeSynced),
        CH (DelayTimeSynced, "DE TIME SYNCED", delay).defaultsTo (2.0f).syncedRate (S::DelaySync, S::DelayTime),
        FL (DelayFlutter, "DE FLUTTER", delay).range (R::unit).defaultsTo (0.0f).label ("ratio").text (T::pct),
        FL (DelayFeedBack, "DE FEEDBACK", delay).range (R::dfeed).defaultsTo (0.5f).label ("ms").text (T::pct),
        FL (DelayMixAmount, "DE MIX", delay).range (R::unit).defaultsTo (0.0f).label ("%").text (T::pct),
        SW (DelayStereo, "DE STEREO", delay).defaultsTo (1.0f),
        SW (DelaySync, "DE SYNC", delay),
        FL (Accordage, "TUNING", accordage).range (R::tune).defaultsTo (440.0f).label ("Hz").text (T::hz),
    } };

#undef FL
#undef SW
#undef CH

    // Every slot of the engine's block is named by exactly one row.
    constexpr bool everySlotOnce()
    {
        // Each slot gets a counter starting at zero, and each row adds one to the counter of its
        // slot.
        std::array<int, kNumSlots> seen {};
        for (const auto& row : table)
            ++seen[(size_t) slotIndex (row.slot)];
        // A slot that no row names stays at 0 and one named twice reaches 2; either case fails the
        // static_assert below, so the build stops.
        for (auto n : seen)
            if (n != 1)
                return false;
        return true;
    }
    static_assert (everySlotOnce(), "the parameter table and the ParameterBlock slots must name the same parameters");

    // The row of each slot, for the roles that name other parameters by slot.
    constexpr std::array<int, kNumSlots> rowOfSlot()
    {
        // Each element holds the table index of the row for that slot. This is filled at compile
        // time, and everySlotOnce guarantees that every element is written exactly once.
        std::array<int, kNumSlots> rows {};
        for (size_t i = 0; i < table.size(); ++i)
            rows[(size_t) slotIndex (table[i].slot)] = (int) i;
        return rows;
    }
    constexpr auto rowIndexOfSlot = rowOfSlot();

    // This takes constant time and is usable in constant expressions, which lets the checks below
    // follow the slots named by a role.
    constexpr const ParameterSpec& rowOf (Slot slot) { return table[(size_t) rowIndexOfSlot[(size_t) slotIndex (slot)]]; }

    // A SYNC switch swaps two forms of one rate: each names the other and the
    // same switch, exactly one of them plays while it is on, and the synced
    // one is a note division.
    constexpr bool syncPairsMatch()
    {
        for (const auto& row : table)
        {
            if (! row.sync)
                continue;
            // For vibraSpeed, the partner is vibraSpeedSynced. That row must name vibraSpeed and
            // vibraSync in return, carry the opposite synced flag and be a choice. vibraSync
            // itself must be a switch.
            const auto& partner = rowOf (row.sync->partner);
            if (! partner.sync || partner.sync->partner != row.slot || partner.sync->syncSwitch != row.sync->syncSwitch
                || partner.sync->synced == row.sync->synced || rowOf (row.sync->syncSwitch).kind != K::boolean
                || (row.kind == K::choice) != row.sync->synced)
                return false;
        }
        return true;
    }
    static_assert (syncPairsMatch(), "each form of a synced rate must name the other and their SYNC switch");

    // Radio pairs: two switches naming each other, one of which leads.
    constexpr bool radioPairsMatch()
    {
        for (const auto& row : table)
        {
            if (! row.radio)
                continue;
            const auto& partner = rowOf (row.radio->partner);
            // Both rows must be switches, each must name the other, and exactly one of them leads.
            // For example, FlaSinus leads and FlaTriangle follows.
            if (row.kind != K::boolean || ! partner.radio || partner.radio->partner != row.slot || partner.radio->leads == row.radio->leads)
                return false;
        }
        return true;
    }
    static_assert (radioPairsMatch(), "the two switches of a radio pair must name each other, and one must lead");

    // No two switches claim the same section of a hand, or the same send.
    constexpr bool switchesUnique()
    {
        // Each pair of rows is compared once at compile time. A pair is rejected when it has the
        // same hand and section, or the same effect and bus, where an absent bus counts as equal
        // to another absent bus.
        for (size_t i = 0; i < table.size(); ++i)
            for (size_t j = i + 1; j < table.size(); ++j)
            {
                const auto &a = table[i], &b = table[j];
                if (a.sectionSwitch && b.sectionSwitch && a.sectionSwitch->hand == b.sectionSwitch->hand
                    && a.sectionSwitch->section == b.sectionSwitch->section)
                    return false;
                if (a.effectSwitch && b.effectSwitch && a.effectSwitch->effect == b.effectSwitch->effect
                    && a.effectSwitch->bus == b.effectSwitch->bus)
                    return false;
            }
        return true;
    }
    static_assert (switchesUnique(), "a section of a hand, or an effect of a bus, has one switch");

    // These entries must follow the order of ParameterGroup, because createParameterLayout files
    // each row under built[(size_t) row.group].
    constexpr std::array<GroupSpec, kNumParameterGroups> groups { {
        { "GRP_VOLUME", "MAIN VOLUME" },
        { "GRP_BRASSFILTER", "BRASS FILTER" },
        { "GRP_LEFTHAND", "LEFT HAND VOLUME" },
        { "GRP_MISC", "MISCELANEOUS" },
        { "GRP_RIGHTHAND", "RIGHT HAND VOLUME" },
        { "GRP_VIBRATO", "VIBRATO" },
        { "GRP_SUSTAIN", "SUSTAIN" },
        { "GRP_EFFECTS", "EFFECTS" },
        { "GRP_PHASING", "PHASING" },
        { "GRP_FLANGER", "FLANGER" },
        { "GRP_CHORUS", "CHORUS" },
        { "GRP_RESO", "RESO" },
        { "GRP_DELAY", "DELAY" },
        { "GRP_ACCORDAGE", "ACCORDAGE" },
    } };

    struct RangeRow
    {
        float start, end, interval;
        bool centred;
        // centre is only read when centred is true; the other rows fill it with 0.
        float centre; // value at the middle of the control, when centred
    };

    RangeRow rangeRow (RangeKind r)
    {
        switch (r)
        {
            // Levels run from -100 to 0 dB in steps of 0.01, with the middle of the control at -12
            // dB rather than at -50.
            case R::vol:      return { -100.0f, 0.0f, 0.01f, true, -12.0f };
            // Times run from 1 ms to 10 s, with 2 s at the middle of the control, which leaves
            // more of its travel for short times.
            case R::time:     return { 0.001f, 10.0f, 0.001f, true, 2.0f };
            case R::cutoff:   return { 20.0f, 20000.0f, 10.0f, true, 1000.0f };
            case R::unit:     return { 0.0f, 1.0f, 0.01f, false, 0.0f };
            case R::emph:     return { 0.0f, 1.5f, 0.1f, false, 0.0f };
            case R::clav:     return { 820.0f, 5000.0f, 10.0f, false, 0.0f };
            case R::vibSpeed: return { 0.1f, 20.0f, 0.1f, false, 0.0f };
            case R::asym:     return { 0.45f, 0.85f, 0.01f, false, 0.0f };
            // Stage counts step by 2, so the values are 2, 4, 6 and 8.
            case R::stages:   return { 2.0f, 8.0f, 2.0f, false, 0.0f };
            case R::lfo:      return { 0.01f, 10.0f, 0.01f, false, 0.0f };
            case R::spread:   return { 0.0f, 2.0f, 1.0f, false, 0.0f };
            case R::color:    return { 0.1f, 0.8f, 0.01f, false, 0.0f };
            case R::feedback: return { -0.9f, 0.9f, 0.01f, false, 0.0f };
            case R::gain:     return { 0.0f, 2.0f, 0.01f, false, 0.0f };
            case R::pattern:  return { 0.0f, 12.0f, 0.001f, false, 0.0f };
            case R::dtime:    return { 15.0f, 1500.0f, 0.1f, false, 0.0f };
            case R::dfeed:    return { 0.0f, 0.95f, 0.001f, false, 0.0f };
            case R::tune:     return { 420.0f, 460.0f, 0.01f, false, 0.0f };
            case R::none:     break;
        }
        // R::none, and any value the switch does not return for, gives 0..1 with an interval of 0,
        // which means no snapping. Switches and choices have no range set and reach this case, but
        // the layout does not use a range for them.
        return { 0.0f, 1.0f, 0.0f, false, 0.0f };
    }

    // to_chars, unlike printf, ignores the locale: a host running in a locale
    // with a decimal comma must still show "0.50 %", which the parse reads back.
    juce::String fixed (double value, int decimals)
    {
        // The buffer is sized to fit the longest fixed-notation text a double can produce.
        char buffer[400]; // room for the widest double in fixed notation
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
        // If to_chars fails, the text falls back to juce::String's own formatting with the same
        // number of decimals.
        if (error != std::errc())
            return juce::String (value, decimals);
        return juce::String (buffer, (size_t) (end - buffer));
    }
} // namespace

// These accessors return the constexpr tables themselves, which live for the whole program.
const std::array<GroupSpec, kNumParameterGroups>& parameterGroups() noexcept { return groups; }

const std::array<ParameterSpec, kNumParameters>& parameterTable() noexcept { return table; }

const ParameterSpec& parameterInSlot (Slot slot) noexcept { return rowOf (slot); }

const ParameterSpec* findParameter (const juce::String& id) noexcept
{
    // This is a linear, case-sensitive walk. It returns the first row whose id matches, or null
    // when there is none.
    for (const auto& row : table)
        if (id == row.id)
            return &row;
    return nullptr;
}

const juce::StringArray& noteDivisionNames()
{
    // The position of each name is the choice index that choice parameters store, so reordering
    // the names changes what saved indices mean.
    static const juce::StringArray names { "1/1", "1/2", "1/4", "1/4D", "1/8", "1/8D", "1/16" };
    return names;
}

juce::NormalisableRange<float> makeRange (RangeKind r)
{
    const auto row = rangeRow (r);
    // A skew of 1.0 is linear. The centred ranges then replace it with the skew that puts their
    // centre at the middle of the control.
    juce::NormalisableRange<float> range (row.start, row.end, row.interval, 1.0f, false);
    if (row.centred)
        range.setSkewForCentre (row.centre);
    return range;
}

juce::String parameterText (TextKind text, float value)
{
    const double v = value;
    switch (text)
    {
        // The text for each kind carries its unit, and parseParameterText undoes the scaling.
        case T::dB:      return fixed (v, 1) + " dB";
        case T::sec:     return fixed (v, 3) + " Sec";
        case T::hz:      return fixed (v, 2) + " Hz";
        case T::ms:      return fixed (v, 0) + " ms";
        // 0.5 shows as "50.00 %".
        case T::pct:     return fixed (value * 100.0f, 2) + " %";
        // A value of 0.5 shows as "0.00 %" and 0.75 as "25.00 %", so the middle of the range reads
        // as zero.
        case T::centred: return fixed ((value - 0.5f) * 100.0f, 2) + " %";
        // 1.5 shows as "37.50 %": a quarter of the value, as a percentage.
        case T::quarter: return fixed (value * 0.25f * 100.0f, 2) + " %";
        case T::integer: return fixed (v, 0);
        case T::dec2:    return fixed (v, 2);
        // Four decimals, formatted by juce::String rather than by fixed.
        case T::dec4:    return juce::String (v, 4);
        case T::none:    break;
    }
    // T::none, and any kind the switch does not return for, uses juce::String's default formatting
    // of the value.
    return juce::String (v);
}

double numberFromText (const juce::String& text)
{
    // getDoubleValue reads the leading number and ignores the unit after it, so "50 %" gives 50
    // and "-3.0 dB" gives -3. A NaN is turned into 0.
    const double n = text.getDoubleValue();
    return std::isnan (n) ? 0.0 : n;
}

float parseParameterText (TextKind text, const juce::String& typed)
{
    // The number in the units the text shows; the parameter's range limits it
    // (the framework snaps every value it is given to the range, ends included).
    const double n = numberFromText (typed);
    switch (text)
    {
        // Each case here inverts the matching case in parameterText: "50 %" gives 0.5 as a pct.
        case T::pct:     return (float) (n / 100.0);
        // "25 %" typed for a centred value gives 0.75.
        case T::centred: return (float) (n / 100.0 + 0.5);
        // "37.5 %" for a quarter value gives 1.5.
        case T::quarter: return (float) (n / 100.0 * 4.0);
        // These kinds show the value without scaling, so the number typed is the value: "400 ms"
        // gives 400.
        case T::dB: case T::sec: case T::hz: case T::ms:
        case T::integer: case T::dec2: case T::dec4: case T::none: break;
    }
    return (float) n;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // One group object is built per entry of groups, and the rows are then sorted into them by
    // their group index.
    std::array<std::unique_ptr<juce::AudioProcessorParameterGroup>, kNumParameterGroups> built;
    for (size_t g = 0; g < groups.size(); ++g)
        built[g] = std::make_unique<juce::AudioProcessorParameterGroup> (groups[g].id, groups[g].name, "|");

    for (const auto& row : table)
    {
        // Every parameter gets version hint 1.
        const juce::ParameterID pid (row.id, 1);
        const bool automatable = row.automatable;
        std::unique_ptr<juce::RangedAudioParameter> parameter;

        switch (row.kind)
        {
            case K::floating:
            {
                // The text kind is captured by value, so each lambda keeps its own copy after this
                // loop moves on to the next row.
                const auto text = row.text;
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (row.label)
                                      .withAutomatable (automatable)
                                      .withStringFromValueFunction ([text] (float v, int) { return parameterText (text, v); })
                                      .withValueFromStringFunction ([text] (const juce::String& s) { return parseParameterText (text, s); });
                parameter = std::make_unique<juce::AudioParameterFloat> (pid, row.name, makeRange (row.range), row.defaultValue, attributes);
                break;
            }
            case K::boolean:
                // A switch starts on when its default is above one half, so defaultsTo (1.0f)
                // turns it on.
                parameter = std::make_unique<juce::AudioParameterBool> (pid, row.name, row.defaultValue > 0.5f,
                                                                        juce::AudioParameterBoolAttributes().withAutomatable (automatable));
                break;
            case K::choice:
                // The default is truncated to an index into noteDivisionNames.
                parameter = std::make_unique<juce::AudioParameterChoice> (pid, row.name, noteDivisionNames(), (int) row.defaultValue,
                                                                          juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
                break;
        }

        // This indexing relies on groups following the order of ParameterGroup.
        built[(size_t) row.group]->addChild (std::move (parameter));
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The groups are added to the layout in the order of the groups array, with each group's
    // parameters in table order.
    for (auto& group : built)
        layout.add (std::move (group));
    return layout;
}
} // namespace veltrane
