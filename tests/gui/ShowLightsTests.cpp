// The whole program driving lights: a show played on a JACK dummy device through
// the real graph and the installed lighting controller, with an OLA daemon of the
// test's own on the controller's output universe. Every cue of the show must
// reach OLA, in order. How far each cue's light is from its sound (a marker in
// the song at the cue, noted as it leaves the device) is printed, not judged.

#include "app/EventFlags.h"
#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/ShellState.h"
#include "audio/FilePlayerProcessor.h"
#include "core/ShowLibrary.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "gui/GuiTestSupport.h"
#include "gui/UiStress.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "support/AudioTestSupport.h"
#include "support/OlaTestDaemon.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"
#include "support/SoundMarkers.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
const char* const presets[] = { "Full", "Warm", "Spot" };
constexpr double rate = 48000.0;

/** Songs 2 and 3 follow the last one without a gap, and their first cue sits on
    their first frame: its light is due at the join itself. (The first song's
    starts later: loaded standing, a cue on its first frame shows at once.) */
float cueTime (int song, int cue)
{
    return (song == 0 ? 0.2f : 0.0f) + 0.4f * (float) cue;
}

/** A song of 1.6 s of silence with a sound marker at each cue's time, imported
    into the library; its lightshow's id. */
int importMarkedSong (int song)
{
    const auto name = "Song " + juce::String (song + 1);
    auto file = TestHome::folder().getChildFile ("Incoming/Lights/" + name + ".wav");
    std::vector<int64_t> markers;
    for (int cue = 0; cue < 3; ++cue)
        markers.push_back (std::llround ((double) cueTime (song, cue) * rate));
    EXPECT_TRUE (soundmarkers::writeMarkedSong (file, markers, (int64_t) (1.6 * rate), rate)) << file.getFullPathName();
    AudioFileModel track;
    track.addNewFromPath (file.getFullPathName());
    const auto lightShows = track.getLightShows();
    return lightShows.empty() ? -1 : lightShows.front().id;
}

/** Three songs of 1.6 s, each recalling "Full", "Warm" and "Spot" of the
    controller's "Stage" bank; a show playing them in order by itself. */
int makeShow()
{
    std::vector<int> songs;
    for (int song = 0; song < 3; ++song)
    {
        songs.push_back (importMarkedSong (song));
        for (int cue = 0; cue < 3; ++cue)
            VovirCueModel().createCue (songs.back(), cueTime (song, cue), 0.0f, 0.0f, 0.0f, "Stage", presets[cue]);
    }
    const auto show = ShowBuilder::showOf ("Lights", songs, [] (int song) { return song < 2; });
    RaDatabase::getInstance()->clearUndoStack();
    return show;
}

/** The presets the frames showed, in order, each run of equal frames once
    (frames of no preset, such as the dark start, are left out). */
juce::StringArray presetsSeen (const std::vector<OlaProbe::Frame>& frames)
{
    const auto library = lighting::ShowLibrary::makeStarterLibrary();
    juce::StringArray seen;
    for (auto& frame : frames)
        for (auto* preset : presets)
            if (frame.levels == *library.getLevels ("Stage", preset) && seen[seen.size() - 1] != preset)
                seen.add (preset);
    return seen;
}
/** Plays the show through the whole program, checks that every cue reaches OLA
    in order and prints how far each light is from its sound. busyUser, when
    given, works with the program's windows meanwhile. */
void playTheShowAndMeasure (const std::function<void (MainHostWindow&)>& busyUser)
{
    // A real-time server where the system allows one, so that the figures say
    // how the program keeps time, not how a busy machine schedules the server.
    RealtimeJackServer realtimeServer ("rav-lights", 512);
    std::unique_ptr<JackDummyServer> server;
    if (realtimeServer.getError().isNotEmpty())
    {
        server = std::make_unique<JackDummyServer>();
        if (! server->isRunning())
            GTEST_SKIP() << "no JACK server could be started here";
    }

    OlaTestDaemon daemon (TestHome::folder().getChildFile ("show-lights-olad"));
    ASSERT_TRUE (daemon.start()) << daemon.getError();
    OlaProbe probe (daemon.getPort());
    ASSERT_EQ (probe.watchUniverse (1), juce::String()); // the controller's default universe

    // The controller in the program reaches this daemon (and no other).
    const auto previousPort = juce::SystemStats::getEnvironmentVariable ("RAV_OLA_PORT", {});
    setenv ("RAV_OLA_PORT", juce::String (daemon.getPort()).toRawUTF8(), 1);

    installProgram();
    ScriptedDialogs dialogs;
    ProgramGlobals globals;
    userSettings()->setValue ("dcRequiredToStop", 0);
    userSettings()->setValue ("fadeTime", 0.0);

    auto window = std::make_unique<MainHostWindow>();
    ASSERT_TRUE (window->isStarted()) << dialogs.titles().joinIntoString (" / ");
    ASSERT_NE (window->audioDevices.getCurrentAudioDevice(), nullptr) << "the JACK device did not open";
    soundmarkers::SoundMarkerProbe sound;
    const auto soundProblem = sound.listenTo ("system:playback_1");

    const auto showId = makeShow();
    window->switchToWindow (setPlayerPanel, showId);
    ASSERT_TRUE (setPlayer->isVisible());

    juce::StringArray expected;
    for (int song = 0; song < 3; ++song)
        for (auto* preset : presets)
            expected.add (preset);

    startEventReceived = true;
    EXPECT_TRUE (pumpUntil ([&] { return presetsSeen (probe.frames()).size() >= expected.size(); }, 30000,
                            [&]
                            {
                                if (busyUser)
                                    busyUser (*window);
                            }));
    EXPECT_EQ (presetsSeen (probe.frames()), expected);

    // The last cue's light may reach OLA before its sound leaves the device.
    if (soundProblem.isNotEmpty())
    {
        std::cout << "[ measure  ] light - sound: not measured (" << soundProblem << ")" << std::endl;
    }
    else
    {
        pumpUntil ([&] { return sound.numOnsets() >= (size_t) expected.size(); }, 5000, [] {});
        const auto library = lighting::ShowLibrary::makeStarterLibrary();
        std::vector<lighting::DmxLevels> looks;
        for (auto& preset : expected)
            looks.push_back (*library.getLevels ("Stage", preset));
        const auto pairing = soundmarkers::pairLightsWithSounds (probe.frames(), looks, sound.onsets());
        std::cout << "[ measure  ] light - sound" << (busyUser ? " (while the user works)" : "") << ": "
                  << (pairing.error.isNotEmpty() ? "not measured (" + pairing.error + ")" : pairing.spread().describe())
                  << " (device latency " << filePlayer->outputLatency * 1000.0f << " ms, "
                  << (server == nullptr ? "real-time" : "ordinary") << " JACK server)" << std::endl;
        juce::StringArray perCue;
        for (auto ms : pairing.lightMinusSoundMs)
            perCue.add (juce::String (ms, 2));
        std::cout << "[ measure  ] light - sound per cue (ms): " << perCue.joinIntoString (", ") << std::endl;
    }

    window->closeButtonPressed();
    appProperties->closeFiles();
    window.reset();
    exitRequested = false;
    setenv ("RAV_OLA_PORT", previousPort.toRawUTF8(), 1);
}
} // namespace

TEST (ShowLights, EveryCueOfAPlayingShowReachesOlaInOrder)
{
    playTheShowAndMeasure ({});
}

// The light stays with the sound while the user browses, filters, resizes, edits
// and opens windows: the cues go out from the audio clock, not from the screen.
TEST (ShowLights, EveryCueReachesOlaInOrderWhileTheUserWorks)
{
    std::unique_ptr<UiStress> stress;
    double nextActionMs = 0.0;
    playTheShowAndMeasure (
        [&] (MainHostWindow& window)
        {
            if (stress == nullptr)
                stress = std::make_unique<UiStress> (window, 20261213u);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now < nextActionMs)
                return;
            nextActionMs = now + std::uniform_int_distribution<int> (100, 400) (stress->randomness());
            stress->act();
        });
}
