// The timecode output in the real graph, after the real backing player playing
// real WAV files, driven block by block as the device would (offline, faster
// than real time). The LTC is decoded by an independent decoder (libltc) and
// compared with what the backing track's own output says is heard at that
// sample; MIDI timecode and clock are checked where they leave the program, at
// the recorded MIDI outputs.

#include "app/Globals.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/FilterGraph.h"
#include "audio/InternalFilters.h"
#include "audio/TimecodeOutput.h"
#include "lighting/VovirLink.h"
#include "midi/MidiServer.h"
#include "midi/TimecodeSender.h"
#include "show/SetPlayer.h"
#include "show/ShowSequencer.h"
#include "support/AudioTestSupport.h"
#include "support/RecordingMidi.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAudio.h"
#include "support/OlaTestDaemon.h"
#include "support/TestEnvironment.h"

#include "rav_plugin_paths.h"

#include <gtest/gtest.h>

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace
{
constexpr double rate = 48000.0;
constexpr int ltcOutput = 5; // the first spare output of a six-output device
constexpr int rampPeriod = 2048;

/** A WAV whose every sample tells which sample of the file it is (modulo
    rampPeriod): the backing track's output then tells which of its samples is
    heard at each output sample. The values stay far below the limiter's
    threshold, so the limiter passes them unchanged (only delayed). */
bool writeRampWav (const juce::File& file, double seconds)
{
    const auto n = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, (float) ((i % rampPeriod) + 1) / 8192.0f);
    return writeWav (file, buffer, rate, 16);
}

/** The file sample heard at an output sample, near `near` (0: nothing heard). */
std::optional<int64_t> heardSample (float value, int64_t near)
{
    const auto step = (int64_t) std::llround (value * 8192.0f) - 1;
    if (step < 0 || step >= rampPeriod)
        return std::nullopt;
    auto delta = (step - near) % rampPeriod;
    if (delta < 0)
        delta += rampPeriod;
    if (delta >= rampPeriod / 2)
        delta -= rampPeriod;
    return near + delta;
}

/** The real graph with the two players, six device outputs and the timecode
    output, prepared as the device would (with a lighting controller as node 6
    when one is given); the program's plug-in formats and a scratch folder. */
struct Rig
{
    explicit Rig (int blockSize, int numOutputs = 6, std::unique_ptr<juce::AudioPluginInstance> controller = {})
        : block (blockSize), outputs (numOutputs)
    {
        addPluginFormats (formats);
        audioFormatManager = &formats;
        folder.createDirectory();
        document = std::make_unique<FilterGraph>();
        document->graph.setPlayConfigDetails (2, outputs, rate, block);
        document->graph.prepareToPlay (rate, block);
        document->createFixedNodes();
        if (controller != nullptr)
            document->graph.addNode (std::move (controller));
        document->connectNodes();
        output = document->addTimecodeNode();
    }

    ~Rig()
    {
        document.reset();
        audioFormatManager = nullptr;
        folder.deleteRecursively();
    }

    /** Makes the files current for the backing player (the first loaded). */
    void load (const std::vector<juce::File>& files)
    {
        std::vector<juce::String> paths;
        for (auto& f : files)
            paths.push_back (f.getFullPathName());
        filePlayer->preloadAudioFiles (paths, std::vector<double> (paths.size(), 0.0),
                                       std::vector<double> (paths.size(), 0.0));
        filePlayer->loadFile (paths[0], 0.0, 0.0, false);
    }

    TrackTransport* transportOf (const juce::File& file) const
    {
        return filePlayer->getTransport (FilePlayerProcessor::sourceKey (file.getFullPathName(), 0.0, 0.0));
    }

    /** Waits until the playing tracks can play the next block from memory. */
    void waitUntilBuffered (const std::vector<juce::File>& files)
    {
        for (auto& f : files)
            if (auto* t = transportOf (f); t != nullptr && t->isPlaying())
            {
                const auto end = juce::Time::getMillisecondCounter() + 5000;
                while (! t->isBuffered (block) && juce::Time::getMillisecondCounter() < end)
                    std::this_thread::yield();
            }
    }

    /** One block of the graph; waits first until the playing tracks can play it from memory. */
    void runBlock (const std::vector<juce::File>& files)
    {
        waitUntilBuffered (files);
        juce::AudioBuffer<float> buffer (std::max (2, outputs), block);
        buffer.clear();
        juce::MidiBuffer midi;
        document->graph.processBlock (buffer, midi);
        for (int c = 0; c < outputs; ++c)
            if (keep.empty() || std::find (keep.begin(), keep.end(), c) != keep.end())
                recorded[(size_t) c].insert (recorded[(size_t) c].end(), buffer.getReadPointer (c),
                                             buffer.getReadPointer (c) + block);
    }

    /** The outputs (from 0) whose samples runBlock keeps; empty: all of them. */
    std::vector<int> keep;

    int block, outputs;
    juce::AudioPluginFormatManager formats;
    juce::File folder { TestHome::folder().getChildFile ("timecode-"
                                                         + juce::String (juce::Random::getSystemRandom().nextInt())) };
    std::unique_ptr<FilterGraph> document;
    TimecodeOutput* output = nullptr;
    std::vector<std::vector<float>> recorded = std::vector<std::vector<float>> (8);
};

TimecodeSettings ltcSettings()
{
    TimecodeSettings s;
    s.enabled = true;
    s.rate = TimecodeRate::fps25;
    s.ltcChannel = ltcOutput;
    return s;
}
} // namespace

class TimecodeOutputTest : public JackDeviceTest
{
protected:
    ScriptedDialogs dialogs;
};

TEST_F (TimecodeOutputTest, LtcFramesBeginWithTheBackingTrackSampleTheyLabelAcrossALocateAndASongChange)
{
    for (int block : { 64, 512 })
    {
        SCOPED_TRACE (block);
        Rig rig (block);
        ASSERT_NE (rig.output, nullptr);
        ASSERT_TRUE (rig.document->routeTimecode (ltcOutput));
        rig.output->setSettings (ltcSettings());

        const auto first = rig.folder.getChildFile ("first.wav"), second = rig.folder.getChildFile ("second.wav");
        ASSERT_TRUE (writeRampWav (first, 4.01)); // ends inside a block at 64 and at 512 frames
        ASSERT_TRUE (writeRampWav (second, 3.0));
        const std::vector<juce::File> files { first, second };
        rig.load (files);
        // Song 1 of the show, then song 2 without a gap when it ends.
        rig.output->setSong (1, 0.0);
        rig.output->setSongAfterHandOver (2, 4.01);
        filePlayer->queueFollowOn (second.getFullPathName(), 0.0, 0.0, false);
        filePlayer->play (0.0);
        ASSERT_TRUE (filePlayer->isPlaying());

        const auto blocksFor = [block] (double seconds) { return (int) std::ceil (seconds * rate / block); };
        for (int k = 0; k < blocksFor (1.0); ++k)
            rig.runBlock (files);
        filePlayer->seekTo (2.5); // a locate
        for (int k = 0; k < blocksFor (2.5); ++k)
            rig.runBlock (files); // the first song's last 1.5 s, then a second of the second song

        const auto& heard = rig.recorded[0];
        const auto& ltc = rig.recorded[(size_t) ltcOutput - 1];
        auto* decoder = ltc_decoder_create ((int) (rate / 25.0), 64);
        ASSERT_NE (decoder, nullptr);
        std::vector<LTCFrameExt> decoded;
        for (size_t at = 0; at < ltc.size(); at += 1000)
        {
            ltc_decoder_write_float (decoder, const_cast<float*> (ltc.data() + at),
                                     std::min<size_t> (1000, ltc.size() - at), (ltc_off_t) at);
            LTCFrameExt frame;
            while (ltc_decoder_read (decoder, &frame) > 0)
                decoded.push_back (frame);
        }
        ltc_decoder_free (decoder);

        // Each decoded frame: its label names song N at N:00:00:00 and the frame
        // of the song; the backing track's output at the frame's first edge says
        // which song sample is heard there. They must agree to the sample.
        int64_t worst = 0;
        int perSong[3] = { 0, 0, 0 }, afterLocate = 0, unheard = 0;
        for (const auto& d : decoded)
        {
            SMPTETimecode t;
            ltc_frame_to_time (&t, const_cast<LTCFrame*> (&d.ltc), 0);
            const auto song = (int) t.hours;
            ASSERT_TRUE (song == 1 || song == 2) << "hour " << song;
            ++perSong[song];
            const auto frame = timecode::toFrameNumber ({ t.hours, t.mins, t.secs, t.frame }, TimecodeRate::fps25)
                               - timecode::toFrameNumber ({ song, 0, 0, 0 }, TimecodeRate::fps25);
            const auto boundary = timecode::frameStartSample (frame, rate, TimecodeRate::fps25);
            if (song == 1 && boundary >= (int64_t) (2.5 * rate))
                ++afterLocate;
            // The frame begins with an edge (every bit does); the decoder's own
            // estimate of where may be a few samples off right after a jump, so
            // the edge nearest to it counts: the sample in mid-transition.
            int64_t edge = -1;
            for (int64_t k = std::max<int64_t> (1, d.off_start - 12); k <= d.off_start + 12; ++k)
                if (std::abs (ltc[(size_t) k]) < 0.06f
                    && (edge < 0 || std::abs (k - d.off_start) < std::abs (edge - d.off_start)))
                    edge = k;
            ASSERT_GE (edge, 0) << "no edge near the start of frame " << frame << " of song " << song;
            const auto at = heardSample (heard[(size_t) edge], boundary);
            if (! at.has_value())
            {
                ++unheard;
                continue;
            }
            worst = std::max<int64_t> (worst, std::abs (*at - boundary));
        }
        EXPECT_EQ (unheard, 0);
        EXPECT_LE (worst, 1);
        // 1 s and 1.5 s of the first song, 1 s of the second: 87 frames, less the
        // ones cut by the locate and the song change and the last one.
        EXPECT_GE (perSong[1], 55);
        EXPECT_GE (afterLocate, 30);
        EXPECT_GE (perSong[2], 20);
        std::cout << "[ measure  ] LTC through the graph at " << block << " frames: " << decoded.size()
                  << " frames decoded (song 1: " << perSong[1] << ", after the locate " << afterLocate
                  << "; song 2: " << perSong[2] << "), frame's first edge against the heard sample: worst " << worst
                  << " samples\n";

        // Stopped: silence, no frames. (The player's timer, which no message loop
        // runs here, first makes the track it went on with its current one.)
        filePlayer->timerCallback();
        ASSERT_TRUE (filePlayer->isPlaying());
        filePlayer->stopNow();
        rig.runBlock (files);
        const auto before = ltc.size();
        for (int k = 0; k < blocksFor (0.2); ++k)
            rig.runBlock (files);
        float afterStop = 0.0f;
        for (size_t i = before + (size_t) block * 2; i < ltc.size(); ++i)
            afterStop = std::max (afterStop, std::abs (ltc[i]));
        EXPECT_EQ (afterStop, 0.0f);
    }
}

TEST_F (TimecodeOutputTest, LtcGoesToTheChosenOutputAndTakesTheClickRightChannelOnlyWhenChosen)
{
    struct Case
    {
        int outputs, channel;
        bool routed, clickRight;
    };
    const Case cases[] = {
        { 6, 5, true, true },   // a spare output
        { 6, 6, true, true },   // another
        { 4, 4, true, false },  // the click's right channel, replaced
        { 4, 5, false, true },  // a four-output device has no output 5
        { 6, 0, false, true },  // off
        { 2, 4, false, false }, // a stereo device plays no click and has no output 4
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.outputs) + " outputs, channel " + juce::String (c.channel));
        Rig rig (256, c.outputs);
        EXPECT_EQ (rig.document->routeTimecode (c.channel), c.routed);
        auto& graph = rig.document->graph;
        const juce::AudioProcessorGraph::Connection clickRight { { FilterGraph::clickTrackNode, 1 },
                                                                 { FilterGraph::audioOutputNode, 3 } };
        EXPECT_EQ (graph.isConnected (clickRight), c.clickRight);
        int toOutputs = 0;
        for (auto connection : graph.getConnections())
            if (connection.destination.nodeID == FilterGraph::audioOutputNode
                && graph.getNodeForId (connection.source.nodeID)->getProcessor() == rig.output)
            {
                ++toOutputs;
                EXPECT_EQ (connection.destination.channelIndex, c.channel - 1);
            }
        EXPECT_EQ (toOutputs, c.routed ? 1 : 0);
        // The backing player feeds the node, so the graph runs it after the player.
        juce::AudioProcessorGraph::NodeID timecodeNode;
        for (auto* node : graph.getNodes())
            if (node->getProcessor() == rig.output)
                timecodeNode = node->nodeID;
        EXPECT_TRUE (graph.isConnected (FilterGraph::backingTrackNode, timecodeNode));

        // Choosing another output gives the click its channel back.
        if (c.channel == 4 && c.outputs >= 4)
        {
            rig.document->routeTimecode (0);
            EXPECT_TRUE (graph.isConnected (clickRight));
        }
    }
}

TEST_F (TimecodeOutputTest, MidiTimecodeAndClockLeaveWhenTheirSampleIsHeardNoneMissingOrDoubled)
{
    constexpr int block = 512;
    RecordingMidi midi;
    midi.setOutputs ({ "Desk", "Drums" });
    MidiServer::deleteInstance(); // opens the recorded outputs when next asked
    Rig rig (block);
    TimecodeSender sender;

    auto settings = ltcSettings();
    settings.rate = TimecodeRate::fps30;
    settings.mtcOutputs = { "Desk" };
    settings.midiClockEnabled = true;
    settings.midiClockOutputs = { "Drums" };
    rig.output->setSettings (settings);
    rig.output->setSong (3, 0.0);
    thePlayHead.bpm = 120.0f; // a pulse every 1000 samples

    const auto song = rig.folder.getChildFile ("long.wav");
    ASSERT_TRUE (writeSineWav (song, 50.0, rate, 440.0));
    const std::vector<juce::File> files { song };
    rig.load (files);
    // Half a second of output latency: every moment is still ahead when the
    // sender hands the block's messages over, however slowly this machine runs.
    filePlayer->outputLatencySamples.store (24000);
    filePlayer->play (0.0);

    // Where each block began in the song and when its first sample is heard.
    struct Block
    {
        int64_t firstSample;
        bool playing;
        double heardMs;
    };
    std::vector<Block> blocks;
    auto run = [&] (double seconds)
    {
        for (int k = 0; k < (int) std::llround (seconds * rate / block); ++k)
        {
            rig.runBlock (files);
            const auto& s = filePlayer->getBlockSnapshot();
            blocks.push_back ({ s.firstFrame.load(), s.playing.load(),
                                s.blockStartMs.load() + s.heardAfterFrames.load() * 1000.0 / rate });
            sender.sendPending();
        }
    };
    run (20.0);
    const auto firstEnd = blocks.back().firstSample + block;
    const double locateTo = 30.3;
    filePlayer->seekTo (locateTo);
    run (10.0);
    const auto secondEnd = blocks.back().firstSample + block;
    filePlayer->stopNow();
    run (0.5);
    EXPECT_EQ (rig.output->getNumDropped(), 0);

    /** When song sample `sample` is heard: from the block that played it. */
    auto heardAt = [&] (int64_t sample)
    {
        for (const auto& b : blocks)
            if (b.playing && sample >= b.firstSample && sample < b.firstSample + block)
                return b.heardMs + (double) (sample - b.firstSample) * 1000.0 / rate;
        ADD_FAILURE() << "no block played sample " << sample;
        return 0.0;
    };

    struct Sent
    {
        std::vector<juce::uint8> bytes;
        double ms;
    };
    auto sentTo = [&midi] (const juce::String& device)
    {
        std::vector<Sent> all;
        for (const auto& b : midi.blocksFor (device))
            for (const auto& e : b.events)
                all.push_back ({ e.bytes, b.startMillisecondCounter + e.samplePosition * 1000.0 / b.sampleRate });
        return all;
    };

    // The stretches played: the first 20 s of the song, and 10 s from 30.3 s on.
    const int64_t stretches[2][2] = { { 0, firstEnd }, { (int64_t) std::llround (locateTo * rate), secondEnd } };
    double worstMs = 0.0;

    // MIDI timecode: a full frame, then every quarter frame of the stretch once,
    // in order, each when its sample is heard; a full frame at the locate and at the stop.
    {
        const auto desk = sentTo ("Desk");
        TimecodeClock clock { TimecodeRate::fps30, rate, 3, 0 };
        size_t i = 0;
        auto expectFullFrame = [&] (int64_t sample, const char* what)
        {
            ASSERT_LT (i, desk.size()) << what;
            const auto expected = MidiTimecode::fullFrameMessage (clock.labelAtSample (sample), TimecodeRate::fps30);
            EXPECT_EQ (desk[i].bytes, std::vector<juce::uint8> (expected.begin(), expected.end())) << what;
            ++i;
        };
        int quarters = 0;
        for (const auto& s : stretches)
        {
            expectFullFrame (s[0], "full frame where play starts");
            auto q = timecode::fractionAtSample (s[0], 4, rate, TimecodeRate::fps30);
            if (timecode::fractionStartSample (q, 4, rate, TimecodeRate::fps30) < s[0])
                ++q;
            for (; timecode::fractionStartSample (q, 4, rate, TimecodeRate::fps30) < s[1]; ++q, ++i, ++quarters)
            {
                ASSERT_LT (i, desk.size()) << "quarter frame " << q << " missing";
                const auto sample = timecode::fractionStartSample (q, 4, rate, TimecodeRate::fps30);
                // The eight pieces describe the frame their piece 0 is sent in, an
                // even frame number (song 3 starts at 03:00:00:00, an even one).
                const auto frame = q / 4;
                const auto piece = (int) (q % 8);
                const auto piece0Frame = frame - (piece >= 4 ? 1 : 0);
                const auto expected =
                    MidiTimecode::quarterFrameData (piece, clock.labelOf (piece0Frame), TimecodeRate::fps30);
                ASSERT_EQ (desk[i].bytes.size(), 2u) << "at quarter " << q;
                EXPECT_EQ (desk[i].bytes[0], 0xF1);
                EXPECT_EQ (desk[i].bytes[1], expected) << "quarter " << q;
                worstMs = std::max (worstMs, std::abs (desk[i].ms - heardAt (sample)));
            }
        }
        expectFullFrame (stretches[1][1], "full frame where play stopped");
        EXPECT_EQ (i, desk.size()) << "messages after the stop";
        std::cout << "[ measure  ] MIDI timecode: " << quarters
                  << " quarter frames, time against the heard sample: worst " << worstMs << " ms\n";
    }

    // MIDI clock: Start and a pulse every 1000 samples from the top; at the locate
    // Stop, the Song Position Pointer of the next sixteenth, Continue, and pulses
    // from that sixteenth on; Stop at the stop.
    {
        const auto drums = sentTo ("Drums");
        double worstClockMs = 0.0;
        size_t i = 0;
        auto expectBytes = [&] (std::vector<juce::uint8> bytes, const char* what)
        {
            ASSERT_LT (i, drums.size()) << what;
            EXPECT_EQ (drums[i].bytes, bytes) << what;
            ++i;
        };
        auto expectPulses = [&] (int64_t fromPulse, int64_t endSample)
        {
            for (auto p = fromPulse; p * 1000 < endSample; ++p, ++i)
            {
                ASSERT_LT (i, drums.size()) << "pulse " << p << " missing";
                EXPECT_EQ (drums[i].bytes, std::vector<juce::uint8> { 0xF8 }) << "pulse " << p;
                worstClockMs = std::max (worstClockMs, std::abs (drums[i].ms - heardAt (p * 1000)));
            }
        };
        expectBytes ({ 0xFA }, "Start");
        expectPulses (0, stretches[0][1]);
        const auto sixteenth = (int64_t) std::ceil (locateTo / 0.125 - 1e-9); // 243
        expectBytes ({ 0xFC }, "Stop before the locate");
        expectBytes ({ 0xF2, (juce::uint8) (sixteenth & 0x7f), (juce::uint8) (sixteenth >> 7) },
                     "Song Position Pointer");
        expectBytes ({ 0xFB }, "Continue");
        expectPulses (sixteenth * 6, stretches[1][1]);
        expectBytes ({ 0xFC }, "Stop");
        EXPECT_EQ (i, drums.size()) << "messages after the stop";
        std::cout << "[ measure  ] MIDI clock: time against the heard sample: worst " << worstClockMs << " ms\n";
        worstMs = std::max (worstMs, worstClockMs);
    }
    EXPECT_LT (worstMs, 0.5);
    MidiServer::deleteInstance();
}

TEST_F (TimecodeOutputTest, ShowCountingLabelsTheShowsRunningTimeAsTheShowPlayerShowsIt)
{
    constexpr int block = 512;
    Rig rig (block);
    auto settings = ltcSettings();
    settings.counts = TimecodeSettings::Counts::show;
    settings.offsetFrames = 25; // a second later
    rig.output->setSettings (settings);

    // Song 2 of the show starts 4 s into the show's running time.
    ShowSong first, second;
    first.audioPath = rig.folder.getChildFile ("first.wav").getFullPathName();
    second.audioPath = rig.folder.getChildFile ("second.wav").getFullPathName();
    ASSERT_TRUE (writeRampWav (juce::File (first.audioPath), 4.0));
    ASSERT_TRUE (writeRampWav (juce::File (second.audioPath), 3.0));
    first.duration = 4.0;
    second.duration = 3.0;
    first.fileExists = second.fileExists = true;
    ShowSequencer sequencer;
    sequencer.setSongs ({ &first, &second });
    sequencer.preload();
    sequencer.makeCurrent (1, true, false);
    ASSERT_TRUE (filePlayer->isPlaying());

    const std::vector<juce::File> files { juce::File (first.audioPath), juce::File (second.audioPath) };
    for (int k = 0; k < 40; ++k)
        rig.runBlock (files);

    const auto& s = filePlayer->getBlockSnapshot();
    const TimecodeClock clock { TimecodeRate::fps25, rate, 0, 25 };
    const auto heard = clock.labelAtSample ((int64_t) (4.0 * rate) + s.firstFrame.load() - s.soundDelay.load());
    ASSERT_TRUE (rig.output->getHeardLabel().has_value());
    EXPECT_EQ (*rig.output->getHeardLabel(), heard);
    EXPECT_EQ (heard.seconds, 5);
    EXPECT_EQ (SetMemoPanel::timecodeText (rig.output->getHeardLabel(), false), heard.toString (false));

    filePlayer->stopNow();
    rig.runBlock (files);
    EXPECT_FALSE (rig.output->getHeardLabel().has_value());
    EXPECT_EQ (SetMemoPanel::timecodeText (rig.output->getHeardLabel(), false), "--:--:--:--");
}

TEST_F (TimecodeOutputTest, EachSongsLabelsStartAtTheHourStoredForItsPlaceOrElseItsNumber)
{
    Rig rig (512);
    rig.output->setSettings (ltcSettings());
    const auto song = rig.folder.getChildFile ("song.wav");
    ASSERT_TRUE (writeSineWav (song, 5.0, rate, 440.0));
    const std::vector<juce::File> files { song };
    rig.load (files);
    filePlayer->play (0.0);

    struct Case
    {
        int number;
        std::optional<int> stored;
        int hours;
    };
    const Case cases[] = { { 1, std::nullopt, 1 },  { 2, 7, 7 }, { 5, std::nullopt, 5 },
                           { 24, std::nullopt, 0 }, { 3, 0, 0 }, { 3, 40, 23 } };
    for (const auto& c : cases)
    {
        rig.output->setSong (c.number, 0.0, c.stored);
        for (int k = 0; k < 4; ++k)
            rig.runBlock (files);
        const auto heard = rig.output->getHeardLabel();
        ASSERT_TRUE (heard.has_value());
        EXPECT_EQ (heard->hours, c.hours) << "song " << c.number << ", stored " << c.stored.value_or (-1);
    }
    filePlayer->stopNow();
}

TEST_F (TimecodeOutputTest, ArtNetTimecodeReachesTheNetworkThroughTheControllerAndOlaEveryFrameInOrder)
{
    // Our controller plug-in as node 6 of the real graph, sending through an OLA
    // daemon of the test's own whose Art-Net plug-in is bound to 127.0.0.1; a
    // listener there receives what a desk on the network would. The graph runs in
    // real time (the light and its timecode leave on the steady clock).
    constexpr int block = 512, latency = 1024;
    const auto scratch =
        TestHome::folder().getChildFile ("artnet-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    OlaTestDaemon daemon (scratch.getChildFile ("olad"));
    daemon.enableArtNetOnLoopback();
    ASSERT_TRUE (daemon.start()) << daemon.getError();
    ArtNetListener listener;
    ASSERT_TRUE (listener.getError().isEmpty()) << listener.getError();
    setenv ("RAV_OLA_PORT", juce::String (daemon.getPort()).toRawUTF8(), 1);

    juce::VST3PluginFormat vst3;
    juce::KnownPluginList known;
    juce::OwnedArray<juce::PluginDescription> found;
    known.scanAndAddFile (juce::File (RAV_VIDUROZ_IDAV_BUNDLE).getFullPathName(), true, found, vst3);
    ASSERT_EQ (found.size(), 1);
    juce::String error;
    auto controller = vst3.createInstanceFromDescription (*found[0], rate, block, error);
    ASSERT_NE (controller, nullptr) << error;
    const auto record = vovir::readControllerRecord (*controller);
    ASSERT_TRUE (vovir::hasTimecodeSlot (vovir::Controller::vidurozIdav, record.version));
    vovir::connectTable (record.table, true, true, true);

    Rig rig (block, 6, std::move (controller));
    auto settings = ltcSettings();
    settings.ltcChannel = 0;
    settings.artnetTimecode = true;
    rig.output->setSettings (settings);

    // Song 1 starts at the hour stored for it (7), song 2, which follows without
    // a gap, at its number's (2).
    const auto first = rig.folder.getChildFile ("first.wav"), second = rig.folder.getChildFile ("second.wav");
    ASSERT_TRUE (writeSineWav (first, 3.0, rate, 440.0));
    ASSERT_TRUE (writeSineWav (second, 1.5, rate, 440.0));
    const std::vector<juce::File> files { first, second };
    rig.load (files);
    rig.output->setSong (1, 0.0, 7);
    rig.output->setSongAfterHandOver (2, 3.0, std::nullopt);
    filePlayer->queueFollowOn (second.getFullPathName(), 0.0, 0.0, false);
    filePlayer->outputLatencySamples.store (latency);
    filePlayer->play (0.0);

    // Each block: where it began in its song, and when its first sample is heard
    // (steady clock seconds: the block is processed now, heard `heardAfter` later).
    struct Block
    {
        int64_t firstSample;
        int played, handOverAt;
        double heard;
    };
    // The device's clock is the blocks' schedule: block k starts a block after
    // block k - 1, however late this thread wakes to process it, unless it fell
    // more than a block behind (waiting for the disk), when the schedule starts
    // again from there, as a device's stream would after a gap.
    std::vector<Block> blocks;
    const auto blockLength =
        std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (block / rate));
    auto next = std::chrono::steady_clock::now();
    auto run = [&] (double seconds)
    {
        for (int k = 0; k < (int) std::llround (seconds * rate / block); ++k)
        {
            std::this_thread::sleep_until (next);
            rig.waitUntilBuffered (files);
            if (std::chrono::steady_clock::now() > next + blockLength)
                next = std::chrono::steady_clock::now();
            const auto processedAt = std::chrono::duration<double> (next.time_since_epoch()).count();
            rig.runBlock (files);
            const auto& s = filePlayer->getBlockSnapshot();
            blocks.push_back ({ s.firstFrame.load(), s.playing.load() ? s.playedFrames.load() : 0, s.handOverAt.load(),
                                processedAt + s.heardAfterFrames.load() / rate });
            next += blockLength;
        }
    };
    run (1.0);
    filePlayer->seekTo (2.01); // a locate inside a frame
    run (2.5);                 // the rest of song 1 (0.99 s), then song 2 to its end (1.5 s)
    // Everything sent is due a latency after its block: wait for the last label.
    const auto expectedLast = timecode::toFrameNumber ({ 2, 0, 1, 12 }, TimecodeRate::fps25); // 1.5 s, its last frame
    EXPECT_TRUE (eventually (5s,
                             [&]
                             {
                                 const auto p = listener.packets();
                                 return ! p.empty()
                                        && timecode::toFrameNumber (
                                               { p.back().hours, p.back().minutes, p.back().seconds, p.back().frames },
                                               TimecodeRate::fps25)
                                               == expectedLast;
                             }))
        << listener.numPackets() << " labels arrived";
    vovir::disconnectController();

    // The labels in the order they arrived: song 1 (hour 7) from its first frame,
    // again from the frame the locate lands in, then song 2 (hour 2) from its
    // first frame to its last, each frame once.
    const auto packets = listener.packets();
    struct Label
    {
        int hour;
        int64_t frame;
    };
    std::vector<Label> labels;
    for (const auto& p : packets)
    {
        EXPECT_EQ (p.type, 1) << "EBU (25 frames a second)";
        labels.push_back (
            { p.hours, timecode::toFrameNumber ({ p.hours, p.minutes, p.seconds, p.frames }, TimecodeRate::fps25)
                           - timecode::toFrameNumber ({ p.hours, 0, 0, 0 }, TimecodeRate::fps25) });
    }
    std::vector<std::pair<Label, Label>> runs; // first and last of each unbroken run of frames
    for (const auto& l : labels)
        if (runs.empty() || l.hour != runs.back().second.hour || l.frame != runs.back().second.frame + 1)
            runs.push_back ({ l, l });
        else
            runs.back().second = l;
    ASSERT_EQ (runs.size(), 3u);
    EXPECT_EQ (runs[0].first.hour, 7);
    EXPECT_EQ (runs[0].first.frame, 0);
    EXPECT_GE (runs[0].second.frame, 24); // about a second of frames before the locate
    EXPECT_EQ (runs[1].first.hour, 7);
    EXPECT_EQ (runs[1].first.frame, 50);  // 2.01 s lies in frame 50
    EXPECT_EQ (runs[1].second.frame, 74); // song 1's last frame (3 s)
    EXPECT_EQ (runs[2].first.hour, 2);
    EXPECT_EQ (runs[2].first.frame, 0);
    EXPECT_EQ (runs[2].second.frame, 37); // song 2's last frame (1.5 s)

    // When each label was due: when the first sample of its frame was heard.
    // (The label sent where the locate lands, inside its frame, has no such sample.)
    auto dueOf = [&] (const Label& l) -> std::optional<double>
    {
        const auto sample = timecode::frameStartSample (l.frame, rate, TimecodeRate::fps25);
        bool inSecond = false;
        for (const auto& b : blocks)
        {
            if (l.hour == 7 && ! inSecond && b.played > 0 && sample >= b.firstSample
                && sample < b.firstSample + b.played)
                return b.heard + (double) (sample - b.firstSample) / rate;
            if (l.hour == 2 && b.handOverAt >= 0 && sample < block - b.handOverAt)
                return b.heard + (double) (b.handOverAt + sample) / rate;
            if (l.hour == 2 && inSecond && b.played > 0 && sample >= b.firstSample && sample < b.firstSample + b.played)
                return b.heard + (double) (sample - b.firstSample) / rate;
            inSecond = inSecond || b.handOverAt >= 0;
        }
        return std::nullopt;
    };
    std::vector<double> offsetsMs;
    for (size_t i = 0; i < labels.size(); ++i)
        if (const auto due = dueOf (labels[i]))
            offsetsMs.push_back ((std::chrono::duration<double> (packets[i].arrived.time_since_epoch()).count() - *due)
                                 * 1000.0);
    ASSERT_FALSE (offsetsMs.empty());
    std::sort (offsetsMs.begin(), offsetsMs.end());
    const auto worst = std::max (std::abs (offsetsMs.front()), std::abs (offsetsMs.back()));
    std::cout << "[ measure  ] Art-Net timecode through the controller and olad: " << labels.size()
              << " labels in order; arrival against the moment its frame is heard: median "
              << offsetsMs[offsetsMs.size() / 2] << " ms, p95 " << offsetsMs[offsetsMs.size() * 95 / 100]
              << " ms, earliest " << offsetsMs.front() << " ms, latest " << offsetsMs.back() << " ms, worst |offset| "
              << worst << " ms (output latency " << latency / rate * 1000.0 << " ms)\n";

    unsetenv ("RAV_OLA_PORT");
    filePlayer->stopNow();
    daemon.kill();
}

TEST_F (TimecodeOutputTest, TenMinutesOfMidiTimecodeAndClockAtTheMidiSeamOffline)
{
    // Ten minutes of audio-clock time, processed block after block as fast as the
    // machine goes (the device's clock is the blocks' own stamps): every quarter
    // frame and every clock pulse once, in order, and the time each is handed to
    // its output against the moment its sample is heard.
    constexpr int block = 512;
    constexpr double seconds = 600.0;
    RecordingMidi midi;
    midi.setOutputs ({ "Desk", "Drums" });
    MidiServer::deleteInstance();
    Rig rig (block);
    rig.keep = { -1 }; // no output kept: ten minutes of six outputs would not fit in memory
    TimecodeSender sender;

    auto settings = ltcSettings();
    settings.ltcChannel = 0;
    settings.rate = TimecodeRate::fps2997drop;
    settings.mtcOutputs = { "Desk" };
    settings.midiClockEnabled = true;
    settings.midiClockOutputs = { "Drums" };
    rig.output->setSettings (settings);
    rig.output->setSong (1, 0.0);
    thePlayHead.bpm = 120.0f; // a pulse every 1000 samples

    const auto song = rig.folder.getChildFile ("ten-minutes.wav");
    ASSERT_TRUE (writeSineWav (song, seconds + 1.0, rate, 440.0, 1));
    const std::vector<juce::File> files { song };
    rig.load (files);
    filePlayer->outputLatencySamples.store (24000);
    filePlayer->play (0.0);

    std::vector<double> heardMs; // block k starts at song sample k * block
    const auto blocks = (int) (seconds * rate / block);
    for (int k = 0; k < blocks; ++k)
    {
        rig.runBlock (files);
        const auto& s = filePlayer->getBlockSnapshot();
        ASSERT_EQ (s.firstFrame.load(), (int64_t) k * block) << "block " << k;
        heardMs.push_back (s.blockStartMs.load() + s.heardAfterFrames.load() * 1000.0 / rate);
        sender.sendPending();
    }
    filePlayer->stopNow();
    rig.runBlock (files);
    sender.sendPending();
    EXPECT_EQ (rig.output->getNumDropped(), 0);
    const auto end = (int64_t) blocks * block;
    auto heardAt = [&] (int64_t sample)
    { return heardMs[(size_t) (sample / block)] + (double) (sample % block) * 1000.0 / rate; };

    struct Sent
    {
        std::vector<juce::uint8> bytes;
        double ms;
    };
    auto sentTo = [&midi] (const juce::String& device)
    {
        std::vector<Sent> all;
        for (const auto& b : midi.blocksFor (device))
            for (const auto& e : b.events)
                all.push_back ({ e.bytes, b.startMillisecondCounter + e.samplePosition * 1000.0 / b.sampleRate });
        return all;
    };

    // MIDI timecode: the full frame, each quarter frame of ten minutes in order,
    // its piece and value those of the frame its piece 0 went with, then the
    // full frame at the stop.
    const auto desk = sentTo ("Desk");
    const TimecodeClock clock { TimecodeRate::fps2997drop, rate, 1, 0 };
    ASSERT_FALSE (desk.empty());
    EXPECT_EQ (desk.front().bytes.size(), 10u) << "a full frame first";
    double worstMtc = 0.0, sumMtc = 0.0;
    int64_t q = 0;
    size_t i = 1;
    for (; timecode::fractionStartSample (q, 4, rate, TimecodeRate::fps2997drop) < end; ++q, ++i)
    {
        ASSERT_LT (i, desk.size()) << "quarter frame " << q << " missing";
        const auto sample = timecode::fractionStartSample (q, 4, rate, TimecodeRate::fps2997drop);
        const auto piece = (int) (q % 8);
        const auto piece0Frame = q / 4 - (piece >= 4 ? 1 : 0);
        ASSERT_EQ (desk[i].bytes.size(), 2u) << "quarter frame " << q;
        ASSERT_EQ (desk[i].bytes[1],
                   MidiTimecode::quarterFrameData (piece, clock.labelOf (piece0Frame), TimecodeRate::fps2997drop))
            << "quarter frame " << q;
        const auto off = std::abs (desk[i].ms - heardAt (sample));
        worstMtc = std::max (worstMtc, off);
        sumMtc += off;
    }
    ASSERT_LT (i, desk.size());
    EXPECT_EQ (desk[i].bytes.size(), 10u) << "the full frame at the stop";
    EXPECT_EQ (i + 1, desk.size()) << "messages after the stop";

    // MIDI clock: Start, a pulse every 1000 samples, Stop.
    const auto drums = sentTo ("Drums");
    ASSERT_FALSE (drums.empty());
    EXPECT_EQ (drums.front().bytes, std::vector<juce::uint8> { 0xFA });
    double worstClock = 0.0, sumClock = 0.0;
    size_t j = 1;
    int64_t p = 0;
    for (; p * 1000 < end; ++p, ++j)
    {
        ASSERT_LT (j, drums.size()) << "pulse " << p << " missing";
        ASSERT_EQ (drums[j].bytes, std::vector<juce::uint8> { 0xF8 }) << "pulse " << p;
        const auto off = std::abs (drums[j].ms - heardAt (p * 1000));
        worstClock = std::max (worstClock, off);
        sumClock += off;
    }
    ASSERT_LT (j, drums.size());
    EXPECT_EQ (drums[j].bytes, std::vector<juce::uint8> { 0xFC });
    EXPECT_EQ (j + 1, drums.size()) << "messages after the stop";

    std::cout << "[ measure  ] ten minutes offline at the MIDI seam (29.97 DF, 120 BPM): " << q
              << " quarter frames, time against the heard sample: mean " << sumMtc / (double) q << " ms, worst "
              << worstMtc << " ms; " << p << " clock pulses: mean " << sumClock / (double) p << " ms, worst "
              << worstClock << " ms\n";
    MidiServer::deleteInstance();
}

TEST_F (TimecodeOutputTest, ThreeMinutesOfLtcWithALocateAndASongChangeDecodeFrameForFrame)
{
    // Three minutes of the real LTC output (a spare output, the real graph after
    // the real player): song 1 plays 60 s, jumps to 70 s and plays to its end at
    // 100 s, song 2 follows without a gap and plays 90 s. libltc decodes it.
    // (The jump lands inside a frame: the player's first sample after a jump
    // is faded in from silence, which tells no sample number.)
    constexpr int block = 512;
    Rig rig (block);
    rig.keep = { 0, ltcOutput - 1 };
    ASSERT_TRUE (rig.document->routeTimecode (ltcOutput));
    rig.output->setSettings (ltcSettings());
    const auto first = rig.folder.getChildFile ("first.wav"), second = rig.folder.getChildFile ("second.wav");
    ASSERT_TRUE (writeRampWav (first, 100.0));
    ASSERT_TRUE (writeRampWav (second, 91.0));
    const std::vector<juce::File> files { first, second };
    rig.load (files);
    rig.output->setSong (1, 0.0);
    rig.output->setSongAfterHandOver (2, 100.0);
    filePlayer->queueFollowOn (second.getFullPathName(), 0.0, 0.0, false);
    filePlayer->play (0.0);
    const auto blocksFor = [] (double s) { return (int) std::ceil (s * rate / block); };
    for (int k = 0; k < blocksFor (60.0); ++k)
        rig.runBlock (files);
    filePlayer->seekTo (70.01);
    for (int k = 0; k < blocksFor (120.0); ++k)
        rig.runBlock (files);

    const auto& heard = rig.recorded[0];
    const auto& ltc = rig.recorded[(size_t) ltcOutput - 1];
    auto* decoder = ltc_decoder_create ((int) (rate / 25.0), 64);
    ASSERT_NE (decoder, nullptr);
    std::vector<LTCFrameExt> decoded;
    for (size_t at = 0; at < ltc.size(); at += 1000)
    {
        ltc_decoder_write_float (decoder, const_cast<float*> (ltc.data() + at),
                                 std::min<size_t> (1000, ltc.size() - at), (ltc_off_t) at);
        LTCFrameExt frame;
        while (ltc_decoder_read (decoder, &frame) > 0)
            decoded.push_back (frame);
    }
    ltc_decoder_free (decoder);

    // Unbroken runs of frames: song 1 from its start, song 1 from the locate,
    // song 2 from its start; within each, every frame once, in order.
    struct Run
    {
        int hour;
        int64_t first, last;
    };
    std::vector<Run> runs;
    int64_t worst = 0;
    int unheard = 0;
    for (const auto& d : decoded)
    {
        SMPTETimecode t;
        ltc_frame_to_time (&t, const_cast<LTCFrame*> (&d.ltc), 0);
        const auto frame = timecode::toFrameNumber ({ t.hours, t.mins, t.secs, t.frame }, TimecodeRate::fps25)
                           - timecode::toFrameNumber ({ t.hours, 0, 0, 0 }, TimecodeRate::fps25);
        if (runs.empty() || runs.back().hour != t.hours || frame != runs.back().last + 1)
            runs.push_back ({ t.hours, frame, frame });
        else
            runs.back().last = frame;

        const auto boundary = timecode::frameStartSample (frame, rate, TimecodeRate::fps25);
        int64_t edge = -1;
        for (int64_t k = std::max<int64_t> (1, d.off_start - 12); k <= d.off_start + 12 && k < (int64_t) ltc.size();
             ++k)
            if (std::abs (ltc[(size_t) k]) < 0.06f
                && (edge < 0 || std::abs (k - d.off_start) < std::abs (edge - d.off_start)))
                edge = k;
        const auto at = edge >= 0 ? heardSample (heard[(size_t) edge], boundary) : std::nullopt;
        if (! at.has_value())
        {
            ++unheard;
            continue;
        }
        worst = std::max<int64_t> (worst, std::abs (*at - boundary));
    }
    ASSERT_EQ (runs.size(), 3u);
    // The decoder needs a frame to lock on and the last frame of a run is cut by
    // the jump: one frame at each end may be missing, none in between.
    EXPECT_EQ (runs[0].hour, 1);
    EXPECT_LE (runs[0].first, 1);
    EXPECT_GE (runs[0].last, 60 * 25 - 2);
    EXPECT_EQ (runs[1].hour, 1);
    EXPECT_LE (runs[1].first, 70 * 25 + 2);
    EXPECT_GE (runs[1].last, 100 * 25 - 2);
    EXPECT_EQ (runs[2].hour, 2);
    EXPECT_LE (runs[2].first, 1);
    EXPECT_GE (runs[2].last, 89 * 25);
    EXPECT_EQ (unheard, 0);
    std::cout << "[ measure  ] three minutes of LTC through the graph (a locate, a song change): " << decoded.size()
              << " frames decoded in 3 unbroken runs (" << runs[0].first << "-" << runs[0].last << ", " << runs[1].first
              << "-" << runs[1].last << ", song 2 " << runs[2].first << "-" << runs[2].last
              << "); frame's first edge against the heard sample: worst " << worst << " samples\n";
    filePlayer->stopNow();
}
