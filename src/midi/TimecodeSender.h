#pragma once

#include "audio/TimecodeOutput.h"

#include <juce_events/juce_events.h>

#include <memory>

/** Sends what the timecode output's blocks queued (MIDI timecode and MIDI clock)
    to the MIDI outputs the settings name, each message timed for the moment its
    sample is heard. A waker thread, woken by the blocks' semaphore, gets the
    message thread to send at once, so a message reaches its output before that
    moment even at small blocks; the audio thread itself never posts (posting
    locks and allocates). Messages whose moment has passed go out at once. */
class TimecodeSender final : private juce::AsyncUpdater
{
public:
    TimecodeSender();
    ~TimecodeSender() override;

    /** Takes the queued messages of the program's timecode output (timecodeOutput)
        and hands them to the outputs, one timed block per audio block and output.
        Message thread. */
    void sendPending();

private:
    void handleAsyncUpdate() override;

    std::unique_ptr<juce::Thread> waker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimecodeSender)
};
