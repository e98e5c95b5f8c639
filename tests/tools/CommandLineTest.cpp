// The option reading the soak and the validator share: the seed a failed run
// prints must read back as the same run, and a slip must be refused, never
// read as some other seed or swallow the next option.

#include "../../tools/support/CommandLine.h"

#include <gtest/gtest.h>

using namespace veltrane;

namespace
{
constexpr std::uint32_t kUntouched = 20240611;

struct SeedCase
{
    juce::StringArray arguments;
    std::uint32_t seed;       // after the call
    bool refused;
    juce::StringArray left;   // the arguments still to be read
};
} // namespace

TEST (CommandLine, TheSeedReadsBackOrIsRefused)
{
    const SeedCase cases[] = {
        { {}, kUntouched, false, {} },
        { { "--seed", "42" }, 42, false, {} },
        { { "--seed=7" }, 7, false, {} },
        { { "BUNDLE", "--seed", "999999999", "--no-editor" }, 999999999, false, { "BUNDLE", "--no-editor" } },
        { { "--seed", "1000000000" }, kUntouched, true, {} },
        { { "--seed", "4e3" }, kUntouched, true, {} },
        { { "--seed", "12.5" }, kUntouched, true, {} },
        { { "--seed=" }, kUntouched, true, {} },
        { { "--seed" }, kUntouched, true, {} },
        // A missing value leaves the next option to be read as itself.
        { { "--seed", "--no-learn" }, kUntouched, true, { "--no-learn" } },
        { { "--seed", "-5" }, kUntouched, true, { "-5" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::ArgumentList args ("tool", c.arguments);
        std::uint32_t seed = kUntouched;
        const auto fault = takeSeed (args, seed);

        EXPECT_EQ (fault.isNotEmpty(), c.refused) << fault;
        EXPECT_EQ (seed, c.seed);
        juce::StringArray left;
        for (const auto& argument : args.arguments)
            left.add (argument.text);
        EXPECT_EQ (left, c.left);
    }
}

TEST (CommandLine, AmountsAreDigitsAndPointsOnly)
{
    for (const auto* text : { "1", "0.05", "60", "10080" })
        EXPECT_TRUE (isPlainNumber (text)) << text;
    for (const auto* text : { "", "-1", "+1", "1e3", "0x10", " 1", "1 s", "inf", "nan" })
        EXPECT_FALSE (isPlainNumber (text)) << text;
}
