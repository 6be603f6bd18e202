#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Where the lighting controller's window opens.

    Without a remembered position it opens fully inside the screen area that
    holds the main window, beside the main window where there is room (right,
    then left, below, above). Where there is none (a small screen, a maximised
    main window) it never covers the main window's top strip of keepClearHeight
    (its title, menu bar and search box): it goes where it covers the least of
    the rest, below the strip, as low on the screen as it must; a window too tall
    for the screen below the strip starts just under it and runs off the bottom.
    A remembered position is kept, but pulled inside the screen area nearest to
    it so that the whole window can be seen. */
juce::Rectangle<int> placeControllerWindow (juce::Rectangle<int> mainWindow, juce::Rectangle<int> screenArea,
                                            juce::Point<int> size, std::optional<juce::Point<int>> remembered,
                                            int keepClearHeight = 0);
