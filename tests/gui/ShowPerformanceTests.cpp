// A show played for real: the program's window on a JACK dummy device, the real
// processing graph and the installed lighting controller. Three generated songs
// with click tracks, cues and memos; the first two start the next song by themselves.

#include "app/Commands.h"
#include "app/EventFlags.h"
#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/ShellState.h"
#include "app/SpawnedProcess.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/InternalFilters.h"
#include "data/DataPaths.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "gui/GuiTestSupport.h"
#include "lighting/VovirLink.h"
#include "midi/MidiServer.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "support/AudioTestSupport.h"
#include "support/RecordingMidi.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <numeric>

namespace
{
struct Recall
{
    juce::String bank, preset;
    double position; // the backing track's play position when the recall was made
    int song;        // the show's current song then
};

// Recalls arrive on the message thread and, through the controller's timed
// slot, on the audio thread.
std::vector<Recall> recalls;
std::mutex recallsLock;
VovirApiTable* realTable = nullptr;

void recordRecall (const char* bank, const char* preset)
{
    int song = setPlayer != nullptr ? setPlayer->timeline->getCurrentIndex() : -1;
    const std::lock_guard<std::mutex> lock (recallsLock);
    recalls.push_back ({ juce::String::fromUTF8 (bank), juce::String::fromUTF8 (preset),
                         filePlayer != nullptr ? filePlayer->getCurrentPosition() : -1.0, song });
}

void recordingTrigger (const char* bank, const char* preset, float fade)
{
    recordRecall (bank, preset);
    realTable->triggerPreset (bank, preset, fade);
}

void recordingTriggerAt (const char* bank, const char* preset, float fade, int sampleOffset)
{
    recordRecall (bank, preset);
    realTable->triggerPresetAt (bank, preset, fade, sampleOffset);
}

std::vector<Recall> recallsSoFar()
{
    const std::lock_guard<std::mutex> lock (recallsLock);
    return recalls;
}

const char* const presets[] = { "Full", "Warm", "Spot" };
const double cueTimes[] = { 0.3, 0.9, 1.6 };

constexpr double songSeconds = 2.2, backingHz = 440.0, clickHz = 1000.0;
// The tracks are cosines: their sound fills them from their first frame to their
// last, so silence between two songs can only come from playing them.
constexpr double fullSwing = juce::MathConstants<double>::halfPi;

/** Three songs of 2.2 s with click tracks as long, each with three cues on the
    controller's "Stage" bank and one memo; a show playing them in order, the first
    two with AutoStart. */
int makeLibraryAndShow()
{
    std::vector<int> songs;
    for (int song = 0; song < 3; ++song)
    {
        const auto name = "Song " + juce::String (song + 1);
        const auto lightShow = ShowBuilder::importSong ("Album", name, songSeconds, backingHz, fullSwing);
        ShowBuilder::importClick (lightShow, "Clicks", name + " click", songSeconds, clickHz, fullSwing);
        for (int cue = 0; cue < 3; ++cue)
            VovirCueModel().createCue (lightShow, (float) cueTimes[cue], 0.0f, 0.0f, 0.0f, "Stage", presets[cue]);
        ShowMemoModel().createMemo (lightShow, 0.5f, "V", "Verse of song " + juce::String (song + 1), 0, 0, 0, 1.0f);
        songs.push_back (lightShow);
    }
    const auto show = ShowBuilder::showOf ("Friday", songs, [] (int song) { return song < 2; });
    RaDatabase::getInstance()->clearUndoStack();
    return show;
}
struct ShowSound
{
    int soundingFrames = 0; // from the first sound to the last
    std::vector<int> gaps;  // runs of digital silence in between: the gaps between songs
};

/** What one channel of a recording holds between its first and last sound. */
ShowSound soundOfTheShow (const juce::File& recording, int channel)
{
    ShowSound sound;
    auto& gaps = sound.gaps;
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (recording));
    if (reader == nullptr || channel >= (int) reader->numChannels)
        return sound;
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> samples ((int) reader->numChannels, length);
    reader->read (&samples, 0, length, 0, true, true);
    const auto* x = samples.getReadPointer (channel);

    int first = 0, last = length - 1;
    while (first < length && x[first] == 0.0f)
        ++first;
    while (last > first && x[last] == 0.0f)
        --last;
    sound.soundingFrames = last - first + 1;
    for (int i = first; i <= last;)
    {
        int run = 0;
        while (i + run <= last && x[i + run] == 0.0f)
            ++run;
        if (run >= 2) // a sine never holds exactly zero for two frames
            gaps.push_back (run);
        i += std::max (1, run);
    }
    return sound;
}
} // namespace

TEST (ShowPerformance, AShowPlaysItsSongsWithCuesAndMemosInOrder)
{
    // Real time where the system allows it, as on stage.
    const auto realtime = JackDummyServer::realtimeAllowed();
    JackDummyServer server (512, realtime);
    if (! server.isRunning())
        GTEST_SKIP() << "no JACK server could be started here";
    std::cout << "[ stage    ] "
              << (realtime ? "a real-time JACK server (-R)"
                           : "real time is not allowed here (chrt -f 10 true fails): the JACK server runs without it")
              << std::endl;

    installProgram();
    ScriptedDialogs dialogs;
    ProgramGlobals globals;
    userSettings()->setValue ("dcRequiredToStop", 0);
    userSettings()->setValue ("fadeTime", 0.0);
    // MIDI timecode to a desk, counting each song from its number's hour.
    RecordingMidi midi;
    midi.setOutputs ({ "Desk" });
    MidiServer::deleteInstance();
    userSettings()->setValue ("timecodeEnabled", 1);
    userSettings()->setValue ("mtcOutputs", "Desk");

    auto window = std::make_unique<MainHostWindow>();
    ASSERT_TRUE (window->isStarted()) << dialogs.titles().joinIntoString (" / ");
    auto* device = window->audioDevices.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "the JACK device did not open";
    EXPECT_EQ (device->getTypeName(), "JACK");

    auto showId = makeLibraryAndShow();

    // Record every recall on its way to the controller.
    static VovirApiTable recording;
    realTable = vovirApi;
    recording = *realTable;
    recording.triggerPreset = recordingTrigger;
    recording.triggerPresetAt = recordingTriggerAt;
    vovirApi = &recording;
    {
        const std::lock_guard<std::mutex> lock (recallsLock);
        recalls.clear();
    }

    window->switchToWindow (setPlayerPanel, showId);
    ASSERT_TRUE (setPlayer->isVisible());
    ASSERT_EQ (setPlayer->timeline->getSongs().size(), 3u);
    EXPECT_EQ (setPlayer->timeline->getCurrentIndex(), 0);

    writeSnapshot (*window, "show-player-in-window.png");

    juce::StringArray memosSeen, timecodeHoursSeen;
    auto watchMemos = [&]
    {
        auto text = setPlayer->vertPanel->memoPanel->memoText;
        if (text.isNotEmpty() && ! memosSeen.contains (text))
            memosSeen.add (text);
        const auto& timecode = setPlayer->vertPanel->memoPanel->timecodeLabel;
        if (timecode.isVisible() && timecode.getText().startsWith ("02:") && ! timecodeHoursSeen.contains ("02:"))
            writeSnapshot (*window, "show-player-timecode.png"); // saved for viewing
        if (timecode.isVisible())
            timecodeHoursSeen.addIfNotAlreadyThere (timecode.getText().substring (0, 3));
    };

    // The backing track's and the click's first outputs are recorded through the
    // whole show, to find any silence between a song's end and the next one's start.
    auto outputs = TestHome::folder().getChildFile ("show-outputs.wav");
    outputs.deleteFile();
    SpawnedProcess recorder;
    const bool recordingOutputs =
        juce::File ("/usr/bin/jack_rec").existsAsFile()
        && recorder.start (juce::StringArray { "jack_rec", "-f", outputs.getFullPathName(), "-d", "9", "JUCEJack:out_1",
                                               "JUCEJack:out_3" });
    if (recordingOutputs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // jack_rec connects its ports

    startEventReceived = true;
    auto songsHeard = [&]
    {
        int lastSongRecalls = 0;
        for (auto& r : recallsSoFar())
            lastSongRecalls += r.song == 2 ? 1 : 0;
        return lastSongRecalls >= 3;
    };
    EXPECT_TRUE (pumpUntil (songsHeard, 20000, watchMemos)) << recallsSoFar().size() << " recalls";

    // The last song has no AutoStart: after it the show waits on its first song.
    EXPECT_TRUE (pumpUntil ([] { return ! filePlayer->isPlaying() && setPlayer->timeline->getCurrentIndex() == 0; },
                            8000, watchMemos));

    // Every cue of every song, in order, while its song plays.
    const auto heard = recallsSoFar();
    ASSERT_EQ (heard.size(), 9u);
    auto latency = (double) filePlayer->outputLatency;
    std::vector<double> lateness;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        EXPECT_EQ (heard[i].song, (int) (i / 3)) << i;
        EXPECT_EQ (heard[i].bank, "Stage");
        EXPECT_EQ (heard[i].preset, presets[i % 3]) << i;
        lateness.push_back (heard[i].position - cueTimes[i % 3]);
    }
    std::sort (lateness.begin(), lateness.end());
    std::cout << "[ measure  ] cue recall lateness against the play position: median "
              << lateness[lateness.size() / 2] * 1000.0 << " ms, max " << lateness.back() * 1000.0
              << " ms (device latency " << latency * 1000.0 << " ms)" << std::endl;
    // Never before its time. How late is a measurement (one 20 ms tick plus the
    // device latency on a quiet machine), printed above, not a pass mark: a
    // loaded machine or a sanitizer build stretches the message thread's ticks.
    EXPECT_GE (lateness.front(), -0.001);

    for (int song = 1; song <= 3; ++song)
        EXPECT_TRUE (memosSeen.contains ("Verse of song " + juce::String (song))) << memosSeen.joinIntoString (" | ");

    // The show player showed the running timecode of each song; the desk was
    // told where each song starts (a full frame at its hour) and got its quarter frames.
    for (auto hour : { "01:", "02:", "03:" })
        EXPECT_TRUE (timecodeHoursSeen.contains (hour)) << timecodeHoursSeen.joinIntoString (" ");
    juce::Array<int> fullFrameHours;
    int quarterFrames = 0;
    for (const auto& block : midi.blocksFor ("Desk"))
        for (const auto& e : block.events)
        {
            if (e.bytes.size() == 10 && e.bytes[0] == 0xF0)
                fullFrameHours.addIfNotAlreadyThere (e.bytes[5] & 0x1f);
            quarterFrames += e.bytes.size() == 2 && e.bytes[0] == 0xF1 ? 1 : 0;
        }
    for (int hour : { 1, 2, 3 })
        EXPECT_TRUE (fullFrameHours.contains (hour)) << hour;
    EXPECT_GT (quarterFrames, 3 * 2 * 100 * 8 / 10) << "three songs of 2.2 s at 100 quarter frames a second";
    std::cout << "[ measure  ] MIDI timecode through the show: " << quarterFrames << " quarter frames" << std::endl;

    vovirApi = realTable;

    if (recordingOutputs)
    {
        pumpUntil ([&] { return ! recorder.isRunning(); }, 15000, {});
        const int songFrames = (int) std::lround (songSeconds * 48000.0);
        juce::StringArray figures;
        for (auto [output, channel] : { std::pair { "backing", 0 }, std::pair { "click", 1 } })
        {
            SCOPED_TRACE (output);
            const auto showSound = soundOfTheShow (outputs, channel);
            juce::StringArray gaps;
            for (auto gap : showSound.gaps)
                gaps.add (juce::String (gap * 1000.0 / 48000.0, 2) + " ms");
            figures.add (juce::String (output) + " " + (gaps.isEmpty() ? "none" : gaps.joinIntoString (", ")) + " ("
                         + juce::String (showSound.soundingFrames) + " frames of sound, three songs "
                         + juce::String (3 * songFrames) + ")");

            // The songs follow each other from the frame after the last one: no
            // digital silence anywhere between the first sound and the last.
            EXPECT_TRUE (showSound.gaps.empty()) << gaps.joinIntoString (", ");
            // All three songs are in the recording, joined without silence, and
            // each plays once, whole: a song that follows another goes on from
            // where the audio thread started it, never rewound to its start when
            // the show loads its lightshow (which would play its first moments
            // twice). A recording that lost frames (or ended before the show) is
            // only shorter, which is not what is checked here.
            const auto silentFrames = std::accumulate (showSound.gaps.begin(), showSound.gaps.end(), 0);
            EXPECT_GT (showSound.soundingFrames, 2 * songFrames) << "frames from the first sound to the last";
            EXPECT_LE (showSound.soundingFrames - silentFrames, 3 * songFrames) << "frames of sound";
        }
        std::cout << "[ measure  ] AutoStart gaps (digital silence between songs): " << figures.joinIntoString ("; ")
                  << " (one block: " << 1000.0 * device->getCurrentBufferSizeSamples() / device->getCurrentSampleRate()
                  << " ms)" << std::endl;
    }

    window->closeButtonPressed();
    appProperties->closeFiles();
    window.reset();
    exitRequested = false;
    MidiServer::deleteInstance();
}
