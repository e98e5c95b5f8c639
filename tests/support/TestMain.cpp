#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
/** glibc picks FMA versions of sin, exp and pow on processors that have FMA,
    and those now and then differ from its generic versions in the last bit.
    The recorded reference renders would then depend on the test machine's
    processor. Every test program runs on the generic versions instead, which
    give the same bits on any x86-64. */
constexpr const char* kGenericMaths = "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4";

void runOnGenericMaths (char** argv)
{
    const char* current = std::getenv ("GLIBC_TUNABLES");
    if (current != nullptr && std::strcmp (current, kGenericMaths) == 0)
        return;

    // The tunables are read when a program starts, so the program starts again.
    // If that fails the tests still run, on whatever the machine picks.
    ::setenv ("GLIBC_TUNABLES", kGenericMaths, 1);
    ::execv ("/proc/self/exe", argv);
}
} // namespace

// The parameter tree and the editor need JUCE's message machinery, so every
// test runs inside one initialised JUCE environment.
int main (int argc, char** argv)
{
    runOnGenericMaths (argv);

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
