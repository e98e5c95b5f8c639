#include "core/MessageThreadSlack.h"

#include <gtest/gtest.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/prctl.h>

using namespace veltrane;

namespace
{
/** Runs the editor states given on a thread of the given name and reads the
    thread's timer slack before and after. */
class SlackProbe : public juce::Thread
{
public:
    SlackProbe (const juce::String& name, std::vector<bool> states) : juce::Thread (name), editorStates (std::move (states)) {}

    void run() override
    {
        initial = prctl (PR_GET_TIMERSLACK, 0, 0, 0, 0);
        for (const bool editorOpen : editorStates)
            MessageThreadSlack::tuneCurrentThread (editorOpen);
        final = prctl (PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }

    std::vector<bool> editorStates;
    long initial = -1, final = -1;
};

struct SlackCase
{
    const char* threadName;
    std::vector<bool> editorStates; // in the order the timer sees them
    bool idleSlackExpected;          // else the thread's own slack, untouched or given back
};

const SlackCase slackCases[] = {
    { "JUCE Plugin Message Thread", { false }, true },
    { "JUCE Plugin Message Thread", { false, true }, false },  // an editor opens: usual timing back
    { "JUCE Plugin Message Thread", { true, false }, true },   // the editor closes
    { "Host GUI thread", { false }, false },                   // a host's thread is never touched
};
} // namespace

TEST (MessageThreadSlack, OnlyTheWrappersMessageThreadSleepsLooselyAndOnlyWithoutAnEditor)
{
    constexpr long idleSlack = MessageThreadSlack::kIdleSlackMs * 1000000L;

    for (const auto& c : slackCases)
    {
        SlackProbe probe (c.threadName, c.editorStates);
        probe.startThread();
        ASSERT_TRUE (probe.waitForThreadToExit (5000));

        ASSERT_NE (probe.initial, idleSlack);
        EXPECT_EQ (probe.final, c.idleSlackExpected ? idleSlack : probe.initial)
            << c.threadName << " after " << c.editorStates.size() << " states";
    }
}
#endif
