#pragma once

#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/PhaserEffect.h"

#include <array>
#include <cstdint>

namespace veltrane
{
/** The four section values of one sample, in bus order. */
struct SectionSignals
{
    double bass = 0.0;
    double brass = 0.0;
    double pianos = 0.0;
    double strings = 0.0;
};

/** The bus sections, in routing order. */
enum class Bus : int { bass, brass, pianos, strings };
inline constexpr int kNumBuses = 4;

/** Eight stereo bus pairs and their "used" flags for one sample.
    Even pairs end in the output sum, odd pairs feed the delay. */
struct EffectBusFrame
{
    enum Pair : int { dryOut, dryDelay, phaserOut, phaserDelay, flangerOut, flangerDelay, chorusOut, chorusDelay };

    std::array<std::array<double, 2>, 8> pairs {};
    std::array<std::uint8_t, 8> used {};
};

struct StereoSample
{
    double left = 0.0;
    double right = 0.0;
};

/** Places the sections on the shared effect buses, runs the two phasers, two
    flangers and two choruses of those buses and the delay, and sums the result
    through tanh. The section-own inserts (RESO, the STRINGS chain) run before
    it, in the engine. */
class EffectRouter
{
public:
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

    /** Places the four sections on their pairs and runs the bus effects. */
    EffectBusFrame routeSections (const SectionSignals& sections) noexcept;

    /** Runs the delay on the delay bus and sums every pair through tanh. */
    StereoSample finish (EffectBusFrame& frame) noexcept;

    /** The pair a section lands on with the current switches. */
    int pairOf (Bus bus) const noexcept { return routes[(size_t) bus]; }

    StereoSample process (const SectionSignals& sections) noexcept
    {
        auto frame = routeSections (sections);
        return finish (frame);
    }

    /** The longest block processBlock() takes. */
    static constexpr int kMaxBlock = 256;

    /** process() for n samples at once (n at most kMaxBlock), with the same
        result sample for sample: the four section signals in bus order in,
        left and right out. An effect whose input is silent and whose state is
        at rest is not run; only what must move on (its sweep, its lines, the
        delay's glide) moves on. */
    void processBlock (const std::array<const double*, kNumBuses>& sections, double* left, double* right, int n) noexcept;

private:
    std::array<PhaserEffect, 2> phasers;
    std::array<FlangerEffect, 2> flangers;
    std::array<ChorusEffect, 2> choruses;
    DelayEffect delay;

    std::array<int, kNumBuses> routes {};
    std::array<bool, 8> pairUsed {};
    double phaserMakeUp = 1.0, flangerMakeUp = 1.0, chorusMakeUp = 1.0;

    // Block buffers: the eight pairs and the delay bus.
    std::array<std::array<double, kMaxBlock>, 8> pairL {}, pairR {};
    std::array<double, kMaxBlock> delayL {}, delayR {};
};
} // namespace veltrane
