// The performance lock in the real program on a JACK dummy device, with real X
// pointer input: while locked, clicks and drags on the show player edit, reorder,
// choose and stop nothing and say "Unlock first"; the editing commands are
// refused the same way; Space still plays and stops. The lock is stored in the
// settings file and is on again after a restart.

#include "app/Commands.h"
#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/ShellState.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/GraphEditorPanel.h"
#include "data/DbModels.h"
#include "gui/GuiTestSupport.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "show/ShowCheckWindow.h"
#include "support/AudioTestSupport.h"
#include "support/FocusTrace.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"
#include "ui/PerformanceLock.h"

#include <gtest/gtest.h>

namespace
{
bool pump (const std::function<bool()>& condition, int timeoutMs)
{
    return pumpUntil (condition, timeoutMs, std::function<void()> {});
}

struct LockedShow
{
    LockedShow()
    {
        userSettings()->setValue ("dcRequiredToStop", 0);
        userSettings()->setValue ("fadeTime", 0.0);
        start();
        std::vector<int> lightShows;
        for (int i = 0; i < 3; ++i)
            lightShows.push_back (
                ShowBuilder::importSong ("Lock", "Song " + juce::String (i + 1), 3.0, 440.0 + 110 * i));
        setId = ShowBuilder::showOf ("Locked gig", lightShows);
        RaDatabase::getInstance()->clearUndoStack();
        window->switchToWindow (setPlayerPanel, setId);
    }

    ~LockedShow() { stop(); }

    void start()
    {
        window = std::make_unique<MainHostWindow>();
        globals.commands.registerAllCommandsForTarget (window.get());
        globals.commands.setFirstCommandTarget (window.get());
    }

    void stop()
    {
        globals.commands.setFirstCommandTarget (nullptr);
        window.reset();
        exitRequested = false;
    }

    SetTimeline& timeline() { return *setPlayer->timeline; }
    juce::Point<int> centreOf (juce::Component& c) { return c.localPointToGlobal (c.getLocalBounds().getCentre()); }
    juce::Point<int> songAt (int index) { return centreOf (*timeline().getSongs()[(size_t) index]); }

    ScriptedDialogs dialogs;
    ProgramGlobals globals;
    std::unique_ptr<MainHostWindow> window;
    int setId = -1;
};
} // namespace

TEST (PerformanceLock, WhileLockedTheMouseAndTheEditingCommandsChangeNothingAndTheTransportPlays)
{
    JackDummyServer server;
    if (! server.isRunning())
        GTEST_SKIP() << "no JACK server could be started here";
    installProgram();
    LockedShow show;
    ASSERT_TRUE (show.window->isStarted()) << show.dialogs.titles().joinIntoString (" / ");
    auto& timeline = show.timeline();
    ASSERT_EQ (timeline.getSongs().size(), 3u);
    ASSERT_TRUE (pump ([&] { return show.window->isShowing() && timeline.isShowing(); }, 5000));
    pump ([] { return pluginWindow != nullptr; }, 20000);
    if (pluginWindow != nullptr)
        show.globals.commands.invokeDirectly (lightingDesignCmd, false); // the controller's window out of the way

    // The check at a show's load covers nothing: what it finds is counted on the
    // show player's check button (here OLA, which this machine does not run).
    show.window->checkShow (true);
    auto* report = show.window->getShowCheckWindow();
    ASSERT_TRUE (report == nullptr || ! report->isVisible()) << report->getReport();
    const auto found = show.window->runShowCheck (show.setId).size();
    EXPECT_EQ (setPlayer->checkShowButton->getButtonText(),
               found == 0 ? juce::String ("Check show...")
                          : juce::String (found) + (found == 1 ? " problem..." : " problems..."));

    // Locked from the View menu's command: the show player says so, the settings keep it.
    show.globals.commands.invokeDirectly (performanceLockCmd, false);
    auto& lock = performanceLock();
    ASSERT_TRUE (lock.isLocked());
    EXPECT_EQ (setPlayer->lockBadge->getText(), "Locked");
    EXPECT_EQ (userSettings()->getIntValue (PerformanceLock::settingsKey), 1);

    const auto order = ShowBuilder::runningOrder (show.setId);
    const auto type = SetModel (show.setId).getIntField ("Type");
    auto unchanged = [&]
    {
        return ShowBuilder::runningOrder (show.setId) == order && timeline.getSongs().size() == 3
               && SetModel (show.setId).getIntField ("Type") == type && timeline.getCurrentIndex() == 0;
    };

    struct Step
    {
        const char* action;
        std::function<void()> act;
        std::function<bool()> outcome; // what must hold afterwards
        int refusals;                  // how many presses, keys or commands were refused
    };
    const std::vector<Step> steps {
        { "dragging song 1 below song 3", [&] { EXPECT_EQ (dragWithPointer (show.songAt (0), show.songAt (2)), 0); },
          unchanged, 1 },
        { "double-clicking song 2",
          [&]
          {
              EXPECT_EQ (clickWithPointer (show.songAt (1)), 0);
              EXPECT_EQ (clickWithPointer (show.songAt (1)), 0);
          },
          [&] { return unchanged() && timeline.getSequencer().getPendingIndex() == -1; }, 2 },
        { "clicking Grid Mode",
          [&] { EXPECT_EQ (clickWithPointer (show.centreOf (*setPlayer->holder->gridButton)), 0); }, unchanged, 1 },
        { "clicking Play", [&] { EXPECT_EQ (clickWithPointer (show.centreOf (*setPlayer->holder->playButton)), 0); },
          [&] { return ! filePlayer->isPlaying(); }, 1 },
        { "the Delete key in the show",
          [&] { timeline.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), nullptr); },
          [&] { return unchanged() && show.dialogs.count() == 0; }, 1 },
        { "Option+Down in the show",
          [&] {
              timeline.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0),
                                   nullptr);
          },
          unchanged, 1 },
        { "the command deleting songs", [&] { show.globals.commands.invokeDirectly (deleteSongsCmd, false); },
          [&] { return unchanged() && show.dialogs.count() == 0; }, 1 },
        { "the command making a show", [&] { show.globals.commands.invokeDirectly (newShowCmd, false); },
          [&] { return RaDatabase::getInstance()->getSets ({}).size() == 1 && show.dialogs.count() == 0; }, 1 },
        { "quitting", [&] { show.window->closeButtonPressed(); }, [&] { return ! exitRequested.load(); }, 1 },
        { "clicking Check show...",
          [&] { EXPECT_EQ (clickWithPointer (show.centreOf (*setPlayer->checkShowButton)), 0); },
          [&]
          { return show.window->getShowCheckWindow() != nullptr && show.window->getShowCheckWindow()->isVisible(); },
          0 },
        { "Space plays", [&] { show.window->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), nullptr); },
          [&] { return filePlayer->isPlaying(); }, 0 },
        { "Space stops", [&] { show.window->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), nullptr); },
          [&] { return ! filePlayer->isPlaying(); }, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.action);
        const int refusedBefore = lock.getRefusedCount();
        show.dialogs.clear();
        step.act();
        if (step.refusals > 0)
        {
            EXPECT_TRUE (pump ([&] { return lock.getRefusedCount() - refusedBefore >= step.refusals; }, 3000));
            EXPECT_EQ (show.window->getStatusText(), "Unlock first");
        }
        EXPECT_TRUE (pump (step.outcome, 3000));
        EXPECT_EQ (lock.getRefusedCount() - refusedBefore, step.refusals);
    }
    writeSnapshot (*show.window, "performance-lock.png");
    if (auto* checkWindow = show.window->getShowCheckWindow())
        writeSnapshot (*checkWindow, "show-check.png");

    // A restart: the lock comes back from the settings file.
    userSettings()->saveIfNeeded();
    show.stop();
    lock.setLocked (false, nullptr); // as a new process starts
    show.start();
    ASSERT_TRUE (show.window->isStarted());
    EXPECT_TRUE (lock.isLocked());

    // Unlocked, the same drag reorders the show.
    show.globals.commands.invokeDirectly (performanceLockCmd, false);
    EXPECT_FALSE (lock.isLocked());
    EXPECT_EQ (userSettings()->getIntValue (PerformanceLock::settingsKey), 0);
    show.window->switchToWindow (setPlayerPanel, show.setId);
    ASSERT_TRUE (pump ([&] { return show.timeline().isShowing() && show.timeline().getSongs().size() == 3; }, 5000));
    // As at the first start: the controller's window out of the way, and the
    // drag only once the window manager has put the new main window where the
    // program thinks it is (the X server shows a window under song 1).
    pump ([] { return pluginWindow != nullptr; }, 20000);
    if (pluginWindow != nullptr)
        show.globals.commands.invokeDirectly (lightingDesignCmd, false);
    EXPECT_TRUE (pump (
        [&]
        {
            const auto at = show.songAt (0);
            if (juce::Desktop::getMousePosition() != at) // --sync waits for a move that would not come
                runWhilePumping ({ "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y) }, 5000);
            return ! xWindowUnderPointer().startsWith ("nothing");
        },
        10000))
        << xWindowUnderPointer();
    EXPECT_EQ (dragWithPointer (show.songAt (0), show.songAt (2)), 0);
    EXPECT_TRUE (pump ([&] { return ShowBuilder::runningOrder (show.setId) != order; }, 3000));
}
