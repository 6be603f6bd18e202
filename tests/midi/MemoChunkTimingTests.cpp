// Memo MIDI chunks fired by the backing player's blocks leave the MIDI outputs
// when the memo's sample is heard: the block's start (as the player's block clock
// puts it, read back after each block), the memo's offset in the block and the
// device's output latency. The player runs block by block as the graph runs it,
// on a JACK dummy device; the waveform editor carries out what the blocks fired,
// through the real MIDI service, to recorded devices.

#include "app/Globals.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DbSchema.h"
#include "editor/Timeline.h"
#include "midi/MidiServer.h"
#include "support/AudioTestSupport.h"
#include "support/RecordingMidi.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms

CuePlayback::Item memo (double time, int startChunk, int endChunk = -1, double duration = 5.0)
{
    CuePlayback::Item item;
    item.kind = CuePlayback::Item::Kind::memo;
    item.time = time;
    item.duration = duration;
    item.text = "memo";
    item.startMidiEventId = startChunk;
    item.endMidiEventId = endChunk;
    return item;
}
} // namespace

class MemoChunkTiming : public JackDeviceTest
{
protected:
    void SetUp() override
    {
        JackDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        static int counter = 0;
        folder = TestHome::folder().getChildFile ("memo-chunk-timing-" + juce::String (++counter));
        folder.createDirectory();
        const auto dbFile = folder.getChildFile ("Vodozav.db");
        bool created = false;
        ASSERT_TRUE (createFreshDatabase (dbFile, created).wasOk());
        ASSERT_TRUE (RaDatabase::getInstance()->openDb (dbFile.getFullPathName()));
        ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));

        midi.setOutputs ({ "Keys" });
        MidiServer::deleteInstance();

        player = std::make_unique<FilePlayerProcessor>();
        player->prepareToPlay (rate, block);
        const auto file = folder.getChildFile ("song.wav");
        ASSERT_TRUE (writeConstantWav (file, 3.0, rate, 0.25f));
        player->preloadAudioFile (file.getFullPathName(), 0.0, 0.0);
        player->loadFile (file.getFullPathName(), 0.0, 0.0, false);
        ASSERT_TRUE (player->hasTransport());
        filePlayer = player.get();
        container = std::make_unique<Timeline>();
    }

    void TearDown() override
    {
        container.reset();
        player.reset();
        MidiServer::deleteInstance();
        RaDatabase::getInstance()->closeDb();
        JackDeviceTest::TearDown();
    }

    /** A chunk on "Keys": a program change at Time 0 and a note-on at 0.25 s. */
    int addChunk (int program)
    {
        MidiEventModel chunk;
        chunk.createMidiEvent ("Keys", "Chunk " + juce::String (program));
        chunk.addMidiMessage (0.0f, "Keys", 0, 0xC0, program, 0);
        chunk.addMidiMessage (0.25f, "Keys", 0, 0x90, 60, 100);
        return chunk.id;
    }

    /** One block as the graph runs the player; returns where it started (ms of
        getMillisecondCounterHiRes), as the player's block clock put it. */
    double runBlock()
    {
        auto* transport = player->getCurrentTransport();
        const auto end = juce::Time::getMillisecondCounter() + 2000;
        while (transport != nullptr && ! transport->isBuffered (block) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer noMidi;
        player->processBlock (buffer, noMidi);
        return player->getLastBlockStartMs();
    }

    juce::File folder;
    ScriptedDialogs dialogs;
    RecordingMidi midi;
    std::unique_ptr<FilePlayerProcessor> player;
    std::unique_ptr<Timeline> container;
};

TEST_F (MemoChunkTiming, EachChunkLeavesWhenItsMemoIsHeard)
{
    // Half a second of output latency: every moment is still ahead when the
    // editor carries the block's firings out, so each chunk is timed exactly.
    // The sound is heard after that and the delay line of the player's limiter.
    constexpr int deviceLatency = 24000;
    player->outputLatencySamples.store (deviceLatency);
    Limiter limiterAtThisRate (rate);
    limiterAtThisRate.cookProperties();
    const int latency = deviceLatency + limiterAtThisRate.getMonoDelay();

    struct Case
    {
        const char* what;
        double time; // of the memo's start, in the file
        bool atEnd;  // the memo's end chunk rather than its start chunk
    };
    const Case cases[] = {
        { "a memo just after a block's start", 0.10002, false },
        { "a memo in the middle of a block", 0.2055, false },
        { "a memo on a block's last sample", 0.30998, false },
        { "a memo's end chunk, at its end", 0.4025, true },
    };
    std::vector<CuePlayback::Item> items;
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto chunk = addChunk (i + 1);
        // An end case: the memo starts 50 ms earlier and sends a chunk only at its end.
        items.push_back (cases[i].atEnd ? memo (cases[i].time - 0.05, -1, chunk, 0.05) : memo (cases[i].time, chunk));
    }
    player->publishCueSchedule (std::make_unique<const CueSchedule> (items, rate, 0.0, 3.0), true);
    player->play (0.0);

    // The block each memo fell in, and where that block started.
    std::map<int, double> blockStarts;
    for (int k = 0; k < 50; ++k)
    {
        blockStarts[k] = runBlock();
        container->editor->carryOutFiredCues();
    }

    const auto sent = midi.blocksFor ("Keys");
    ASSERT_EQ (sent.size(), std::size (cases));
    for (size_t i = 0; i < sent.size(); ++i)
    {
        const auto& c = cases[i];
        const auto sample = (int64_t) std::llround (c.time * rate);
        const auto k = (int) (sample / block);
        const auto expected = blockStarts[k] + (double) (sample - (int64_t) k * block + latency) * 1000.0 / rate;

        EXPECT_NEAR (sent[i].startMillisecondCounter, expected, 1e-6) << c.what;
        EXPECT_EQ (sent[i].sampleRate, rate) << c.what;
        // The messages keep their own times inside the chunk.
        ASSERT_EQ (sent[i].events.size(), 2u) << c.what;
        EXPECT_EQ (sent[i].events[0].bytes, (std::vector<juce::uint8> { 0xC0, (juce::uint8) (i + 1) })) << c.what;
        EXPECT_EQ (sent[i].events[0].samplePosition, 0) << c.what;
        EXPECT_EQ (sent[i].events[1].samplePosition, 12000) << c.what;
    }
}

TEST_F (MemoChunkTiming, AChunkWhoseMomentHasPassedGoesOutAtOnce)
{
    player->outputLatencySamples.store (0);
    player->publishCueSchedule (std::make_unique<const CueSchedule> (
                                    std::vector<CuePlayback::Item> { memo (0.0001, addChunk (9)) }, rate, 0.0, 3.0),
                                true);
    player->play (0.0);
    const auto blockStart = runBlock();
    const auto heard = blockStart + std::llround (0.0001 * rate) * 1000.0 / rate;

    // The editor comes to it only after the memo was heard.
    while (juce::Time::getMillisecondCounterHiRes() < heard + 2.0)
        std::this_thread::yield();
    const auto before = juce::Time::getMillisecondCounter();
    container->editor->carryOutFiredCues();
    const auto after = juce::Time::getMillisecondCounter();

    const auto sent = midi.blocksFor ("Keys");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_GE (sent[0].startMillisecondCounter, before + 1.0);
    EXPECT_LE (sent[0].startMillisecondCounter, after + 1.0);
}

TEST_F (MemoChunkTiming, ABlockThatQueuedFiringsWakesTheirWaiterAtOnce)
{
    // Without the editor's container its waker does not take the signal first.
    container.reset();
    player->publishCueSchedule (
        std::make_unique<const CueSchedule> (std::vector<CuePlayback::Item> { memo (0.025, -1) }, rate, 0.0, 3.0),
        true);
    player->play (0.0);
    const auto drain = [this]
    {
        juce::StringArray kinds;
        player->drainFiredCues (
            [&kinds] (const CueSchedule& s, const CueSchedule::Taken& t)
            { kinds.add (s.firingOf (t).kind == CuePlayback::Firing::Kind::memoText ? "memo" : "other"); });
        return kinds.joinIntoString (" ");
    };

    // The first block starts play afresh (without a controller, its burst marks
    // wait for the message thread too); what was raised before is taken here.
    runBlock();
    drain();
    while (FilePlayerProcessor::waitForFiredCues (0))
    {
    }

    runBlock(); // [10, 20 ms): nothing fires
    EXPECT_FALSE (FilePlayerProcessor::waitForFiredCues (0));
    runBlock(); // [20, 30 ms): the memo
    EXPECT_TRUE (FilePlayerProcessor::waitForFiredCues (10000));
    EXPECT_FALSE (FilePlayerProcessor::waitForFiredCues (0)) << "one wake per block that queued";
    EXPECT_EQ (drain(), "memo");
}
