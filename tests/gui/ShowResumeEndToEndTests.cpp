// A performer's program killed in the middle of a show: the real program,
// started again, offers the show where it stood and, answered Yes, stands at
// that song and position ready to play. A normal quit leaves no offer.

#include "app/Globals.h"
#include "app/SpawnedProcess.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"
#include "gui/GuiTestSupport.h"
#include "gui/ProgramRun.h"
#include "show/ShowResume.h"
#include "support/AudioTestSupport.h"
#include "support/ShowBuilder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <csignal>

namespace
{
/** Presses keys in the program's main window as a person does (xdotool). */
bool pressKeys (const juce::String& keys)
{
    return runWhilePumping ({ "/bin/sh", "-c",
                              "id=$(xdotool search --onlyvisible --name 'Raziviz Avodoru V' | head -n 1); "
                              "[ -n \"$id\" ] && xdotool windowactivate --sync \"$id\" key "
                                  + keys },
                            20000)
           == 0;
}

/** Runs the message loop until the condition holds or the time is up. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    return pumpUntil (condition, timeoutMs, std::function<void()> {});
}

std::optional<ShowResumePoint> readRecord()
{
    juce::String problem;
    return showresume::read (getShowInProgressFile(), problem);
}
} // namespace

TEST (ShowResumeEndToEnd, AShowKilledMidSongIsResumedAtThatSongReadyToPlayAndAQuitLeavesNoOffer)
{
    if (! JackDummyServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE (juce::File ("/usr/bin/xdotool").existsAsFile()) << "xdotool is missing";
    JackDummyServer server;
    ASSERT_TRUE (server.isRunning()) << server.getLog();

    installProgram();
    juce::String secondSong;
    {
        auto& db = *RaDatabase::getInstance();
        ASSERT_TRUE (db.openDb (getDatabaseFile().getFullPathName()));
        ASSERT_TRUE (checkAndUpgradeDbSchema (getDatabaseFile().getFullPathName()));
        mediaFolder = getDefaultMediaFolder().getFullPathName() + "/";
        // A short opener that goes on by itself into a long second song.
        const int opener = ShowBuilder::importSong ("Set", "Opener", 2.0, 440.0);
        const int ballad = ShowBuilder::importSong ("Set", "Ballad", 60.0, 330.0);
        ASSERT_GT (opener, 0);
        ASSERT_GT (ballad, 0);
        ShowBuilder::showOf ("Gig", { opener, ballad }, [] (int i) { return i == 0; });
        secondSong = showresume::songTitle (AudioFileModel (ShowBuilder::trackOf (ballad)).getStringField ("Name"),
                                            LightShowModel (ballad).getStringField ("Name"));
        db.closeDb();
    }
    auto* settings = userSettings();
    ASSERT_NE (settings, nullptr);
    settings->setValue ("audioDeviceState", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                            "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\" "
                                            "audioDeviceBufferSize=\"512\"/>");
    settings->setValue ("fadeTime", 0.0);
    settings->setValue ("newIn19Tip", 1);
    settings->setValue ("gridmodeTip", 1);
    ASSERT_TRUE (settings->saveIfNeeded());

    auto folder = TestHome::folder().getChildFile ("show-resume-runs");
    folder.createDirectory();
    getShowInProgressFile().deleteFile();

    // The show plays; the program is killed in the middle of the second song.
    double positionAtDeath = 0.0;
    {
        ProgramRun first (folder, "first", "--play-show Gig");
        ASSERT_TRUE (first.started);
        ASSERT_TRUE (waitFor ([] { return readRecord().has_value(); }, 60000)) << first.output();
        ASSERT_TRUE (first.output().contains ("Audio: JACK")) << first.output();

        // Space until the show plays (the window takes keys once it has finished starting).
        bool playing = false;
        for (int attempt = 0; attempt < 10 && ! playing; ++attempt)
        {
            pressKeys ("space");
            playing = waitFor ([] { return readRecord().has_value() && readRecord()->playing; }, 3000);
        }
        ASSERT_TRUE (playing) << first.output();

        ASSERT_TRUE (waitFor (
            []
            {
                auto record = readRecord();
                return record.has_value() && record->songIndex == 1 && record->playing && record->position >= 3.0;
            },
            30000))
            << first.output();
        first.kill (SIGKILL);
        const auto killedAt = juce::Time::currentTimeMillis();
        ASSERT_TRUE (waitFor ([&] { return first.hasEnded(); }, 10000));

        // Where the song stood when the program died: the last point noted, and
        // the time it played on after that.
        auto last = readRecord();
        ASSERT_TRUE (last.has_value());
        ASSERT_TRUE (last->playing);
        positionAtDeath = last->position + (double) (killedAt - last->writtenAt) / 1000.0;
    }

    // Started again: the question, answered Yes (the console's first button).
    {
        const auto startedAt = juce::Time::currentTimeMillis();
        ProgramRun second (folder, "second", "");
        ASSERT_TRUE (second.started);
        ASSERT_TRUE (waitFor ([&] { return second.output().contains ("ready to play"); }, 60000)) << second.output();
        EXPECT_TRUE (second.output().contains ("[Resume the show]\nResume Gig at " + secondSong + " 0:"))
            << second.output();

        // The show player's own state, as the program notes it once resumed.
        ASSERT_TRUE (waitFor (
            [&]
            {
                auto record = readRecord();
                return record.has_value() && record->writtenAt >= startedAt;
            },
            10000));
        const auto resumed = *readRecord();
        EXPECT_EQ (resumed.songIndex, 1);
        EXPECT_EQ (resumed.songName, secondSong);
        EXPECT_FALSE (resumed.playing);
        const double difference = resumed.position - positionAtDeath;
        std::cout << "[ measure  ] resumed at " << resumed.position << " s into the song, died at about "
                  << positionAtDeath << " s: " << difference << " s" << std::endl;
        EXPECT_LE (std::abs (difference), 1.0);

        // Ready to play, not playing: while it plays a point is noted every half second.
        EXPECT_FALSE (waitFor ([] { return readRecord().has_value() && readRecord()->playing; }, 2000))
            << "the resumed show plays by itself";
        writeScreenCapture ("show-resume-resumed.png");

        // A normal quit (Ctrl+Q) removes the record.
        for (int attempt = 0; attempt < 10 && ! second.hasEnded(); ++attempt)
        {
            pressKeys ("ctrl+q");
            waitFor ([&] { return second.hasEnded(); }, 5000);
        }
        ASSERT_TRUE (second.hasEnded()) << second.output();
        EXPECT_EQ (second.exitStatus(), 0) << second.output();
        EXPECT_FALSE (getShowInProgressFile().exists());
    }

    // The next start asks nothing. An unknown show requested on the command line
    // is told after the moment the question would have been asked.
    {
        ProgramRun third (folder, "third", "--play-show Nope");
        ASSERT_TRUE (waitFor ([&] { return third.output().contains ("No show named \"Nope\""); }, 60000))
            << third.output();
        EXPECT_FALSE (third.output().contains ("Resume")) << third.output();
        third.kill (SIGTERM);
    }
    folder.deleteRecursively();
}
