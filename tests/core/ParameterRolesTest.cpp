// What the table says each parameter is, held against what the engine and
// the processor do with it. The tools, the benchmarks and the panel act on
// these columns alone, so a role that drifted from the sound would mislead
// all of them at once.

#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
juce::MidiMessage noteOn (int key) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) 100); }

bool sameSamples (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

double peakOf (const juce::AudioBuffer<double>& b)
{
    return juce::jmax (peak (channel (b, 0)), peak (channel (b, 1)));
}

/** The bus each section is mixed into, as the instrument is built. */
Bus busOf (Section section)
{
    switch (section)
    {
        case Section::bass:       return Bus::bass;
        case Section::brass:      return Bus::brass;
        case Section::piano:
        case Section::clavichord: return Bus::pianos;
        case Section::cello:
        case Section::violin:     return Bus::strings;
    }
    return Bus::bass;
}

/** The rows that have a role; a role nobody has would pass every test vacuously. */
template <typename Has>
std::vector<const ParameterSpec*> rowsWith (Has has)
{
    std::vector<const ParameterSpec*> rows;
    for (const auto& row : parameterTable())
        if (has (row))
            rows.push_back (&row);
    EXPECT_FALSE (rows.empty());
    return rows;
}

/** A key in the middle of a hand. */
int keyOf (Hand hand) { return hand == Hand::left ? (kLowestKey + kLastLeftHandKey) / 2 : (kFirstRightHandKey + kHighestKey) / 2; }
} // namespace

TEST (ParameterRoles, ASectionSwitchTurnsOnItsSectionOnItsHandAndNothingElse)
{
    for (const auto* row : rowsWith ([] (const ParameterSpec& r) { return r.sectionSwitch.has_value(); }))
    {
        SCOPED_TRACE (row->id);
        EXPECT_EQ (row->kind, ParameterKind::boolean);

        EngineRig rig;
        rig.set (row->slot, 1.0);
        rig.renderLeft (32); // one control update reads the switch

        // The engine's own reading, for every key and every section.
        int wrong = 0;
        for (int key = kLowestKey; key <= kHighestKey; ++key)
            for (int s = 0; s < kNumSections; ++s)
            {
                const auto section = static_cast<Section> (s);
                const bool onHand = isLeftHand (key) == (row->sectionSwitch->hand == Hand::left);
                const bool expected = onHand && section == row->sectionSwitch->section;
                if (rig.engine().voiceForKey (key).isSectionOn (section) != expected && wrong++ == 0)
                    ADD_FAILURE() << "key " << key << ": section " << s << (expected ? " is off" : " is on");
            }
    }
}

TEST (ParameterRoles, ASendPutsItsEffectOnItsBusAndLeavesTheOtherBusesAlone)
{
    // One section switch per bus, found by its role: the section that sounds.
    std::map<Bus, const ParameterSpec*> sectionOfBus;
    for (const auto& row : parameterTable())
        if (row.sectionSwitch && row.sectionSwitch->hand == Hand::right)
            sectionOfBus.emplace (busOf (row.sectionSwitch->section), &row);
    for (const auto& row : parameterTable())
        if (row.sectionSwitch)
            sectionOfBus.emplace (busOf (row.sectionSwitch->section), &row); // the bass plays on the left hand only
    ASSERT_EQ ((int) sectionOfBus.size(), kNumBuses);

    const auto play = [] (const ParameterSpec& section, const ParameterSpec* send)
    {
        ProcessorRig rig;
        rig.set (section.id, 1.0f);
        rig.set ("DelayMixAmount", 0.5f); // the delay is silent at its default mix
        if (send != nullptr)
            rig.set (send->id, 1.0f);
        const int key = keyOf (section.sectionSwitch->hand);
        return rig.render (24000, { { 0, noteOn (key) }, { 4800, juce::MidiMessage::noteOff (1, key) } });
    };

    std::map<Bus, juce::AudioBuffer<double>> dry;
    for (const auto& [bus, section] : sectionOfBus)
    {
        dry[bus] = play (*section, nullptr);
        ASSERT_GT (peakOf (dry[bus]), 1.0e-3);
    }

    for (const auto* row : rowsWith ([] (const ParameterSpec& r) { return r.effectSwitch && r.effectSwitch->bus; }))
    {
        SCOPED_TRACE (row->id);
        const Bus own = *row->effectSwitch->bus;
        EXPECT_FALSE (sameSamples (play (*sectionOfBus.at (own), row), dry.at (own))) << "the send changes nothing on its own bus";

        const Bus other = static_cast<Bus> (((int) own + 1) % kNumBuses);
        EXPECT_TRUE (sameSamples (play (*sectionOfBus.at (other), row), dry.at (other))) << "the send reaches another bus";
    }
}

TEST (ParameterRoles, ASyncSwitchSwapsWhichFormOfARatePlays)
{
    // Everything sounding: every section and every effect on, every float at
    // the middle of its travel (which gives the vibrato depth and the delay a mix).
    const auto render = [] (const ParameterSpec& syncSwitch, bool synced, const ParameterSpec* moved)
    {
        ProcessorRig rig;
        for (const auto& row : parameterTable())
        {
            auto* p = rig.processor().parameters.getParameter (row.id);
            if (row.kind == ParameterKind::floating)
                p->setValueNotifyingHost (0.5f);
            if (row.sectionSwitch || row.effectSwitch)
                p->setValueNotifyingHost (1.0f);
        }
        rig.set (syncSwitch.id, synced ? 1.0f : 0.0f);
        if (moved != nullptr)
            rig.processor().parameters.getParameter (moved->id)->setValueNotifyingHost (0.2f);
        const int key = keyOf (Hand::right);
        return rig.render (72000, { { 0, noteOn (key) }, { 9600, juce::MidiMessage::noteOff (1, key) } });
    };

    for (const auto* row : rowsWith ([] (const ParameterSpec& r) { return r.sync.has_value(); }))
    {
        SCOPED_TRACE (row->id);
        const auto& syncSwitch = parameterInSlot (row->sync->syncSwitch);
        const auto& partner = parameterInSlot (row->sync->partner);

        // While this form plays, moving it is heard and moving its partner is not.
        const auto base = render (syncSwitch, row->sync->synced, nullptr);
        EXPECT_FALSE (sameSamples (render (syncSwitch, row->sync->synced, row), base)) << "moving the form that plays is not heard";
        EXPECT_TRUE (sameSamples (render (syncSwitch, row->sync->synced, &partner), base)) << partner.id << " is heard while swapped out";
    }
}
