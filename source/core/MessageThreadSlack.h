#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace veltrane
{
/** Keeps JUCE's own plug-in message thread from waking a thousand times a
    second while nobody looks at the instrument.

    On Linux the LV2 and VST3 wrappers serve messages from a thread of their
    own whenever the host does not drive the plug-in's event loop, which is
    always the case while no editor is open. That thread looks for work every
    millisecond: about a thousand wake-ups a second, 1.5 to 2 % of a core on a
    virtual machine, in silence and with every host, more than the rest of the
    wrapper and a good part of the engine's own cost. Nothing on that thread
    is urgent while no editor is open (timers and host notifications only), so
    its sleeps are allowed to end up to kIdleSlackMs late, which lets the
    kernel fold the wake-ups together: about ten a second.

    The slack is bounded by what waits for that thread: a host that opens the
    editor, or unloads the plug-in, first stops the thread and waits out its
    current sleep. A tenth of a second there goes unnoticed among the rest of
    opening a window.

    The slack is the thread's own setting and touches nothing else: the audio
    thread, the host's threads and the standalone application are left alone,
    and the thread gets its usual timing back as soon as an editor opens.
    When JUCE's plug-in message thread one day waits for its messages instead
    of looking for them, this class can go. */
class MessageThreadSlack : private juce::Timer
{
public:
    /** How late a message may be served while no editor is open. */
    static constexpr int kIdleSlackMs = 100;

    explicit MessageThreadSlack (juce::AudioProcessor& processor);
    ~MessageThreadSlack() override;

    /** True when the calling thread is the one the plug-in wrappers start for their messages. */
    static bool isPluginMessageThread();

    /** On the wrappers' message thread: the idle slack while no editor is open,
        the default otherwise. On any other thread: nothing. */
    static void tuneCurrentThread (bool editorOpen);

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
};
} // namespace veltrane
