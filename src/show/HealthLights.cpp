/*
 * Computes the show's health lights and draws them. health::evaluate turns one Readings snapshot
 * into a state per light: an ok flag and a tooltip. HealthMonitor fills that snapshot on a timer
 * from its Sources functions, which Sources::program() wires to the running program. It also
 * counts xruns from the show's start and broadcasts only when the states change. HealthLights
 * listens and updates one Dot per light.
 */
#include "show/HealthLights.h"

#include "audio/FilePlayerProcessor.h"
#include "data/DataPaths.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"
#include "lighting/VovirLink.h"
#include "midi/MidiInputKeeper.h"
#include "midi/MidiServer.h"
#include "show/SetPlayer.h"

namespace health
{
namespace
{
juce::String quotedList (const juce::StringArray& names)
{
    juce::StringArray quoted;
    for (auto& name : names)
        quoted.add ("\"" + name + "\"");
    // For example, names a and b give "\"a\", \"b\"".
    return quoted.joinIntoString (", ");
}

juce::String sizeText (juce::int64 bytes)
{
    const auto mb = (double) bytes / (1024.0 * 1024.0);
    // Below 1024 MB it shows whole, truncated megabytes, so 700.9 MB reads "700 MB". From 1024 MB
    // up it shows gigabytes with one decimal, so 1536 MB reads "1.5 GB".
    return mb >= 1024.0 ? juce::String (mb / 1024.0, 1) + " GB" : juce::String ((int) mb) + " MB";
}

LightState audioLight (const Readings& r)
{
    if (! r.deviceOpen)
        return { false, "No audio device is open: choose one in File > Preferences... > Audio/MIDI Devices" };
    if (! r.deviceRunning)
        return { false, "The audio device " + r.deviceName + " has stopped" };
    // A negative value means no block start has been noted, and reads as "a while". Otherwise the
    // seconds are truncated, so 4500 ms reads "4 s".
    if (r.msSinceCallback < 0.0 || r.msSinceCallback > callbackSilenceMs)
        return { false, "The audio callback of " + r.deviceName + " has not run for "
                            + (r.msSinceCallback < 0.0 ? juce::String ("a while")
                                                       : juce::String ((int) (r.msSinceCallback / 1000.0)) + " s") };
    if (r.xrunsSinceShowStart > 0)
        return { false, juce::String (r.xrunsSinceShowStart) + (r.xrunsSinceShowStart == 1 ? " xrun" : " xruns")
                            + " (dropouts) on " + r.deviceName + " since the show started" };
    return { true,
             "Audio: " + r.deviceName + " runs"
                 + (r.xrunsSinceShowStart == 0 ? juce::String (", no xruns since the show started") : juce::String()) };
}

LightState dmxLight (const Readings& r)
{
    if (! r.controllerLinked)
        return { false, "The lighting controller is not connected" };
    // Only notRunning and failed turn the light red. unknown falls through to the plain connected
    // message.
    switch (r.dmx)
    {
        case DmxState::notRunning:
        case DmxState::failed:
            return { false, "DMX: " + r.dmxText };
        case DmxState::off:
        case DmxState::connecting:
        case DmxState::sending:
            return { true, "DMX: " + r.dmxText };
        case DmxState::unknown:
            break;
    }
    return { true, "The lighting controller is connected" };
}

LightState inputsLight (const Readings& r)
{
    // Missing inputs decide the light before anything else is looked at.
    if (! r.missingInputs.isEmpty())
        return { false, "MIDI remote input " + quotedList (r.missingInputs)
                            + (r.missingInputs.size() == 1 ? " is" : " are") + " missing (tried again every second)" };
    if (r.inputs.isEmpty())
        return { true, "No MIDI remote input is enabled" };
    return { true, "MIDI remote input " + quotedList (r.inputs) + " present" };
}

LightState outputsLight (const Readings& r)
{
    if (! r.missingOutputs.isEmpty())
        return { false, "MIDI output " + quotedList (r.missingOutputs) + " of the show's memo chunks "
                            + (r.missingOutputs.size() == 1 ? "is" : "are") + " missing (tried again every second)" };
    if (r.memoOutputs.isEmpty())
        return { true, "The show's memo chunks send to no MIDI output" };
    return { true, "MIDI output " + quotedList (r.memoOutputs) + " of the show's memo chunks present" };
}

LightState diskLight (const Readings& r)
{
    // A negative count means unknown and keeps the light green.
    if (r.freeDiskBytes < 0)
        return { true, "Free disk space unknown" };
    if (r.freeDiskBytes < lowDiskBytes)
        return { false, "Only " + sizeText (r.freeDiskBytes) + " free on the media folder's disk" };
    return { true, sizeText (r.freeDiskBytes) + " free on the media folder's disk" };
}
} // namespace

States evaluate (const Readings& readings)
{
    return { audioLight (readings), dmxLight (readings), inputsLight (readings), outputsLight (readings),
             diskLight (readings) };
}

juce::String nameOf (Light light)
{
    switch (light)
    {
        case Light::audio:
            return "Audio";
        case Light::dmx:
            return "DMX";
        case Light::midiInputs:
            return "MIDI in";
        case Light::midiOutputs:
            return "MIDI out";
        case Light::disk:
            return "Disk";
    }
    // Reached only for a value outside the enum, giving an empty name.
    return {};
}
} // namespace health

//==============================================================================
namespace
{
// The memo outputs are read from the library again every this many looks (and
// at once when a show loads), so that an edited chunk shows within seconds.
constexpr int pollsPerOutputsRead = 10;

juce::StringArray memoOutputsOfShow (int setId)
{
    juce::StringArray names;
    // A negative id means no set, and returns an empty list without querying.
    if (setId < 0)
        return names;
    // Collects the distinct, non-empty output names of the MIDI messages that start or end a memo
    // in any light show of the set's elements, sorted by name.
    RaDatabase::getInstance()->forEachRow (
        "SELECT DISTINCT m.OutDevice FROM MidiMessages m JOIN ShowMemos s ON m.MidiEventID = s.StartMidiEventID "
        "OR m.MidiEventID = s.EndMidiEventID JOIN SetElements e ON e.LightShowID = s.LightShowID WHERE e.SetID = "
            + juce::String (setId) + " AND m.OutDevice <> '' ORDER BY m.OutDevice",
        [&names] (const auto& row) { names.add (row.getStringField (0)); });
    return names;
}
} // namespace

HealthMonitor::Sources HealthMonitor::Sources::program()
{
    Sources s;
    s.audio = []
    {
        health::Readings r;
        auto* device = playerDeviceManager != nullptr ? playerDeviceManager->getCurrentAudioDevice() : nullptr;
        r.deviceOpen = FilePlayerProcessor::hasOutputDevice();
        if (device != nullptr)
        {
            // With no current device, the running flag, name and xrun count keep their defaults.
            r.deviceRunning = device->isOpen() && device->isPlaying();
            r.deviceName = device->getTypeName() + " \"" + device->getName() + "\"";
            r.xrunsSinceShowStart = device->getXRunCount();
        }
        // Every callback runs the backing player, which notes when its block started.
        const auto lastBlock = filePlayer != nullptr ? filePlayer->getLastBlockStartMs() : 0.0;
        // -1 when the player has noted no block start (0), which audioLight reports as silent for
        // "a while".
        r.msSinceCallback = lastBlock > 0.0 ? juce::Time::getMillisecondCounterHiRes() - lastBlock : -1.0;
        return r;
    };
    s.dmx = [] (health::Readings& r)
    {
        r.controllerLinked = vovirApi != nullptr;
        const auto status = vovir::readDmxLinkState();
        if (! status.known)
            r.dmx = health::DmxState::unknown;
        else
            switch (status.state)
            {
                case vovir::IVovirDmx::dmxOff:
                    r.dmx = health::DmxState::off;
                    break;
                case vovir::IVovirDmx::dmxNotRunning:
                    r.dmx = health::DmxState::notRunning;
                    break;
                case vovir::IVovirDmx::dmxSending:
                    r.dmx = health::DmxState::sending;
                    break;
                case vovir::IVovirDmx::dmxFailed:
                    r.dmx = health::DmxState::failed;
                    break;
                // Any other DMX state reads as connecting.
                default:
                    r.dmx = health::DmxState::connecting;
                    break;
            }
        r.dmxText = status.text;
    };
    s.midiInputs = [] (health::Readings& r)
    {
        if (remoteControlInputs != nullptr)
        {
            r.inputs = remoteControlInputs->getKeptNames();
            r.missingInputs = remoteControlInputs->getMissingNames();
        }
    };
    s.memoOutputs = [] { return memoOutputsOfShow (setPlayer != nullptr ? setPlayer->getCurrentSetId() : -1); };
    s.outputOpen = [] (const juce::String& name)
    {
        auto* server = MidiServer::getInstanceWithoutCreating();
        return server != nullptr && server->getOutput (name) != nullptr;
    };
    s.freeDiskBytes = []
    {
        // The media folder is used only when it is set and absolute; otherwise the data folder is.
        const juce::File folder (mediaFolder.isNotEmpty() && juce::File::isAbsolutePath (mediaFolder)
                                     ? juce::File (mediaFolder)
                                     : getDataFolder());
        // -1 when the folder is not a directory, which diskLight shows as unknown.
        return folder.isDirectory() ? folder.getBytesFreeOnVolume() : (juce::int64) -1;
    };
    return s;
}

HealthMonitor::HealthMonitor (Sources s, int pollMs) : sources (std::move (s))
{
    // States come from default readings, so they exist before the first poll.
    states = health::evaluate (last);
    // Without a MessageManager no timer starts, and poll() runs only when called.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (pollMs);
}

HealthMonitor::~HealthMonitor()
{
    stopTimer();
}

void HealthMonitor::showStarted()
{
    // The next poll takes the device's current count as the baseline and rereads the memo outputs
    // at once.
    baselinePending = true;
    pollsUntilOutputsRead = 0;
}

void HealthMonitor::poll()
{
    health::Readings r = sources.audio != nullptr ? sources.audio() : health::Readings {};

    // Xruns count from the show's start; a device opened again counts from 0.
    const int deviceXruns = r.xrunsSinceShowStart;
    if (deviceXruns >= 0)
    {
        // Example: the device reports 12 at the show's start, so the baseline is 12 and a later 15
        // shows 3 xruns. If a reopened device reports 2, below 12, the baseline becomes 0 and all
        // 2 count. A negative count is left as it is and keeps a pending baseline waiting.
        if (baselinePending || deviceXruns < xrunBaseline)
            xrunBaseline = baselinePending ? deviceXruns : 0;
        baselinePending = false;
        r.xrunsSinceShowStart = deviceXruns - xrunBaseline;
    }

    if (sources.dmx != nullptr)
        sources.dmx (r);
    if (sources.midiInputs != nullptr)
        sources.midiInputs (r);

    // Post-decrement: after a read the counter is 10, so ten polls pass and the eleventh rereads.
    if (pollsUntilOutputsRead-- <= 0)
    {
        pollsUntilOutputsRead = pollsPerOutputsRead;
        if (sources.memoOutputs != nullptr)
            memoOutputs = sources.memoOutputs();
    }
    r.memoOutputs = memoOutputs;
    for (auto& name : memoOutputs)
        if (sources.outputOpen == nullptr || ! sources.outputOpen (name))
            r.missingOutputs.add (name);

    if (sources.freeDiskBytes != nullptr)
        r.freeDiskBytes = sources.freeDiskBytes();

    last = r;
    const auto now = health::evaluate (r);
    // firstPoll forces one broadcast even when the states equal those built in the constructor.
    if (now != states || firstPoll)
    {
        firstPoll = false;
        states = now;
        sendChangeMessage();
    }
}

//==============================================================================
class HealthLights::Dot final : public juce::Component, public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics& g) override
    {
        // The 1.5 px inset keeps the 1 px outline inside the component's bounds.
        const auto area = getLocalBounds().toFloat().reduced (1.5f);
        g.setColour (red ? juce::Colour (0xffe53935) : juce::Colour (0xff43a047));
        g.fillEllipse (area);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawEllipse (area, 1.0f);
    }

    bool red = false;
};

HealthLights::HealthLights (HealthMonitor& m) : monitor (m)
{
    for (int i = 0; i < health::numLights; ++i)
    {
        auto* dot = dots.add (new Dot());
        addAndMakeVisible (dot);
    }
    monitor.addChangeListener (this);
    // Sets colours and tooltips at once instead of waiting for the first change.
    update();
}

HealthLights::~HealthLights()
{
    monitor.removeChangeListener (this);
}

void HealthLights::resized()
{
    const int size = getHeight();
    // Square dots as tall as the component, side by side with 4 px gaps.
    for (int i = 0; i < dots.size(); ++i)
        dots[i]->setBounds (i * (size + 4), 0, size, size);
}

void HealthLights::update()
{
    for (int i = 0; i < dots.size(); ++i)
    {
        const auto& state = monitor.getState ((health::Light) i);
        const auto tip = health::nameOf ((health::Light) i) + ": " + state.tip;
        auto* dot = dots[i];
        // Repaints only when the colour or the tooltip changed.
        if (dot->red != ! state.ok || dot->getTooltip() != tip)
        {
            dot->red = ! state.ok;
            dot->setTooltip (tip);
            dot->repaint();
        }
    }
}

bool HealthLights::isLightRed (health::Light light) const
{
    // The light's number indexes dots, in the same order update() fills them.
    return dots[(int) light]->red;
}

juce::String HealthLights::getLightTooltip (health::Light light) const
{
    return dots[(int) light]->getTooltip();
}
