// When the controller's levels are due on the DMX line: a timed cue's first level
// when its sample is heard (block start + offset + the device's output latency +
// the show's light latency), a recall by hand at once. The frame sender's decision
// is asked directly at chosen moments of the steady clock, so nothing here sleeps
// or depends on the machine's speed.

#include "core/LightingController.h"
#include "lighting/VovirLink.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using lighting::DmxOutputSettings;
using lighting::LightingController;
using lighting::ShowLibrary;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double blockSeconds = block / rate;
constexpr int deviceLatency = 1024; // samples: two blocks, as JACK's dummy device at 512 frames reports
constexpr int testChannel = 3;

juce::File freshStoreFile()
{
    static int counter = 0;
    return TestHome::folder()
        .getChildFile ("light-timing")
        .getChildFile ("store-" + juce::String (++counter))
        .getChildFile ("Shows.xml");
}

/** A controller with a preset "Stage" / "Test" that sets the test channel to 200,
    told the device's output latency. */
std::unique_ptr<LightingController> makeController()
{
    auto controller = std::make_unique<LightingController> (freshStoreFile());
    controller->withLibrary (
        [] (ShowLibrary& library)
        {
            lighting::DmxLevels target {};
            target[(size_t) testChannel] = 200;
            return library.addPreset ("Stage", "Test", &target);
        });
    controller->setOutputLatency (deviceLatency);
    return controller;
}
} // namespace

//==============================================================================
TEST (LightTiming, TimedCueIsDueWhenItsSampleIsHeardPlusTheLightLatency)
{
    // The light latency as a saved state holds it (missing: a show stored before
    // it existed); out of range it is brought to the nearest end. A total delay
    // below zero cannot send before the block is computed: it counts as zero.
    struct Case
    {
        const char* stored; // null: no attribute
        int lightLatencyMs;
        double delaySeconds;
    };
    const double device = deviceLatency / rate;
    const Case cases[] = {
        { "0", 0, device },
        { "30", 30, device + 0.030 },
        { "-10", -10, device - 0.010 },
        { "-999", DmxOutputSettings::minLightLatencyMs, 0.0 },
        { "9999", DmxOutputSettings::maxLightLatencyMs, device + 0.5 },
        { "soon", 0, device },
        { nullptr, 0, device },
    };

    for (auto& c : cases)
    {
        const auto what = juce::String (c.stored != nullptr ? c.stored : "(missing)");
        auto controller = makeController();
        auto state = controller->createStateXml();
        for (auto* show : state->getChildWithTagNameIterator ("SHOW"))
        {
            if (c.stored != nullptr)
                show->setAttribute ("lightLatencyMs", c.stored);
            else
                show->removeAttribute ("lightLatencyMs");
        }
        ASSERT_TRUE (controller->restoreStateXml (*state)) << what;
        EXPECT_EQ (controller->getOutputSettings().lightLatencyMs, c.lightLatencyMs) << what;
        EXPECT_EQ (controller->createStateXml()->getChildByName ("SHOW")->getIntAttribute ("lightLatencyMs", -1),
                   c.lightLatencyMs)
            << what << ": saved again as it applies";

        // A quiet block, then one whose cue lands at sample 100.
        const double start = 1000.0;
        controller->processBlock (block, rate, start);
        ASSERT_TRUE (controller->triggerPresetAt ("Stage", "Test", 0.0f, 100));
        controller->processBlock (block, rate, start + blockSeconds);
        EXPECT_EQ (controller->getOutputLevel (testChannel), 200) << what << ": computed with its block";

        const double due = start + blockSeconds + 100.0 / rate + c.delaySeconds;
        lighting::DmxLevels frame {};
        auto early = controller->takeDueOutput (due - 1.0e-6, frame);
        EXPECT_FALSE (early.taken) << what << ": nothing is due before the cue's sample is heard";
        EXPECT_NEAR (early.nextTime, due, 1.0e-9) << what << ": the sender sleeps until then";

        auto onTime = controller->takeDueOutput (due + 1.0e-9, frame);
        ASSERT_TRUE (onTime.taken) << what;
        EXPECT_TRUE (onTime.cue) << what << ": sent at its moment, not in the next frame slot";
        EXPECT_NEAR (onTime.dueTime, due, 1.0e-9) << what;
        EXPECT_EQ (frame[(size_t) testChannel], 200) << what;
    }
}

TEST (LightTiming, LateWakeUpsDoNotMoveTheLightButAGapStartsAgain)
{
    // The block after the first is processed late by this much; its cue at
    // sample 0 is due where the device plays it: straight after the first block
    // (within the estimate's creep of a hundredth of a block), unless the delay
    // is longer than a block, which means the stream stopped or lost blocks.
    struct Case
    {
        double lateBy;
        double expectedStart; // after the first block's start
    };
    const Case cases[] = {
        { 0.0, blockSeconds },
        { 0.004, blockSeconds },
        { 0.010, blockSeconds },
        { 3.0 * blockSeconds, 4.0 * blockSeconds },
    };
    for (auto& c : cases)
    {
        auto controller = makeController();
        const double start = 500.0;
        controller->processBlock (block, rate, start);
        ASSERT_TRUE (controller->triggerPresetAt ("Stage", "Test", 0.0f, 0));
        controller->processBlock (block, rate, start + blockSeconds + c.lateBy);

        lighting::DmxLevels frame {};
        const auto next = controller->takeDueOutput (0.0, frame).nextTime;
        EXPECT_NEAR (next, start + c.expectedStart + deviceLatency / rate, blockSeconds * 0.01 + 1.0e-9)
            << "late by " << c.lateBy;
    }
}

TEST (LightTiming, RecallByHandGoesOutAtOnceAndReplacesWhatWaits)
{
    auto controller = makeController();
    const double start = 2000.0;
    lighting::DmxLevels frame {};

    // A timed cue waits for its sample to be heard...
    controller->processBlock (block, rate, start);
    ASSERT_TRUE (controller->triggerPresetAt ("Stage", "Test", 0.0f, 0));
    controller->processBlock (block, rate, start + blockSeconds);
    const double timedDue = start + blockSeconds + deviceLatency / rate;
    EXPECT_FALSE (controller->takeDueOutput (start + blockSeconds + 1.0e-9, frame).taken);

    // ... when "Off" is recalled by hand: it has no sample that is heard, so it
    // is due as soon as its block is computed, and the cue written before it no
    // longer comes out when its moment comes.
    ASSERT_TRUE (controller->triggerPreset ("Stage", "Off", 0.0f));
    const double handBlock = start + 2.0 * blockSeconds;
    controller->processBlock (block, rate, handBlock);
    auto atOnce = controller->takeDueOutput (handBlock + 1.0e-9, frame);
    ASSERT_TRUE (atOnce.taken);
    EXPECT_EQ (frame[(size_t) testChannel], 0);

    frame[(size_t) testChannel] = 99;
    EXPECT_FALSE (controller->takeDueOutput (timedDue + 1.0, frame).taken);
    EXPECT_EQ (frame[(size_t) testChannel], 99) << "nothing older replaces the recall";

    // A fade by hand also moves at once: its steps are due as they are computed.
    ASSERT_TRUE (controller->triggerPreset ("Stage", "Test", 1.0f));
    const double fadeBlock = handBlock + blockSeconds;
    controller->processBlock (block, rate, fadeBlock);
    controller->processBlock (block, rate, fadeBlock + blockSeconds);
    auto step = controller->takeDueOutput (fadeBlock + blockSeconds + 1.0e-9, frame);
    ASSERT_TRUE (step.taken);
    EXPECT_GT (frame[(size_t) testChannel], 0);
}

//==============================================================================
namespace
{
void timedSlot (const char*, const char*, float, int)
{
}
} // namespace

TEST (ControllerTableHandOver, UnloadWaitsForTheBlockThatHoldsTheTable)
{
    static VovirApiTable table {};
    table.triggerPresetAt = &timedSlot;
    vovir::connectTable (&table, true, true);

    std::atomic<bool> holding { false }, release { false }, holdEnded { false }, endedBeforeReturn { false };
    std::thread audio (
        [&]
        {
            {
                const vovir::AudioThreadTable held;
                EXPECT_EQ (held.timed(), &table);
                holding = true;
                while (! release)
                    std::this_thread::yield();
            }
            holdEnded = true;
        });
    while (! holding)
        std::this_thread::yield();

    std::atomic<bool> returned { false };
    std::thread unload (
        [&]
        {
            vovir::disconnectController();
            endedBeforeReturn = holdEnded.load();
            returned = true;
        });

    // Once the table is withdrawn, a new block finds nothing to call.
    while (std::atomic_ref<VovirApiTable*> (vovirApi).load() != nullptr)
        std::this_thread::yield();
    {
        const vovir::AudioThreadTable next;
        EXPECT_EQ (next.timed(), nullptr);
    }
    EXPECT_FALSE (returned.load()) << "the unload went on while a block held the table";

    release = true;
    audio.join();
    unload.join();
    EXPECT_TRUE (endedBeforeReturn.load());
}
