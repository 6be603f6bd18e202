#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** Health at a glance: five small lights in the show player, each green or red
    with its reason as the tooltip. ShowHealth is the decision (no display),
    HealthMonitor polls the program once a second and tells its listeners only
    when a light changes, HealthLights draws them. */
namespace health
{
enum class Light
{
    audio,
    dmx,
    midiInputs,
    midiOutputs,
    disk
};
inline constexpr int numLights = 5;

/** The state of the lighting controller's DMX output, as the controller tells it. */
enum class DmxState
{
    unknown, // the controller does not say (an older one)
    off,
    connecting,
    notRunning,
    sending,
    failed
};

/** What one look at the program finds. */
struct Readings
{
    // The audio device and its callback.
    bool deviceOpen = false, deviceRunning = false;
    juce::String deviceName;
    double msSinceCallback = -1.0; // since the audio callback last ran; negative: it never ran
    int xrunsSinceShowStart = 0;   // negative: the device does not count them

    // The lighting controller and its DMX link.
    bool controllerLinked = false;
    DmxState dmx = DmxState::unknown;
    juce::String dmxText; // the controller's own words for its link

    // MIDI: the remote-control inputs kept by name, the outputs the show's memo chunks use.
    juce::StringArray inputs, missingInputs;
    juce::StringArray memoOutputs, missingOutputs;

    // Free space where the media (and the show in progress) live; negative: unknown.
    juce::int64 freeDiskBytes = -1;
};

struct LightState
{
    bool ok = true;
    juce::String tip;

    bool operator== (const LightState& other) const { return ok == other.ok && tip == other.tip; }
    bool operator!= (const LightState& other) const { return ! operator== (other); }
};

using States = std::array<LightState, numLights>;

/** Below this much free space the disk light turns red. */
inline constexpr juce::int64 lowDiskBytes = (juce::int64) 1024 * 1024 * 1024;

/** The callback counts as stopped after this long without a block. */
inline constexpr double callbackSilenceMs = 1000.0;

/** The lights for one look: red with the reason where something is wrong. */
States evaluate (const Readings& readings);

/** The light's short name ("Audio", "DMX", "MIDI in", "MIDI out", "Disk"). */
juce::String nameOf (Light light);
} // namespace health

/** Looks at the program once a second (message thread) and keeps the lights.
    Listeners hear of it only when a light changed. */
class HealthMonitor final : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    /** Where each part of a look comes from; program() reads the running program. */
    struct Sources
    {
        /** The device part of Readings, with the device's xrun count so far
            (negative: not counted) in xrunsSinceShowStart. */
        std::function<health::Readings()> audio;
        std::function<void (health::Readings&)> dmx;
        std::function<void (health::Readings&)> midiInputs;
        /** The names of the MIDI outputs the loaded show's memo chunks use. */
        std::function<juce::StringArray()> memoOutputs;
        /** Whether an output of that name is open now. */
        std::function<bool (const juce::String&)> outputOpen;
        std::function<juce::int64()> freeDiskBytes;

        static Sources program();
    };

    explicit HealthMonitor (Sources sources, int pollMs = 1000);
    ~HealthMonitor() override;

    /** One look now (the timer does this once a second). */
    void poll();

    /** A show was loaded: xruns count from here, and its memo outputs are read again. */
    void showStarted();

    const health::States& getStates() const noexcept { return states; }
    const health::LightState& getState (health::Light light) const noexcept { return states[(size_t) light]; }
    const health::Readings& getLastReadings() const noexcept { return last; }

private:
    void timerCallback() override { poll(); }

    Sources sources;
    health::States states;
    health::Readings last;
    int xrunBaseline = 0;
    bool baselinePending = true;
    juce::StringArray memoOutputs;
    int pollsUntilOutputsRead = 0;
    bool firstPoll = true;

    JUCE_DECLARE_NON_COPYABLE (HealthMonitor)
};

/** The row of lights: a dot per light, green or red, its reason as its tooltip.
    Repaints only when the monitor says a light changed. */
class HealthLights final : public juce::Component, private juce::ChangeListener
{
public:
    explicit HealthLights (HealthMonitor& monitor);
    ~HealthLights() override;

    /** The width the row needs at this height. */
    static int widthFor (int height) noexcept { return health::numLights * (height + 4); }

    void resized() override;

    /** Painted colour of a light (for tests). */
    bool isLightRed (health::Light light) const;
    juce::String getLightTooltip (health::Light light) const;

private:
    class Dot;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void update();

    HealthMonitor& monitor;
    juce::OwnedArray<Dot> dots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HealthLights)
};
