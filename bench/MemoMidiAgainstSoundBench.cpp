// Memo MIDI against sound: for every memo of a playing song, when its MIDI
// chunk's first message is due to leave the MIDI output against when the memo's
// sample leaves the audio device, on one clock.
//
// The song (silence with a short loud marker at each memo's sample; each memo
// sends a one-message chunk when it starts) plays through the processing graph's
// backing-track player on a JACK dummy server running in real time at 48 kHz
// with the benchmark's block size.
// - Sound: a JACK client of the benchmark listens to the program's output that
//   feeds system:playback_1 and notes when each marker's first frame leaves the
//   device (its frame time plus that port's playback latency).
// - MIDI, at the seam every chunk goes through (MidiOutputPort): the moment a
//   chunk is handed over, and the time its first message is due to leave.
// BM_MemoMidiAgainstSound carries the player's firings out as the program does:
// a thread woken by the audio thread posts to the message thread, which sends
// each chunk timed to its memo's audible moment. BM_MemoMidiAgainstSoundTimerBaseline
// carries them out as the program did before: on a 20 ms message-thread timer,
// each chunk sent at once.
//
// RAV_LIGHT_BENCH_CUES sets the number of memos (100; the benchmarks' smoke test
// plays a few).

#include "app/Globals.h"
#include "audio/CuePlayback.h"
#include "audio/CueSchedule.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/FilterGraph.h"
#include "audio/InternalFilters.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/RaDatabase.h"
#include "midi/MidiServer.h"
#include "support/AudioTestSupport.h"
#include "support/SoundMarkers.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iostream>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;

int numMemos()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("RAV_LIGHT_BENCH_CUES", "100");
    return juce::jmax (3, text.getIntValue());
}

juce::File benchFolder (const juce::String& name)
{
    auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/tmp"))
                      .getChildFile (name + "-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

/** One MIDI output, "Keys", that notes for every block handed to it when it came
    and when its first message is due (ms of juce::Time::getMillisecondCounterHiRes). */
class TimedMidi final : public MidiDeviceSystem
{
public:
    struct Handed
    {
        double arrivedMs = 0, dueMs = 0;
    };

    juce::StringArray getOutputNames() override { return { "Keys" }; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& name) override
    {
        return std::make_unique<Port> (*this, name);
    }
    juce::StringArray getInputNames() override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return {}; }

    std::vector<Handed> handed()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return blocks;
    }

private:
    class Port final : public MidiOutputPort
    {
    public:
        Port (TimedMidi& system, juce::String portName) : owner (system), name (std::move (portName)) {}
        juce::String getName() const override { return name; }
        void startBackgroundThread() override {}
        void stopBackgroundThread() override {}
        void clearAllPendingMessages() override {}
        void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double sampleRate) override
        {
            const auto arrived = juce::Time::getMillisecondCounterHiRes();
            int first = 0;
            for (const auto metadata : buffer)
            {
                first = metadata.samplePosition;
                break;
            }
            const std::lock_guard<std::mutex> lock (owner.mutex);
            owner.blocks.push_back ({ arrived, startMs + first * 1000.0 / sampleRate });
        }

    private:
        TimedMidi& owner;
        juce::String name;
    };

    std::mutex mutex;
    std::vector<Handed> blocks;
};

/** The song: a memo every 100 to 120 ms (so that memos fall anywhere in a block)
    from 0.5 s on, each sending its own chunk, and a second of silence after the
    last. Memo times are whole samples, where the markers start. */
struct Song
{
    Song (const juce::File& folder, int memos)
    {
        juce::Random random (11);
        std::vector<int64_t> markers;
        int64_t sample = (int64_t) (0.5 * rate);
        for (int i = 0; i < memos; ++i)
        {
            MidiEventModel chunk;
            chunk.createMidiEvent ("Keys", "Memo " + juce::String (i));
            chunk.addMidiMessage (0.0f, "Keys", 0, 0xC0, i % 128, 0);

            CuePlayback::Item item;
            item.kind = CuePlayback::Item::Kind::memo;
            item.time = (double) sample / rate;
            item.duration = 0.05;
            item.text = "Memo " + juce::String (i);
            item.startMidiEventId = chunk.id;
            items.push_back (item);
            markers.push_back (sample);
            sample += (int64_t) (0.1 * rate) + random.nextInt ((int) (0.02 * rate));
        }
        lengthFrames = markers.back() + (int64_t) rate;
        file = folder.getChildFile ("marked-song.wav");
        written = soundmarkers::writeMarkedSong (file, markers, lengthFrames, rate);
    }

    double length() const { return (double) lengthFrames / rate; }

    std::vector<CuePlayback::Item> items;
    int64_t lengthFrames = 0;
    juce::File file;
    bool written = false;
};

enum class Sending
{
    atAudibleMoment, // woken by the blocks, each chunk timed to its memo's sound
    timerAtOnce      // drained by a 20 ms timer, each chunk sent at once
};

/** Carries out the backing player's memo chunks on the message thread, as the
    waveform editor does (Timeline), or as it did before. */
class ChunkSender final : private juce::Thread, private juce::AsyncUpdater, private juce::Timer
{
public:
    explicit ChunkSender (Sending how) : juce::Thread ("memoBenchWaker"), sending (how)
    {
        if (sending == Sending::atAudibleMoment)
            startThread();
        else
            startTimer (20);
    }

    ~ChunkSender() override
    {
        stopTimer();
        signalThreadShouldExit();
        FilePlayerProcessor::wakeFiredCueWaiter();
        stopThread (5000);
        cancelPendingUpdate();
    }

    void drain()
    {
        if (filePlayer == nullptr)
            return;
        filePlayer->drainFiredCues (
            [this] (const CueSchedule& schedule, const CueSchedule::Taken& taken, double heardAtMs)
            {
                const auto firing = schedule.firingOf (taken);
                if (firing.kind != CuePlayback::Firing::Kind::midiEvent)
                    return;
                MidiEventModel chunk (firing.midiEventId);
                transmitMidiEventAt (chunk, sending == Sending::atAudibleMoment ? heardAtMs : 0.0);
            });
    }

private:
    void run() override
    {
        while (! threadShouldExit())
            if (FilePlayerProcessor::waitForFiredCues (250) && ! threadShouldExit())
                triggerAsyncUpdate();
    }
    void handleAsyncUpdate() override { drain(); }
    void timerCallback() override { drain(); }

    const Sending sending;
};

/** Everything a run needs; `error` when a part could not be had. */
struct Rig
{
    Rig (int framesPerPeriod, const juce::File& folder) : server ("rav-memo-bench", framesPerPeriod)
    {
        if (error = server.getError(); error.isNotEmpty())
            return;

        const auto dbFile = folder.getChildFile ("Vodozav.db");
        bool created = false;
        if (! createFreshDatabase (dbFile, created).wasOk()
            || ! RaDatabase::getInstance()->openDb (dbFile.getFullPathName())
            || ! checkAndUpgradeDbSchema (dbFile.getFullPathName()))
        {
            error = "the database could not be made";
            return;
        }
        setMidiDevices (&midi);
        MidiServer::deleteInstance();

        devices = openJackDevice (2, error);
        if (devices == nullptr)
            return;
        playerDeviceManager = devices.get();

        addPluginFormats (pluginFormats);
        audioFormatManager = &pluginFormats;
        document = std::make_unique<FilterGraph>();
        // Attached once to give the graph the device's channels, as the graph
        // panel does at start-up, then again once the nodes are connected.
        document->createFixedNodes();
        devicePlayer.setProcessor (&document->graph);
        devices->addAudioCallback (&devicePlayer);
        devices->removeAudioCallback (&devicePlayer);
        document->connectNodes();
        devices->addAudioCallback (&devicePlayer);
        attached = true;

        error = sound.listenTo ("system:playback_1");
    }

    ~Rig()
    {
        if (attached)
            devices->removeAudioCallback (&devicePlayer);
        devicePlayer.setProcessor (nullptr);
        document.reset();
        audioFormatManager = nullptr;
        playerDeviceManager = nullptr;
        devices.reset();
        MidiServer::deleteInstance();
        setMidiDevices (nullptr);
        RaDatabase::getInstance()->closeDb();
    }

    RealtimeJackServer server;
    TimedMidi midi;
    soundmarkers::SoundMarkerProbe sound;
    std::unique_ptr<juce::AudioDeviceManager> devices;
    juce::AudioPluginFormatManager pluginFormats;
    std::unique_ptr<FilterGraph> document;
    juce::AudioProcessorPlayer devicePlayer;
    bool attached = false;
    juce::String error;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double maxAbs (const std::vector<double>& values)
{
    double m = 0;
    for (auto v : values)
        m = std::max (m, std::abs (v));
    return m;
}

void measureMemoMidiAgainstSound (benchmark::State& state, Sending sending)
{
    const auto folder = benchFolder ("memo-midi-against-sound");
    {
        Rig rig ((int) state.range (0), folder);
        if (rig.error.isNotEmpty())
        {
            state.SkipWithError (rig.error.toRawUTF8());
            folder.deleteRecursively();
            return;
        }
        const Song song (folder, numMemos());
        if (! song.written)
        {
            state.SkipWithError ("the marked song could not be written");
            folder.deleteRecursively();
            return;
        }

        std::vector<soundmarkers::Clock::time_point> sounds;
        std::vector<TimedMidi::Handed> handed;
        for (auto _ : state)
        {
            const auto path = song.file.getFullPathName();
            filePlayer->preloadAudioFile (path, 0.0, 0.0);
            filePlayer->loadFile (path, 0.0, 0.0, false);
            ChunkSender sender (sending);
            filePlayer->publishCueSchedule (std::make_unique<const CueSchedule> (song.items, rate, 0.0, song.length()),
                                            true);
            filePlayer->play (0.0);

            bool started = false;
            const auto ended = [&started]
            {
                started = started || filePlayer->isPlaying();
                return started && ! filePlayer->isPlaying();
            };
            if (! pumpUntil (ended, (int) (song.length() * 1000) + 10000))
            {
                state.SkipWithError (started ? "the song did not play to its end" : "the song did not start");
                break;
            }
            sender.drain();
            sounds = rig.sound.onsets();
            handed = rig.midi.handed();
        }

        if (sounds.size() != song.items.size() || handed.size() != song.items.size())
        {
            if (! state.error_occurred())
                state.SkipWithError (("memos " + juce::String ((int) song.items.size()) + ", sounds heard "
                                      + juce::String ((int) sounds.size()) + ", chunks sent "
                                      + juce::String ((int) handed.size()))
                                         .toRawUTF8());
        }
        else
        {
            // Both on CLOCK_MONOTONIC: steady_clock and JUCE's millisecond counter.
            std::vector<double> dueMinusSound, arrivedMinusSound;
            int late = 0;
            for (size_t i = 0; i < sounds.size(); ++i)
            {
                const auto soundMs = std::chrono::duration<double, std::milli> (sounds[i].time_since_epoch()).count();
                dueMinusSound.push_back (handed[i].dueMs - soundMs);
                arrivedMinusSound.push_back (handed[i].arrivedMs - soundMs);
                late += handed[i].arrivedMs > soundMs ? 1 : 0;
            }
            auto absolute = dueMinusSound;
            for (auto& v : absolute)
                v = std::abs (v);
            state.counters["median_abs_ms"] = median (absolute);
            state.counters["max_abs_ms"] = maxAbs (dueMinusSound);
            state.counters["median_ms"] = median (dueMinusSound);
            state.counters["handed_median_ms"] = median (arrivedMinusSound);
            state.counters["handed_after_sound"] = late;
            state.counters["memos"] = (double) sounds.size();
            state.counters["device_latency_ms"] = filePlayer->outputLatency * 1000.0;
            std::cout << "[ figure   ] memo MIDI against sound, " << state.range (0) << " frames, "
                      << (sending == Sending::atAudibleMoment ? "audible moment" : "20 ms timer (before)")
                      << ": |due - heard| median " << state.counters["median_abs_ms"].value << " ms, max "
                      << state.counters["max_abs_ms"].value << " ms (signed median "
                      << state.counters["median_ms"].value << " ms, MIDI late when positive); handed to the output "
                      << state.counters["handed_median_ms"].value << " ms from the sound (median), after it for "
                      << late << " of " << sounds.size() << " memos\n";
        }
    }
    folder.deleteRecursively();
}
} // namespace

static void BM_MemoMidiAgainstSound (benchmark::State& state)
{
    measureMemoMidiAgainstSound (state, Sending::atAudibleMoment);
}
BENCHMARK (BM_MemoMidiAgainstSound)
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

static void BM_MemoMidiAgainstSoundTimerBaseline (benchmark::State& state)
{
    measureMemoMidiAgainstSound (state, Sending::timerAtOnce);
}
BENCHMARK (BM_MemoMidiAgainstSoundTimerBaseline)
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
