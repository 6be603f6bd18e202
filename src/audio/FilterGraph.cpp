/*
 * Wraps a juce::AudioProcessorGraph as a file-based document. createFixedNodes builds the device
 * input, output and two file-player nodes, and connectNodes wires the controller and players to
 * device channels. addTimecodeNode and routeTimecode then add a timecode node and steer it onto
 * one output channel. Each successful structural change calls changed(), so the document counts as
 * modified. Loading and saving only check or write an empty FILTERGRAPH element and record the
 * file in a recent-files list kept in user settings under recentFilesKey.
 */
#include "audio/FilterGraph.h"

#include "app/Globals.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/GraphEditorPanel.h"
#include "audio/InternalFilters.h"
#include "audio/TimecodeOutput.h"
#include "ui/UserDialogs.h"

namespace
{
// Runs queued messages for up to the given time. It does so only when a MessageManager already
// exists and this is its thread; otherwise it returns at once.
void runMessageLoopFor (int milliseconds)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        messages->runDispatchLoopUntil (milliseconds);
}

// Rebuilt from the settings string on every call; with no settings object the list is empty.
juce::RecentlyOpenedFilesList recentFiles()
{
    juce::RecentlyOpenedFilesList list;
    if (auto* settings = userSettings())
        list.restoreFromString (settings->getValue (FilterGraph::recentFilesKey));
    return list;
}

// A read-modify-write of the stored list: addFile puts the file at index 0, which
// getLastDocumentOpened reads back. With no settings object nothing is stored.
void rememberFile (const juce::File& file)
{
    if (auto* settings = userSettings())
    {
        auto list = recentFiles();
        list.addFile (file);
        settings->setValue (FilterGraph::recentFilesKey, list.toString());
    }
}
} // namespace

FilterGraph::FilterGraph()
    : juce::FileBasedDocument (".filtergraph", "*.filtergraph", "Load a filter graph", "Save a filter graph")
{
}

FilterGraph::~FilterGraph()
{
    // The players die with the graph.
    graph.clear();
}

// Returns a pointer to the instance the graph now owns. A null description gives null silently. A
// failed creation gives null with a dialog. A failed addNode gives null without one.
juce::AudioPluginInstance* FilterGraph::addFilter (const juce::PluginDescription* description, double x, double y)
{
    if (description == nullptr)
        return nullptr;

    // Shown unchanged when audioFormatManager is null; otherwise createPluginInstance can replace
    // it with its own reason.
    juce::String error ("No compatible plug-in format exists for this plug-in");
    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (audioFormatManager != nullptr)
    {
        // Before the device has prepared the graph the instance starts at 44.1 kHz, 512 frames.
        const auto rate = graph.getSampleRate() > 0.0 ? graph.getSampleRate() : 44100.0;
        const auto block = graph.getBlockSize() > 0 ? graph.getBlockSize() : 512;
        instance = audioFormatManager->createPluginInstance (*description, rate, block, error);
    }

    if (instance == nullptr)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Couldn't create filter", error);
        return nullptr;
    }

    // Taken before the move, because instance is empty afterwards.
    auto* raw = instance.get();
    if (auto node = graph.addNode (std::move (instance)))
    {
        node->properties.set ("x", x);
        node->properties.set ("y", y);
        changed();
        return raw;
    }
    return nullptr;
}

// The call order must match the fixed NodeIDs: audio input 1, MIDI input 2, audio output 3,
// filePlayer 4, filePlayerB 5. Reordering these calls would make the constants name the wrong
// nodes.
void FilterGraph::createFixedNodes()
{
    InternalPluginFormat internalFormat;
    addFilter (internalFormat.audioInDesc, 0.5, 0.1);
    addFilter (internalFormat.midiInDesc, 0.25, 0.1);
    addFilter (internalFormat.audioOutDesc, 0.5, 0.9);

    // Holds a reference, so each copy made by the loop still assigns through to filePlayer or
    // filePlayerB.
    struct Player
    {
        FilePlayerProcessor*& global;
        double x, y;
    };
    for (auto player : { Player { filePlayer, 0.1, 0.3 }, Player { filePlayerB, 0.5, 0.5 } })
    {
        auto processor = std::make_unique<FilePlayerProcessor>();
        auto* raw = processor.get();
        if (auto node = graph.addNode (std::move (processor)))
        {
            node->properties.set ("x", player.x);
            node->properties.set ("y", player.y);
            // Set only when the node was added; if addNode fails, the global keeps its previous
            // value.
            player.global = raw;
            changed();
        }
    }
}

// addConnection refuses connections it cannot make, such as a channel the node lacks or one
// already present; those return false and leave the document unmarked.
bool FilterGraph::connect (NodeID source, int sourceChannel, NodeID destination, int destinationChannel)
{
    if (graph.addConnection ({ { source, sourceChannel }, { destination, destinationChannel } }))
    {
        changed();
        return true;
    }
    return false;
}

// Each accepted connection adds one. If the output node has only two channels, the two click
// connections to outputs 2 and 3 fail, so at most 7 are made.
int FilterGraph::connectNodes (NodeID controller)
{
    constexpr auto midi = juce::AudioProcessorGraph::midiChannelIndex;
    int made = 0;
    made += connect (midiInputNode, midi, controller, midi) ? 1 : 0;
    made += connect (audioInputNode, 0, controller, 0) ? 1 : 0;
    made += connect (audioInputNode, 1, controller, 1) ? 1 : 0;
    made += connect (backingTrackNode, 0, controller, 0) ? 1 : 0;
    made += connect (backingTrackNode, 1, controller, 1) ? 1 : 0;
    made += connect (backingTrackNode, 0, audioOutputNode, 0) ? 1 : 0;
    made += connect (backingTrackNode, 1, audioOutputNode, 1) ? 1 : 0;
    made += connect (clickTrackNode, 0, audioOutputNode, 2) ? 1 : 0;
    made += connect (clickTrackNode, 1, audioOutputNode, 3) ? 1 : 0;
    return made;
}

// Calling it again returns the existing node's processor instead of adding a second node.
TimecodeOutput* FilterGraph::addTimecodeNode()
{
    if (auto* existing = graph.getNodeForId (timecodeNode))
        return dynamic_cast<TimecodeOutput*> (existing->getProcessor());

    auto processor = std::make_unique<TimecodeOutput>();
    auto* raw = processor.get();
    auto node = graph.addNode (std::move (processor));
    if (node == nullptr)
        return nullptr;
    node->properties.set ("x", 0.3);
    node->properties.set ("y", 0.7);
    timecodeNode = node->nodeID;
    if (auto* backing = graph.getNodeForId (backingTrackNode))
        raw->setSource (dynamic_cast<FilePlayerProcessor*> (backing->getProcessor()));
    // Only so that the graph runs the node after the player: it ignores the signal.
    connect (backingTrackNode, 0, timecodeNode, 0);
    // And before the controller, which takes the node's timecode labels for the
    // block it is about to process: the node's MIDI output (always empty) feeds it.
    if (graph.getNodeForId (controllerNode) != nullptr)
        connect (timecodeNode, juce::AudioProcessorGraph::midiChannelIndex, controllerNode,
                 juce::AudioProcessorGraph::midiChannelIndex);
    // Published only after the node and its ordering connections exist.
    timecodeOutput = raw;
    changed();
    return raw;
}

// Every earlier timecode-to-output connection is dropped first, so at most one LTC route remains.
// Example: 4 removes the click's right channel and connects LTC to output index 3. Example: 5
// restores the click's right channel if it is missing and connects LTC to index 4. Values below 4
// route nowhere and return false.
bool FilterGraph::routeTimecode (int ltcChannel)
{
    for (auto c : graph.getConnections())
        if (c.source.nodeID == timecodeNode && c.destination.nodeID == audioOutputNode)
            graph.removeConnection (c);

    const bool replacesClick = ltcChannel == 4;
    const juce::AudioProcessorGraph::Connection clickRight { { clickTrackNode, 1 }, { audioOutputNode, 3 } };
    if (replacesClick)
        graph.removeConnection (clickRight);
    else if (! graph.isConnected (clickRight) && graph.getNodeForId (clickTrackNode) != nullptr)
        connect (clickTrackNode, 1, audioOutputNode, 3);

    if (ltcChannel < 4 || graph.getNodeForId (timecodeNode) == nullptr)
        return false;
    return connect (timecodeNode, 0, audioOutputNode, ltcChannel - 1);
}

// Windows go first because each keeps a raw Node pointer that graph.clear would leave dangling.
// Queued messages get up to a second to run before and after the nodes are deleted.
void FilterGraph::clear()
{
    PluginWindow::closeAllCurrentlyOpenWindows();
    runMessageLoopFor (1000);

    graph.clear(); // the players clear filePlayer and filePlayerB as they go
    changed();
    runMessageLoopFor (1000);
}

//==============================================================================
juce::String FilterGraph::getDocumentTitle()
{
    // A document never saved, or whose file is gone, shows as "Unnamed".
    if (! getFile().existsAsFile())
        return "Unnamed";
    return getFile().getFileNameWithoutExtension();
}

// Only the root tag is checked, case-insensitively. The graph is untouched, yet the file still
// joins the recent list.
juce::Result FilterGraph::loadDocument (const juce::File& file)
{
    auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("FILTERGRAPH"))
        return juce::Result::fail ("Not a valid filter graph file");

    // The document holds no nodes: the graph stays as it is.
    rememberFile (file);
    return juce::Result::ok();
}

// Writes an empty FILTERGRAPH element; if the write fails, the recent list is left unchanged.
juce::Result FilterGraph::saveDocument (const juce::File& file)
{
    juce::XmlElement xml ("FILTERGRAPH");
    // UTF-8, lines wrapped at 60, "\r\n" line ends: JUCE's default text format.
    if (! xml.writeTo (file, juce::XmlElement::TextFormat()))
        return juce::Result::fail ("Couldn't write to the file");

    rememberFile (file);
    return juce::Result::ok();
}

// With an empty list this gives a default File.
juce::File FilterGraph::getLastDocumentOpened()
{
    return recentFiles().getFile (0);
}

void FilterGraph::setLastDocumentOpened (const juce::File& file)
{
    rememberFile (file);
}
