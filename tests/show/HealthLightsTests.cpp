// Health at a glance: which light turns red for which fault, with which reason,
// and a monitor that tells its listeners only when a light changes.

#include "show/HealthLights.h"

#include <gtest/gtest.h>

using health::Light;

namespace
{
/** A program in good health: a running JACK device, the controller sending,
    a remote input and a memo output present, plenty of disk. */
health::Readings healthy()
{
    // Every field is set so that evaluate reports all lights green. Each fault case then changes
    // one thing, so any red light can be traced to that single change.
    health::Readings r;
    r.deviceOpen = r.deviceRunning = true;
    r.deviceName = "JACK \"system\"";
    r.msSinceCallback = 10.0;
    r.xrunsSinceShowStart = 0;
    r.controllerLinked = true;
    r.dmx = health::DmxState::sending;
    r.dmxText = "Sending to OLA universe 1";
    r.inputs = { "Pedal" };
    r.memoOutputs = { "Synth" };
    // The cast to int64 comes before the multiplication, so it runs in 64 bits. 50 * 1024 * 1024 *
    // 1024 = 53,687,091,200, which would overflow a 32-bit int.
    r.freeDiskBytes = (juce::int64) 50 * 1024 * 1024 * 1024;
    return r;
}

// One row of the fault table holds a label for failure messages, a change applied to healthy
// readings, the one light expected red and that light's expected tooltip. An empty tip means the
// "DMX: " prefix plus olaNotRunning.
struct Case
{
    const char* fault;
    std::function<void (health::Readings&)> apply;
    Light red;
    const char* tip;
};

// Built through CharPointer_UTF8 so the non-ASCII bytes of the literal are read as UTF-8. The
// table's tip is a plain const char*, so the OLA case leaves it empty and the loop below rebuilds
// the expected text from this String.
const juce::String olaNotRunning = juce::CharPointer_UTF8 ("OLA is not running \xe2\x80\x94 start it with: olad");
} // namespace

TEST (HealthLights, EachFaultTurnsItsOwnLightRedWithItsReason)
{
    // The all-green check comes first, so a failure in the cases below can't come from the
    // baseline itself.
    const auto fine = health::evaluate (healthy());
    // The test indexes states by casting 0..numLights-1 to Light, so evaluate's result must hold
    // one state per light in enum order.
    for (int i = 0; i < health::numLights; ++i)
        EXPECT_TRUE (fine[(size_t) i].ok) << health::nameOf ((Light) i) << ": " << fine[(size_t) i].tip;
    // A green light still carries a tooltip describing the healthy state, not just an empty
    // string.
    EXPECT_EQ (fine[(size_t) Light::audio].tip, "Audio: JACK \"system\" runs, no xruns since the show started");
    EXPECT_EQ (fine[(size_t) Light::dmx].tip, "DMX: Sending to OLA universe 1");

    // Traced expectations: 3200 ms shows as "3 s", a negative msSinceCallback gives "for a while",
    // and one xrun keeps the plural "(dropouts)". The DMX reason is the reading's dmxText with
    // "DMX: " in front.
    const Case cases[] = {
        { "no device", [] (auto& r) { r.deviceOpen = r.deviceRunning = false; }, Light::audio,
          "No audio device is open: choose one in File > Preferences... > Audio/MIDI Devices" },
        { "device stopped", [] (auto& r) { r.deviceRunning = false; }, Light::audio,
          "The audio device JACK \"system\" has stopped" },
        { "callback silent", [] (auto& r) { r.msSinceCallback = 3200.0; }, Light::audio,
          "The audio callback of JACK \"system\" has not run for 3 s" },
        { "callback never ran", [] (auto& r) { r.msSinceCallback = -1.0; }, Light::audio,
          "The audio callback of JACK \"system\" has not run for a while" },
        { "xruns", [] (auto& r) { r.xrunsSinceShowStart = 4; }, Light::audio,
          "4 xruns (dropouts) on JACK \"system\" since the show started" },
        { "one xrun", [] (auto& r) { r.xrunsSinceShowStart = 1; }, Light::audio,
          "1 xrun (dropouts) on JACK \"system\" since the show started" },
        { "OLA not running",
          [] (auto& r)
          {
              r.dmx = health::DmxState::notRunning;
              r.dmxText = olaNotRunning;
          },
          Light::dmx, "" },
        { "OLA refuses",
          [] (auto& r)
          {
              r.dmx = health::DmxState::failed;
              r.dmxText = "Sending failed: Universe doesn't exist";
          },
          Light::dmx, "DMX: Sending failed: Universe doesn't exist" },
        { "controller gone", [] (auto& r) { r.controllerLinked = false; }, Light::dmx,
          "The lighting controller is not connected" },
        { "input missing", [] (auto& r) { r.missingInputs = { "Pedal" }; }, Light::midiInputs,
          "MIDI remote input \"Pedal\" is missing (tried again every second)" },
        { "output missing", [] (auto& r) { r.missingOutputs = { "Synth" }; }, Light::midiOutputs,
          "MIDI output \"Synth\" of the show's memo chunks is missing (tried again every second)" },
        { "low disk", [] (auto& r) { r.freeDiskBytes = (juce::int64) 512 * 1024 * 1024; }, Light::disk,
          "Only 512 MB free on the media folder's disk" },
    };

    for (auto& c : cases)
    {
        // Each case starts from fresh healthy readings, so one case's change never leaks into the
        // next.
        auto readings = healthy();
        c.apply (readings);
        const auto states = health::evaluate (readings);
        for (int i = 0; i < health::numLights; ++i)
        {
            const auto light = (Light) i;
            // Every light is checked, not only the red one: a fault must turn exactly its own
            // light red and leave every other light green.
            EXPECT_EQ (states[(size_t) i].ok, light != c.red) << c.fault << ": " << health::nameOf (light);
        }
        const juce::String expected = juce::String (c.tip).isEmpty() ? "DMX: " + olaNotRunning : c.tip;
        EXPECT_EQ (states[(size_t) c.red].tip, expected) << c.fault;
    }
}

TEST (HealthLights, QuietStatesStayGreen)
{
    // What the user chose, or nothing to watch, is no fault.
    auto r = healthy();
    // Each change is a user choice or an empty watch list. A freeDiskBytes of -1 must not count as
    // low disk, and each green light still explains itself in its tip.
    r.dmx = health::DmxState::off;
    r.dmxText = "DMX output is off";
    r.inputs.clear();
    r.memoOutputs.clear();
    r.freeDiskBytes = -1;
    const auto states = health::evaluate (r);
    for (auto& state : states)
        EXPECT_TRUE (state.ok) << state.tip;
    EXPECT_EQ (states[(size_t) Light::dmx].tip, "DMX: DMX output is off");
    EXPECT_EQ (states[(size_t) Light::midiInputs].tip, "No MIDI remote input is enabled");
    EXPECT_EQ (states[(size_t) Light::midiOutputs].tip, "The show's memo chunks send to no MIDI output");
}

namespace
{
/** A monitor over readings the test sets; its polls are made by hand. */
struct MonitorFixture
{
    // The source lambdas below read these fields at every poll, so a test changes what the monitor
    // sees just by assigning them.
    health::Readings audio = healthy();
    // A separate value from audio.freeDiskBytes; the monitor's disk reading comes from the
    // freeDiskBytes source, which returns this field.
    juce::int64 freeBytes = (juce::int64) 50 * 1024 * 1024 * 1024;
    juce::StringArray memoOutputs { "Synth" }, openOutputs { "Synth" };
    // Counts calls to the memoOutputs source, so a test can prove the list is read once per show
    // and not at every poll.
    int memoOutputReads = 0;

    // Each lambda captures this, so the fixture must outlive any monitor built from these sources.
    // Every test declares the fixture first, so it is destroyed last.
    HealthMonitor::Sources sources()
    {
        HealthMonitor::Sources s;
        s.audio = [this] { return audio; };
        // Sets the controller linked and the DMX state to unknown on the readings it is handed,
        // the same way at every poll. So DMX never accounts for a change between polls.
        s.dmx = [] (health::Readings& r)
        {
            r.controllerLinked = true;
            r.dmx = health::DmxState::unknown;
        };
        s.memoOutputs = [this]
        {
            ++memoOutputReads;
            return memoOutputs;
        };
        // A memo output that is not in openOutputs is reported missing. Clearing openOutputs turns
        // the MIDI output light red, as the tests below check.
        s.outputOpen = [this] (const juce::String& name) { return openOutputs.contains (name); };
        s.freeDiskBytes = [this] { return freeBytes; };
        return s;
    }
};

struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    // Counts only callbacks actually delivered, which happens when pending messages are
    // dispatched.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST (HealthMonitor, TellsListenersOnlyWhenALightChanges)
{
    MonitorFixture fixture;
    // The fixture is declared before the monitor, so the this pointers captured in the sources
    // stay valid while the monitor lives.
    HealthMonitor monitor (fixture.sources(), 60 * 60 * 1000);
    ChangeCounter changes;
    monitor.addChangeListener (&changes);
    HealthLights lights (monitor);

    // ChangeBroadcaster delivers its callbacks as messages. dispatchPendingMessages delivers any
    // pending one at once, so changes.count is exact right after each poll.
    auto pollAndDeliver = [&]
    {
        monitor.poll();
        monitor.dispatchPendingMessages();
    };

    // The first poll counts as a change even though every light is green.
    pollAndDeliver();
    EXPECT_EQ (changes.count, 1) << "the first look";
    pollAndDeliver();
    pollAndDeliver();
    EXPECT_EQ (changes.count, 1) << "nothing changed: nothing to repaint";

    // 100 * 1024 * 1024 = 104,857,600 bytes, small enough for int. The tooltip shows it as "100
    // MB", with the "Disk: " prefix added by HealthLights.
    fixture.freeBytes = 100 * 1024 * 1024;
    pollAndDeliver();
    EXPECT_EQ (changes.count, 2);
    EXPECT_TRUE (lights.isLightRed (Light::disk));
    EXPECT_EQ (lights.getLightTooltip (Light::disk), "Disk: Only 100 MB free on the media folder's disk");
    EXPECT_FALSE (lights.isLightRed (Light::audio));

    fixture.openOutputs.clear();
    // The output light turns red: count 3.
    pollAndDeliver();
    EXPECT_TRUE (lights.isLightRed (Light::midiOutputs));
    fixture.openOutputs = { "Synth" };
    fixture.freeBytes = (juce::int64) 2 * 1024 * 1024 * 1024;
    // Output and disk both turn green in this one poll, yet the count rises only from 3 to 4: one
    // notification per poll, however many lights change.
    pollAndDeliver();
    EXPECT_FALSE (lights.isLightRed (Light::midiOutputs));
    EXPECT_FALSE (lights.isLightRed (Light::disk));
    EXPECT_EQ (changes.count, 4);

    // changes is declared after the monitor and so destroyed before it; it must be removed first
    // so the monitor holds no dangling listener.
    monitor.removeChangeListener (&changes);
}

TEST (HealthMonitor, CountsXrunsFromTheShowsStart)
{
    MonitorFixture fixture;
    HealthMonitor monitor (fixture.sources(), 60 * 60 * 1000);

    fixture.audio.xrunsSinceShowStart = 10; // the device's count so far
    // The first poll takes the device's 10 as the baseline, so the light stays green.
    monitor.poll();
    EXPECT_TRUE (monitor.getState (Light::audio).ok) << "xruns before the show do not count";

    fixture.audio.xrunsSinceShowStart = 12;
    // 12 - 10 = 2 xruns since the show started, which turns the light red.
    monitor.poll();
    EXPECT_FALSE (monitor.getState (Light::audio).ok);
    EXPECT_EQ (monitor.getState (Light::audio).tip, "2 xruns (dropouts) on JACK \"system\" since the show started");

    // The next show starts afresh.
    monitor.showStarted();
    // showStarted moves the baseline to the current 12, so this poll sees none.
    monitor.poll();
    EXPECT_TRUE (monitor.getState (Light::audio).ok);

    // A device opened again counts from its own start.
    fixture.audio.xrunsSinceShowStart = 3;
    // 3 is below the baseline of 12, and the expected tip reports all 3: a count that falls is
    // read as a device counting again from zero.
    monitor.poll();
    EXPECT_EQ (monitor.getState (Light::audio).tip, "3 xruns (dropouts) on JACK \"system\" since the show started");

    // A device that counts none stays green.
    fixture.audio.xrunsSinceShowStart = -1;
    // -1 means the device gives no count at all, and that is not a fault.
    monitor.poll();
    EXPECT_TRUE (monitor.getState (Light::audio).ok);
}

TEST (HealthMonitor, ReadsTheShowsMemoOutputsWhenAShowLoadsNotAtEveryLook)
{
    MonitorFixture fixture;
    HealthMonitor monitor (fixture.sources(), 60 * 60 * 1000);
    // Three polls read the memo outputs only once.
    monitor.poll();
    monitor.poll();
    monitor.poll();
    EXPECT_EQ (fixture.memoOutputReads, 1);

    fixture.memoOutputs = { "Synth", "Lights" };
    // showStarted makes the next poll read the list again. "Lights" is not in openOutputs, so it
    // is the one missing output.
    monitor.showStarted();
    monitor.poll();
    EXPECT_EQ (fixture.memoOutputReads, 2);
    EXPECT_FALSE (monitor.getState (Light::midiOutputs).ok);
    EXPECT_EQ (monitor.getLastReadings().missingOutputs, juce::StringArray ({ "Lights" }));
}
