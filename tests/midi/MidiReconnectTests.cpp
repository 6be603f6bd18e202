// MIDI devices that go away in the middle of a show and come back: the remote
// inputs and the chunk outputs are kept by name, tried again once a second and
// opened again by themselves, and the show player's health light follows.

#include "midi/MidiInputKeeper.h"
#include "midi/MidiServer.h"
#include "show/HealthLights.h"
#include "support/AudioTestSupport.h"
#include "support/RecordingMidi.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
// Counts messages in an atomic, since the inputs deliver to it while the test thread reads the
// count.
struct CountingCallback final : juce::MidiInputCallback
{
    std::atomic<int> received { 0 };
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override { ++received; }
};

/** The health monitor reading the program's MIDI state as the show player does,
    with the show's memo outputs given by the test. */
HealthMonitor::Sources midiSources (const juce::StringArray& memoOutputs)
{
    // Takes the program's own readers of the MIDI inputs and open outputs, and replaces only the
    // list of memo outputs, so the output light judges just the names a test gives; the list is
    // captured by value and outlives this call.
    auto program = HealthMonitor::Sources::program();
    HealthMonitor::Sources s;
    s.midiInputs = program.midiInputs;
    s.outputOpen = program.outputOpen;
    s.memoOutputs = [memoOutputs] { return memoOutputs; };
    return s;
}

bool lightIsRed (HealthMonitor& monitor, health::Light light)
{
    // Polls before reading, so each check judges the devices as they are at that moment rather
    // than at the last poll.
    monitor.poll();
    return ! monitor.getState (light).ok;
}

class MidiReconnectTest : public ::testing::Test
{
protected:
    // Deletes the server so that the first getInstance() in a test builds it afresh against the
    // recorded devices that test sets up.
    void SetUp() override { MidiServer::deleteInstance(); }
    void TearDown() override
    {
        // Cleared before the server goes, because tests point it at a keeper on their own stack
        // that is gone once the test ends.
        remoteControlInputs = nullptr;
        MidiServer::deleteInstance();
    }

    RecordingMidi midi;
    ScriptedDialogs dialogs;
};

// One note-on on channel 1, key 60, velocity 100, shared by every test here.
const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
} // namespace

TEST_F (MidiReconnectTest, ARemoteInputThatGoesAwayIsOpenedAgainWhenItIsBack)
{
    midi.setInputs ({ "Pedal" });
    CountingCallback callback;
    juce::AudioDeviceManager manager;
    MidiInputKeeper inputs (callback);
    inputs.open (manager, nullptr);
    remoteControlInputs = &inputs;
    // No memo outputs are given, since this test checks only the input light.
    HealthMonitor monitor (midiSources ({}), 60 * 60 * 1000);

    midi.deliverToInputs (noteOn);
    EXPECT_EQ (callback.received.load(), 1);
    EXPECT_FALSE (lightIsRed (monitor, health::Light::midiInputs));

    // Unplugged: closed, its name kept, the light red.
    midi.setInputs ({});
    // Retries come once a second, so a few seconds of pumping are allowed before the missing name
    // must show.
    ASSERT_TRUE (pumpUntil ([&] { return inputs.getMissingNames() == juce::StringArray ({ "Pedal" }); }, 5000));
    EXPECT_TRUE (midi.portLog().contains ("close in Pedal"));
    EXPECT_TRUE (lightIsRed (monitor, health::Light::midiInputs));
    EXPECT_EQ (monitor.getState (health::Light::midiInputs).tip,
               "MIDI remote input \"Pedal\" is missing (tried again every second)");

    // Plugged in again under the same name: opened by itself, delivering to the same callback.
    midi.setInputs ({ "Pedal" });
    ASSERT_TRUE (pumpUntil ([&] { return inputs.getMissingNames().isEmpty(); }, 5000));
    EXPECT_FALSE (lightIsRed (monitor, health::Light::midiInputs));
    midi.deliverToInputs (noteOn);
    EXPECT_EQ (callback.received.load(), 2);

    auto log = midi.portLog();
    // The keeper stops an input before closing it, and after the input returns it opens and starts
    // it again in that order.
    EXPECT_EQ (log, juce::StringArray ({ "open in Pedal", "start in Pedal", "stop in Pedal", "close in Pedal",
                                         "open in Pedal", "start in Pedal" }));

    inputs.close();
    log = midi.portLog();
    // Drops the six entries already checked, leaving only what close() added.
    log.removeRange (0, 6);
    EXPECT_EQ (log, juce::StringArray ({ "stop in Pedal", "close in Pedal" }));
}

TEST_F (MidiReconnectTest, AnInputTheSettingsEnableIsOpenedOnceItAppears)
{
    // Saved while the keyboard was there; the program starts without it.
    const auto saved =
        juce::parseXML ("<DEVICESETUP deviceType=\"JACK\"><MIDIINPUT name=\"Keys\" identifier=\"x\"/></DEVICESETUP>");
    midi.setInputs ({ "Pedal" });
    CountingCallback callback;
    juce::AudioDeviceManager manager;
    MidiInputKeeper inputs (callback);
    inputs.open (manager, saved.get());
    // The kept names join the input present now with the one the saved settings enable, in that
    // order; only the saved one is missing.
    EXPECT_EQ (inputs.getKeptNames(), juce::StringArray ({ "Pedal", "Keys" }));
    EXPECT_EQ (inputs.getMissingNames(), juce::StringArray ({ "Keys" }));

    midi.setInputs ({ "Pedal", "Keys" });
    ASSERT_TRUE (pumpUntil ([&] { return inputs.getMissingNames().isEmpty(); }, 5000));
    midi.deliverToInputs (noteOn);
    // The single note-on reaches both open inputs, so the shared callback counts two.
    EXPECT_EQ (callback.received.load(), 2) << "both inputs deliver";
}

TEST_F (MidiReconnectTest, AChunkOutputThatGoesAwayIsOpenedAgainWhenItIsBack)
{
    midi.setOutputs ({ "Synth", "Lights" });
    auto* server = MidiServer::getInstance();
    // Only "Synth" carries the show's memo chunks; "Lights" going away would not turn this light
    // red.
    HealthMonitor monitor (midiSources ({ "Synth" }), 60 * 60 * 1000);
    EXPECT_FALSE (lightIsRed (monitor, health::Light::midiOutputs));

    midi.setOutputs ({ "Lights" });
    ASSERT_TRUE (pumpUntil ([&] { return server->getOutput ("Synth") == nullptr; }, 5000));
    EXPECT_TRUE (lightIsRed (monitor, health::Light::midiOutputs));
    EXPECT_EQ (monitor.getState (health::Light::midiOutputs).tip,
               "MIDI output \"Synth\" of the show's memo chunks is missing (tried again every second)");
    // The names listed are those open now; "Synth" stays kept for the retries but is no longer
    // among them.
    EXPECT_EQ (server->getOutputNames(), juce::StringArray ({ "Lights" }));
    EXPECT_NE (server->getOutput ("Lights"), nullptr) << "the other output is untouched";

    midi.setOutputs ({ "Lights", "Synth" });
    ASSERT_TRUE (pumpUntil ([&] { return server->getOutput ("Synth") != nullptr; }, 5000));
    EXPECT_FALSE (lightIsRed (monitor, health::Light::midiOutputs));

    // What goes to it now arrives.
    juce::MidiBuffer block;
    block.addEvent (noteOn, 0);
    server->getOutput ("Synth")->sendBlockOfMessages (block, juce::Time::getMillisecondCounter() + 1.0, 48000.0);
    EXPECT_EQ (midi.blocksFor ("Synth").size(), 1u);

    // The output is cleared before it is stopped and closed, and after it comes back it is opened
    // and started again.
    EXPECT_EQ (midi.portLog(),
               juce::StringArray ({ "open Synth", "start Synth", "open Lights", "start Lights", "clear Synth",
                                    "stop Synth", "close Synth", "open Synth", "start Synth" }));
}

TEST_F (MidiReconnectTest, AnOutputThatFailedAtStartIsOpenedOnceItWorks)
{
    // The second list names the devices that fail to open, so "Synth" is listed and kept but not
    // open.
    midi.setOutputs ({ "Synth" }, { "Synth" });
    auto* server = MidiServer::getInstance();
    EXPECT_FALSE (server->isAllOpened());
    EXPECT_EQ (server->getKeptNames(), juce::StringArray ({ "Synth" }));

    // With no failing names now, a later retry opens "Synth" without the server being made again.
    midi.setOutputs ({ "Synth" });
    ASSERT_TRUE (pumpUntil ([&] { return server->getOutput ("Synth") != nullptr; }, 5000));
}
