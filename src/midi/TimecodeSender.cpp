/*
 * A waker thread waits for queued timecode MIDI and triggers an async update. On the message
 * thread, sendPending drains timecodeOutput's queue, groups the messages by destination and audio
 * block, and sends them through MidiServer to the MTC or MIDI-clock outputs named in the settings.
 */
#include "midi/TimecodeSender.h"

#include "midi/MidiServer.h"

#include <vector>

namespace
{
class TimecodeWaker final : public juce::Thread
{
public:
    explicit TimecodeWaker (juce::AsyncUpdater& toWake) : juce::Thread ("timecodeWaker"), target (toWake)
    {
        startThread();
    }

    ~TimecodeWaker() override
    {
        signalThreadShouldExit();
        // This wakes the thread from waitForMidi so stopThread need not wait out the timeout.
        TimecodeOutput::wakeMidiWaiter();
        stopThread (5000);
    }

    void run() override
    {
        // The 250 ms timeout lets the loop see an exit request even when no MIDI comes.
        while (! threadShouldExit())
            if (TimecodeOutput::waitForMidi (250) && ! threadShouldExit())
                target.triggerAsyncUpdate();
    }

private:
    juce::AsyncUpdater& target;
};

/** The messages of one audio block for one kind of output. */
struct Batch
{
    TimecodeOutput::Destination destination = TimecodeOutput::Destination::timecode;
    double blockHeardMs = 0.0, sampleRate = 48000.0;
    juce::MidiBuffer onTime, late;
};

void send (const Batch& batch, const juce::StringArray& outputs, double soonest)
{
    auto* server = MidiServer::getInstance();
    for (const auto& name : outputs)
    {
        if (auto* output = server->getOutput (name))
        {
            // Late messages all sit at position 0 and go at `soonest`, while on-time ones keep
            // their offsets from the moment the block is heard.
            if (! batch.late.isEmpty())
                output->sendBlockOfMessages (batch.late, soonest, batch.sampleRate);
            if (! batch.onTime.isEmpty())
                output->sendBlockOfMessages (batch.onTime, batch.blockHeardMs, batch.sampleRate);
        }
    }
}
} // namespace

TimecodeSender::TimecodeSender()
{
    waker = std::make_unique<TimecodeWaker> (static_cast<juce::AsyncUpdater&> (*this));
}

TimecodeSender::~TimecodeSender()
{
    // The waker goes first so no update can be triggered after the pending one is cancelled.
    waker.reset();
    cancelPendingUpdate();
}

void TimecodeSender::handleAsyncUpdate()
{
    sendPending();
}

void TimecodeSender::sendPending()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* source = timecodeOutput;
    if (source == nullptr)
        return;

    const auto settings = source->getSettings();
    // A moment already passed goes out at once: the output's thread drops what
    // is due long before it looks.
    const double soonest = (double) juce::Time::getMillisecondCounter() + 1.0;

    std::vector<Batch> batches;
    source->drainMidi (
        [&] (const TimecodeOutput::QueuedMidi& item)
        {
            // Only consecutive items share a batch, which takes its sample rate from its first
            // item.
            if (batches.empty() || batches.back().destination != item.destination
                || batches.back().blockHeardMs != item.blockHeardMs)
                batches.push_back ({ item.destination, item.blockHeardMs, item.sampleRate, {}, {} });
            auto& batch = batches.back();
            const auto& m = item.message;
            // Example: at 48000 Hz, offset 480 in a block heard at 10000 ms is due at 10010 ms, so
            // with `soonest` at 10020 it goes into `late`.
            const auto at = batch.blockHeardMs + m.sampleOffset * 1000.0 / batch.sampleRate;
            if (at < soonest)
                batch.late.addEvent (m.bytes.data(), m.size, 0);
            else
                batch.onTime.addEvent (m.bytes.data(), m.size, m.sampleOffset);
        });

    for (const auto& batch : batches)
        send (batch,
              batch.destination == TimecodeOutput::Destination::timecode ? settings.mtcOutputs
                                                                         : settings.midiClockOutputs,
              soonest);
}
