/*
 * Fakes the MIDI device layer for tests: the constructor installs itself through setMidiDevices
 * and the destructor removes it. Tests set which output and input names exist and which of them
 * fail to open. Opened ports record into a State that is shared by shared_ptr with every port, so
 * a port that outlives the RecordingMidi still has valid state. Outputs keep each block sent and
 * count how many are open, and inputs register themselves so deliverToInputs can feed the started
 * ones. Every open, close, start, stop and clear is added to a text log, all under one lock.
 */
#include "support/RecordingMidi.h"

#include <algorithm>

// Everything the fake ports record; every member is read or written only while lock is held.
struct RecordingMidi::State
{
    struct Input
    {
        juce::String name;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    juce::CriticalSection lock;
    juce::StringArray outputNames, failingOutputs, inputNames, failingInputs;
    std::vector<Block> blocks;
    juce::StringArray log;
    int openOutputs = 0;
    // Points at the Input member of each live RecordingInput. The port adds itself when
    // constructed and erases itself when destroyed, so no entry outlives its port.
    std::vector<Input*> inputs;

    void note (const juce::String& entry)
    {
        const juce::ScopedLock sl (lock);
        log.add (entry);
    }
};

namespace
{
class RecordingOutput final : public MidiOutputPort
{
public:
    RecordingOutput (std::shared_ptr<RecordingMidi::State> sharedState, juce::String deviceName)
        : state (std::move (sharedState)), name (std::move (deviceName))
    {
        const juce::ScopedLock sl (state->lock);
        ++state->openOutputs;
        state->log.add ("open " + name);
    }

    ~RecordingOutput() override
    {
        const juce::ScopedLock sl (state->lock);
        --state->openOutputs;
        state->log.add ("close " + name);
    }

    juce::String getName() const override { return name; }
    void startBackgroundThread() override { state->note ("start " + name); }
    void stopBackgroundThread() override { state->note ("stop " + name); }
    void clearAllPendingMessages() override { state->note ("clear " + name); }

    // Each event's bytes and sample position are copied into a Block before the lock is taken, so
    // only the append happens while holding it.
    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillisecondCounter,
                              double sampleRate) override
    {
        RecordingMidi::Block block { name, {}, startMillisecondCounter, sampleRate };
        for (const auto metadata : buffer)
            block.events.push_back ({ { metadata.data, metadata.data + metadata.numBytes }, metadata.samplePosition });

        const juce::ScopedLock sl (state->lock);
        state->blocks.push_back (std::move (block));
    }

private:
    std::shared_ptr<RecordingMidi::State> state;
    juce::String name;
};

class RecordingInput final : public MidiInputPort
{
public:
    RecordingInput (std::shared_ptr<RecordingMidi::State> sharedState, juce::String deviceName,
                    juce::MidiInputCallback* callback)
        : state (std::move (sharedState))
    {
        input.name = std::move (deviceName);
        input.callback = callback;
        const juce::ScopedLock sl (state->lock);
        // Registers the address of its own member, so deliverToInputs can reach its callback and
        // started flag.
        state->inputs.push_back (&input);
        state->log.add ("open in " + input.name);
    }

    ~RecordingInput() override
    {
        const juce::ScopedLock sl (state->lock);
        // The entry is found by address, so two ports opened under the same name are told apart.
        state->inputs.erase (std::find (state->inputs.begin(), state->inputs.end(), &input));
        state->log.add ("close in " + input.name);
    }

    juce::String getName() const override { return input.name; }

    void start() override
    {
        const juce::ScopedLock sl (state->lock);
        input.started = true;
        state->log.add ("start in " + input.name);
    }

    void stop() override
    {
        const juce::ScopedLock sl (state->lock);
        input.started = false;
        state->log.add ("stop in " + input.name);
    }

private:
    std::shared_ptr<RecordingMidi::State> state;
    RecordingMidi::State::Input input;
};
} // namespace

RecordingMidi::RecordingMidi() : state (std::make_shared<State>())
{
    setMidiDevices (this);
}

RecordingMidi::~RecordingMidi()
{
    // Uninstalls the fake; ports still open keep the shared state alive through their own
    // pointers.
    setMidiDevices (nullptr);
}

void RecordingMidi::setOutputs (const juce::StringArray& names, const juce::StringArray& failing)
{
    const juce::ScopedLock sl (state->lock);
    state->outputNames = names;
    state->failingOutputs = failing;
}

void RecordingMidi::setInputs (const juce::StringArray& names, const juce::StringArray& failing)
{
    const juce::ScopedLock sl (state->lock);
    state->inputNames = names;
    state->failingInputs = failing;
}

std::vector<RecordingMidi::Block> RecordingMidi::blocks() const
{
    const juce::ScopedLock sl (state->lock);
    return state->blocks;
}

std::vector<RecordingMidi::Block> RecordingMidi::blocksFor (const juce::String& device) const
{
    std::vector<Block> found;
    // Filters a copy made by blocks(), so the lock is held only while copying.
    for (auto& block : blocks())
        if (block.device == device)
            found.push_back (block);
    return found;
}

juce::StringArray RecordingMidi::portLog() const
{
    const juce::ScopedLock sl (state->lock);
    return state->log;
}

int RecordingMidi::numOpenOutputs() const
{
    const juce::ScopedLock sl (state->lock);
    return state->openOutputs;
}

void RecordingMidi::deliverToInputs (const juce::MidiMessage& message)
{
    // The lock is held across the callbacks, so no input can be destroyed or stopped mid-delivery.
    // The callbacks receive no source device.
    const juce::ScopedLock sl (state->lock);
    for (auto* input : state->inputs)
        if (input->started)
            input->callback->handleIncomingMidiMessage (nullptr, message);
}

juce::StringArray RecordingMidi::getOutputNames()
{
    const juce::ScopedLock sl (state->lock);
    return state->outputNames;
}

std::unique_ptr<MidiOutputPort> RecordingMidi::openOutput (const juce::String& name)
{
    {
        const juce::ScopedLock sl (state->lock);
        // A name that is not listed, or that is listed as failing, opens nothing. For example,
        // outputs {"A", "B"} with failing {"B"} let only "A" open.
        if (! state->outputNames.contains (name) || state->failingOutputs.contains (name))
            return nullptr;
    }
    // The check's lock is released first; the port's constructor takes it again to count itself
    // and log "open <name>".
    return std::make_unique<RecordingOutput> (state, name);
}

juce::StringArray RecordingMidi::getInputNames()
{
    const juce::ScopedLock sl (state->lock);
    return state->inputNames;
}

std::unique_ptr<MidiInputPort> RecordingMidi::openInput (const juce::String& name, juce::MidiInputCallback* callback)
{
    {
        const juce::ScopedLock sl (state->lock);
        // A null callback is refused too, since deliverToInputs calls through it without checking.
        if (callback == nullptr || ! state->inputNames.contains (name) || state->failingInputs.contains (name))
            return nullptr;
    }
    return std::make_unique<RecordingInput> (state, name, callback);
}
