#pragma once

#include "midi/MidiDevices.h"

#include <memory>
#include <vector>

/** The remote-control inputs, kept by name.

    open() starts every input the user enabled in the audio/MIDI device settings
    and keeps its name, together with the names the saved settings enable whose
    devices are missing now. Once a second (only while it keeps names) it looks
    at the system's list of inputs: an input whose device has gone is stopped and
    closed, its name kept; a kept name whose device is listed again is opened and
    started once more, delivering to the same callback.

    Message thread. The callback runs on MIDI threads between an input's start
    and its stop; close() returns once none runs any more. */
class MidiInputKeeper final : private juce::Timer
{
public:
    explicit MidiInputKeeper (juce::MidiInputCallback& callback, int retryMs = 1000);
    ~MidiInputKeeper() override;

    /** Opens and starts the enabled inputs; `savedState` (the device manager's
        saved settings, may be null) adds the enabled ones that are missing now. */
    void open (juce::AudioDeviceManager& manager, const juce::XmlElement* savedState);
    /** Stops and closes every input and forgets the names. */
    void close();

    /** Every name kept, in the order they were found. */
    juce::StringArray getKeptNames() const;
    /** The kept names whose input is not open now. */
    juce::StringArray getMissingNames() const;

    /** Closes the inputs whose device has gone and opens the kept ones that are
        listed again (the timer does this once a second). */
    void checkDevices();

    /** The names of the inputs a saved device setup enables (its MIDIINPUT entries). */
    static juce::StringArray enabledInputNames (const juce::XmlElement* savedState);

private:
    void timerCallback() override { checkDevices(); }

    struct Kept
    {
        juce::String name;
        std::unique_ptr<MidiInputPort> port; // null while missing
    };

    juce::MidiInputCallback& callback;
    const int retryMs;
    std::vector<Kept> kept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputKeeper)
};

/** The program's remote-control inputs (the main window's), or null. */
extern MidiInputKeeper* remoteControlInputs;
