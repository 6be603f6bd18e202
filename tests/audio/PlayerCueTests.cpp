// Cues fired by the backing player on the audio clock, block by block as the
// graph runs it (the player, then the controller), against the real lighting
// controller (Viduroz Idav, loaded from its bundle through the host's controller
// selection): what reaches the controller's timed slots at which sample, and
// what waits in the queue for the message thread.

#include "app/Globals.h"
#include "audio/FilePlayerProcessor.h"
#include "lighting/ControllerSelection.h"
#include "support/AudioTestSupport.h"
#include "support/TestEnvironment.h"

#include "rav_plugin_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms
constexpr double trimStart = 0.05;

CuePlayback::Item cue (double time, double duration, const char* preset, double fade)
{
    CuePlayback::Item item;
    item.time = time;
    item.duration = duration;
    item.bank = "Stage";
    item.preset = preset;
    item.fadeIn = item.fadeOut = fade;
    return item;
}

CuePlayback::Item memo (double time, const char* text, int startChunk)
{
    CuePlayback::Item item;
    item.kind = CuePlayback::Item::Kind::memo;
    item.time = time;
    item.duration = 1.0; // shown for a second: its clearing is not due in these tests
    item.text = text;
    item.startMidiEventId = startChunk;
    return item;
}

juce::String describe (const CuePlayback::Firing& f)
{
    switch (f.kind)
    {
        case CuePlayback::Firing::Kind::beginBurst:
            return "begin";
        case CuePlayback::Firing::Kind::endBurst:
            return "end";
        case CuePlayback::Firing::Kind::preset:
            return f.bank + " | " + f.preset;
        case CuePlayback::Firing::Kind::memoText:
            return "memo '" + f.text + "'";
        case CuePlayback::Firing::Kind::midiEvent:
            return "chunk " + juce::String (f.midiEventId);
    }
    return "?";
}
} // namespace

/** A backing player with a track trimmed at its start, the real controller, and
    both driven offline in the graph's order. */
class CuePlaybackOnTheAudioClock : public JackDeviceTest
{
protected:
    void SetUp() override
    {
        JackDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        static int counter = 0;
        home = TestHome::folder().getChildFile ("player-cue-home-" + juce::String (++counter));
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        loadController();

        player = std::make_unique<FilePlayerProcessor>();
        player->prepareToPlay (rate, block);
        const auto file = home.getChildFile ("song.wav");
        ASSERT_TRUE (writeConstantWav (file, 2.0, rate, 0.25f));
        track = file.getFullPathName();
        player->preloadAudioFile (track, trimStart, 0.0);
        player->loadFile (track, trimStart, 0.0, false);
        ASSERT_TRUE (player->hasTransport());
    }

    void TearDown() override
    {
        player.reset();
        vovir::disconnectController();
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        vovirHasTimedSlots = false;
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        JackDeviceTest::TearDown();
    }

    void loadController()
    {
        const auto source = juce::File (RAV_VIDUROZ_IDAV_BUNDLE);
        const auto copy = TestHome::folder().getChildFile ("player-cue-plugins").getChildFile (source.getFileName());
        if (! copy.isDirectory())
        {
            copy.getParentDirectory().createDirectory();
            ASSERT_TRUE (source.copyDirectoryTo (copy));
        }
        const auto target = vovir::pluginFile (vovir::Controller::vidurozIdav);
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (copy.createSymbolicLink (target, true));

        userSettings()->setValue ("useVeridura", 1);
        pluginFormats.addFormat (new juce::VST3PluginFormat());
        ControllerSelection selection (knownPlugins, *pluginFormats.getFormat (0),
                                       [this] (const juce::PluginDescription& description)
                                       {
                                           juce::String error;
                                           instance =
                                               pluginFormats.createPluginInstance (description, rate, block, error);
                                           return instance.get();
                                       });
        ASSERT_NE (selection.run(), nullptr);
        ASSERT_TRUE (vovirHasTimedSlots);
        instance->prepareToPlay (rate, block);
        vovirApi->loadShow ("Default Show");
    }

    std::unique_ptr<const CueSchedule> schedule (std::vector<CuePlayback::Item> items) const
    {
        return std::make_unique<const CueSchedule> (std::move (items), rate, trimStart, 2.0);
    }

    /** One block as the graph runs it: the player, then the controller. Returns
        the controller's channel 0 at the block's end. */
    int runBlock()
    {
        auto* transport = player->getCurrentTransport();
        const auto end = juce::Time::getMillisecondCounter() + 2000;
        while (transport != nullptr && ! transport->isBuffered (block) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        player->processBlock (buffer, midi);
        buffer.clear();
        instance->processBlock (buffer, midi);

        std::uint8_t levels[vovir::numDmxChannels] {};
        vovir::readControllerOutput (*instance, levels, vovir::numDmxChannels);
        return levels[0];
    }

    /** What waits for the message thread, in order, joined by " / ". */
    juce::String drained()
    {
        juce::StringArray firings;
        player->drainFiredCues ([&] (const CueSchedule& s, const CueSchedule::Taken& t)
                                { firings.add (describe (s.firingOf (t))); });
        return firings.joinIntoString (" / ");
    }

    juce::File home;
    juce::String previousHome;
    juce::AudioPluginFormatManager pluginFormats;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<FilePlayerProcessor> player;
    juce::String track;
};

TEST_F (CuePlaybackOnTheAudioClock, EachCueStartsItsFadeOnTheControllerAtItsSample)
{
    // File times; the track plays from 0.05 s, so block k covers the file times
    // [0.05 + k × 0.01, 0.06 + k × 0.01). "Full" sets channel 0 to 255; a 10 ms
    // fade that starts s samples into a block has run (480 − s) / 480 at its end.
    player->publishCueSchedule (schedule ({ cue (0.105, 0, "Full", 0.01), memo (0.15, "Verse", 7),
                                            cue (0.2025, 0.1, "Full", 0.01), cue (0.5, 0, "Off", 0.0) }),
                                true);
    // While the transport stands, nothing fires.
    runBlock();
    EXPECT_TRUE (drained().isEmpty());

    player->play (0.0);
    std::vector<int> levels;
    for (int k = 0; k < 30; ++k)
        levels.push_back (runBlock());

    struct Case
    {
        const char* what;
        int block;
        int level;
    };
    const Case cases[] = {
        { "before the first cue the stage is dark", 4, 0 },
        { "a cue at 0.105 s starts halfway through its block", 5, 128 },
        { "its fade ends in the next block", 6, 255 },
        { "the timed cue at 0.2025 s recalls full again", 15, 255 },
        { "the timed cue's end at 0.3025 s starts the bank's Off a quarter into its block", 25, 64 },
        { "and that fade ends in the next block", 26, 0 },
    };
    for (auto& c : cases)
        EXPECT_NEAR (levels[(size_t) c.block], c.level, 1) << c.what;

    // The first block handles everything from the start of the track (a burst on
    // the controller); the memo, its chunk and nothing else wait for the message
    // thread, which carries them out from the schedule they came from.
    EXPECT_EQ (drained(), "memo 'Verse' / chunk 7");
    EXPECT_EQ (player->getNumFiredCuesDropped(), 0);

    // An edit while playing (a schedule swapped in) fires nothing twice; what it
    // adds ahead of the play position fires when play gets there.
    player->publishCueSchedule (
        schedule ({ cue (0.105, 0, "Full", 0.01), memo (0.15, "Verse", 7), memo (0.395, "Chorus", -1) }), false);
    for (int k = 0; k < 5; ++k)
        runBlock();
    EXPECT_EQ (drained(), "memo 'Chorus'");
}

TEST_F (CuePlaybackOnTheAudioClock, WithoutTimedSlotsThePresetsWaitForTheMessageThreadInOrder)
{
    // A controller older than the timed slots: its presets are recalled on the
    // message thread, in the order the blocks found them, burst marks included.
    vovirHasTimedSlots = false;
    player->publishCueSchedule (
        schedule ({ cue (0.04, 0, "Warm", 0.0), memo (0.045, "Intro", -1), cue (0.105, 0, "Full", 0.0) }), true);
    player->play (0.0);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (runBlock(), 0) << "nothing reached the controller from the audio thread";

    EXPECT_EQ (drained(), "begin / Stage | Warm / memo 'Intro' / end / Stage | Full");

    // Held while the playhead is dragged, the blocks take nothing; released, play
    // goes on from where they left off (a jump back fires from the start again).
    player->holdCues (true);
    player->seekTo (0.0);
    for (int k = 0; k < 3; ++k)
        runBlock();
    EXPECT_TRUE (drained().isEmpty());
    player->holdCues (false);
    runBlock();
    EXPECT_EQ (drained(), "Stage | Warm / memo 'Intro'");
}

namespace
{
std::atomic<int> latencyReported { -1 };
void recordLatency (int samples)
{
    latencyReported = samples;
}
} // namespace

TEST_F (CuePlaybackOnTheAudioClock, TheBlocksTellTheControllerHowLongAfterwardsTheirSoundIsHeard)
{
    // The controller sends a timed cue's light when its sample is heard: the
    // blocks pass on how long after processing that is. A controller whose table
    // ends before the latency slot (timed slots only) is never asked.
    // That is the device's latency plus the delay line of the player's limiter.
    auto* device = devices->getCurrentAudioDevice();
    const auto deviceLatency = device->getOutputLatencyInSamples();
    ASSERT_GT (deviceLatency, 0);
    Limiter limiterAtThisRate (device->getCurrentSampleRate());
    limiterAtThisRate.cookProperties();
    const auto soundLatency = deviceLatency + limiterAtThisRate.getMonoDelay();

    VovirApiTable* realTable = vovirApi;
    static VovirApiTable recording;
    recording = *realTable;
    recording.setOutputLatency = &recordLatency;

    struct Case
    {
        bool latencySlot;
        int expected;
    };
    for (auto c : { Case { false, -1 }, Case { true, soundLatency } })
    {
        latencyReported = -1;
        vovir::connectTable (&recording, true, c.latencySlot);
        player->play (0.0);
        runBlock();
        EXPECT_EQ (latencyReported.load(), c.expected) << "latency slot " << c.latencySlot;
    }
    vovir::connectTable (realTable, true, true);
}

namespace
{
/** What reached the controller's timed preset slot, passed on to the real one. */
struct TimedRecall
{
    juce::String preset;
    int block = 0, offset = 0;
};
std::vector<TimedRecall> timedRecalls;
int recallBlock = 0;
void (*realTriggerPresetAt) (const char*, const char*, float, int) = nullptr;

void recordTriggerPresetAt (const char* bank, const char* preset, float fadeSeconds, int sampleOffset)
{
    timedRecalls.push_back ({ preset, recallBlock, sampleOffset });
    realTriggerPresetAt (bank, preset, fadeSeconds, sampleOffset);
}
} // namespace

TEST_F (CuePlaybackOnTheAudioClock, TheNextAutoStartSongsCuesFireFromTheJoinSample)
{
    // An AutoStart song goes on into the next one from the frame after its last;
    // the next song's schedule, queued with its track, fires its cues from that
    // very sample, in the block of the join. The show later publishes the same
    // song's schedule (after an empty one while it loads the song): nothing fires
    // again. A follow-on withdrawn before the end takes its cues with it.
    VovirApiTable* realTable = vovirApi;
    static VovirApiTable recording;
    recording = *realTable;
    realTriggerPresetAt = realTable->triggerPresetAt;
    recording.triggerPresetAt = &recordTriggerPresetAt;
    vovir::connectTable (&recording, true, true);

    struct Case
    {
        const char* what;
        int blockSize;
        bool withdrawn;
    };
    const Case cases[] = {
        { "64 frames", 64, false },
        { "512 frames", 512, false },
        { "withdrawn before the end", 512, true },
    };
    int caseNumber = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto n = juce::String (++caseNumber);
        // The first song ends 24 frames before the end of its fourth block.
        const auto joinSample = 4 * c.blockSize - 24;
        const auto first = home.getChildFile ("first" + n + ".wav");
        const auto next = home.getChildFile ("next" + n + ".wav");
        ASSERT_TRUE (writeConstantWav (first, joinSample / rate, rate, 0.25f));
        ASSERT_TRUE (writeConstantWav (next, 1.0, rate, 0.5f));
        const auto firstPath = first.getFullPathName(), nextPath = next.getFullPathName();

        auto nextSongCues = [&]
        {
            return std::make_unique<const CueSchedule> (
                std::vector<CuePlayback::Item> { cue (0.0, 0, "Full", 0.0), memo (0.0, "Downbeat", -1),
                                                 cue (1 / rate, 0, "Warm", 0.0), cue (0.03, 0, "Spot", 0.0) },
                rate, 0.0, 1.0);
        };

        player->prepareToPlay (rate, c.blockSize);
        instance->prepareToPlay (rate, c.blockSize);
        player->preloadAudioFiles ({ firstPath, nextPath }, { 0, 0 }, { 0, 0 });
        player->loadFile (firstPath, 0, 0, false);
        player->publishCueSchedule (
            std::make_unique<const CueSchedule> (std::vector<CuePlayback::Item> {}, rate, 0.0, joinSample / rate), true,
            "first");
        player->queueFollowOn (nextPath, 0, 0, false, nextSongCues(), "next");
        if (c.withdrawn)
            player->cancelFollowOn();
        drained();
        timedRecalls.clear();
        player->play (0.0);

        auto runBlocks = [&] (int count)
        {
            for (int k = 0; k < count; ++k, ++recallBlock)
            {
                auto* transport = player->getCurrentTransport();
                const auto end = juce::Time::getMillisecondCounter() + 2000;
                while (transport != nullptr && ! transport->isBuffered (c.blockSize)
                       && juce::Time::getMillisecondCounter() < end)
                    std::this_thread::yield();

                juce::AudioBuffer<float> buffer (2, c.blockSize);
                juce::MidiBuffer midi;
                player->processBlock (buffer, midi);
                buffer.clear();
                instance->processBlock (buffer, midi);
            }
        };
        recallBlock = 0;
        // Past the join and the cue 30 ms (1440 samples) into the next song.
        runBlocks (4 + 1440 / c.blockSize + 2);

        auto sampleOf = [&] (const TimedRecall& r) { return r.block * c.blockSize + r.offset; };
        if (c.withdrawn)
        {
            EXPECT_TRUE (timedRecalls.empty());
            EXPECT_EQ (drained(), "");
            continue;
        }

        ASSERT_EQ (timedRecalls.size(), 3u);
        const struct
        {
            const char* preset;
            int sample;
        } expected[] = { { "Full", joinSample }, { "Warm", joinSample + 1 }, { "Spot", joinSample + 1440 } };
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (timedRecalls[i].preset, expected[i].preset);
            EXPECT_EQ (sampleOf (timedRecalls[i]), expected[i].sample) << expected[i].preset;
        }
        EXPECT_EQ (timedRecalls[0].block, 3) << "in the block of the join";
        EXPECT_EQ (drained(), "memo 'Downbeat'");

        // The show hears of the end and loads the song: an empty schedule while
        // it makes the song current, the track (kept playing), then the song's
        // own schedule, as a new lightshow. Nothing fires twice, and what is
        // still ahead fires when play gets there.
        // Before the timer has made the track current here, the last one (stopped
        // by the audio thread) must not look like a track standing at its end,
        // whose cues the editor would recall over the new song's.
        EXPECT_TRUE (player->playsTrackNotYetLoaded());
        auto* nextTrack = player->getTransport (FilePlayerProcessor::sourceKey (nextPath, 0, 0));
        ASSERT_TRUE (pumpUntil ([&] { return player->getCurrentTransport() == nextTrack; }));
        ASSERT_TRUE (player->playsTrackNotYetLoaded());
        timedRecalls.clear();
        player->publishCueSchedule (
            std::make_unique<const CueSchedule> (std::vector<CuePlayback::Item> {}, rate, 0.0, -1.0), true, "none");
        runBlocks (2);
        player->loadFile (nextPath, 0, 0, false);
        ASSERT_TRUE (player->continuesFollowOn());
        auto withLater = std::vector<CuePlayback::Item> { cue (0.0, 0, "Full", 0.0), memo (0.0, "Downbeat", -1),
                                                          cue (1 / rate, 0, "Warm", 0.0), cue (0.03, 0, "Spot", 0.0) };
        // 7 frames into the second block from here.
        const auto laterSample = (recallBlock + 1) * c.blockSize + 7;
        withLater.push_back (cue ((laterSample - joinSample) / rate, 0, "Full", 0.0));
        player->publishCueSchedule (std::make_unique<const CueSchedule> (withLater, rate, 0.0, 1.0), true, "next");
        runBlocks (4);
        ASSERT_EQ (timedRecalls.size(), 1u);
        EXPECT_EQ (timedRecalls[0].preset, "Full");
        EXPECT_EQ (sampleOf (timedRecalls[0]), laterSample);
        EXPECT_EQ (drained(), "");
        player->stopNow();
    }
    vovir::connectTable (realTable, true, true);
}
