/*
 * Gives the program its MIDI inputs and outputs through the MidiDeviceSystem interface, with a
 * default implementation built on JUCE's device classes. midiDevices returns the system installed
 * with setMidiDevices, or the JUCE one when none is installed; passing null to setMidiDevices goes
 * back to the JUCE one. Outputs and directly opened inputs are found by name, mapped to a device
 * identifier, and returned as ports that own the opened JUCE object. openEnabledInputs instead
 * registers a callback with the audio device manager for each input it has enabled, so those
 * inputs are opened by the manager, not by the port.
 */
#include "midi/MidiDevices.h"

#include <atomic>

namespace
{
/** The identifier of the first device with that name, or empty. */
juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name)
{
    // Linear search in JUCE's listing order; when two devices share a name, only the first can be
    // reached by name.
    for (auto& device : devices)
        if (device.name == name)
            return device.identifier;
    return {};
}

// Device names in the order JUCE lists them, duplicates kept, so a name may appear twice while
// identifierOf only ever finds the first.
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (auto& device : devices)
        names.add (device.name);
    return names;
}

// Owns an opened JUCE output and forwards each call to it; openOutput returns null before wrapping
// a failed open, so output is never null here.
class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> openedOutput) : output (std::move (openedOutput)) {}

    ~JuceOutputPort() override
    {
        // JUCE's output stops its thread when deleted, but without discarding
        // what is still queued first.
        output->clearAllPendingMessages();
        output->stopBackgroundThread();
    }

    juce::String getName() const override { return output->getName(); }
    void startBackgroundThread() override { output->startBackgroundThread(); }
    void stopBackgroundThread() override { output->stopBackgroundThread(); }

    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMillisecondCounter,
                              double sampleRate) override
    {
        output->sendBlockOfMessages (buffer, startMillisecondCounter, sampleRate);
    }

    void clearAllPendingMessages() override { output->clearAllPendingMessages(); }

private:
    std::unique_ptr<juce::MidiOutput> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutputPort)
};

// Owns a directly opened JUCE input; stopping it in the destructor ends delivery before the input
// object is deleted.
class JuceInputPort final : public MidiInputPort
{
public:
    explicit JuceInputPort (std::unique_ptr<juce::MidiInput> openedInput) : input (std::move (openedInput)) {}
    ~JuceInputPort() override { input->stop(); }

    juce::String getName() const override { return input->getName(); }
    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceInputPort)
};

/** A callback registered with the device manager for one enabled input. */
class DeviceManagerInputPort final : public MidiInputPort
{
public:
    DeviceManagerInputPort (juce::AudioDeviceManager& deviceManager, juce::MidiDeviceInfo deviceInfo,
                            juce::MidiInputCallback* inputCallback)
        : manager (deviceManager), device (std::move (deviceInfo)), callback (inputCallback)
    {
    }
    // Unregisters on destruction, so the manager keeps no callback for a port that is gone.
    ~DeviceManagerInputPort() override { stop(); }

    juce::String getName() const override { return device.name; }

    void start() override
    {
        // The registered flag makes start and stop idempotent: a second start does not add the
        // callback twice, and a stop without a start removes nothing.
        if (! registered)
            manager.addMidiInputDeviceCallback (device.identifier, callback);
        registered = true;
    }

    void stop() override
    {
        // Returns once no callback of this input runs any more.
        if (registered)
            manager.removeMidiInputDeviceCallback (device.identifier, callback);
        registered = false;
    }

private:
    juce::AudioDeviceManager& manager;
    juce::MidiDeviceInfo device;
    juce::MidiInputCallback* callback;
    bool registered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManagerInputPort)
};

class JuceMidiDevices final : public MidiDeviceSystem
{
public:
    // Only inputs the device manager has enabled get a port; the ports are returned unregistered
    // and reach the manager only when start is called.
    std::vector<std::unique_ptr<MidiInputPort>> openEnabledInputs (juce::AudioDeviceManager& manager,
                                                                   juce::MidiInputCallback* callback) override
    {
        std::vector<std::unique_ptr<MidiInputPort>> ports;
        for (auto& device : juce::MidiInput::getAvailableDevices())
            if (manager.isMidiInputDeviceEnabled (device.identifier))
                ports.push_back (std::make_unique<DeviceManagerInputPort> (manager, device, callback));
        return ports;
    }

    juce::StringArray getOutputNames() override { return namesOf (juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& name) override
    {
        // An unknown name and a failed open both give null, so callers test the result and need no
        // separate check of the name.
        auto identifier = identifierOf (juce::MidiOutput::getAvailableDevices(), name);
        if (identifier.isEmpty())
            return nullptr;

        auto output = juce::MidiOutput::openDevice (identifier);
        if (output == nullptr)
            return nullptr;

        return std::make_unique<JuceOutputPort> (std::move (output));
    }

    juce::StringArray getInputNames() override { return namesOf (juce::MidiInput::getAvailableDevices()); }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& name, juce::MidiInputCallback* callback) override
    {
        auto identifier = identifierOf (juce::MidiInput::getAvailableDevices(), name);
        // Without a callback no input is opened, because the JUCE input would have nowhere to
        // deliver its messages.
        if (identifier.isEmpty() || callback == nullptr)
            return nullptr;

        auto input = juce::MidiInput::openDevice (identifier, callback);
        if (input == nullptr)
            return nullptr;

        return std::make_unique<JuceInputPort> (std::move (input));
    }
};

// Built on first use and kept for the rest of the process, so every call gets the same JUCE
// system.
JuceMidiDevices& juceMidiDevices()
{
    static JuceMidiDevices instance;
    return instance;
}

// Null means the JUCE implementation is used; read and written atomically by midiDevices and
// setMidiDevices.
std::atomic<MidiDeviceSystem*> installedDevices { nullptr };
} // namespace

// Fallback for systems that do not override it: ignores the device manager, opens every listed
// input by name with the same callback, and drops any that fail to open.
std::vector<std::unique_ptr<MidiInputPort>> MidiDeviceSystem::openEnabledInputs (juce::AudioDeviceManager&,
                                                                                 juce::MidiInputCallback* callback)
{
    std::vector<std::unique_ptr<MidiInputPort>> ports;
    for (auto& name : getInputNames())
        if (auto port = openInput (name, callback))
            ports.push_back (std::move (port));
    return ports;
}

MidiDeviceSystem& midiDevices()
{
    // An installed replacement wins over the JUCE system; only its pointer is kept, so it has to
    // outlive every use made through midiDevices.
    if (auto* replacement = installedDevices.load())
        return *replacement;
    return juceMidiDevices();
}

void setMidiDevices (MidiDeviceSystem* replacement)
{
    installedDevices = replacement;
}
