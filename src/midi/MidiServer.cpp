/*
 * Keeps one MidiOutputPort per device name listed when the singleton is built, each with its
 * sending thread running, in a name-ordered map. Null entries stand for devices that are missing
 * or failed to open. The timer's checkDevices closes ports whose device is no longer listed and
 * reopens null entries listed again; names outside the map are never added.
 */
#include "midi/MidiServer.h"

#include "audio/FilePlayerProcessor.h"
#include "ui/UserDialogs.h"

JUCE_IMPLEMENT_SINGLETON (MidiServer)

namespace
{
// Pending messages are dropped and the thread stopped before the port is destroyed. The map entry
// stays, now null, so the name is still kept.
void closeOutput (std::unique_ptr<MidiOutputPort>& output)
{
    if (output == nullptr)
        return;
    output->clearAllPendingMessages();
    output->stopBackgroundThread();
    output.reset();
}
} // namespace

MidiServer::MidiServer (int retryMs)
{
    auto& devices = midiDevices();
    const auto names = devices.getOutputNames();

    for (auto& name : names)
    {
        auto output = devices.openOutput (name);
        // A failed open is kept as a null entry so checkDevices retries it, but allOpened stays
        // false for the life of the server.
        if (output != nullptr)
            output->startBackgroundThread();
        else
            allOpened = false;

        // A later device of the same name replaces the earlier one.
        auto& kept = outputs[name];
        closeOutput (kept);
        kept = std::move (output);
    }

    // A juce::Timer needs a message manager, and with no names there is nothing to check.
    if (! outputs.empty() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (retryMs);
}

MidiServer::~MidiServer()
{
    stopTimer();
    for (auto& entry : outputs)
        closeOutput (entry.second);

    // This clears the singleton pointer so getInstance never returns this deleted server.
    clearSingletonInstance();
}

void MidiServer::checkDevices()
{
    auto& devices = midiDevices();
    const auto listed = devices.getOutputNames();

    for (auto& [name, output] : outputs)
    {
        if (output != nullptr && ! listed.contains (name))
        {
            // The device has gone: what waits for it can no longer arrive.
            closeOutput (output);
        }
        else if (output == nullptr && listed.contains (name))
        {
            if (auto reopened = devices.openOutput (name))
            {
                reopened->startBackgroundThread();
                output = std::move (reopened);
            }
        }
    }
}

MidiOutputPort* MidiServer::getOutput (const juce::String& name) const
{
    auto found = outputs.find (name);
    return found != outputs.end() ? found->second.get() : nullptr;
}

juce::StringArray MidiServer::getOutputNames() const
{
    juce::StringArray names;
    for (auto& entry : outputs)
        if (entry.second != nullptr)
            names.add (entry.first);
    return names;
}

juce::StringArray MidiServer::getKeptNames() const
{
    juce::StringArray names;
    for (auto& entry : outputs)
        names.add (entry.first);
    return names;
}

bool MidiServer::warnIfNotAllOpened (juce::Component* owner)
{
    if (allOpened)
        return false;

    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "MIDI COMMS ERROR!",
                                  "Cannot connect to MIDI devices. Raziviz Avodoru is functioning, but may not be "
                                  "able to transmit MIDI data.\n\nPlease try restarting Raziviz Avodoru to resolve "
                                  "this error.",
                                  "OK", owner);
    return true;
}

double currentAudioDeviceRate (double whenNoDevice)
{
    // A closed device, or one reporting no rate, counts as none.
    if (playerDeviceManager != nullptr)
        if (auto* device = playerDeviceManager->getCurrentAudioDevice())
            if (device->isOpen() && device->getCurrentSampleRate() > 0.0)
                return device->getCurrentSampleRate();

    return whenNoDevice;
}
