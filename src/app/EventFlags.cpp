#include "app/EventFlags.h"

#include <juce_events/juce_events.h>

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
} // namespace

void raiseEvent (std::atomic<bool>& flag)
{
    flag.store (true, std::memory_order_relaxed);
    eventWake().triggerAsyncUpdate();
}

void setEventHandler (std::function<void()> handler)
{
    auto& wake = eventWake();
    if (handler == nullptr)
        wake.cancelPendingUpdate();
    wake.handler = std::move (handler);
}
