#include "engine/AdsrEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veltrane;

namespace
{
AdsrEnvelope makeEnvelope (double sampleRate, double attack, double decay, double sustainDb, double release)
{
    AdsrEnvelope e;
    e.setTimes (attack, decay, sustainDb, release);
    e.prepare ({ sampleRate, 512, 1 });
    return e;
}

/** Steps until the predicate holds; returns the number of steps taken (or limit). */
template <typename Predicate>
int stepsUntil (AdsrEnvelope& e, Predicate done, int limit)
{
    for (int n = 1; n <= limit; ++n)
    {
        e.step();
        if (done (e))
            return n;
    }
    return limit;
}

/** Triggers and runs the envelope to the end of its attack. */
void runAttack (AdsrEnvelope& e)
{
    e.trigger();
    stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getStage() != AdsrEnvelope::Stage::attack; }, 1000000);
}
} // namespace

// 99 % of the way in the attack time, 99.9 % in 1.5 times it; times below
// 1 ms count as 1 ms, and the coefficients follow the rate given at prepare.
TEST (AdsrEnvelope, AttackReaches0999AfterOneAndAHalfAttackTimes)
{
    struct Case
    {
        double sampleRate, attack;
        int expectedSamples;
    };
    const Case cases[] = {
        { 48000.0, 0.005, 360 },
        { 96000.0, 0.005, 720 },
        { 44100.0, 0.005, 331 },
        { 48000.0, 0.0001, 72 }, // counts as 1 ms
    };
    for (const auto& c : cases)
    {
        auto e = makeEnvelope (c.sampleRate, c.attack, 0.5, 0.0, 1.0);
        e.trigger();
        const int n = stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getOutput() >= 0.999; }, 100000);
        EXPECT_NEAR (n, c.expectedSamples, 1) << c.sampleRate << " Hz, " << c.attack << " s";
        EXPECT_EQ (e.getOutput(), 0.999);
        EXPECT_EQ (e.getStage(), AdsrEnvelope::Stage::decay);
    }
}

// A percussive section: the decay takes 1.5 decay times from 0.999 to 0.001,
// then shows exactly 0 while staying in sustain (not idle) until released.
TEST (AdsrEnvelope, PercussiveDecayEndsSilentButNotIdle)
{
    const double rate = 48000.0;
    auto e = makeEnvelope (rate, 0.005, 3.833, -100.0, 1.0);
    runAttack (e);
    ASSERT_EQ (e.getStage(), AdsrEnvelope::Stage::decay);

    const int n = stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getStage() == AdsrEnvelope::Stage::sustain; }, 1000000);
    EXPECT_NEAR (n / rate, 1.5 * 3.833, 0.002);
    for (int i = 0; i < 1000; ++i)
    {
        e.step();
        ASSERT_EQ (e.getOutput(), 0.0);
    }
    EXPECT_EQ (e.getStage(), AdsrEnvelope::Stage::sustain);
}

TEST (AdsrEnvelope, FullSustainEndsTheDecayAtOnceAtFullLevel)
{
    auto e = makeEnvelope (48000.0, 0.005, 3.0, 0.0, 1.0);
    runAttack (e);
    e.step();
    EXPECT_EQ (e.getStage(), AdsrEnvelope::Stage::sustain);
    EXPECT_EQ (e.getOutput(), 1.0);
}

TEST (AdsrEnvelope, ReleaseOfOneSecondReachesIdleAfterOneSecond)
{
    const double rate = 48000.0;
    auto e = makeEnvelope (rate, 0.005, 0.1, 0.0, 1.0);
    runAttack (e);
    e.step();
    ASSERT_EQ (e.getOutput(), 1.0);

    e.release();
    const int n = stepsUntil (e, [] (const AdsrEnvelope& x) { return x.isIdle(); }, 200000);
    EXPECT_NEAR (n / rate, 1.0, 0.001);
    EXPECT_EQ (e.getOutput(), 0.0);
}

// The pedal caught the release at 0.3: it stays there until the pedal goes
// up, and the release then continues from 0.3 without a jump.
TEST (AdsrEnvelope, HoldFreezesAReleaseWhereItIs)
{
    auto e = makeEnvelope (48000.0, 0.005, 0.1, 0.0, 1.0);
    runAttack (e);
    e.release();
    stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getOutput() <= 0.3; }, 200000);
    const double caught = e.getOutput();
    ASSERT_NEAR (caught, 0.3, 0.001);

    e.hold (true);
    for (int i = 0; i < 48000; ++i)
    {
        e.step();
        ASSERT_EQ (e.getOutput(), caught);
    }
    EXPECT_EQ (e.getStage(), AdsrEnvelope::Stage::sustain);

    e.hold (false);
    e.release();
    e.step();
    EXPECT_LT (e.getOutput(), caught);
    EXPECT_GT (e.getOutput(), caught * 0.999);
}

// A repeated key never clicks to zero: the attack rises from the level the
// release had reached.
TEST (AdsrEnvelope, RetriggerRisesFromTheCurrentLevel)
{
    auto e = makeEnvelope (48000.0, 0.05, 0.1, 0.0, 1.0);
    runAttack (e);
    e.release();
    stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getOutput() <= 0.2; }, 200000);
    const double before = e.getOutput();

    e.trigger();
    double last = before;
    for (int i = 0; i < 2000; ++i)
    {
        e.step();
        ASSERT_GE (e.getOutput(), last) << i;
        last = e.getOutput();
    }
    EXPECT_LT (e.getOutput(), 1.0);
    EXPECT_GT (e.getOutput(), 0.9);
}

// A new sustain level is reached by gliding at the decay rate, not by a step.
TEST (AdsrEnvelope, SustainChangeGlidesAtTheDecayRate)
{
    const double rate = 48000.0;
    const double decay = 0.2;
    auto e = makeEnvelope (rate, 0.005, decay, 0.0, 1.0);
    runAttack (e);
    e.step();
    ASSERT_EQ (e.getOutput(), 1.0);

    e.setTimes (0.005, decay, -8.0, 1.0);
    EXPECT_EQ (e.getStage(), AdsrEnvelope::Stage::decay);
    e.step();
    EXPECT_GT (e.getOutput(), 0.99);

    const double target = std::pow (10.0, -8.0 * 0.05);
    const int n = stepsUntil (e, [] (const AdsrEnvelope& x) { return x.getStage() == AdsrEnvelope::Stage::sustain; }, 200000);
    // From 1 to within 0.001 of 0.398 at 99 % per decay time.
    const double expected = decay * std::log (0.001 / (1.0 - target)) / std::log (0.01);
    EXPECT_NEAR ((n + 1) / rate, expected, 0.002);
    EXPECT_EQ (e.getOutput(), target);
}
