/*
 * Keeps the engine and get() in step with the TUNING child of the parameter tree. set() checks
 * that the tuning can be played, rewrites the child and publishes the result itself. The tree
 * callbacks call followTree(), which reads the child back and publishes it. Both paths end in
 * publish(), which stores the value under currentLock and hands the engine a PitchSetup.
 */
#include "core/TuningLink.h"

namespace veltrane
{
TuningLink::TuningLink (juce::AudioProcessorValueTreeState& p, SoundEngine& e) : parameters (p), engine (e)
{
    // The listener is added before the first read, so a change to the tree after construction
    // cannot be missed.
    parameters.state.addListener (this);
    followTree();
}

TuningLink::~TuningLink()
{
    parameters.state.removeListener (this);
}

Tunings::Saved TuningLink::get() const
{
    const std::lock_guard<std::mutex> guard (currentLock);
    return current;
}

juce::String TuningLink::set (const Tunings::Saved& saved)
{
    const auto ratios = Tunings::masterRatios (saved.tuning);
    if (! ratios.value.has_value())
        return ratios.error;

    {
        // removeChild and addChild each fire a callback; without the flag, followTree would
        // publish the default in between.
        writing.store (true);
        // Written whole, in its place among the children; the default as nothing.
        const auto replacement = Tunings::toTree (saved);
        const auto element = parameters.state.getChildWithName (Tunings::savedTag);
        // -1 makes addChild append when no element existed before.
        const int place = element.isValid() ? parameters.state.indexOf (element) : -1;
        if (element.isValid())
            parameters.state.removeChild (element, nullptr);
        // An invalid tree means the default, which is stored as no child at all.
        if (replacement.isValid())
            parameters.state.addChild (replacement, place, nullptr);
        writing.store (false);
    }

    publish (saved, *ratios.value);
    return {};
}

void TuningLink::followTree()
{
    if (writing.load())
        return;

    // The element came through a state load, which refuses what cannot be
    // played; anything else in its place plays the default.
    auto saved = Tunings::fromTree (parameters.state.getChildWithName (Tunings::savedTag)).value.value_or (Tunings::Saved {});
    auto ratios = Tunings::masterRatios (saved.tuning);
    if (! ratios.value.has_value())
    {
        // A stored tuning that cannot be played falls back to the default.
        saved = {};
        ratios = Tunings::masterRatios (saved.tuning);
    }
    publish (saved, *ratios.value);
}

void TuningLink::publish (const Tunings::Saved& saved, const MasterOscillators::Ratios& ratios)
{
    // The lock also spans setPitchSetup, so the engine never receives a setup out of order with
    // current.
    const std::lock_guard<std::mutex> guard (currentLock);
    current = saved;
    SoundEngine::PitchSetup setup;
    setup.masterRatios = ratios;
    setup.bendRange = saved.bendRange;
    engine.setPitchSetup (setup);
}

void TuningLink::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.hasType (Tunings::savedTag) && tree.getParent() == parameters.state)
        followTree();
}

void TuningLink::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == parameters.state && child.hasType (Tunings::savedTag))
        followTree();
}

void TuningLink::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == parameters.state && child.hasType (Tunings::savedTag))
        followTree();
}
} // namespace veltrane
