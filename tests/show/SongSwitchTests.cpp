/*
 * Tests how the set player switches, pauses and loops songs while the backing and click file
 * players play generated songs in real time on the shared JACK device. SetUp builds its parts in
 * order: the base device first, then the database, then both processors wired as device callbacks,
 * then the SetPlayer. TearDown undoes this in reverse. Each test builds a show, loads it into the
 * timeline and pumps the message loop until the players reach the expected state. The global fade
 * time is set to 0.2 s for the tests and restored afterwards.
 */
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "show/SetPlayer.h"
#include "support/AudioTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

/** The show player driving both real file players, which play on a JACK dummy
    device in real time, with a real database and generated WAV files. */
class SongSwitchTest : public JackDeviceTest
{
protected:
    void SetUp() override
    {
        JackDeviceTest::SetUp();
        // The base class may skip the test when jackd is missing, or fail it; `devices` would then
        // be unusable, so nothing else is set up.
        if (IsSkipped() || HasFatalFailure())
            return;

        database = std::make_unique<ShowDatabase>();
        ASSERT_TRUE (database->opened);

        backing = std::make_unique<FilePlayerProcessor>();
        click = std::make_unique<FilePlayerProcessor>();
        // Both global player pointers are set before the SetPlayer below is made, and TearDown
        // clears them only after the player is destroyed.
        filePlayer = backing.get();
        filePlayerB = click.get();
        backingOut.setProcessor (backing.get());
        clickOut.setProcessor (click.get());
        devices->addAudioCallback (&backingOut);
        devices->addAudioCallback (&clickOut);

        // A 0.2 s fade ends well inside pumpUntil's default five-second wait; TearDown restores
        // the saved value.
        savedFadeTime = fadeTime;
        fadeTime = 0.2f;

        player = std::make_unique<SetPlayer>();
        player->setVisible (true);
        timeline = player->timeline;
        timeline->setSize (400, 808);

        // Change broadcasts coalesce, so each callback records only the backing player's latest
        // event, not every event it raised.
        events.read = [this] { return backing->lastEvent; };
        backing->addChangeListener (&events);
    }

    void TearDown() override
    {
        // The player is destroyed first, while the processors and device it was made with still
        // exist.
        player.reset();
        // `backing` is null when SetUp returned early, and then there are no listener or callbacks
        // to remove.
        if (backing != nullptr)
        {
            backing->removeChangeListener (&events);
            devices->removeAudioCallback (&backingOut);
            devices->removeAudioCallback (&clickOut);
            backingOut.setProcessor (nullptr);
            clickOut.setProcessor (nullptr);
        }
        filePlayer = filePlayerB = nullptr;
        backing.reset();
        click.reset();
        database.reset();
        fadeTime = savedFadeTime;
        JackDeviceTest::TearDown();
    }

    /** Loads a show and waits until its song plays past its first moments. */
    void playSong (int index)
    {
        timeline->loadSong ((unsigned) index, true, false, false);
        player->holder->buttonClicked (player->holder->playButton);
        // Waiting past 0.2 s of playback ensures a later switch interrupts a song that is really
        // playing, not one that is still starting.
        ASSERT_TRUE (pumpUntil ([this] { return backing->isPlaying() && backing->getCurrentPosition() > 0.2; }));
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<ShowDatabase> database;
    std::unique_ptr<FilePlayerProcessor> backing, click;
    juce::AudioProcessorPlayer backingOut, clickOut;
    std::unique_ptr<SetPlayer> player;
    SetTimeline* timeline = nullptr;
    ShowBuilder shows;
    EventLog events;
    float savedFadeTime = 1.5f;
};

TEST_F (SongSwitchTest, ChosenSongLoadsOnlyAfterTheFadeOutHasStopped)
{
    struct Case
    {
        const char* how;
        std::function<void (SetTimeline&)> choose;
        int expected;
        bool playNow;
    };
    // Song 1 is always playing when a case chooses. Next gives 2, Previous gives 0, a double click
    // on song 0's centre gives 0, and Return with song 2 selected gives 2. Only the "play
    // immediately" cases start the new song.
    const Case cases[] = {
        { "Next", [] (SetTimeline& t) { t.highlightNextSong (true, false); }, 2, false },
        { "Next, play immediately", [] (SetTimeline& t) { t.highlightNextSong (true, true); }, 2, true },
        { "Previous, play immediately", [] (SetTimeline& t) { t.highlightPreviousSong (true, true); }, 0, true },
        { "double click", [] (SetTimeline& t) { t.doubleClickAt (t.getSongs()[0]->getBounds().getCentre()); }, 0,
          false },
        { "Return",
          [] (SetTimeline& t)
          {
              t.getSongs()[1]->selected = false;
              t.getSongs()[2]->selected = true;
              EXPECT_FALSE (t.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &t)) << "Return is passed on";
          },
          2, false },
    };

    // Three ten-second songs; a case moving forward or back from song 1 always has a song to land
    // on.
    const int setId = shows.makeShow ({ SongSpec { 10.0, false, false, 0, true, 10.0, 440.0 },
                                        SongSpec { 10.0, false, false, 0, true, 10.0, 550.0 },
                                        SongSpec { 10.0, false, false, 0, true, 10.0, 660.0 } });
    timeline->loadSet (setId, false);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        playSong (1);
        EXPECT_EQ (player->holder->playButton->getButtonText(), "Pause");
        // Clearing the log makes the later check for `stopped` apply to this case alone.
        events.codes.clear();

        c.choose (*timeline);

        // Still the old song, fading out.
        EXPECT_EQ (timeline->getCurrentIndex(), 1);
        EXPECT_EQ (timeline->getPendingIndex(), c.expected);
        EXPECT_TRUE (backing->isPlaying());
        EXPECT_TRUE (backing->fadingOut.load());

        // The switch completes only once the 0.2 s fade out has stopped the old song.
        ASSERT_TRUE (pumpUntil ([&] { return timeline->getCurrentIndex() == c.expected; }));
        EXPECT_TRUE (events.saw (PlayerEvent::stopped));
        EXPECT_EQ (timeline->getPendingIndex(), -1);
        EXPECT_EQ (backing->currentFile, timeline->getSongs()[(size_t) c.expected]->audioPath);
        EXPECT_EQ (backing->isPlaying(), c.playNow);
        EXPECT_TRUE (
            pumpUntil ([&] { return player->holder->playButton->getButtonText() == (c.playNow ? "Pause" : "Play"); }));

        // The song is stopped so the next case's playSong starts from a stopped player.
        RaTracks::stop (0.0);
        ASSERT_TRUE (pumpUntil ([&] { return ! backing->isPlaying(); }));
    }
}

TEST_F (SongSwitchTest, EndOfTheLastSongWrapsToTheFirstAndAutoStartDecidesWhetherItPlays)
{
    const int setId =
        shows.makeShow ({ SongSpec { 0.0, false, false, 0, true, 0.5 }, SongSpec { 0.0, false, false, 0, true, 0.5 },
                          SongSpec { 0.0, true, false, 0, true, 0.5 } });
    timeline->loadSet (setId, false);
    // Three songs of 0.5 s each give a total of 1.5 s.
    EXPECT_NEAR (timeline->getTotalLength(), 1.5, 1e-6) << "lengths measured from the files";

    // The last song is marked AutoStart: its end starts the first song.
    timeline->loadSong (2, true, true, false);
    ASSERT_TRUE (backing->isPlaying());
    ASSERT_TRUE (pumpUntil ([&] { return timeline->getCurrentIndex() == 0; }));
    EXPECT_TRUE (events.saw (PlayerEvent::reachedEnd));
    EXPECT_TRUE (backing->isPlaying());
    EXPECT_LT (timeline->getShowPosition(), 0.5) << "the show position moved back to the first song";

    // The first is not: its end loads the second, which waits.
    ASSERT_TRUE (pumpUntil ([&] { return timeline->getCurrentIndex() == 1; }));
    EXPECT_FALSE (backing->isPlaying());
    EXPECT_DOUBLE_EQ (backing->getCurrentPosition(), 0.0);
    EXPECT_EQ (backing->currentFile, timeline->getSongs()[1]->audioPath);
    EXPECT_TRUE (pumpUntil ([&] { return player->holder->playButton->getButtonText() == "Play"; }));
}

TEST_F (SongSwitchTest, PlayButtonFadesOutAndResumesWithAFadeIn)
{
    timeline->loadSet (shows.makeShow ({ SongSpec { 10.0, false, false, 0, true, 10.0 } }), false);
    playSong (0);
    EXPECT_TRUE (pumpUntil ([&] { return player->holder->playButton->getToggleState(); }));

    // The second click on the play button pauses with a fade out, and the button text changes at
    // once.
    player->holder->buttonClicked (player->holder->playButton);
    EXPECT_TRUE (backing->fadingOut.load());
    EXPECT_EQ (player->holder->playButton->getButtonText(), "Play");
    ASSERT_TRUE (pumpUntil ([&] { return ! backing->isPlaying(); }));
    EXPECT_TRUE (pumpUntil ([&] { return ! player->holder->playButton->getToggleState(); }));
    EXPECT_GT (backing->getCurrentPosition(), 0.0);

    // Tick events moved the song's play line and the show position meanwhile.
    EXPECT_GT (timeline->getShowPosition(), 0.0);

    // The third click resumes from the paused position rather than restarting the song.
    player->holder->buttonClicked (player->holder->playButton);
    EXPECT_TRUE (backing->isPlaying());
    EXPECT_TRUE (backing->fadingIn.load()) << "resuming after 0 fades in";
    EXPECT_EQ (player->holder->playButton->getButtonText(), "Pause");
}

TEST_F (SongSwitchTest, ALoopingSongRepeatsUntilItsLoopIsSwitchedOff)
{
    const int setId =
        shows.makeShow ({ SongSpec { 0.0, false, true, 0, true, 0.3 }, SongSpec { 0.0, false, false, 0, true, 0.3 } });
    timeline->loadSet (setId, false);
    auto& memo = *player->vertPanel->memoPanel;

    // The song's own loop flag is passed, so playback follows what the show stored for it.
    timeline->loadSong (0, true, true, timeline->getSongs()[0]->loop);
    ASSERT_TRUE (pumpUntil ([&] { return events.saw (PlayerEvent::looped); }));
    EXPECT_EQ (timeline->getCurrentIndex(), 0) << "a loop does not advance the show";
    // The timer callback is called directly so that `showingLoop` is updated before it is read,
    // without waiting for the timer.
    memo.timerCallback();
    EXPECT_TRUE (memo.showingLoop);

    // Looping is switched off, so the song plays to its end, advances to song 1 and stops there
    // without playing it.
    RaTracks::toggleLooping(); // the start control ends the loop
    memo.timerCallback();
    EXPECT_FALSE (memo.showingLoop);
    ASSERT_TRUE (pumpUntil ([&] { return timeline->getCurrentIndex() == 1; }));
    EXPECT_TRUE (events.saw (PlayerEvent::reachedEnd));
    EXPECT_FALSE (backing->isPlaying());
}
