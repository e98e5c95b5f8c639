#include "core/MessageThreadSlack.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/prctl.h>
#endif

namespace veltrane
{
namespace
{
    // The name JUCE's plug-in wrappers give their message thread.
    const char* const kPluginMessageThreadName = "JUCE Plugin Message Thread";

    // An editor opened on the wrappers' thread gets the usual timing back at
    // once (createEditor()); the check only catches the thread the wrappers
    // start again after a host-driven editor closes, which polls at full rate
    // until then. Once a second keeps that short and itself costs one timer
    // message a second.
    constexpr int kCheckIntervalMs = 1000;
} // namespace

MessageThreadSlack::MessageThreadSlack (juce::AudioProcessor& p) : processor (p)
{
   #if JUCE_LINUX || JUCE_BSD
    startTimer (kCheckIntervalMs);
   #endif
}

MessageThreadSlack::~MessageThreadSlack()
{
    stopTimer();
}

bool MessageThreadSlack::isPluginMessageThread()
{
    const auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == kPluginMessageThreadName;
}

void MessageThreadSlack::tuneCurrentThread (bool editorOpen)
{
   #if JUCE_LINUX || JUCE_BSD
    // Timers run on whichever thread serves messages: the wrapper's own thread,
    // or the host's while it drives an open editor. Only the former is ours to
    // tune; the host's threads keep the timing their host gave them.
    if (! isPluginMessageThread())
        return;

    // A slack of 0 gives the thread back its default (50 microseconds).
    const auto slackNanos = editorOpen ? 0ul : (unsigned long) kIdleSlackMs * 1000000ul;
    prctl (PR_SET_TIMERSLACK, slackNanos, 0, 0, 0);
   #else
    juce::ignoreUnused (editorOpen);
   #endif
}

void MessageThreadSlack::timerCallback()
{
    tuneCurrentThread (processor.getActiveEditor() != nullptr);
}
} // namespace veltrane
