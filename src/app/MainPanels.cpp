/*
 * Builds the main window's nested layout: VertPanel stacks a HorPanel above the timeline with a
 * draggable bar between them, HorPanel places the library beside a RightPanel, and RightPanel
 * holds three views that are each added hidden and sized to fill it. Building RightPanel sets the
 * module globals songEditor and lightShowList. VertPanel's destructor clears these together with
 * the other view globals and its callback, so any reader of them must expect null.
 */
#include "app/MainPanels.h"

#include "audio/FilePlayerProcessor.h"
#include "audio/GraphEditorPanel.h"
#include "editor/SongEditor.h"
#include "editor/Timeline.h"
#include "library/LightShowList.h"
#include "library/LibraryWindow.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "ui/PreferencesWindow.h"
#include "ui/ColourScheme.h"

// Set once RightPanel is built and reset to null in VertPanel's destructor; null before and after
// that span.
SongEditor* songEditor = nullptr;
LightShowList* lightShowList = nullptr;

//==============================================================================
RightPanel::RightPanel() : ColouredBox ("ColouredBox", lighterColour)
{
    auto* list = new LightShowList();
    auto* editor = new SongEditor();
    auto* player = new SetPlayer(); // sets the global setPlayer

    views[lightshowListPanel] = list;
    views[songEditorPanel] = editor;
    views[setPlayerPanel] = player;

    // addChildComponent leaves each view hidden, so none shows until one is made visible.
    for (auto* view : views)
        addChildComponent (view);

    // Published only after all three views exist and have a parent.
    songEditor = editor;
    lightShowList = list;
}

void RightPanel::resized()
{
    // Every view gets the full area, hidden ones too, so changing which one is visible needs no
    // layout pass.
    for (auto* view : views)
        view->setBounds (getLocalBounds());
}

void RightPanel::lookAndFeelChanged()
{
    // The constructor copied lighterColour only once, so it is read again here before repainting.
    colour = lighterColour;
    repaint();
}

//==============================================================================
HorPanel::HorPanel (juce::AudioDeviceManager& deviceManager) : ColouredBox ("ColouredBox", lighterColour)
{
    // Kept as a hidden child only for its graph, which runShowCheck reads through horPanel; it is
    // never laid out.
    graphComponent = new GraphDocumentComponent (&deviceManager);
    addChildComponent (graphComponent); // never visible

    addAndMakeVisible (new LibraryPanel()); // sets the global libraryPanel

    // Negative sizes are proportions of the width: the library may take 10% to 80% and starts at
    // 25%, the bar is fixed at 6 pixels, and the right panel may take 10% to 80% and starts at
    // 75%.
    layout.setItemLayout (0, -0.1, -0.8, -0.25);
    layout.setItemLayout (1, 6, 6, 6);
    layout.setItemLayout (2, -0.1, -0.8, -0.75);

    // The bar drags item 1 of the same layout; true makes it a vertical bar that moves sideways.
    resizerBar = new juce::StretchableLayoutResizerBar (&layout, 1, true);
    addAndMakeVisible (resizerBar);

    rightPanel = new RightPanel();
    addAndMakeVisible (rightPanel);

    // Tracks dragged from the track tree into a show are the selected ones, in order.
    if (setPlayer != nullptr)
        setPlayer->timeline->setSelectedTracksProvider (
            []
            {
                // Built afresh at each drag, so it follows the tree's selection at that moment;
                // empty once the library panel is gone.
                juce::Array<int> ids;
                if (libraryPanel != nullptr)
                    for (auto id : libraryPanel->tabs->getIdsOfSelectedTracks())
                        ids.add (id);
                return ids;
            });
}

void HorPanel::resized()
{
    // With the library shown, false lays the three items side by side across the width and the
    // last true stretches each to the full height; otherwise the right panel alone takes the whole
    // area.
    if (showLibrary)
    {
        juce::Component* items[] = { libraryPanel, resizerBar, rightPanel };
        layout.layOutComponents (items, 3, 0, 0, getWidth(), getHeight(), false, true);
    }
    else
    {
        rightPanel->setBounds (getLocalBounds());
    }
}

void HorPanel::lookAndFeelChanged()
{
    colour = lighterColour;
    repaint();
}

//==============================================================================
VertPanel::VertPanel (juce::AudioDeviceManager& deviceManager) : ColouredBox ("ColouredBox", lighterColour)
{
    horPanel = new HorPanel (deviceManager);
    addAndMakeVisible (horPanel);

    // Proportions of the height: the upper panel 10% to 80%, starting at 60%; the 6-pixel bar; the
    // timeline 10% to 80%, starting at 40%.
    layout.setItemLayout (0, -0.1, -0.8, -0.6);
    layout.setItemLayout (1, 6, 6, 6);
    layout.setItemLayout (2, -0.1, -0.8, -0.4);

    resizerBar = new juce::StretchableLayoutResizerBar (&layout, 1, false);
    addAndMakeVisible (resizerBar);

    addAndMakeVisible (new Timeline()); // sets the global timeline

    // Tests the global on each call, since the library panel may be gone by the time the folder
    // changes.
    onMediaFolderChanged = []
    {
        if (libraryPanel != nullptr)
            libraryPanel->tabs->doRefresh();
    };
}

VertPanel::~VertPanel()
{
    // The views' globals go with them.
    onMediaFolderChanged = nullptr;
    // This body runs before ColouredBox's destructor deletes the children, so these globals are
    // already null while their views are destroyed.
    libraryPanel = nullptr;
    songEditor = nullptr;
    lightShowList = nullptr;
    // Children (the graph component first among them) are deleted by ColouredBox.
}

void VertPanel::restoreTimeline()
{
    // The global timeline can be moved into another parent; this puts it back, and does nothing
    // when it is null or already a child here.
    if (timeline != nullptr && timeline->getParentComponent() != this)
        addAndMakeVisible (timeline);
}

void VertPanel::resized()
{
    if (showTimeline)
    {
        juce::Component* items[] = { horPanel, resizerBar, timeline };
        // true stacks the items from top to bottom, each stretched to the full width.
        layout.layOutComponents (items, 3, 0, 0, getWidth(), getHeight(), true, true);
    }
    else
    {
        horPanel->setBounds (getLocalBounds());
    }
}

void VertPanel::lookAndFeelChanged()
{
    colour = lighterColour;
    repaint();
}
