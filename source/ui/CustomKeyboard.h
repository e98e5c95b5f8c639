#pragma once

#include "engine/KeyRange.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace veltrane
{
namespace detail
{
    /** Holds a lock from before the keyboard component is built until its own
        constructor has run, and again from its destructor until the
        component is gone: the span in which it adds and removes itself as a
        listener of the keyboard state. */
    struct KeyboardListenerGuard
    {
        explicit KeyboardListenerGuard (juce::SpinLock& l) : lock (l) { lock.enter(); }
        ~KeyboardListenerGuard() { lock.exit(); }
        juce::SpinLock& lock;
    };
} // namespace detail

/** The on-screen keyboard, showing the split: the left hand's keys (below
    splitKey) in inverted colours, grey naturals and ivory sharps. It starts
    and stops listening to the state under listenerLock, which the audio
    thread also takes (never waiting) before it walks the state's listeners. */
class CustomKeyboard : private detail::KeyboardListenerGuard,
                       public juce::MidiKeyboardComponent
{
public:
    CustomKeyboard (juce::MidiKeyboardState& state, juce::SpinLock& listenerLock);
    ~CustomKeyboard() override;

    /** The first key of the right hand. */
    int splitKey = kFirstRightHandKey;

    /** The colours a key is filled with before shading. */
    juce::Colour whiteKeyColour (int key) const;
    static juce::Colour blackKeyColour (int key, int splitKey, bool isDown);

    void drawWhiteNote (int key, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int key, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
};
} // namespace veltrane
