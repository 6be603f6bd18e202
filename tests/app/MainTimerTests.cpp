// The main window's 20 ms transport duties and keys, on two real players with a
// real (JACK dummy) output device. The views the timer talks to are recorded.

#include "app/EventFlags.h"
#include "app/MainTimer.h"
#include "app/ShellState.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "lighting/VovirLink.h"
#include "support/AudioTestSupport.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "ui/PerformanceLock.h"

#include <thread>

namespace
{
// Stands in for the shell's views. Visibility answers come from plain fields the tests set, and
// every request is counted, with prompt texts kept in order.
struct RecordedViews final : ShellViews
{
    bool songEditorVisible = false, showPlayerVisible = false, promptShowing = false;
    juce::StringArray prompts;
    int nextCalls = 0, previousCalls = 0, taps = 0, pluginWindows = 0;

    bool isSongEditorVisible() const override { return songEditorVisible; }
    bool isShowPlayerVisible() const override { return showPlayerVisible; }
    bool isStopPromptShowing() const override { return promptShowing; }
    void showStopPrompt (const juce::String& text) override
    {
        // The prompt counts as showing until hideStopPrompt, so a test can see when the timer
        // takes it down.
        promptShowing = true;
        prompts.add (text);
    }
    void hideStopPrompt() override { promptShowing = false; }
    void highlightNextSong (bool, bool) override { ++nextCalls; }
    void highlightPreviousSong (bool, bool) override { ++previousCalls; }
    void tapTempo() override { ++taps; }
    void openPluginWindow() override { ++pluginWindows; }
};
} // namespace

// Each test drives a real MainTimerLogic against the two players through the dummy JACK device the
// base fixture sets up.
class MainTimerTest : public JackDeviceTest
{
protected:
    void SetUp() override
    {
        JackDeviceTest::SetUp();
        // When the base fixture skipped (no JACK) or failed, nothing else is set up.
        if (IsSkipped() || HasFatalFailure())
            return;

        readStartupSettings (nullptr);
        // These are globals that outlive a test, so they are cleared before each one.
        stopClock = 0;
        exitRequested = false;
        for (auto* flag : { &startEventReceived, &rewindEventReceived, &nextEventReceived, &prevEventReceived })
            *flag = false;

        backing = std::make_unique<FilePlayerProcessor>();
        click = std::make_unique<FilePlayerProcessor>();
        // The fixture owns the players. The globals only point at them, and they are how the timer
        // reaches the players.
        filePlayer = backing.get();
        filePlayerB = click.get();

        auto file = TestHome::folder().getChildFile ("timer/song.wav");
        // A 4-second sine file, loaded into both players, so seeks to 1 or 2 seconds land inside
        // it.
        ASSERT_TRUE (writeSineWav (file, 4.0));
        for (auto* p : { filePlayer, filePlayerB })
        {
            p->prepareToPlay (44100.0, 512);
            p->preloadAudioFile (file.getFullPathName(), 0.0, 0.0);
            p->loadFile (file.getFullPathName(), 0.0, 0.0, false);
        }
    }

    void TearDown() override
    {
        // The globals are cleared before the players are destroyed, so no pointer to a deleted
        // player is left.
        filePlayer = filePlayerB = nullptr;
        backing.reset();
        click.reset();
        readStartupSettings (nullptr);
        JackDeviceTest::TearDown();
    }

    // Behaves like a footswitch or remote press followed by a single 20 ms timer tick.
    void raiseAndTick (std::atomic<bool>& flag)
    {
        flag = true;
        timer.tick();
    }

    // "Playing" and "stopped" require both players to agree, so a start or stop must reach both of
    // them.
    bool playing() const { return backing->isPlaying() && click->isPlaying(); }
    bool stoppedNow() const { return ! backing->isPlaying() && ! click->isPlaying(); }
    bool fadingOut() const { return backing->fadingOut.load() && click->fadingOut.load(); }

    RecordedViews views;
    // views is declared before timer, so it is already built when timer takes a reference to it.
    MainTimerLogic timer { views };
    std::unique_ptr<FilePlayerProcessor> backing, click;
};

TEST_F (MainTimerTest, AStartEventPlaysBothAndStopsWithTheRightFade)
{
    // With 0 presses required, the second start stops at once instead of prompting.
    dcRequiredToStop = 0;

    raiseAndTick (startEventReceived);
    EXPECT_TRUE (playing());
    // The tick consumes the flag it acted on.
    EXPECT_FALSE (startEventReceived.load());

    // No double press needed: the next start stops at once, fading over fadeTime.
    raiseAndTick (startEventReceived);
    EXPECT_TRUE (fadingOut());
    EXPECT_TRUE (views.prompts.isEmpty());

    // With the song editor visible there is no fade.
    RaTracks::stop (0.0);
    views.songEditorVisible = true;
    raiseAndTick (startEventReceived);
    ASSERT_TRUE (playing());
    raiseAndTick (startEventReceived);
    EXPECT_TRUE (stoppedNow());
}

TEST_F (MainTimerTest, TheSecondPressWithinOneSecondStops)
{
    raiseAndTick (startEventReceived);
    ASSERT_TRUE (playing());

    raiseAndTick (startEventReceived);
    // Under the default setting the second press only prompts, and stopClock opens a 1000 ms
    // window for the third press.
    EXPECT_TRUE (playing());
    EXPECT_FALSE (fadingOut());
    EXPECT_EQ (views.prompts, juce::StringArray ("Press the footswitch again to stop playback!"));
    EXPECT_EQ (stopClock, 1000);

    raiseAndTick (startEventReceived);
    EXPECT_TRUE (fadingOut());
    EXPECT_FALSE (views.promptShowing);
}

TEST_F (MainTimerTest, ThePromptLastsOneSecondThenTheNextPressAsksAgain)
{
    raiseAndTick (startEventReceived);
    raiseAndTick (startEventReceived);
    ASSERT_TRUE (views.promptShowing);

    // Each tick is 20 ms, so 49 ticks are 980 ms and the prompt is still up. The fiftieth tick
    // reaches 1000 ms.
    for (int i = 0; i < 49; ++i)
        timer.tick();
    EXPECT_TRUE (views.promptShowing);
    timer.tick(); // the fiftieth tick: 1000 ms are over
    EXPECT_FALSE (views.promptShowing);

    // After the window closes, the next press counts as the first again: it prompts instead of
    // stopping.
    raiseAndTick (startEventReceived);
    EXPECT_TRUE (playing());
    EXPECT_FALSE (fadingOut());
    EXPECT_EQ (views.prompts.size(), 2);
}

TEST_F (MainTimerTest, AStartEventOnALoopingSongInTheShowPlayerTogglesTheLoop)
{
    views.showPlayerVisible = true;
    // In the show player, with looping on, start switches the loop off and playback goes on.
    raiseAndTick (startEventReceived);
    RaTracks::toggleLooping();
    ASSERT_TRUE (backing->looping.load());

    raiseAndTick (startEventReceived);
    EXPECT_FALSE (backing->looping.load());
    EXPECT_TRUE (playing());
    EXPECT_FALSE (fadingOut());
    EXPECT_TRUE (views.prompts.isEmpty());
}

TEST_F (MainTimerTest, RewindNeedsASecondPressOnlyWhilePlaying)
{
    // While stopped, rewind acts at once with no prompt and puts the position back to 0.
    backing->seekTo (2.0);
    raiseAndTick (rewindEventReceived);
    EXPECT_TRUE (stoppedNow());
    EXPECT_DOUBLE_EQ (backing->getCurrentPosition(), 0.0);
    EXPECT_TRUE (views.prompts.isEmpty());

    raiseAndTick (startEventReceived);
    // While playing, rewind first prompts, and the next press stops and rewinds.
    raiseAndTick (rewindEventReceived);
    EXPECT_TRUE (playing());
    EXPECT_EQ (views.prompts, juce::StringArray ("Press the footswitch again to stop playback and rewind!"));
    raiseAndTick (rewindEventReceived);
    EXPECT_TRUE (stoppedNow());
    EXPECT_DOUBLE_EQ (backing->getCurrentPosition(), 0.0);
}

TEST_F (MainTimerTest, NextAndPreviousWaitATickWhenAPromptIsShown)
{
    raiseAndTick (startEventReceived);

    // All three flags are raised for one tick. Start shows the prompt, while Next and Previous
    // stay raised and run on the following tick.
    startEventReceived = true;
    nextEventReceived = true;
    prevEventReceived = true;
    timer.tick();
    EXPECT_TRUE (views.promptShowing);
    EXPECT_EQ (views.nextCalls, 0);
    EXPECT_EQ (views.previousCalls, 0);

    timer.tick();
    EXPECT_EQ (views.nextCalls, 1);
    EXPECT_EQ (views.previousCalls, 1);
}

TEST_F (MainTimerTest, TheControllerWindowOpensOnTheFirstTickOnlyAndNothingRunsWhileExiting)
{
    // The pending window opens on the first tick, and the flag is not set again, so the second
    // tick opens nothing.
    timer.pluginWindowPending = true;
    timer.tick();
    timer.tick();
    EXPECT_EQ (views.pluginWindows, 1);

    // During exit the tick leaves playback alone and leaves the start flag unconsumed.
    exitRequested = true;
    startEventReceived = true;
    timer.tick();
    EXPECT_TRUE (stoppedNow());
    EXPECT_TRUE (startEventReceived.load());
    // Cleared so that the exit state does not carry into TearDown.
    exitRequested = false;
}

TEST_F (MainTimerTest, TransportKeys)
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    // A learnt space only raises the start event.
    startKey = KeyPress::spaceKey;
    // keyPressed returns true when it used the key. The learnt key only raises the flag, so
    // nothing plays until a tick.
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::spaceKey)));
    EXPECT_TRUE (startEventReceived.exchange (false));
    EXPECT_TRUE (stoppedNow());
    // -1 means no learnt start key, so space goes back to its built-in handling.
    startKey = -1;

    // "O" toggles looping; with a modifier it is left to the command mappings.
    EXPECT_TRUE (timer.keyPressed (KeyPress ('o')));
    EXPECT_TRUE (backing->looping.load());
    // With a modifier, "O" is not used and returns false, and looping stays on.
    EXPECT_FALSE (timer.keyPressed (KeyPress ('o', ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (backing->looping.load());
    // Looping is switched back off for the rest of the test.
    RaTracks::toggleLooping();

    // Ctrl+T taps the tempo in the song editor, and is still offered to the commands.
    views.songEditorVisible = true;
    // The tap happens, yet false is returned so the command mappings still get the key. Outside
    // the song editor there is no tap.
    EXPECT_FALSE (timer.keyPressed (KeyPress ('t', ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (views.taps, 1);
    views.songEditorVisible = false;
    EXPECT_FALSE (timer.keyPressed (KeyPress ('t', ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (views.taps, 1);

    // Space plays; then asks for a second press; the second press stops.
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::spaceKey)));
    ASSERT_TRUE (playing());
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::spaceKey)));
    EXPECT_EQ (views.prompts.joinIntoString ("|"), "Press SPACE again to stop playback!");
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::spaceKey)));
    EXPECT_TRUE (fadingOut());

    // Escape while stopped rewinds without asking.
    RaTracks::stop (0.0);
    backing->seekTo (1.0);
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_DOUBLE_EQ (backing->getCurrentPosition(), 0.0);

    // Escape during playback in the song editor stops and rewinds at once.
    views.songEditorVisible = true;
    // The first press always plays, even in the song editor.
    timer.keyPressed (KeyPress (KeyPress::spaceKey));
    ASSERT_TRUE (playing());
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_TRUE (stoppedNow());
    // No new prompt: the one from the space key is still the only one.
    EXPECT_EQ (views.prompts.size(), 1);

    // Escape during playback elsewhere asks first.
    views.songEditorVisible = false;
    timer.keyPressed (KeyPress (KeyPress::spaceKey));
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_EQ (views.prompts[1], "Press ESC again to stop and rewind!");
    EXPECT_TRUE (playing());
    EXPECT_TRUE (timer.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_TRUE (stoppedNow());

    // Unmapped keys are not used.
    EXPECT_FALSE (timer.keyPressed (KeyPress ('q')));
}

// While the performance lock is on, the transport acts from keys, learnt keys,
// the remote and the footswitch, with the two-press stop rule as set; looping
// and tapping the tempo are refused with "Unlock first".
TEST_F (MainTimerTest, WhileLockedOnlyTheTransportActs)
{
    using juce::KeyPress;
    using juce::ModifierKeys;

    // Collects every refusal text the lock reports.
    juce::StringArray told;
    auto& lock = performanceLock();
    lock.onRefused = [&] (juce::Component*, const juce::String& text) { told.add (text); };
    lock.setLocked (true, nullptr);

    // Each step names an action, performs it, and checks what must hold afterwards. refused marks
    // whether exactly one refusal text is expected.
    struct Step
    {
        const char* action;
        std::function<void()> act;
        std::function<bool()> outcome; // what must hold afterwards
        bool refused;
    };
    const std::vector<Step> steps {
        { "Space plays", [&] { timer.keyPressed (KeyPress (KeyPress::spaceKey)); }, [&] { return playing(); }, false },
        { "\"O\" leaves the loop alone", [&] { EXPECT_TRUE (timer.keyPressed (KeyPress ('o'))); },
          [&] { return ! backing->looping.load(); }, true },
        { "Ctrl+T taps no tempo",
          [&]
          {
              views.songEditorVisible = true;
              timer.keyPressed (KeyPress ('t', ModifierKeys::ctrlModifier, 0));
              views.songEditorVisible = false;
          },
          [&] { return views.taps == 0; }, true },
        { "Space asks for the second press", [&] { timer.keyPressed (KeyPress (KeyPress::spaceKey)); },
          [&] { return playing() && views.promptShowing; }, false },
        { "Space again stops", [&] { timer.keyPressed (KeyPress (KeyPress::spaceKey)); }, [&] { return fadingOut(); },
          false },
        { "the footswitch plays",
          [&]
          {
              RaTracks::stop (0.0);
              raiseAndTick (startEventReceived);
          },
          [&] { return playing(); }, false },
        { "the remote's Next and Previous act",
          [&]
          {
              raiseAndTick (nextEventReceived);
              raiseAndTick (prevEventReceived);
          },
          [&] { return views.nextCalls == 1 && views.previousCalls == 1; }, false },
        { "a learnt key raises its event",
          [&]
          {
              // A learnt rewind key raises the rewind flag even while locked. The outcome consumes
              // it.
              rewindKey = 'r';
              timer.keyPressed (KeyPress ('r'));
              rewindKey = -1;
          },
          [&] { return rewindEventReceived.exchange (false); }, false },
        { "Escape asks, then stops and rewinds",
          [&]
          {
              timer.keyPressed (KeyPress (KeyPress::escapeKey));
              timer.keyPressed (KeyPress (KeyPress::escapeKey));
          },
          [&] { return stoppedNow() && backing->getCurrentPosition() == 0.0; }, false },
    };

    // A step that is not refused must add no refusal text; a refused one must add exactly one.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.action);
        const int toldBefore = told.size();
        step.act();
        EXPECT_TRUE (step.outcome());
        EXPECT_EQ (told.size() - toldBefore, step.refused ? 1 : 0);
    }
    // told[0] is the refusal from the "O" step.
    EXPECT_EQ (told[0], "Unlock first");

    // Unlocked, "O" loops again.
    lock.setLocked (false, nullptr);
    timer.keyPressed (KeyPress ('o'));
    EXPECT_TRUE (backing->looping.load());
    // The callback refers to this test's locals, so it is cleared before they go.
    lock.onRefused = nullptr;
}

// The lighting plug-in's footswitch is read on its audio thread: the request
// must reach whoever acts on the flags at once, without a lock on that thread
// and without waiting for the main timer's next tick; with nobody to act, the
// flag waits for the tick.
TEST (EventFlags, AFootswitchPressFromTheAudioThreadWakesWhoeverActsOnTheFlags)
{
    // The flags are globals shared with the other tests, so they start cleared.
    startEventReceived = false;
    rewindEventReceived = false;
    int calls = 0;
    bool sawStart = false, sawRewind = false;
    setEventHandler (
        [&]
        {
            ++calls;
            // Each wake consumes both flags. The sawX values stay true once seen, even if a later
            // wake finds the flag cleared.
            sawStart = startEventReceived.exchange (false) || sawStart;
            sawRewind = rewindEventReceived.exchange (false) || sawRewind;
        });

    std::thread pedal (
        []
        {
            // Going by the handler's checks, vovirFswNext raises the start flag and vovirFswPrev
            // the rewind flag; here they run on a thread other than the message thread.
            for (int i = 0; i < 100; ++i)
                vovirFswNext();
            vovirFswPrev();
        });
    pedal.join();
    // Runs the message loop for up to 5000 ms, until both presses have reached the handler.
    EXPECT_TRUE (pumpUntil ([&] { return sawStart && sawRewind; }, 5000));
    // Fewer than 100 calls for 101 raises shows that presses made before a wake are taken
    // together.
    EXPECT_LT (calls, 100) << "raises before the wake are taken together";

    // With no handler set, a raise wakes nobody and the flag stays set.
    setEventHandler (nullptr);
    const auto callsBefore = calls;
    std::thread ([] { vovirFswNext(); }).join();
    // Pumps for 100 ms so that any wake would have arrived.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (calls, callsBefore);
    EXPECT_TRUE (startEventReceived.exchange (false)) << "the flag waits for the next tick";
}
