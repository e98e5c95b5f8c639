#pragma once

#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/EffectBus.h"
#include "effects/FlangerEffect.h"
#include "effects/PhaserEffect.h"

#include <array>

namespace veltrane
{
/** Places the sections on the shared effect buses, runs the two phasers, two
    flangers and two choruses of those buses and the delay, and sums the result
    through tanh. The section-own inserts (RESO, the STRINGS chain) run before
    it, in the engine. */
class EffectRouter
{
public:
    /** The eight stereo bus pairs the sections land on: even pairs end in
        the output sum, odd pairs feed the delay. */
    enum Pair : int { dryOut, dryDelay, phaserOut, phaserDelay, flangerOut, flangerDelay, chorusOut, chorusDelay };
    static constexpr int kNumPairs = 8;

    /** The effect switches of one section. */
    struct SectionSwitches
    {
        bool phasing = false, flanger = false, chorus = false, delay = false;
    };

    struct Settings
    {
        std::array<SectionSwitches, kNumBuses> switches {};
        PhaserEffect::Settings phaser;
        FlangerEffect::Settings flanger;
        ChorusEffect::Settings chorus;
        DelayEffect::Settings delay;
        bool delaySync = false;
        double hostBpm = 120.0;
    };

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Control-rate load: both phasers, both flangers, both bus choruses and
        the delay, and the routing of each section. */
    void loadParameters (const Settings& s) noexcept;

    /** The pair a section lands on with the current switches. */
    int pairOf (Bus bus) const noexcept { return routes[(size_t) bus]; }

    /** The longest block processBlock() takes. */
    static constexpr int kMaxBlock = 256;

    /** n samples (at most kMaxBlock): the four section signals in bus order
        in, left and right out. Each used pair sums its sections, the bus
        effects run in pair order, the delay takes the odd pairs, and every
        pair meets in tanh. An effect whose input is silent and whose state is
        at rest is not run; only what must move on (its sweep, its lines, the
        delay's glide) moves on. The samples are those of the tests'
        sample-by-sample reference model, to the last bit. */
    void processBlock (const std::array<const double*, kNumBuses>& sections, double* left, double* right, int n) noexcept;

    /** Every effect the routing uses is at rest: silence in would give exact
        silence out, and only the sweeps, the lines and the delay's glide move. */
    bool isAtRest() const noexcept;

    /** What processBlock() does with n samples of silence while isAtRest():
        the sweeps, the lines and the delay's glide move on exactly as they
        would; nothing else runs and the output is silence. The sweeps' steps
        are left to the group, to run side by side with the others'. */
    void skipSilence (int n, Lfo::Group& sweeps) noexcept;

private:
    // The tests' sample-by-sample model of processBlock(), on the same state.
    friend struct EffectRouterReferenceModel;

    std::array<PhaserEffect, 2> phasers;
    std::array<FlangerEffect, 2> flangers;
    std::array<ChorusEffect, 2> choruses;
    DelayEffect delay;

    std::array<int, kNumBuses> routes {};
    std::array<bool, kNumPairs> pairUsed {};
    double phaserMakeUp = 1.0, flangerMakeUp = 1.0, chorusMakeUp = 1.0;

    // Block buffers: the eight pairs and the delay bus.
    std::array<std::array<double, kMaxBlock>, kNumPairs> pairL {}, pairR {};
    std::array<double, kMaxBlock> delayL {}, delayR {};
};
} // namespace veltrane
