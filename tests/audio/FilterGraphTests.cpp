/*
 * Tests the audio graph document offline at 48 kHz. It builds the fixed nodes, which include the
 * two file players, and puts either a ProbeProcessor or the real controller plug-in in the
 * controller slot. It then feeds a constant 0.25 on the two device inputs and checks where each
 * player's tone arrives. GraphEnvironment installs the plug-in formats globally as
 * audioFormatManager and gives each test a scratch folder. The remaining tests cover the dialogs
 * addFilter shows for descriptions it cannot use, and how filter-graph files are saved, loaded and
 * added to the recent-files list.
 */
#include "app/Globals.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/FilterGraph.h"
#include "audio/InternalFilters.h"
#include "support/AudioTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The sine files are written at this same rate, so the players have nothing to resample.
constexpr double rate = 48000.0;
constexpr int block = 256;

/** Stands where the lighting controller goes when no controller is involved:
    records what reaches its two inputs and puts a loud constant on its outputs,
    which must reach nothing. */
class ProbeProcessor final : public juce::AudioProcessor
{
public:
    // Both buses are stereo and enabled by default, so the graph hands it two input channels and
    // expects two outputs.
    ProbeProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    // Records channel 0 only, one value per frame across every block. It then overwrites every
    // channel with 0.9, so any connection from its output would lift the mean of an output channel
    // well above the 0.01 the tests allow.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            received.push_back (buffer.getSample (0, i));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.9f, buffer.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Grows with every block and is never cleared: 40 blocks of 256 frames leave 10240 entries.
    std::vector<float> received; // first input channel
};

// Plain arithmetic mean, summed in double. With n of 0 it divides zero by zero and returns NaN.
double mean (const float* samples, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += samples[i];
    return sum / n;
}

/** Our lighting-controller bundle, when the build made it (the test program lives in build/tests). */
juce::File findControllerBundle()
{
    // The test program sits in build/tests, so two parents up is the build folder, and the search
    // below descends into it recursively.
    auto build =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
    // The names are tried in order and the first hit wins. When neither is found the empty File is
    // returned, and exists() is false for it.
    for (auto name : { "VOVIR.vst3", "Viduroz Idav.vst3" })
    {
        auto found = build.findChildFiles (juce::File::findDirectories, true, name);
        if (! found.isEmpty())
            return found[0];
    }
    return {};
}
/** The program's plug-in formats, installed as audioFormatManager, and a scratch folder. */
struct GraphEnvironment
{
    // The global pointer is set only after the formats are added. The destructor clears it before
    // the formats member is destroyed, so no one is left reading a dead manager.
    GraphEnvironment()
    {
        addPluginFormats (formats);
        audioFormatManager = &formats;
        folder.createDirectory();
    }
    ~GraphEnvironment()
    {
        audioFormatManager = nullptr;
        folder.deleteRecursively();
    }

    juce::AudioPluginFormatManager formats;
    // The random suffix keeps concurrent or repeated runs from sharing one folder.
    juce::File folder { TestHome::folder().getChildFile ("graph-"
                                                         + juce::String (juce::Random::getSystemRandom().nextInt())) };
};
} // namespace

/** The real graph processed offline; the players need an output device. */
class FilterGraphTest : public JackDeviceTest
{
protected:
    /** A graph with the device's channel counts, prepared as the device would. */
    static void prepare (FilterGraph& document, int numOutputs)
    {
        // Two inputs and numOutputs outputs stand in for the device's channel layout. connectNodes
        // depends on this count, refusing the click connections on a stereo device.
        document.graph.setPlayConfigDetails (2, numOutputs, rate, block);
        document.graph.prepareToPlay (rate, block);
    }

    /** Plays 440 Hz on the backing track and 880 Hz on the click track. */
    void startPlayers()
    {
        auto backingFile = folder.getChildFile ("backing.wav");
        auto clickFile = folder.getChildFile ("click.wav");
        ASSERT_TRUE (writeSineWav (backingFile, 1.0, rate, 440.0));
        ASSERT_TRUE (writeSineWav (clickFile, 1.0, rate, 880.0));
        // filePlayer and filePlayerB are non-null only while a graph built by createFixedNodes
        // lives. Each player needs a preload before loadFile gives it a transport, and then play.
        for (auto [player, file] : { std::pair { filePlayer, backingFile }, std::pair { filePlayerB, clickFile } })
        {
            ASSERT_NE (player, nullptr);
            player->preloadAudioFile (file.getFullPathName(), 0, 0);
            player->loadFile (file.getFullPathName(), 0, 0, false);
            player->play (0.0);
            ASSERT_TRUE (player->isPlaying());
        }
    }

    /** Runs the graph offline with a constant 0.25 on both device inputs; returns every output channel. */
    static juce::AudioBuffer<float> run (FilterGraph& document, int numOutputs, int blocks = 40)
    {
        juce::AudioBuffer<float> all (numOutputs, blocks * block);
        // Processing happens in place, so the buffer needs room for the two inputs and for every
        // output at once.
        juce::AudioBuffer<float> buffer (std::max (2, numOutputs), block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // Cleared each block because processBlock leaves outputs in the buffer. Only channels
            // 0 and 1 carry the 0.25 input.
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, block);
            document.graph.processBlock (buffer, midi);
            for (int c = 0; c < numOutputs; ++c)
                all.copyFrom (c, b * block, buffer, c, 0, block);
        }
        return all;
    }

    GraphEnvironment environment;
    // Bound after environment is constructed, since members are initialised in declaration order.
    juce::File& folder = environment.folder;
};

TEST_F (FilterGraphTest, BackingTrackReachesOutputsOneTwoAndTheControllerClickOnlyOutputsThreeFour)
{
    for (int numOutputs : { 2, 4 })
    {
        SCOPED_TRACE (numOutputs);
        FilterGraph document;
        prepare (document, numOutputs);
        document.createFixedNodes();

        auto probeNode = document.graph.addNode (std::make_unique<ProbeProcessor>());
        ASSERT_EQ (probeNode->nodeID, FilterGraph::controllerNode);
        EXPECT_EQ (document.graph.getNodeForId (FilterGraph::backingTrackNode)->getProcessor(), filePlayer);
        EXPECT_EQ (document.graph.getNodeForId (FilterGraph::clickTrackNode)->getProcessor(), filePlayerB);
        EXPECT_DOUBLE_EQ ((double) document.graph.getNodeForId (FilterGraph::audioOutputNode)->properties["y"], 0.9);

        // A stereo device cannot take the click: two connections are refused.
        EXPECT_EQ (document.connectNodes(), numOutputs == 4 ? 9 : 7);
        startPlayers();

        auto out = run (document, numOutputs);
        // The first block is skipped: with 40 blocks of 256, n is 10240 - 256 = 9984 frames.
        const int from = block, n = out.getNumSamples() - block; // past the first block
        for (int c = 0; c < numOutputs; ++c)
        {
            SCOPED_TRACE (c);
            const auto* samples = out.getReadPointer (c, from);
            // Outputs 0 and 1 carry the backing track at 440 Hz, and outputs 2 and 3 the click at
            // 880 Hz.
            const bool backing = c < 2;
            EXPECT_GT (toneLevel (samples, n, rate, backing ? 440.0 : 880.0), 0.45);
            EXPECT_LT (toneLevel (samples, n, rate, backing ? 880.0 : 440.0), 0.01);
            // A sine averages to zero, so either the 0.25 input or the probe's 0.9 leaking through
            // would raise the mean.
            EXPECT_NEAR (mean (samples, n), 0.0, 0.01); // nothing of the controller's output, nor of the inputs
        }

        // The controller hears the backing track summed with the device input, and no click.
        auto* probe = dynamic_cast<ProbeProcessor*> (probeNode->getProcessor());
        ASSERT_GE ((int) probe->received.size(), from + n);
        const auto* heard = probe->received.data() + from;
        EXPECT_GT (toneLevel (heard, n, rate, 440.0), 0.45);
        EXPECT_LT (toneLevel (heard, n, rate, 880.0), 0.01);
        // The 0.25 mean is the device input. The backing sine adds nothing to it, so the input and
        // the backing track are summed and neither replaces the other.
        EXPECT_NEAR (mean (heard, n), 0.25, 0.01);
    }
    EXPECT_EQ (filePlayer, nullptr); // the players die with their graph
}

TEST_F (FilterGraphTest, OurControllerPlugInBecomesNodeSixAndItsOutputReachesNothing)
{
    auto bundle = findControllerBundle();
    if (! bundle.exists())
        GTEST_SKIP() << "the lighting-controller bundle (VOVIR.vst3 / Viduroz Idav.vst3) is not built yet";

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_FALSE (found.isEmpty());

    FilterGraph document;
    prepare (document, 4);
    document.createFixedNodes();
    // The new node takes the controllerNode id, which the next two checks confirm.
    auto* controller = document.addFilter (*found[0], 0.5, 0.5);
    ASSERT_NE (controller, nullptr);
    ASSERT_NE (document.graph.getNodeForId (FilterGraph::controllerNode), nullptr);
    EXPECT_EQ (document.graph.getNodeForId (FilterGraph::controllerNode)->getProcessor(), controller);
    const auto made = document.connectNodes();
    EXPECT_GE (made, 5); // at least its MIDI and the four player outputs
    EXPECT_TRUE (
        document.graph.isConnected ({ { FilterGraph::midiInputNode, juce::AudioProcessorGraph::midiChannelIndex },
                                      { FilterGraph::controllerNode, juce::AudioProcessorGraph::midiChannelIndex } }));
    // Every connection is checked, so nothing at all leaves the controller node.
    for (auto c : document.graph.getConnections())
        EXPECT_NE (c.source.nodeID, FilterGraph::controllerNode);

    startPlayers();
    auto out = run (document, 4);
    EXPECT_GT (toneLevel (out.getReadPointer (0, block), out.getNumSamples() - block, rate, 440.0), 0.45);
    EXPECT_GT (toneLevel (out.getReadPointer (2, block), out.getNumSamples() - block, rate, 880.0), 0.45);
}

TEST (FilterGraph, NodesAreMadeOnlyFromKnownFormatsAndTypes)
{
    GraphEnvironment environment;
    ScriptedDialogs dialogs;
    FilterGraph document;
    // A null description returns null silently, with no dialog.
    EXPECT_EQ (document.addFilter (nullptr, 0, 0), nullptr);
    EXPECT_EQ (dialogs.count(), 0);

    InternalPluginFormat internal;
    // The graph was empty because createFixedNodes was not called, so this MIDI input is its only
    // node.
    EXPECT_NE (document.addFilter (internal.midiInDesc, 0.25, 0.1), nullptr);
    EXPECT_EQ (document.graph.getNumNodes(), 1);

    juce::PluginDescription unknownFormat;
    unknownFormat.pluginFormatName = "VST";
    unknownFormat.name = "Something";
    juce::PluginDescription unknownInternal;
    unknownInternal.pluginFormatName = "Internal";
    unknownInternal.name = "Reverb";

    struct Case
    {
        const juce::PluginDescription* description;
        const char* text;
    };
    // Each refusal shows exactly one warning with its own text, and the node count stays at 1.
    for (auto c : { Case { &unknownFormat, "No compatible plug-in format exists for this plug-in" },
                    Case { &unknownInternal, "Unable to load Internal plug-in" } })
    {
        dialogs.clear();
        EXPECT_EQ (document.addFilter (c.description, 0.5, 0.5), nullptr);
        ASSERT_EQ (dialogs.count(), 1);
        EXPECT_EQ (dialogs.shown()[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.shown()[0].title, "Couldn't create filter");
        EXPECT_EQ (dialogs.shown()[0].text, c.text);
    }
    EXPECT_EQ (document.graph.getNumNodes(), 1);
}

TEST (FilterGraph, DocumentFilesAreEmptyFilterGraphsAndAreRemembered)
{
    GraphEnvironment environment;
    auto& folder = environment.folder;
    FilterGraph document;
    EXPECT_EQ (document.getDocumentTitle(), "Unnamed");

    auto first = folder.getChildFile ("first.filtergraph");
    auto second = folder.getChildFile ("second.filtergraph");
    ASSERT_TRUE (document.saveDocument (first).wasOk());
    // An empty document saves as a bare FILTERGRAPH element with an XML header and CRLF line
    // endings.
    EXPECT_EQ (first.loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<FILTERGRAPH/>\r\n");
    ASSERT_TRUE (document.saveDocument (second).wasOk());

    auto lowerCase = folder.getChildFile ("lower.filtergraph");
    lowerCase.replaceWithText ("<filterGraph/>");
    // A root tag written in other letter case still loads.
    EXPECT_TRUE (document.loadDocument (lowerCase).wasOk());
    EXPECT_TRUE (document.loadDocument (first).wasOk());

    auto other = folder.getChildFile ("other.filtergraph");
    other.replaceWithText ("<SOMETHING/>");
    // A wrong root tag and a missing file give the same message.
    for (auto& bad : { other, folder.getChildFile ("missing.filtergraph") })
        EXPECT_EQ (document.loadDocument (bad).getErrorMessage(), "Not a valid filter graph file");

    // Newest first, no duplicates; failed loads are not remembered.
    EXPECT_EQ (document.getLastDocumentOpened(), first);
    // The list is kept as lines under this settings key. Saves and loads both add to it: first,
    // second, lower and then first again leave first, lower, second, with the repeated first moved
    // to the front.
    auto stored = juce::StringArray::fromLines (userSettings()->getValue ("recentFilterGraphFiles"));
    juce::StringArray expected;
    for (auto& file : { first, lowerCase, second })
        expected.add (file.getFullPathName());
    EXPECT_EQ (stored, expected);

    // Saving into a folder that does not exist reports failure.
    EXPECT_TRUE (document.saveDocument (folder.getChildFile ("no/such/folder/x.filtergraph")).failed());

    // The title is the file name without its extension.
    document.setFile (first);
    EXPECT_EQ (document.getDocumentTitle(), "first");
}
