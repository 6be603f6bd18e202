// Light against sound: for every cue of a playing song, when its light reaches
// OLA against when its sound leaves the audio device, on one clock.
//
// The song (silence with a short loud marker at each cue's sample; cues without
// fades, alternating the "Full", "Warm" and "Spot" looks of the controller's
// "Stage" bank) plays through the processing graph as the program builds it: the
// backing-track player feeding the lighting controller plug-in of this build,
// loaded by the program's controller selection, on a JACK dummy server running
// in real time at 48 kHz with the benchmark's block size, and with an OLA daemon
// of its own.
// - Sound: a JACK client of the benchmark listens to the program's output that
//   feeds system:playback_1 and notes when each marker's first frame leaves the
//   device (its frame time plus that port's playback latency).
// - Light: the arrival at the OLA reader of the first DMX frame with the cue's look.
// BM_LightAgainstSound lets the backing player fire the cues on the audio clock;
// BM_LightAgainstSoundTimerBaseline fires them the way the program did before:
// a 20 ms message-thread timer that recalls (triggerPreset) the cues passed by
// the audible position (the play position less the device's output latency).
//
// RAV_LIGHT_BENCH_CUES sets the number of cues (200; the benchmarks' smoke test
// plays a few).

#include "app/Globals.h"
#include "audio/CuePlayback.h"
#include "audio/CueSchedule.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/FilterGraph.h"
#include "audio/InternalFilters.h"
#include "core/ShowLibrary.h"
#include "lighting/ControllerSelection.h"
#include "lighting/VovirLink.h"
#include "support/AudioTestSupport.h"
#include "support/OlaTestDaemon.h"
#include "support/SoundMarkers.h"

#include "rav_plugin_paths.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
constexpr double rate = 48000.0;
constexpr int universe = 1; // the controller's default output universe
const char* const looks[] = { "Full", "Warm", "Spot" };

int numCues()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("RAV_LIGHT_BENCH_CUES", "200");
    return juce::jmax (3, text.getIntValue());
}

juce::File benchFolder (const juce::String& name)
{
    auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/tmp"))
                      .getChildFile (name + "-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    return folder;
}

/** The song: a cue every 100 to 120 ms (so that cues fall anywhere in a block
    and in the DMX sender's frame slots) from 0.5 s on, and a second of silence
    after the last. Cue times are whole samples, where the markers start. */
struct Song
{
    explicit Song (const juce::File& folder, int cues)
    {
        const auto library = lighting::ShowLibrary::makeStarterLibrary();
        juce::Random random (7);
        std::vector<int64_t> markers;
        int64_t sample = (int64_t) (0.5 * rate);
        for (int i = 0; i < cues; ++i)
        {
            CuePlayback::Item item;
            item.time = (double) sample / rate;
            item.bank = "Stage";
            item.preset = looks[i % 3];
            items.push_back (item);
            levels.push_back (*library.getLevels ("Stage", looks[i % 3]));
            markers.push_back (sample);
            sample += (int64_t) (0.1 * rate) + random.nextInt ((int) (0.02 * rate));
        }
        lengthFrames = markers.back() + (int64_t) rate;
        file = folder.getChildFile ("marked-song.wav");
        written = soundmarkers::writeMarkedSong (file, markers, lengthFrames, rate);
    }

    double length() const { return (double) lengthFrames / rate; }

    std::vector<CuePlayback::Item> items;
    std::vector<lighting::DmxLevels> levels;
    int64_t lengthFrames = 0;
    juce::File file;
    bool written = false;
};

/** The cues fired as the program did before the audio clock: every 20 ms on the
    message thread, the audible position (the play position less the device's
    output latency), and the controller's message-thread recall for what passed. */
class TimerCues final : private juce::Timer
{
public:
    explicit TimerCues (std::vector<CuePlayback::Item> cueItems) : items (std::move (cueItems)) { startTimer (20); }
    ~TimerCues() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (filePlayer == nullptr || ! filePlayer->hasTransport() || vovirApi == nullptr)
            return;
        const auto now = juce::jmax (0.0, filePlayer->getCurrentPosition() - filePlayer->outputLatency);
        if (now == lastTime)
            return;

        const auto window = CuePlayback::Window::between (lastTime, lastEnd, now, 0.0);
        for (auto& firing : CuePlayback::firingsIn (items, window))
        {
            if (firing.kind == CuePlayback::Firing::Kind::beginBurst)
                vovirApi->beginCueBurst();
            else if (firing.kind == CuePlayback::Firing::Kind::endBurst)
                vovirApi->endCueBurst();
            else if (firing.kind == CuePlayback::Firing::Kind::preset)
                vovirApi->triggerPreset (firing.bank.toRawUTF8(), firing.preset.toRawUTF8(), (float) firing.fade);
        }
        lastTime = now;
        lastEnd = window.to;
    }

    const std::vector<CuePlayback::Item> items;
    double lastTime = -1, lastEnd = -1;
};

/** Everything a run needs, built as the program builds it; `error` when a part
    could not be had. */
struct Rig
{
    explicit Rig (int framesPerPeriod)
        : server ("rav-light-bench", framesPerPeriod), daemon (benchFolder ("light-olad"))
    {
        if (error = server.getError(); error.isNotEmpty())
            return;
        if (! juce::File (RAV_VIDUROZ_IDAV_BUNDLE).isDirectory())
        {
            error = "the lighting controller plug-in of this build is missing (build VidurozIdav_VST3)";
            return;
        }
        if (! daemon.start())
        {
            error = daemon.getError();
            return;
        }
        light = std::make_unique<OlaProbe> (daemon.getPort());
        if (error = light->watchUniverse (universe); error.isNotEmpty())
            return;
        // The controller's sender reaches this daemon (and no other).
        setenv ("RAV_OLA_PORT", juce::String (daemon.getPort()).toRawUTF8(), 1);

        // The controller of this build, where the program looks for it.
        const auto installed = vovir::pluginFile (vovir::Controller::vidurozIdav);
        installed.getParentDirectory().createDirectory();
        if (! juce::File (RAV_VIDUROZ_IDAV_BUNDLE).createSymbolicLink (installed, true))
        {
            error = "could not install the controller plug-in at " + installed.getFullPathName();
            return;
        }
        userSettings()->setValue ("useVeridura", 1);

        devices = openJackDevice (2, error);
        if (devices == nullptr)
            return;
        playerDeviceManager = devices.get();

        // The graph as the program's graph panel and start-up make it.
        addPluginFormats (pluginFormats);
        audioFormatManager = &pluginFormats;
        document = std::make_unique<FilterGraph>();
        // The graph panel attaches the device at once (which gives the graph the
        // device's channels); start-up detaches it while the controller loads.
        document->createFixedNodes();
        devicePlayer.setProcessor (&document->graph);
        devices->addAudioCallback (&devicePlayer);
        devices->removeAudioCallback (&devicePlayer);
        ControllerSelection selection (knownPlugins, vst3,
                                       [this] (const juce::PluginDescription& description)
                                       { return document->addFilter (description, 0.5, 0.7); });
        if (selection.run() == nullptr || ! vovirHasTimedSlots)
        {
            error = "the lighting controller did not load with its timed slots";
            return;
        }
        document->connectNodes();
        devices->addAudioCallback (&devicePlayer);
        attached = true;
        vovirApi->loadShow (lighting::ShowLibrary::defaultShowName);

        if (error = sound.listenTo ("system:playback_1"); error.isNotEmpty())
            return;
        // The controller's sender is connected once its keep-alive frames arrive.
        if (! pumpUntil ([this] { return light->numFrames() > 0; }, 10000))
            error = "the controller's DMX frames never reached OLA";
    }

    ~Rig()
    {
        if (attached)
            devices->removeAudioCallback (&devicePlayer);
        vovir::disconnectController();
        vovirHasTimedSlots = false;
        devicePlayer.setProcessor (nullptr);
        document.reset();
        audioFormatManager = nullptr;
        playerDeviceManager = nullptr;
        devices.reset();
        unsetenv ("RAV_OLA_PORT");
    }

    RealtimeJackServer server;
    OlaTestDaemon daemon;
    std::unique_ptr<OlaProbe> light;
    soundmarkers::SoundMarkerProbe sound;
    std::unique_ptr<juce::AudioDeviceManager> devices;
    juce::AudioPluginFormatManager pluginFormats;
    juce::VST3PluginFormat vst3;
    juce::KnownPluginList knownPlugins;
    std::unique_ptr<FilterGraph> document;
    juce::AudioProcessorPlayer devicePlayer;
    bool attached = false;
    juce::String error;
};

enum class Firing
{
    audioClock,
    timer
};

void measureLightAgainstSound (benchmark::State& state, Firing firing)
{
    const auto folder = benchFolder ("light-against-sound");
    const Song song (folder, numCues());
    if (! song.written)
    {
        state.SkipWithError ("the marked song could not be written");
        return;
    }
    Rig rig ((int) state.range (0));
    if (rig.error.isNotEmpty())
    {
        state.SkipWithError (rig.error.toRawUTF8());
        return;
    }

    soundmarkers::Pairing pairing;
    std::vector<soundmarkers::Clock::time_point> sounds;
    for (auto _ : state)
    {
        const auto path = song.file.getFullPathName();
        filePlayer->preloadAudioFile (path, 0.0, 0.0);
        filePlayer->loadFile (path, 0.0, 0.0, false);
        std::unique_ptr<TimerCues> timer;
        if (firing == Firing::audioClock)
            filePlayer->publishCueSchedule (std::make_unique<const CueSchedule> (song.items, rate, 0.0, song.length()),
                                            true);
        else
            timer = std::make_unique<TimerCues> (song.items);
        filePlayer->play (0.0);

        // The track stops by itself a second after its last cue, by when that
        // cue's light has long arrived.
        bool started = false;
        const auto ended = [&started]
        {
            started = started || filePlayer->isPlaying();
            return started && ! filePlayer->isPlaying();
        };
        if (! pumpUntil (ended, (int) (song.length() * 1000) + 10000))
        {
            state.SkipWithError (started ? "the song did not play to its end" : "the song did not start");
            return;
        }
        timer.reset();
        filePlayer->drainFiredCues ([] (const CueSchedule&, const CueSchedule::Taken&) {});
        sounds = rig.sound.onsets();
        pairing = soundmarkers::pairLightsWithSounds (rig.light->frames(), song.levels, sounds);
    }
    folder.deleteRecursively();

    if (pairing.error.isNotEmpty())
    {
        state.SkipWithError (pairing.error.toRawUTF8());
        return;
    }
    const auto spread = pairing.spread();
    state.counters["median_abs_ms"] = spread.medianAbs;
    state.counters["p95_abs_ms"] = spread.p95Abs;
    state.counters["max_abs_ms"] = spread.maxAbs;
    state.counters["median_ms"] = spread.median;
    state.counters["cues"] = spread.cues;
    // How far the sounds' spacing strays from the cues' (JACK's frame times, the
    // clock conversion and the detection together): a check on the sound side.
    double spacingError = 0;
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        const auto measured = std::chrono::duration<double, std::milli> (sounds[i] - sounds[0]).count();
        const auto expected = (song.items[i].time - song.items[0].time) * 1000.0;
        spacingError = std::max (spacingError, std::abs (measured - expected));
    }
    state.counters["sound_spacing_error_ms"] = spacingError;
    // What JACK says the playback port adds, and the output latency the device
    // reports to the program (the player's audible position leaves it out).
    state.counters["playback_latency_frames"] = rig.sound.getPlaybackLatency();
    state.counters["device_latency_ms"] = filePlayer->outputLatency * 1000.0;
}
} // namespace

static void BM_LightAgainstSound (benchmark::State& state)
{
    measureLightAgainstSound (state, Firing::audioClock);
}
BENCHMARK (BM_LightAgainstSound)
    ->ArgName ("block")
    ->Arg (64)
    ->Arg (256)
    ->Arg (512)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

static void BM_LightAgainstSoundTimerBaseline (benchmark::State& state)
{
    measureLightAgainstSound (state, Firing::timer);
}
BENCHMARK (BM_LightAgainstSoundTimerBaseline)
    ->ArgName ("block")
    ->Arg (256)
    ->Arg (512)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
