#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The parameter tree and the editor need JUCE's message machinery, so every
// test runs inside one initialised JUCE environment.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
