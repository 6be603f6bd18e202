// The host side of the lighting controller against our real plug-in bundles,
// loaded through JUCE's VST3 format: selection, version gate, the function table,
// the footswitch and every failure box of start-up.

#include "app/EventFlags.h"
#include "app/Globals.h"
#include "app/Vendor.h"
#include "lighting/ControllerSelection.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include "rav_plugin_paths.h"

#include <gtest/gtest.h>

using vovir::Controller;

namespace
{
/** The bundles copied once per run into the test home (the build tree stays
    untouched); each test links them into its own home. */
juce::File installedCopy (Controller controller)
{
    // Picks the bundle path built into the test program for the chosen controller; only its file
    // name is reused for the copy.
    const auto source = juce::File (controller == Controller::vidurozIdav ? RAV_VIDUROZ_IDAV_BUNDLE : RAV_VOVIR_BUNDLE);
    const auto copy = TestHome::folder().getChildFile ("built-plugins").getChildFile (source.getFileName());
    // Copied only when absent, so every later call in the run returns the same directory.
    if (! copy.isDirectory())
    {
        copy.getParentDirectory().createDirectory();
        EXPECT_TRUE (source.copyDirectoryTo (copy)) << source.getFullPathName();
    }
    return copy;
}

std::vector<juce::String> bankNames()
{
    std::vector<juce::String> names;
    // Walks the table the linked controller exposes through the global vovirApi, so a controller
    // must be linked first. Each name goes through nameFromController, which reads one Latin-1
    // character per byte.
    for (int i = 0; i < vovirApi->getNumBanks(); ++i)
        names.push_back (vovir::nameFromController (vovirApi->getBankName (i)));
    return names;
}

std::vector<juce::String> presetNames (const juce::String& bank)
{
    std::vector<juce::String> names;
    // An unknown bank gives an empty list, since getNumPresets returns 0 for it.
    for (int i = 0; i < vovirApi->getNumPresets (bank.toRawUTF8()); ++i)
        names.push_back (vovir::nameFromController (vovirApi->getPresetName (bank.toRawUTF8(), i)));
    return names;
}
} // namespace

/** Each test runs in a home of its own, so which plug-in files exist (and the
    controller's store file) is decided by the test alone. */
class ControllerLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Static, so each test in the run gets a new home folder name rather than one left by an
        // earlier test.
        static int counter = 0;
        home = TestHome::folder().getChildFile ("lighting-home-" + juce::String (++counter));
        home.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // HOME is pointed at that folder before anything looks up the plug-in paths or the
        // controller's store, and TearDown sets it back.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        // The fixture is created anew for each test, so this manager starts empty, and format 0 is
        // the VST3 format runSelection uses.
        pluginFormats.addFormat (new juce::VST3PluginFormat());
        userSettings()->removeValue ("useVeridura");
        // These globals carry the selection's results between tests, so each test starts from the
        // same state: useVid 1, no controller name, neither transport flag raised.
        useVid = 1;
        vidOrVovir = {};
        startEventReceived = rewindEventReceived = false;
    }

    void TearDown() override
    {
        // The controller is disconnected while the plug-in instances it was linked through are
        // still alive; only then are they destroyed.
        vovir::disconnectController();
        instances.clear();
        userSettings()->removeValue ("useVeridura");
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    }

    void install (Controller controller)
    {
        const auto target = vovir::pluginFile (controller);
        target.getParentDirectory().createDirectory();
        // A symbolic link, not a copy, so each test's home points at the one copy made for the
        // run. Passing true lets it replace a link already there.
        ASSERT_TRUE (installedCopy (controller).createSymbolicLink (target, true));
    }

    /** A bundle at the right place whose library cannot be loaded. */
    void installBroken (Controller controller)
    {
        const auto target = vovir::pluginFile (controller);
        // A text file is written at the path where the bundle's shared library is expected for
        // this architecture, so the bundle is found but cannot be loaded.
        const auto library =
            target.getChildFile ("Contents/x86_64-linux").getChildFile (target.getFileNameWithoutExtension() + ".so");
        library.getParentDirectory().createDirectory();
        library.replaceWithText ("not a shared library");
    }

    juce::AudioPluginInstance* runSelection()
    {
        // The factory keeps every instance it creates in instances, which owns them until
        // TearDown, and hands the selection a raw pointer. A failed creation still adds an empty
        // entry and returns null.
        ControllerSelection selection (knownPlugins, *pluginFormats.getFormat (0),
                                       [this] (const juce::PluginDescription& description)
                                       {
                                           juce::String error;
                                           auto instance =
                                               pluginFormats.createPluginInstance (description, 48000.0, 512, error);
                                           instances.push_back (std::move (instance));
                                           return instances.back().get();
                                       });
        // Pages the selection would open in a browser are recorded instead.
        selection.setWebPageOpener ([this] (const juce::URL& url) { openedPages.add (url.toString (false)); });
        auto* result = selection.run();
        // Read after run() so tests can check which bundle the selection scanned.
        scannedPath = selection.getVstPath();
        return result;
    }

    juce::File home;
    juce::String previousHome;
    ScriptedDialogs dialogs;
    juce::AudioPluginFormatManager pluginFormats;
    juce::KnownPluginList knownPlugins;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    juce::StringArray openedPages;
    juce::String scannedPath;
};

//==============================================================================
TEST (ControllerVersion, GateFollowsTheMinimumVersions)
{
    struct Case
    {
        Controller controller;
        int major, minor, patch, number;
        bool supported, timedSlots, latencySlot;
    };
    // Gates shown by these cases: Viduroz Idav is supported from 2.1.5 and VOVIR from 1.7.4. Timed
    // slots start at 2.2.0 and 1.8.0, and the latency slot at 2.3.0 and 1.9.0.
    const Case cases[] = {
        { Controller::vidurozIdav, 2, 1, 4, 214, false, false, false },
        { Controller::vidurozIdav, 2, 1, 5, 215, true, false, false },
        { Controller::vidurozIdav, 3, 0, 0, 300, true, true, true },
        { Controller::vovir, 1, 7, 3, 173, false, false, false },
        { Controller::vovir, 1, 7, 4, 174, true, false, false },
        { Controller::vovir, 1, 10, 0, 200, true, true, true },
        { Controller::vidurozIdav, 2, 0, 10, 210, false, false, false },
        { Controller::vidurozIdav, 1, 10, 15, 215, true, false, false },
        { Controller::vovir, 0, 0, 0, 0, false, false, false },
        { Controller::vidurozIdav, 2, 2, 0, 220, true, true, false },
        { Controller::vidurozIdav, 2, 1, 15, 225, true, false, false },
        { Controller::vovir, 1, 8, 0, 180, true, true, false },
        { Controller::vovir, 1, 7, 9, 179, true, false, false },
        { Controller::vidurozIdav, 2, 2, 15, 235, true, true, false },
        { Controller::vidurozIdav, 2, 3, 0, 230, true, true, true },
        { Controller::vovir, 1, 9, 0, 190, true, true, true },
        { Controller::vovir, 1, 8, 15, 195, true, true, false },
    };

    // The number is major × 100 + minor × 10 + patch, so 1.10.15 gives 215 and passes the Viduroz
    // Idav gate just as 2.1.5 does, while 2.0.10 gives 210 and fails it. The slot checks take the
    // packed version instead, so 2.1.15 (225) has no timed slots while 2.2.0 (220) has them.
    for (auto& c : cases)
    {
        const auto version = vovir::packVersion (c.major, c.minor, c.patch);
        const auto number = vovir::versionNumber (version);
        EXPECT_EQ (number, c.number) << c.major << "." << c.minor << "." << c.patch;
        EXPECT_EQ (vovir::versionSupported (c.controller, number), c.supported) << number;
        EXPECT_EQ (vovir::hasTimedSlots (c.controller, version), c.timedSlots)
            << c.major << "." << c.minor << "." << c.patch;
        EXPECT_EQ (vovir::hasLatencySlot (c.controller, version), c.latencySlot)
            << c.major << "." << c.minor << "." << c.patch;
    }

    // The timecode slot: Viduroz Idav from 2.4.0, VOVIR from 1.10.0 (not 1.1.x).
    struct TimecodeCase
    {
        Controller controller;
        int major, minor, patch;
        bool timecodeSlot;
    };
    const TimecodeCase timecodeCases[] = {
        { Controller::vidurozIdav, 2, 3, 9, false }, { Controller::vidurozIdav, 2, 4, 0, true },
        { Controller::vidurozIdav, 3, 0, 0, true },  { Controller::vovir, 1, 9, 15, false },
        { Controller::vovir, 1, 10, 0, true },       { Controller::vovir, 1, 1, 0, false },
    };
    for (auto& c : timecodeCases)
        EXPECT_EQ (vovir::hasTimecodeSlot (c.controller, vovir::packVersion (c.major, c.minor, c.patch)),
                   c.timecodeSlot)
            << c.major << "." << c.minor << "." << c.patch;

    // Only the three low bytes count.
    EXPECT_EQ (vovir::versionNumber ((std::int32_t) 0x7f020105), 215);
}

TEST (ControllerVersion, NamesAreReadOneLatinOneCharacterPerByte)
{
    EXPECT_EQ (vovir::nameFromController (nullptr), juce::String());
    // A lone byte above 127, invalid as UTF-8, still yields one character, and the test expects
    // "Café".
    EXPECT_EQ (vovir::nameFromController ("Caf\xe9"), juce::String (juce::CharPointer_UTF8 ("Café")));
}

//==============================================================================
TEST_F (ControllerLink, LoadsEachBuildWithItsTableAndVersion)
{
    install (Controller::vidurozIdav);
    install (Controller::vovir);

    struct Case
    {
        int preference;
        juce::String name;
        std::int32_t version;
    };
    // Preference 1 selects Viduroz Idav and 0 selects VOVIR. Both bundles report versions at which
    // all three slot flags below are set.
    for (auto& c : { Case { 1, "Viduroz Idav", vovir::packVersion (2, 4, 0) },
                     Case { 0, "VOVIR", vovir::packVersion (1, 10, 0) } })
    {
        userSettings()->setValue ("useVeridura", c.preference);
        auto* instance = runSelection();
        ASSERT_NE (instance, nullptr) << c.name;
        EXPECT_EQ (vidOrVovir, c.name);
        EXPECT_EQ (instance->getName(), c.name);
        // The scanned path must be the chosen controller's own bundle, not the other one installed
        // beside it.
        EXPECT_EQ (
            scannedPath,
            vovir::pluginFile (c.name == "VOVIR" ? Controller::vovir : Controller::vidurozIdav).getFullPathName());

        const auto record = vovir::readControllerRecord (*instance);
        EXPECT_TRUE (record.linked);
        EXPECT_EQ (record.version, c.version);
        // The record read from the instance must point at the same function table the host stored
        // in vovirApi.
        EXPECT_EQ (record.table, vovirApi);
        EXPECT_TRUE (vovirHasTimedSlots);
        EXPECT_TRUE (vovirHasLatencySlot);
        EXPECT_TRUE (vovirHasTimecodeSlot);
        EXPECT_TRUE (vovir::versionSupported (c.name == "VOVIR" ? Controller::vovir : Controller::vidurozIdav,
                                              vovir::versionNumber (record.version)));
        EXPECT_EQ (userSettings()->getIntValue ("useVeridura"), c.preference); // nothing to correct

        // The DMX link's state for the pre-show check: a new controller sends to
        // universe 1, and nothing answers at the port this test gave it.
        auto dmx = vovir::readDmxLinkState (*instance);
        EXPECT_TRUE (dmx.known);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // The state may start elsewhere, so it is polled every 5 ms for up to five seconds until
        // it reads dmxNotRunning.
        while (dmx.state != vovir::IVovirDmx::dmxNotRunning && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::Thread::sleep (5);
            dmx = vovir::readDmxLinkState (*instance);
        }
        EXPECT_EQ (dmx.state, vovir::IVovirDmx::dmxNotRunning);
        EXPECT_EQ (dmx.universe, 1);
        // Disconnected inside the loop so the second case links afresh.
        vovir::disconnectController();
    }
    // Neither run showed a box or asked to exit.
    EXPECT_EQ (dialogs.count(), 0);
    EXPECT_TRUE (dialogs.exitStatuses.empty());
}

TEST_F (ControllerLink, TableListsTheShowAndRecallMovesTheOutput)
{
    install (Controller::vidurozIdav);
    auto* instance = runSelection();
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (vovirApi, nullptr);

    ASSERT_GE (vovirApi->getNumShows(), 1);
    EXPECT_EQ (vovir::nameFromController (vovirApi->getCurrentShowName()), "Default Show");
    EXPECT_EQ (vovir::nameFromController (vovirApi->getShowName (0)), "Default Show");
    // A show index that does not exist gives an empty name.
    EXPECT_EQ (vovir::nameFromController (vovirApi->getShowName (99)), juce::String());
    vovirApi->loadShow ("Default Show");
    EXPECT_EQ (bankNames(), (std::vector<juce::String> { "Stage", "Wash" }));
    EXPECT_EQ (presetNames ("Stage"), (std::vector<juce::String> { "Off", "Full", "Warm", "Spot" }));
    EXPECT_EQ (vovirApi->getNumPresets ("Missing"), 0);
    EXPECT_EQ (vovirApi->getNumPresets (nullptr), 0);

    // Blocks of 480 samples at 48 kHz last 10 ms each, which is why runSeconds runs seconds × 100
    // blocks; 0.5 s is 50 blocks.
    instance->prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    auto runSeconds = [&] (double seconds)
    {
        for (int i = 0; i < juce::roundToInt (seconds * 100.0); ++i)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
    };
    auto outputLevel = [&] (int channel)
    {
        std::uint8_t levels[vovir::numDmxChannels] {};
        EXPECT_EQ (vovir::readControllerOutput (*instance, levels, vovir::numDmxChannels), vovir::numDmxChannels);
        return (int) levels[channel];
    };

    vovirApi->setTempo (96.0f);
    vovirApi->triggerPreset ("Stage", "Full", 0.0f);
    runSeconds (0.01);
    // A zero fade puts channel 0 at full within the first block.
    EXPECT_EQ (outputLevel (0), 255);

    vovirApi->triggerPreset ("Stage", "Off", 1.0f);
    runSeconds (0.5);
    // Halfway through the one-second fade to Off, channel 0 is near half of 255; after the other
    // half it is dark.
    EXPECT_NEAR (outputLevel (0), 128, 1);
    runSeconds (0.5);
    EXPECT_EQ (outputLevel (0), 0);

    // A jump: only the last cue of the burst is applied.
    vovirApi->beginCueBurst();
    vovirApi->triggerPreset ("Stage", "Full", 0.0f);
    vovirApi->triggerPreset ("Wash", "Blue", 0.0f);
    runSeconds (0.01);
    // Inside the burst nothing is applied yet, so channel 0 stays dark even though Full was
    // triggered.
    EXPECT_EQ (outputLevel (0), 0);
    vovirApi->endCueBurst();
    runSeconds (0.01);
    EXPECT_EQ (outputLevel (0), 0);
    // At the burst's end only its last cue, Wash Blue, takes effect: channel 0 stays at 0 and
    // channel 14 reaches 255.
    EXPECT_EQ (outputLevel (14), 255);

    instance->releaseResources();
}

TEST_F (ControllerLink, TimedCueStartsItsFadeAtItsSample)
{
    install (Controller::vidurozIdav);
    auto* instance = runSelection();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (vovirHasTimedSlots);
    vovirApi->loadShow ("Default Show");

    constexpr int blockSize = 480; // 10 ms at 48 kHz
    instance->prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto processBlock = [&]
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
    };
    auto outputLevel = [&] (int channel)
    {
        std::uint8_t levels[vovir::numDmxChannels] {};
        EXPECT_EQ (vovir::readControllerOutput (*instance, levels, vovir::numDmxChannels), vovir::numDmxChannels);
        return (int) levels[channel];
    };
    // Each case starts from channel 0 at zero, so the level read afterwards comes from that case's
    // recall alone.
    auto darkStage = [&]
    {
        vovirApi->triggerPreset ("Stage", "Off", 0.0f);
        processBlock();
        ASSERT_EQ (outputLevel (0), 0);
    };

    // "Full" sets channel 0 to 255; a 10 ms fade started at sample s has run
    // (480 - s) of its 480 samples when the block ends.
    struct Case
    {
        int offset;
        float fadeSeconds;
        int expected;
    };
    // For example, offset 300 with a 0.01 s fade: 180 of 480 samples have run, and 255 × 180 / 480
    // ≈ 96. With no fade, any offset inside the block reaches 255, and offset 900 counts as sample
    // 479.
    const Case cases[] = {
        { 0, 0.0f, 255 },  { 1, 0.0f, 255 },   { 300, 0.0f, 255 }, { 479, 0.0f, 255 }, { 0, 0.01f, 255 },
        { 1, 0.01f, 254 }, { 300, 0.01f, 96 }, { 479, 0.01f, 1 },  { 900, 0.01f, 1 }, // past the block's end: its last sample
    };
    for (auto& c : cases)
    {
        darkStage();
        vovirApi->triggerPresetAt ("Stage", "Full", c.fadeSeconds, c.offset);
        processBlock();
        EXPECT_NEAR (outputLevel (0), c.expected, 1) << "offset " << c.offset << ", fade " << c.fadeSeconds;
    }

    // A burst over two blocks: nothing moves until its end, then only its last
    // recall ("Blue", channel 14) starts at the end's sample.
    darkStage();
    // The burst starts at sample 10 of the first block, and its two recalls wait; neither is
    // applied in that block.
    vovirApi->beginCueBurstAt (10);
    vovirApi->triggerPresetAt ("Stage", "Full", 0.01f, 20);
    vovirApi->triggerPresetAt ("Wash", "Blue", 0.01f, 30);
    processBlock();
    EXPECT_EQ (outputLevel (0), 0);
    EXPECT_EQ (outputLevel (14), 0);
    vovirApi->endCueBurstAt (240);
    processBlock();
    EXPECT_EQ (outputLevel (0), 0);
    // Ending at sample 240 of the second block, Blue's 480-sample fade has run 240 samples, about
    // 128 on channel 14. The dropped Stage Full leaves channel 0 at 0.
    EXPECT_NEAR (outputLevel (14), 128, 1);

    // More recalls in one block than the controller holds: the latest ones stay,
    // so the last ("Off") decides the light, not "Warm" (200) nor "Full" before.
    vovirApi->triggerPreset ("Stage", "Full", 0.0f);
    processBlock();
    for (int i = 0; i < 500; ++i)
        vovirApi->triggerPresetAt ("Stage", "Warm", 0.0f, i % 479);
    vovirApi->triggerPresetAt ("Stage", "Off", 0.0f, 479);
    processBlock();
    EXPECT_EQ (outputLevel (0), 0);

    // Unknown names are ignored and lose nothing of what waits.
    vovirApi->triggerPresetAt ("Stage", "Full", 0.0f, 100);
    vovirApi->triggerPresetAt ("Stage", "Missing", 0.0f, 200);
    vovirApi->triggerPresetAt (nullptr, nullptr, 0.0f, 300);
    processBlock();
    // Full at sample 100 is still applied even though two invalid recalls followed it.
    EXPECT_EQ (outputLevel (0), 255);

    instance->releaseResources();
}

TEST_F (ControllerLink, NamesBeyondAsciiSurviveTheTableBothWays)
{
    // A store file written as the controller's editor would leave it.
    const auto store = home.getChildFile (".config/zezevade didid/Viduroz Idav/Shows.xml");
    store.getParentDirectory().createDirectory();
    // The names hold characters beyond ASCII, and the file is written as UTF-8, as its XML
    // declaration states.
    ASSERT_TRUE (store.replaceWithText (juce::CharPointer_UTF8 (
        R"(<?xml version="1.0" encoding="UTF-8"?>
<LIGHTING current="Default Show"><SHOW name="Default Show"/>
<SHOW name="Bühne"><BANK name="Café"><PRESET name="Größe" levels="0000ff"/></BANK></SHOW></LIGHTING>)")));

    install (Controller::vidurozIdav);
    auto* instance = runSelection();
    ASSERT_NE (instance, nullptr);

    // Show 1 is the second SHOW element, after Default Show.
    const auto show = vovir::nameFromController (vovirApi->getShowName (1));
    EXPECT_EQ (show, juce::String (juce::CharPointer_UTF8 ("Bühne")));
    // The name goes back through toRawUTF8, and getCurrentShowName must then read back as the same
    // show.
    vovirApi->loadShow (show.toRawUTF8());
    EXPECT_EQ (vovir::nameFromController (vovirApi->getCurrentShowName()), show);

    const auto bank = bankNames().at (0);
    EXPECT_EQ (bank, juce::String (juce::CharPointer_UTF8 ("Café")));
    const auto presets = presetNames (bank);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[1], juce::String (juce::CharPointer_UTF8 ("Größe")));

    instance->prepareToPlay (48000.0, 480);
    // Recalling the preset by its UTF-8 names must reach the controller's Größe preset, checked
    // through channel 2 reaching 255 after one block.
    vovirApi->triggerPreset (bank.toRawUTF8(), presets[1].toRawUTF8(), 0.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    std::uint8_t levels[4] {};
    // Only the first four channels are read.
    vovir::readControllerOutput (*instance, levels, 4);
    EXPECT_EQ (levels[2], 255);
    instance->releaseResources();
}

TEST_F (ControllerLink, FootswitchRaisesTheTransportFlags)
{
    install (Controller::vovir);
    userSettings()->setValue ("useVeridura", juce::var (0)); // a literal 0 would pick the XmlElement* overload
    auto* instance = runSelection();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    auto pedal = [&] (int controllerNumber, int value)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controllerNumber, value), 0);
        instance->processBlock (buffer, midi);
    };

    // Controller 80 raises the start flag and 81 the rewind flag. exchange(false) clears a flag as
    // it is checked, so each later check sees only new raises.
    pedal (80, 127);
    EXPECT_TRUE (startEventReceived.exchange (false));
    EXPECT_FALSE (rewindEventReceived.load());
    pedal (80, 127); // still held: not a new press
    EXPECT_FALSE (startEventReceived.load());
    // Releasing with value 0 raises nothing, so 81 is then a fresh press.
    pedal (80, 0);
    pedal (81, 127);
    EXPECT_TRUE (rewindEventReceived.exchange (false));
    EXPECT_FALSE (startEventReceived.load());

    // Once the host has cleared its callbacks the plug-in calls nothing.
    vovir::disconnectController();
    pedal (81, 0);
    // Release then press would count as a new press, so only the disconnect keeps the rewind flag
    // down.
    pedal (81, 127);
    EXPECT_FALSE (rewindEventReceived.load());
    instance->releaseResources();
}

TEST_F (ControllerLink, NeitherInstalledOffersTheDownloadPageAndExitsWithOne)
{
    // Each answer is queued before its own run, and both runs return null without creating any
    // plug-in instance.
    dialogs.answerButton (1); // "Quit"
    EXPECT_EQ (runSelection(), nullptr);
    dialogs.answerButton (0); // "Visit download page..."
    EXPECT_EQ (runSelection(), nullptr);

    ASSERT_EQ (dialogs.count(), 2);
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ (box.title, "Lighting control software not found");
    EXPECT_EQ (box.text, "Raziviz Avodoru uses Viduroz Idav or VOVIR to control your lights.\n"
                         "Click below to download the latest software from our web site, then restart.\n\n"
                         "(Minimum requirement: Viduroz Idav 2.1.5 or VOVIR 1.7.4)");
    EXPECT_EQ (box.buttons, juce::StringArray ("Quit", "Visit download page..."));
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
    // Both answers end with exit status 1, but only one of them opened the download page.
    EXPECT_EQ (dialogs.exitStatuses, (std::vector<int> { 1, 1 }));
    EXPECT_EQ (openedPages, juce::StringArray (vendor::downloadPage));
    // No table is linked after a failed selection.
    EXPECT_EQ (vovirApi, nullptr);
    EXPECT_TRUE (instances.empty());
}

TEST_F (ControllerLink, UnloadableVovirFallsBackToVidurozIdavKeepingThePreference)
{
    install (Controller::vidurozIdav);
    installBroken (Controller::vovir);
    userSettings()->setValue ("useVeridura", juce::var (0)); // a literal 0 would pick the XmlElement* overload

    // The VOVIR bundle is found but fails to load, so the selection shows a box and loads Viduroz
    // Idav.
    ASSERT_NE (runSelection(), nullptr);
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "Could not open the VOVIR window");
    EXPECT_EQ (dialogs.shown()[0].text, "Attempting to load Viduroz Idav instead...");
    EXPECT_EQ (vidOrVovir, "Viduroz Idav");
    // The stored preference keeps VOVIR even though Viduroz Idav ran this time.
    EXPECT_EQ (userSettings()->getValue ("useVeridura"), "0");
    EXPECT_TRUE (dialogs.exitStatuses.empty());
}

TEST_F (ControllerLink, NothingLoadableTellsTheUserAndExitsWithZero)
{
    // Only a broken VOVIR bundle and no Viduroz Idav: one box, and exit status 0 rather than the 1
    // of the case with nothing installed.
    installBroken (Controller::vovir);
    userSettings()->setValue ("useVeridura", juce::var (0)); // a literal 0 would pick the XmlElement* overload

    EXPECT_EQ (runSelection(), nullptr);
    ASSERT_EQ (dialogs.count(), 1);
    EXPECT_EQ (dialogs.shown()[0].title, "Failed opening lighting control window");
    EXPECT_EQ (dialogs.shown()[0].text, juce::String ("Please install the latest Viduroz Idav or VOVIR release.\n\n"
                                                      "Contact ")
                                            + vendor::supportEmail + " if help required.");
    EXPECT_EQ (dialogs.exitStatuses, (std::vector<int> { 0 }));
}

TEST_F (ControllerLink, PreferenceIsCorrectedToTheOnlyInstalledController)
{
    // Only VOVIR, preference Viduroz Idav: VOVIR, and the preference becomes empty.
    install (Controller::vovir);
    userSettings()->setValue ("useVeridura", 1);
    ASSERT_NE (runSelection(), nullptr);
    EXPECT_EQ (vidOrVovir, "VOVIR");
    EXPECT_TRUE (userSettings()->containsKey ("useVeridura"));
    // The key stays but holds an empty string, which reads as 0, the VOVIR preference.
    EXPECT_EQ (userSettings()->getValue ("useVeridura"), juce::String());
    EXPECT_EQ (userSettings()->getIntValue ("useVeridura"), 0);
    vovir::disconnectController();

    // The next start prefers VOVIR without a change.
    ASSERT_NE (runSelection(), nullptr);
    // After the second run useVid reads 0, the VOVIR choice, and the empty value is left as it is.
    EXPECT_EQ (useVid, 0);
    EXPECT_EQ (userSettings()->getValue ("useVeridura"), juce::String());
    vovir::disconnectController();

    // Only Viduroz Idav, preference VOVIR: Viduroz Idav, and the preference becomes 1.
    vovir::pluginFile (Controller::vovir).deleteFile();
    install (Controller::vidurozIdav);
    userSettings()->setValue ("useVeridura", juce::var (0)); // a literal 0 would pick the XmlElement* overload
    ASSERT_NE (runSelection(), nullptr);
    EXPECT_EQ (vidOrVovir, "Viduroz Idav");
    EXPECT_EQ (userSettings()->getIntValue ("useVeridura"), 1);
    // Correcting the preference in either direction shows no box.
    EXPECT_EQ (dialogs.count(), 0);
}
