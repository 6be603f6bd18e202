#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows one of the data store's boxes on the message thread; from another
    thread the box waits until the message thread gets to it. */
void showDatabaseBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);
