/*
 * Checks that the processor's parameters, as a host sees them, match parameterTable() row by row.
 * The rows must be split into fourteen flat groups in table order, and each parameter's id, name,
 * label, kind and default must match its row. For a chosen set of parameters it also checks
 * ranges, skews, stepping, display text and the parsing of typed text. Each test builds a fresh
 * VeltranesAudioProcessor and reaches parameters by id through its parameters state, using the
 * small helpers below. Where a test spells out expected values by hand, a change to a table row
 * must be made here as well.
 */
#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"

#include <gtest/gtest.h>

#include <set>

using namespace veltrane;

namespace
{
// Throws instead of returning null, so a missing id fails only the current test and names the id.
// gtest reports an uncaught exception as a test failure rather than crashing the run.
juce::RangedAudioParameter& parameter (VeltranesAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

// Maps a 0..1 host value to the plain value through the parameter's range, skew included, so
// expectations can be written in the parameter's own units.
float valueOf (juce::RangedAudioParameter& p, float normalised) { return p.convertFrom0to1 (normalised); }

// The tolerance is relative above magnitude 1 and absolute below it. For 15000 it allows ±1.5; for
// 0.001 or 0.5 it allows ±0.0001.
double tolerance (double expected) { return 1.0e-4 * std::max (1.0, std::abs (expected)); }
} // namespace

TEST (ParameterTable, FourteenGroupsInLayoutOrder)
{
    struct Group
    {
        const char* id;
        const char* name;
    };
    // Ids and display names in the order the layout adds the groups. The index into this array is
    // also the group number each table row stores, and the loop below compares them.
    const Group expected[] = {
        { "GRP_VOLUME", "MAIN VOLUME" }, { "GRP_BRASSFILTER", "BRASS FILTER" }, { "GRP_LEFTHAND", "LEFT HAND VOLUME" },
        { "GRP_MISC", "MISCELANEOUS" },  { "GRP_RIGHTHAND", "RIGHT HAND VOLUME" }, { "GRP_VIBRATO", "VIBRATO" },
        { "GRP_SUSTAIN", "SUSTAIN" },     { "GRP_EFFECTS", "EFFECTS" },         { "GRP_PHASING", "PHASING" },
        { "GRP_FLANGER", "FLANGER" },    { "GRP_CHORUS", "CHORUS" },           { "GRP_RESO", "RESO" },
        { "GRP_DELAY", "DELAY" },        { "GRP_ACCORDAGE", "ACCORDAGE" },
    };

    VeltranesAudioProcessor processor;
    // getSubgroups(false) returns only the root's direct children. The loop separately checks that
    // none of them has subgroups of its own.
    const auto groups = processor.getParameterTree().getSubgroups (false);
    ASSERT_EQ (groups.size(), 14);

    // row walks the table once across all groups. This proves the groups cover the table in order,
    // with no gaps or reordering. The check after the loop catches rows left over after the last
    // group.
    size_t row = 0;
    for (int g = 0; g < groups.size(); ++g)
    {
        SCOPED_TRACE (expected[g].id);
        EXPECT_EQ (groups[g]->getID(), expected[g].id);
        EXPECT_EQ (groups[g]->getName(), expected[g].name);
        EXPECT_EQ (groups[g]->getSeparator(), "|");
        EXPECT_TRUE (groups[g]->getSubgroups (false).isEmpty());

        // Each group holds the next rows of the table, in table order.
        for (auto* p : groups[g]->getParameters (false))
        {
            // Stops before indexing past the end of the table if the groups hold more parameters
            // than there are rows.
            ASSERT_LT (row, parameterTable().size());
            EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID(), parameterTable()[row].id);
            // The row's group enum is compared as an int with the group's position, so the enum
            // order must follow the layout order.
            EXPECT_EQ ((int) parameterTable()[row].group, g);
            ++row;
        }
    }
    EXPECT_EQ (row, parameterTable().size());
}

TEST (ParameterTable, HostSeesEveryRowInTableOrder)
{
    VeltranesAudioProcessor processor;
    // getParameters() is the flat list the host indexes, so host parameter i must be table row i.
    const auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), kNumParameters);

    // Collecting ids in a set makes a duplicate id show up as a set smaller than the table.
    std::set<juce::String> ids;
    for (int i = 0; i < all.size(); ++i)
    {
        const auto& row = parameterTable()[(size_t) i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        ASSERT_NE (p, nullptr);

        ids.insert (p->getParameterID());
        EXPECT_EQ (p->getParameterID(), row.id);
        // Asks for up to 100 characters, so the full name is compared with the row rather than a
        // shortened one.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        // Each of the three kinds must be backed by its own JUCE parameter class; the dynamic_cast
        // fails for any other class.
        switch (row.kind)
        {
            case ParameterKind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case ParameterKind::boolean:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case ParameterKind::choice:   EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
        }
    }
    EXPECT_EQ (ids.size(), parameterTable().size());
}

TEST (ParameterTable, DefaultsAreTheStartingValues)
{
    VeltranesAudioProcessor processor;
    for (const auto& row : parameterTable())
    {
        SCOPED_TRACE (row.id);
        auto& p = parameter (processor, row.id);
        // getDefaultValue() is normalised, so it is converted back to plain units before the
        // comparison. The second check reads the live value, which must also start at the default.
        EXPECT_NEAR (valueOf (p, p.getDefaultValue()), row.defaultValue, tolerance (row.defaultValue));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue, tolerance (row.defaultValue));
    }

    // A few the sound depends on, as the instrument defines them.
    struct Case
    {
        const char* id;
        float value;
    };
    // Spelled out by hand rather than read from the table. An edit to one of these rows therefore
    // fails here, even though the row-driven loop above would still agree with the table.
    const Case cases[] = {
        { "masterVolume", -3.0f }, { "bFilterDecay", 5.0f },  { "bFilterContour", 15000.0f }, { "stringsTimbre", 0.5f },
        { "clavichTimbre", 820.0f }, { "stringsAttack", 0.001f }, { "brassAttack", 0.001f },  { "Sustain", 0.001f },
        { "PhaseStereo", 1.0f },   { "PhaseNbStageActive", 4.0f }, { "FlaTriangle", 1.0f },   { "ChoSinus", 0.0f },
        { "ResPattern", 3.0f },    { "DelayTime", 400.0f },   { "DelayFeedBack", 0.5f },     { "Accordage", 440.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.value, tolerance (c.value)) << c.id;
}

TEST (ParameterTable, RangesStepsAndSkews)
{
    struct Case
    {
        const char* id;
        float start, end, interval, skew;
    };
    // Skew 1 is linear. A skew above 1 gives more of the control to the top of the range, and
    // below 1 to the bottom. For masterVolume, 0.5^(1/5.42227) ≈ 0.880, and -100 + 100 × 0.880 ≈
    // -12 dB, which the check below confirms.
    const Case cases[] = {
        { "masterVolume", -100.0f, 0.0f, 0.01f, 5.42227077f },  { "bFilterDecay", 0.001f, 10.0f, 0.001f, 0.43056953f },
        { "bFilterContour", 20.0f, 20000.0f, 10.0f, 0.22990456f }, { "stringsTimbre", 0.0f, 1.0f, 0.01f, 1.0f },
        { "bFilterEmphasis", 0.0f, 1.5f, 0.1f, 1.0f },          { "clavichTimbre", 820.0f, 5000.0f, 10.0f, 1.0f },
        { "vibraSpeed", 0.1f, 20.0f, 0.1f, 1.0f },              { "PhaseLfoAsymetry", 0.45f, 0.85f, 0.01f, 1.0f },
        { "PhaseNbStageActive", 2.0f, 8.0f, 2.0f, 1.0f },       { "PhaseLfoFrequency", 0.01f, 10.0f, 0.01f, 1.0f },
        { "PhaseSpread", 0.0f, 2.0f, 1.0f, 1.0f },              { "FlaColor", 0.1f, 0.8f, 0.01f, 1.0f },
        { "FlaFeedBack", -0.9f, 0.9f, 0.01f, 1.0f },            { "ResLowGain", 0.0f, 2.0f, 0.01f, 1.0f },
        { "ResPattern", 0.0f, 12.0f, 0.001f, 1.0f },            { "DelayTime", 15.0f, 1500.0f, 0.1f, 1.0f },
        { "DelayFeedBack", 0.0f, 0.95f, 0.001f, 1.0f },         { "Accordage", 420.0f, 460.0f, 0.01f, 1.0f },
    };

    VeltranesAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& range = parameter (processor, c.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        // symmetricSkew false means the skew curve runs from start to end instead of mirroring
        // about the middle.
        EXPECT_NEAR (range.skew, c.skew, 1.0e-6);
        EXPECT_FALSE (range.symmetricSkew);
    }

    // The three skewed ranges put their centre value in the middle of the control.
    EXPECT_NEAR (valueOf (parameter (processor, "masterVolume"), 0.5f), -12.0f, 0.01f);
    EXPECT_NEAR (valueOf (parameter (processor, "Sustain"), 0.5f), 2.0f, 0.001f);
    // Traced: 0.5^(1/0.22990456) ≈ 0.0491, and 20 + 19980 × 0.0491 ≈ 1001 Hz, within 10 of 1000.
    EXPECT_NEAR (valueOf (parameter (processor, "bFilterContour"), 0.5f), 1000.0f, 10.0f);
}

TEST (ParameterTable, SteppedParametersTakeOnlyTheirSteps)
{
    struct Case
    {
        const char* id;
        std::set<float> allowed;
    };
    // PhaseNbStageActive runs from 2 to 8 in steps of 2, and PhaseSpread from 0 to 2 in steps of
    // 1.
    const Case cases[] = { { "PhaseNbStageActive", { 2.0f, 4.0f, 6.0f, 8.0f } }, { "PhaseSpread", { 0.0f, 1.0f, 2.0f } } };

    VeltranesAudioProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& p = parameter (processor, c.id);
        std::set<float> seen;
        // 1001 evenly spaced host values sweep the whole control. The sets are compared for
        // equality, so every value read back must be a step and every step must be reached at
        // least once.
        for (int i = 0; i <= 1000; ++i)
        {
            p.setValueNotifyingHost ((float) i / 1000.0f);
            seen.insert (processor.parameters.getRawParameterValue (c.id)->load());
        }
        EXPECT_EQ (seen, c.allowed);
    }
}

TEST (ParameterTable, DisplayTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Covers each text style. stringsTimbre shows 0.5 as 0.00 % and 0.25 as -25.00 %, so its
    // percentage is measured from the middle of its range. The remaining cases cover dB, seconds,
    // Hz, milliseconds, whole and plain numbers, On/Off, and choice indices 2 and 6 shown as note
    // divisions.
    const Case cases[] = {
        { "stringsTimbre", 0.5f, "0.00 %" },       { "stringsTimbre", 0.25f, "-25.00 %" },
        { "vibraDepth", 1.5f, "37.50 %" },         { "FlaFeedBack", -0.9f, "-90.00 %" },
        { "pianoTimbre", 0.25f, "25.00 %" },       { "DelayFeedBack", 0.95f, "95.00 %" },
        { "masterVolume", -3.0f, "-3.0 dB" },      { "masterVolume", -100.0f, "-100.0 dB" },
        { "bFilterAttack", 0.001f, "0.001 Sec" },  { "bFilterContour", 15000.0f, "15000.00 Hz" },
        { "Accordage", 440.0f, "440.00 Hz" },      { "DelayTime", 400.0f, "400 ms" },
        { "PhaseNbStageActive", 4.0f, "4" },       { "ResLowGain", 1.0f, "1.00" },
        { "bFilterEmphasis", 0.1f, "0.1000" },     { "swBassOn", 1.0f, "On" },
        { "swBassOn", 0.0f, "Off" },               { "vibraSpeedSynced", 2.0f, "1/4" },
        { "DelayTimeSynced", 6.0f, "1/16" },
    };

    VeltranesAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // getText takes a normalised value, so the plain value is converted first; 0 is passed as
        // the maximum-length argument.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), c.text) << c.id << " at " << c.value;
    }
}

TEST (ParameterTable, TypedTextIsParsedThenLimitedToTheRange)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float value; // after the range has limited and snapped it
    };
    // Examples traced through parse then range. DelayTime "12" is below its 15 ms start and
    // becomes 15. stringsTimbre "10" reads as 10 % from the middle, giving 0.5 + 0.10 = 0.6.
    // PhaseNbStageActive "5" lies halfway between the steps 4 and 6 and rounds up to 6.
    // DelayFeedBack "99 %" is 0.99, which is limited to 0.95.
    const Case cases[] = {
        { "DelayTime", "12", 15.0f },              { "DelayTime", "750 ms", 750.0f },
        { "DelayFeedBack", "99 %", 0.95f },        { "pianoTimbre", "150 %", 1.0f },
        { "pianoTimbre", "25 %", 0.25f },          { "stringsTimbre", "-50 %", 0.0f },
        { "stringsTimbre", "10", 0.6f },           { "vibraDepth", "37.5 %", 1.5f },
        { "FlaFeedBack", "-90 %", -0.9f },         { "FlaFeedBack", "-120", -0.9f },
        { "PhaseNbStageActive", "5", 6.0f },       { "PhaseNbStageActive", "9", 8.0f },
        { "PhaseSpread", "3", 2.0f },              { "ResPattern", "13", 12.0f },
        { "masterVolume", "-6 dB", -6.0f },        { "Accordage", "441.5 Hz", 441.5f },
        { "bFilterAttack", "0.25 Sec", 0.25f },
        // Text that is no number reads as 0, "nan" included; infinity is limited like any number.
        { "Accordage", "nan", 420.0f },            { "pianoTimbre", "NaN %", 0.0f },
        { "stringsTimbre", "loud", 0.5f },         { "DelayTime", "inf", 1500.0f },
    };

    VeltranesAudioProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // getValueForText returns a normalised value, and valueOf turns it back into plain units.
        // Text that reads as 0 gives the range start when 0 is below the range, as for Accordage's
        // 420, or the middle for stringsTimbre, whose percentage is measured from 0.5.
        EXPECT_NEAR (valueOf (p, p.getValueForText (c.typed)), c.value, tolerance (c.value)) << c.id << " typed \"" << c.typed << '"';
    }
}

TEST (ParameterTable, NoteDivisionChoices)
{
    VeltranesAudioProcessor processor;
    // Both synced rates must offer the same seven note divisions and start on index 2.
    for (auto* id : { "vibraSpeedSynced", "DelayTimeSynced" })
    {
        SCOPED_TRACE (id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, juce::StringArray ({ "1/1", "1/2", "1/4", "1/4D", "1/8", "1/8D", "1/16" }));
        EXPECT_EQ (choice->getIndex(), 2);
        EXPECT_EQ (choice->getCurrentValueAsText(), "1/4");
        // A choice's raw value is its index as a float, so "1/4" is 2.0.
        EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), 2.0f);
    }
}

TEST (ParameterTable, EveryFloatReadsBackTheTextItShows)
{
    // Typed text goes through the same kind as the text shown: a value's own
    // text typed back gives a value that shows the same text, and text past
    // either end of the range gives that end.
    VeltranesAudioProcessor processor;
    for (const auto& row : parameterTable())
    {
        if (row.kind != ParameterKind::floating)
            continue;
        SCOPED_TRACE (row.id);
        auto& p = parameter (processor, row.id);
        // Seven normalised positions, including both ends. Shown text may round a value, so only
        // the text is compared, not the value.
        for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f })
        {
            const auto shown = p.getText (x, 0);
            EXPECT_EQ (p.getText (p.getValueForText (shown), 0), shown) << "at " << x;
        }
        const auto range = p.getNormalisableRange();
        // Formats a plain value in the row's own text style, so the typed text has the form the
        // parameter itself shows.
        const auto past = [&] (double plain) { return parameterText (row.text, (float) plain); };
        // Ten range widths past either end. For DelayTime, 1500 + 10 × 1485 = 16350 must give
        // exactly 1.0, and 15 − 14850 = −14835 must give exactly 0.0.
        EXPECT_EQ (p.getValueForText (past (range.end + 10.0 * (range.end - range.start))), 1.0f);
        EXPECT_EQ (p.getValueForText (past (range.start - 10.0 * (range.end - range.start))), 0.0f);
    }
}
