/*
 * Keeps every enabled MIDI input open on one shared callback and remembers enabled inputs that are
 * absent, held as entries with a null port. open() closes everything, starts each port the device
 * manager opens, adds a null entry for each saved name not yet kept, and starts the timer when
 * anything is kept. checkDevices() stops and drops ports whose device left the input list and
 * reopens missing ones that came back.
 */
#include "midi/MidiInputKeeper.h"

#include <algorithm>

MidiInputKeeper* remoteControlInputs = nullptr;

MidiInputKeeper::MidiInputKeeper (juce::MidiInputCallback& inputCallback, int retryInterval)
    : callback (inputCallback), retryMs (retryInterval)
{
}

MidiInputKeeper::~MidiInputKeeper()
{
    close();
}

juce::StringArray MidiInputKeeper::enabledInputNames (const juce::XmlElement* savedState)
{
    juce::StringArray names;
    // A null state gives an empty list; empty names are skipped and duplicates kept once.
    if (savedState != nullptr)
        for (auto* input : savedState->getChildWithTagNameIterator ("MIDIINPUT"))
            if (auto name = input->getStringAttribute ("name"); name.isNotEmpty())
                names.addIfNotAlreadyThere (name);
    return names;
}

void MidiInputKeeper::open (juce::AudioDeviceManager& manager, const juce::XmlElement* savedState)
{
    // Closing first lets open() run again without leaving old ports or duplicate entries.
    close();

    for (auto& port : midiDevices().openEnabledInputs (manager, &callback))
    {
        port->start();
        auto name = port->getName();
        kept.push_back ({ std::move (name), std::move (port) });
    }

    // Enabled in the settings but not there now: opened once they appear.
    for (auto& name : enabledInputNames (savedState))
        if (std::none_of (kept.begin(), kept.end(), [&name] (const Kept& k) { return k.name == name; }))
            kept.push_back ({ name, nullptr });

    if (! kept.empty())
        startTimer (retryMs);
}

void MidiInputKeeper::close()
{
    // Stopping the timer first keeps a later tick from running against the list being cleared.
    stopTimer();
    // Returns once no input callback runs any more.
    for (auto& input : kept)
        if (input.port != nullptr)
            input.port->stop();
    kept.clear();
}

juce::StringArray MidiInputKeeper::getKeptNames() const
{
    juce::StringArray names;
    for (auto& input : kept)
        names.add (input.name);
    return names;
}

juce::StringArray MidiInputKeeper::getMissingNames() const
{
    juce::StringArray names;
    for (auto& input : kept)
        if (input.port == nullptr)
            names.add (input.name);
    return names;
}

void MidiInputKeeper::checkDevices()
{
    auto& devices = midiDevices();
    const auto listed = devices.getInputNames();

    for (auto& input : kept)
    {
        // An open port still listed, or a missing one still unlisted, is left as it is.
        if (input.port != nullptr && ! listed.contains (input.name))
        {
            input.port->stop();
            input.port.reset();
        }
        else if (input.port == nullptr && listed.contains (input.name))
        {
            // When opening fails the entry stays missing and is tried again on the next check.
            if (auto reopened = devices.openInput (input.name, &callback))
            {
                reopened->start();
                input.port = std::move (reopened);
            }
        }
    }
}
