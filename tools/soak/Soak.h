#pragma once

#include "../support/AllocationHook.h"
#include "../support/SignalCheck.h"

#include "core/VeltranesAudioProcessor.h"

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace veltrane::soak
{
struct SoakOptions
{
    double seconds = 60.0;
    std::uint32_t seed = 20240611;
    /** MIDI-learn requests from the control thread (binding happens on the audio thread). */
    bool learn = true;
};

struct SoakReport
{
    double seconds = 0.0;
    long blocks = 0;
    long countedBlocks = 0;
    long oversizedBlocks = 0;
    double audioSeconds = 0.0;
    int episodes = 0;
    SignalCheck signal;
    alloc::Counts allocations;
    long statesChecked = 0;
    long liveLoads = 0;
    long learnRequests = 0;
    long panics = 0;
    long controllers = 0;
    long notes = 0;
    std::vector<std::string> failures;
    std::string firstAllocationStack;
};

/** Plays one processor for a stretch of wall-clock time as hard as three
    threads of a host can:

    - the audio thread prepares it at 44.1, 48 or 96 kHz for a random largest
      block, in single or double precision, then plays blocks of random sizes
      up to that largest one (and a few beyond it), full of random notes (in and out of range,
      velocity 0 releases), pedal, volume and expression, learned and
      unlearned controllers, 14-bit parameter numbers, other messages, and
      automation of random parameters; then prepares again;
    - a control thread, as a GUI would: panic requests, MIDI-learn requests
      and clears, parameters, the on-screen keyboard;
    - a state thread saves the live state and checks that it loads, in a
      second processor, to the same bytes; now and then it quiets the other
      two, loads a state into the live processor and checks that it saves
      back to the same bytes.

    Fails on a sample that is not finite, above 1.0 or subnormal, on any heap
    call the audio thread makes inside processBlock after warm-up, and on a
    state that does not come back. */
class Soak
{
public:
    explicit Soak (const SoakOptions& options);
    SoakReport run();

private:
    void audioThread();
    void controlThread();
    void stateThread();

    void fail (const std::string& what);
    bool running() const noexcept { return ! stop.load (std::memory_order_relaxed); }

    SoakOptions options;
    VeltranesAudioProcessor processor;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<juce::String> learnableIds;

    std::atomic<bool> stop { false };
    // The state thread asks for quiet with a fresh ticket (0: no quiet); the
    // audio and control threads answer with the ticket once they are quiet.
    std::atomic<long> quietTicket { 0 };
    std::atomic<long> audioAck { 0 };
    std::atomic<long> controlAck { 0 };

    std::mutex reportLock;
    SoakReport report;
};
} // namespace veltrane::soak
