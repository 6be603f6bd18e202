/*
 * Each PluginWindow adds itself to activePluginWindows when built and removes itself when
 * destroyed, so closeAllCurrentlyOpenWindows can reach every one; moving a window records its
 * position in its node's properties. GraphDocumentComponent builds the fixed nodes, gives the
 * graph to devicePlayer and attaches the device's audio and MIDI callbacks. The attached flag
 * stops them being added or removed twice. Destruction runs in reverse.
 */
#include "audio/GraphEditorPanel.h"

PluginWindow* pluginWindow = nullptr;
juce::String vstPath;
juce::OwnedArray<juce::PluginDescription> typesFound;

juce::Array<PluginWindow*> PluginWindow::activePluginWindows;
std::function<bool (const juce::KeyPress&)> PluginWindow::unusedKeyHandler;

PluginWindow::PluginWindow (const juce::String& title, juce::Component* editor, juce::AudioProcessorGraph::Node* node)
    : juce::DocumentWindow (title, juce::Colours::lightblue,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      owner (node)
{
    setUsingNativeTitleBar (true);
    setSize (400, 300);
    // The true flag makes the window follow the editor's size rather than keep 400 by 300.
    setContentOwned (editor, true);
    activePluginWindows.add (this);
}

PluginWindow::~PluginWindow()
{
    activePluginWindows.removeFirstMatchingValue (this);
    // Keeps the controller-window global from pointing at a deleted window.
    if (pluginWindow == this)
        pluginWindow = nullptr;
    clearContentComponent();
}

void PluginWindow::moved()
{
    if (owner != nullptr)
    {
        owner->properties.set ("uiLastX", getX());
        owner->properties.set ("uiLastY", getY());
    }
}

bool PluginWindow::keyPressed (const juce::KeyPress& key)
{
    return unusedKeyHandler != nullptr && unusedKeyHandler (key);
}

void PluginWindow::closeButtonPressed()
{
    pluginWindow = nullptr;
    // Nothing may touch members after this; the destructor has already unregistered the window.
    delete this;
}

void PluginWindow::closeAllCurrentlyOpenWindows()
{
    // Walks backwards because each delete removes that window from the array, shrinking it under
    // the loop.
    for (int i = activePluginWindows.size(); --i >= 0;)
        delete activePluginWindows[i];
}

//==============================================================================
GraphDocumentComponent::GraphDocumentComponent (juce::AudioDeviceManager* manager) : deviceManager (manager)
{
    filterGraph.createFixedNodes();
    devicePlayer.setProcessor (&filterGraph.graph);
    attachDevice();
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    detachDevice();
    deleteAllChildren();
    // The player drops the graph before the nodes are deleted.
    devicePlayer.setProcessor (nullptr);
    filterGraph.clear();
}

void GraphDocumentComponent::attachDevice()
{
    if (deviceManager == nullptr || attached)
        return;
    deviceManager->addAudioCallback (&deviceTiming);
    // An empty identifier: every enabled MIDI input reaches the MIDI input node.
    deviceManager->addMidiInputDeviceCallback ({}, &devicePlayer.getMidiMessageCollector());
    attached = true;
}

void GraphDocumentComponent::detachDevice()
{
    if (deviceManager == nullptr || ! attached)
        return;
    deviceManager->removeAudioCallback (&deviceTiming);
    deviceManager->removeMidiInputDeviceCallback ({}, &devicePlayer.getMidiMessageCollector());
    attached = false;
}
