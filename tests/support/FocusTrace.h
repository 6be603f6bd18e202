#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>

/** Records, on an X connection of its own, every focus event the X server sends
    to the windows it watches, with the input focus after each, so that a GUI
    test whose window never gets the keyboard can say what happened to the focus
    on the way. The server sends the same events in the same order to every
    client that asks, so this is the order the program received them in. */
class FocusTrace
{
public:
    FocusTrace();
    ~FocusTrace();

    /** Starts recording the focus events of that window (a native handle). */
    void watch (unsigned long window, const juce::String& name);

    /** The events so far, one per line, and the input focus now. */
    juce::String text() const;

private:
    void run();
    juce::String nameOf (unsigned long window) const;

    void* display = nullptr;
    mutable std::mutex lock;
    juce::StringArray lines;
    juce::HashMap<juce::int64, juce::String> names;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
