#include "app/EventFlags.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <semaphore>

std::atomic<bool> startEventReceived { false };
std::atomic<bool> rewindEventReceived { false };
std::atomic<bool> nextEventReceived { false };
std::atomic<bool> prevEventReceived { false };

namespace
{
/** Posts one call of the handler to the message thread, however many raises
    come before it runs. Lives as long as the process, so that an input thread
    can never meet it half destroyed. */
class EventWake final : public juce::AsyncUpdater
{
public:
    void handleAsyncUpdate() override
    {
        if (handler != nullptr)
            handler();
    }

    std::function<void()> handler; // message thread
};

EventWake& eventWake()
{
    static EventWake wake;
    return wake;
}

// Raises from a thread that must not take a lock (the audio thread) only post
// this semaphore; a thread of its own then wakes the message thread for them.
std::counting_semaphore<> audioRaised { 0 };
std::atomic<bool> audioRaisePending { false };

class AudioRaiseWaker final : public juce::Thread
{
public:
    AudioRaiseWaker() : juce::Thread ("eventWaker") { startThread(); }

    ~AudioRaiseWaker() override
    {
        signalThreadShouldExit();
        audioRaised.release();
        stopThread (5000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            audioRaised.acquire();
            audioRaisePending.store (false);
            if (! threadShouldExit())
                eventWake().triggerAsyncUpdate();
        }
    }
};

std::unique_ptr<AudioRaiseWaker> audioRaiseWaker; // message thread
} // namespace

void raiseEvent (std::atomic<bool>& flag)
{
    flag.store (true, std::memory_order_relaxed);
    eventWake().triggerAsyncUpdate();
}

void raiseEventWithoutLocking (std::atomic<bool>& flag) noexcept
{
    flag.store (true, std::memory_order_relaxed);
    // One post per wake: raises before the waker has run add nothing.
    if (! audioRaisePending.exchange (true))
        audioRaised.release();
}

void setEventHandler (std::function<void()> handler)
{
    auto& wake = eventWake();
    if (handler == nullptr)
    {
        audioRaiseWaker.reset();
        wake.cancelPendingUpdate();
    }
    else if (audioRaiseWaker == nullptr)
    {
        audioRaiseWaker = std::make_unique<AudioRaiseWaker>();
    }
    wake.handler = std::move (handler);
}
