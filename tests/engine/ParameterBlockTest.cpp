#include "core/ParameterTable.h"
#include "core/VeltranesAudioProcessor.h"
#include "engine/ParameterBlock.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

using namespace veltrane;

namespace
{
/** A block wired to values of its own, starting at the table's defaults. */
struct BlockFixture
{
    BlockFixture()
    {
        for (const auto& row : parameterTable())
            value (row.slot).store (row.defaultValue);
        for (int i = 0; i < kNumSlots; ++i)
            block.setAddress (static_cast<Slot> (i), &values[(size_t) i]);
    }

    std::atomic<float>& value (Slot slot) { return values[(size_t) slotIndex (slot)]; }

    std::vector<Slot> changedSlots() const
    {
        std::vector<Slot> changed;
        for (int i = 0; i < kNumSlots; ++i)
            if (block.changed (static_cast<Slot> (i)))
                changed.push_back (static_cast<Slot> (i));
        return changed;
    }

    std::array<std::atomic<float>, kNumSlots> values {};
    ParameterBlock block;
};
} // namespace

TEST (ParameterBlock, EverySlotHoldsTheParameterOfItsId)
{
    // The table names each row's slot; the slot must store exactly that id...
    for (const auto& row : parameterTable())
        EXPECT_STREQ (slotId (row.slot), row.id);

    // ...and the processor must have wired it to that parameter's raw value.
    VeltranesAudioProcessor processor;
    const auto& block = processor.getParameterBlock();
    for (const auto& row : parameterTable())
    {
        const auto* address = block.address (row.slot);
        EXPECT_NE (address, nullptr) << row.id;
        EXPECT_EQ (address, processor.parameters.getRawParameterValue (row.id)) << row.id;
    }

    // The engine's own order begins and ends as the host's does.
    EXPECT_STREQ (slotId (static_cast<Slot> (0)), "masterVolume");
    EXPECT_STREQ (slotId (static_cast<Slot> (kNumSlots - 1)), "Accordage");
}

TEST (ParameterBlock, FirstSnapshotComparesAgainstTuningAndTimbrePlaceholders)
{
    struct Case
    {
        Slot slot;
        float value;
        bool changed;
    };
    const Case cases[] = {
        { Slot::Accordage, 440.0f, false },   { Slot::Accordage, 441.0f, true },
        { Slot::stringsTimbre, 0.0f, false }, { Slot::stringsTimbre, 0.5f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (slotId (c.slot)) + " = " + std::to_string (c.value));
        BlockFixture f;
        f.value (c.slot).store (c.value);
        f.block.takeSnapshot();
        EXPECT_EQ (f.block.changed (c.slot), c.changed);
        EXPECT_EQ (f.block.cur (c.slot), (double) c.value);
    }
}

TEST (ParameterBlock, OnlyChangedValuesReportAChange)
{
    BlockFixture f;
    f.block.takeSnapshot();
    f.block.takeSnapshot();
    EXPECT_TRUE (f.changedSlots().empty()) << "two snapshots of unchanged values";

    f.value (Slot::DelayTime).store (750.0f);
    f.block.takeSnapshot();
    EXPECT_EQ (f.changedSlots(), std::vector<Slot> { Slot::DelayTime });
    EXPECT_EQ (f.block.prev (Slot::DelayTime), 400.0);
    EXPECT_EQ (f.block.cur (Slot::DelayTime), 750.0);

    f.block.takeSnapshot();
    EXPECT_TRUE (f.changedSlots().empty()) << "the change is reported once";
}

TEST (ParameterBlock, NaNCountsAsAChangeAtEverySnapshot)
{
    BlockFixture f;
    f.block.takeSnapshot();
    f.value (Slot::vibraSpeed).store (std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < 3; ++i)
    {
        f.block.takeSnapshot();
        EXPECT_EQ (f.changedSlots(), std::vector<Slot> { Slot::vibraSpeed }) << "snapshot " << i;
    }

    // Back to a number: one more change (NaN before), then calm.
    f.value (Slot::vibraSpeed).store (0.5f);
    f.block.takeSnapshot();
    EXPECT_TRUE (f.block.changed (Slot::vibraSpeed));
    f.block.takeSnapshot();
    EXPECT_FALSE (f.block.changed (Slot::vibraSpeed));
}

TEST (ParameterBlock, SwitchIsOnAboveOneHalf)
{
    struct Case
    {
        float value;
        bool on;
    };
    const Case cases[] = {
        { 0.0f, false }, { 0.5f, false }, { 0.50001f, true }, { 1.0f, true },
        { std::numeric_limits<float>::quiet_NaN(), false },
    };

    BlockFixture f;
    for (const auto& c : cases)
    {
        f.value (Slot::rhswBrass).store (c.value);
        f.block.takeSnapshot();
        EXPECT_EQ (f.block.isOn (Slot::rhswBrass), c.on) << c.value;
    }
}

// In the plug-in the snapshot reads the 96 values only after the tree reports
// that one moved. Every way a value reaches the tree must therefore reach the
// engine by the next slice: the host or the editor, a saved state, the tree's
// own property (what undo and the A/B slots write), and a controller heard on
// the audio thread itself in the middle of a block.
TEST (ParameterBlock, EveryWayAValueArrivesReachesTheNextSnapshot)
{
    test::ProcessorRig rig (48000.0, 512);
    rig.render (1024);
    const auto& block = rig.processor().getParameterBlock();
    const auto next = [&rig] { rig.render (512); };

    rig.set ("DelayTime", 420.0f);
    next();
    EXPECT_EQ (block.cur (Slot::DelayTime), 420.0);
    next();
    EXPECT_EQ (block.cur (Slot::DelayTime), 420.0) << "a snapshot that reads nothing keeps the value";

    juce::MemoryBlock saved;
    rig.processor().getStateInformation (saved);
    rig.set ("DelayTime", 700.0f);
    next();
    EXPECT_EQ (block.cur (Slot::DelayTime), 700.0);
    rig.processor().setStateInformation (saved.getData(), (int) saved.getSize());
    next();
    EXPECT_EQ (block.cur (Slot::DelayTime), 420.0) << "a saved state";

    auto& tree = rig.processor().parameters;
    tree.state.getChildWithProperty ("id", "DelayTime").setProperty ("value", 555.0, nullptr);
    next();
    EXPECT_EQ (block.cur (Slot::DelayTime), 555.0) << "the tree's own property";

    rig.render (512, { { 100, juce::MidiMessage::controllerEvent (1, 7, 32) } });
    next();
    EXPECT_EQ (block.cur (Slot::masterVolume), (double) rig.get ("masterVolume")) << "volume from a controller";
    EXPECT_NE (block.cur (Slot::masterVolume), (double) findParameter ("masterVolume")->defaultValue);
}
