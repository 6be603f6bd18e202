#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <random>

class MainHostWindow;

/** What a user does with the program's windows while a show plays: browses and
    filters the library's trees, switches its tabs, resizes the main window,
    opens and closes the controller's window, edits a track's description and
    undoes and redoes it, opens the preferences or the MIDI chunk editor for a
    second. Used to keep the message thread as busy as a user does. */
class UiStress
{
public:
    UiStress (MainHostWindow& w, unsigned seed) : window (w), random (seed) {}

    struct Action
    {
        const char* name;
        bool modal; // a modal window ran the message loop itself while it was open
    };

    /** Does one action, chosen at random. */
    Action act();

    /** A description edited as one undo step, undone and redone. */
    void editUndoRedo();

    std::mt19937& randomness() { return random; }

private:
    void browse();
    void filter();
    void resize();
    void toggleControllerWindow();
    static void whileOpenFor (int ms, const std::function<void()>& open);

    MainHostWindow& window;
    std::mt19937 random;
    int edits = 0;
};
