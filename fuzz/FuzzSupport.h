#pragma once

// What every fuzz target shares: JUCE's runtime started once, and a way to
// stop with a crash that libFuzzer records when a property does not hold.

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace veltrane::fuzz
{
/** JUCE's message machinery, which the parameter tree needs; made once and
    kept for the life of the process. */
inline void startJuce()
{
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    (void) runtime;
}

/** A property that must hold for every input: a failure is a finding. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "property failed: %s\n", what);
        std::abort();
    }
}
} // namespace veltrane::fuzz
