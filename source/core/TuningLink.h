#pragma once

#include "core/Tuning.h"
#include "engine/SoundEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

namespace veltrane
{
/** Keeps the engine playing the tuning and the bend range that the sound holds.

    Both live in the parameter tree, as one TUNING child beside the PARAM
    children (written only when something differs from the default). Whatever
    saves, loads, copies or restores the tree (the state, the patches, an undo
    history) therefore carries them with the rest of the sound, and the tree is
    the one place where they change. This link listens to the tree: every change
    becomes a PitchSetup, the twelve masters' ratios worked out here, on the
    thread that made the change, and handed to the engine, which takes it up at
    its next slice without waiting (SoundEngine::setPitchSetup). */
class TuningLink : private juce::ValueTree::Listener
{
public:
    TuningLink (juce::AudioProcessorValueTreeState& parameters, SoundEngine& engine);
    ~TuningLink() override;

    /** What the sound holds now. */
    Tunings::Saved get() const;
    /** Changes the sound's tuning and bend range (message thread): "" when done,
        otherwise the one line that says why the instrument cannot play it, and
        nothing changed. */
    juce::String set (const Tunings::Saved& saved);

private:
    void followTree();
    void publish (const Tunings::Saved& saved, const MasterOscillators::Ratios& ratios);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeRedirected (juce::ValueTree&) override { followTree(); }

    juce::AudioProcessorValueTreeState& parameters;
    SoundEngine& engine;
    mutable std::mutex currentLock;
    Tunings::Saved current;
    /** Raised while set() rewrites the element, which it then publishes whole:
        the steps of the rewrite are never heard. */
    std::atomic<bool> writing { false };
};
} // namespace veltrane
