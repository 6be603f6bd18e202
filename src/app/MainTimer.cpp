/*
 * Turns remote-control events, footswitch events and key presses into transport actions on the two
 * global players. Events arrive as atomic flags. Each tick opens a pending controller window,
 * counts down the stop prompt, and then actOnEvents takes each flag once, in the order start,
 * rewind, next, previous. When dcRequiredToStop is 1, a press that would stop playback first only
 * shows the prompt, and a second press while stopClock runs does the stop. keyPressed applies the
 * same rules to the keyboard, checking learnt keys before fixed ones.
 */
#include "app/MainTimer.h"

#include "app/EventFlags.h"
#include "app/ShellState.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "ui/PerformanceLock.h"

namespace
{
// With no track loaded, the backing player counts as silent whatever isPlaying would say.
bool backingHasTrackAndPlays()
{
    return filePlayer != nullptr && filePlayer->hasTransport() && filePlayer->isPlaying();
}

/** Either player sounds: whatever plays, a start or stop control must be able to stop it. */
bool anythingPlays()
{
    return backingHasTrackAndPlays() || (filePlayerB != nullptr && filePlayerB->isPlaying());
}

// Looping matters only while the backing track plays, so a loop flag on a stopped player never
// turns a press into a loop toggle.
bool backingLoops()
{
    return backingHasTrackAndPlays() && filePlayer->looping.load();
}

// Both players start with the same fade; each is skipped when it does not exist.
void playBoth (double fade)
{
    if (filePlayer != nullptr)
        filePlayer->play (fade);
    if (filePlayerB != nullptr)
        filePlayerB->play (fade);
}

/** Takes a flag: true when it was raised (and clears it). */
bool take (std::atomic<bool>& flag)
{
    // exchange reads and clears in one step, so a flag raised from another thread between a read
    // and a clear is never lost.
    return flag.exchange (false, std::memory_order_relaxed);
}
} // namespace

MainTimerLogic::MainTimerLogic (ShellViews& shellViews) : views (shellViews)
{
}

double MainTimerLogic::currentFade() const
{
    // The song editor starts and stops without a fade; every other view uses the global fadeTime.
    return views.isSongEditorVisible() ? 0.0 : (double) fadeTime;
}

std::function<void()> MainTimerLogic::tickObserver;

bool MainTimerLogic::needsFastTicks() const
{
    return pluginWindowPending || views.isStopPromptShowing() || anythingPlays();
}

void MainTimerLogic::tick()
{
    if (tickObserver != nullptr)
        tickObserver();

    // Once exit is requested nothing is acted on, not even the pending window.
    if (exitRequested.load())
        return;

    if (pluginWindowPending)
    {
        pluginWindowPending = false;
        views.openPluginWindow();
    }

    // stopClock counts down in milliseconds, 20 per tick; from 1000, the tick that starts at 20
    // (the 50th, about one second later) hides the prompt.
    if (views.isStopPromptShowing())
    {
        auto before = stopClock;
        stopClock -= 20;
        if (before <= 20)
            views.hideStopPrompt();
    }

    actOnEvents();
}

void MainTimerLogic::actOnEvents()
{
    if (exitRequested.load())
        return;

    if (take (startEventReceived))
    {
        // Start while silent plays both players; while the backing track loops in the show player
        // it toggles looping instead of stopping; otherwise the stop may need two presses.
        auto fade = currentFade();

        if (! anythingPlays())
        {
            playBoth (fade);
        }
        else if (backingLoops() && views.isShowPlayerVisible())
        {
            RaTracks::toggleLooping();
        }
        else if (dcRequiredToStop == 1 && ! views.isStopPromptShowing())
        {
            // First of two presses: the prompt opens with a 1000 ms window for the second.
            stopClock = 1000;
            views.showStopPrompt ("Press the footswitch again to stop playback!");
            return; // remaining events wait for the next tick
        }
        else
        {
            // A second press inside the window, or no confirmation required: the prompt closes and
            // the transport stops with the current fade.
            if (views.isStopPromptShowing())
                views.hideStopPrompt();
            RaTracks::stop (fade);
        }
    }

    if (take (rewindEventReceived))
    {
        // Rewind asks for confirmation only while the backing track plays; when silent it rewinds
        // at once.
        if (dcRequiredToStop == 1 && backingHasTrackAndPlays() && ! views.isStopPromptShowing())
        {
            stopClock = 1000;
            views.showStopPrompt ("Press the footswitch again to stop playback and rewind!");
            return;
        }

        if (views.isStopPromptShowing())
            views.hideStopPrompt();
        // Stops without a fade and then moves to 0, so the next start begins at the top.
        RaTracks::stop (0.0);
        RaTracks::setCurrentTime (0.0);
    }

    // Both directions always ask for the song to be played; a non-zero setPlayImmediate makes the
    // change immediate.
    if (take (nextEventReceived))
        views.highlightNextSong (true, setPlayImmediate != 0);

    if (take (prevEventReceived))
        views.highlightPreviousSong (true, setPlayImmediate != 0);
}

bool MainTimerLogic::keyPressed (const juce::KeyPress& key)
{
    auto code = key.getKeyCode();

    // Learnt remote-control keys come first; their modifiers are not compared.
    for (auto [learnt, flag] : { std::pair<int, std::atomic<bool>*> { startKey, &startEventReceived },
                                 { rewindKey, &rewindEventReceived },
                                 { nextKey, &nextEventReceived },
                                 { prevKey, &prevEventReceived } })
    {
        // -1 means no key is learnt; the first match wins, so a key learnt twice raises start
        // before rewind, next and previous.
        if (learnt != -1 && code == learnt)
        {
            raiseEvent (*flag);
            return true;
        }
    }

    auto modifiers = key.getModifiers();
    // Modifiers only refuse O; T needs Ctrl, while Escape and Space act whatever is held.
    auto anyModifier =
        modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown();

    // Looping and tapping the tempo are no transport: the lock refuses them.
    if (code == 'O' || code == 'o')
    {
        if (anyModifier)
            return false;
        if (performanceLock().allowsEditing())
            RaTracks::toggleLooping();
        // True even when the lock refuses, so the O press is still taken as used and is not passed
        // on to the key mappings.
        return true;
    }

    if (code == 'T' || code == 't')
    {
        if (modifiers.isCtrlDown() && views.isSongEditorVisible() && performanceLock().allowsEditing())
            views.tapTempo();
        // Always false, even after a tap, so Ctrl+T still goes on to the command key mappings.
        return false;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        // Escape asks for confirmation only while the backing track plays outside the song editor;
        // the second press closes the prompt and falls through to stop and rewind.
        if (backingHasTrackAndPlays() && dcRequiredToStop == 1 && ! views.isSongEditorVisible())
        {
            if (! views.isStopPromptShowing())
            {
                stopClock = 1000;
                views.showStopPrompt ("Press ESC again to stop and rewind!");
                return true;
            }
            views.hideStopPrompt();
        }

        RaTracks::stop (0.0);
        RaTracks::setCurrentTime (0.0);
        return true;
    }

    if (code == juce::KeyPress::spaceKey)
    {
        auto fade = currentFade();

        if (! anythingPlays())
        {
            playBoth (fade);
        }
        else if (backingLoops() && views.isShowPlayerVisible())
        {
            RaTracks::toggleLooping();
        }
        else if (dcRequiredToStop == 1 && ! views.isSongEditorVisible())
        {
            if (! views.isStopPromptShowing())
            {
                stopClock = 1000;
                views.showStopPrompt ("Press SPACE again to stop playback!");
            }
            else
            {
                views.hideStopPrompt();
                RaTracks::stop (fade);
            }
        }
        else
        {
            RaTracks::stop (fade);
        }
        return true;
    }

    return false;
}
