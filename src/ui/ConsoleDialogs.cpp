/*
 * Serves each dialog request without a display. Every message box prints its title and text to the
 * standard error stream and returns a fixed answer. runWithProgress prints the task's title and
 * runs the task to its end through a BackgroundTaskRunner.
 */
#include "ui/ConsoleDialogs.h"

#include <iostream>

namespace
{
void print (const juce::String& title, const juce::String& text)
{
    // The blank line after the text separates consecutive boxes, and std::endl flushes them at
    // once.
    std::cerr << "[" << title << "]\n" << text << "\n" << std::endl;
}
} // namespace

void ConsoleDialogs::showMessageBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& text,
                                     const juce::String&, juce::Component*)
{
    print (title, text);
}

bool ConsoleDialogs::showOkCancelBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& text,
                                      const juce::String&, const juce::String&, juce::Component*)
{
    print (title, text);
    // Always confirms.
    return true;
}

int ConsoleDialogs::showYesNoCancelBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& text,
                                        const juce::String&, const juce::String&, const juce::String&, juce::Component*)
{
    print (title, text);
    // Always gives the fixed answer 1.
    return 1;
}

bool ConsoleDialogs::runWithProgress (ProgressTask& task, juce::Thread::Priority priority)
{
    std::cerr << task.title << std::endl;
    BackgroundTaskRunner runner (task);
    // The task's own success flag is what comes back to the caller.
    return runner.runToEnd (priority);
}
