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

TEST (CommandLine, AnAmountIsScaledThenHeldToItsLimits)
{
    // A soak's length: minutes counted in seconds, 1 s to a week.
    struct AmountCase
    {
        juce::StringArray arguments;
        double value; // after the call
        bool refused;
    };
    constexpr double kUntouchedAmount = 30.0;
    const AmountCase cases[] = {
        { {}, kUntouchedAmount, false },
        { { "--minutes", "2" }, 120.0, false },
        { { "--minutes=0.5" }, 30.0, false },
        { { "--minutes", "10080" }, 604800.0, false },
        { { "--minutes", "10081" }, kUntouchedAmount, true },
        { { "--minutes", "0.01" }, kUntouchedAmount, true }, // 0.6 s
        { { "--minutes", "-2" }, kUntouchedAmount, true },
        { { "--minutes", "1e2" }, kUntouchedAmount, true },
        { { "--minutes" }, kUntouchedAmount, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::ArgumentList args ("tool", c.arguments);
        double value = kUntouchedAmount;
        const auto fault = takeAmount (args, "--minutes", 60.0, 1.0, 7.0 * 24.0 * 3600.0, value, "wants minutes");

        EXPECT_EQ (fault.isNotEmpty(), c.refused) << fault;
        if (c.refused)
            EXPECT_TRUE (fault.startsWith ("wants minutes, not \"")) << fault;
        EXPECT_EQ (value, c.value);
    }
}
