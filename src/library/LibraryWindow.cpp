/*
 * Builds the library side panel: two searchable trees, one of audio tracks and one of shows, each
 * grouped into folders and rebuilt from database queries whenever the search text changes or the
 * database reports a change. Each rebuild makes a fresh root item, fills it row by row, and hands
 * it to installRoot, which swaps it in while keeping folders the user closed closed. Tree items
 * react to clicks, drags and file drops. Double-clicking a track empties both file players, loads
 * the track and its click track, and shows it in the timeline. LibraryTabs holds both trees,
 * observes the database and reports the selected ids, while LibraryPanel draws a logo above the
 * tabs and publishes itself through the global libraryPanel.
 */
#include "library/LibraryWindow.h"

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DbModels.h"
#include "data/MediaLibrary.h"
#include "editor/Timeline.h"
#include "library/LightShowList.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"

#include <set>

LibraryPanel* libraryPanel = nullptr;

// Returns true at the first path that names an existing file for which formatManager makes a
// reader. Paths that are not files are skipped, and it returns false for an empty list or when no
// format manager is set.
bool anyReadableAudioFile (const juce::StringArray& files)
{
    if (formatManager == nullptr)
        return false;

    for (auto& path : files)
    {
        juce::File file (path);
        if (! file.existsAsFile())
            continue;
        // A reader is made only to see whether the file can be read.
        if (std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file)); reader != nullptr)
            return true;
    }
    return false;
}

//==============================================================================
namespace
{
// Raised by each VovirTreeItem constructor and lowered by each destructor, so numLiveItems tells
// how many items exist across all trees.
int liveTreeItems = 0;
}

// The row height is the height of the drawing font plus 2 pixels.
VovirTreeItem::VovirTreeItem (const juce::String& itemName)
    : name (itemName), itemHeight ((int) juce::Font ("Arial", defFontSz, juce::Font::plain).getHeight() + 2)
{
    ++liveTreeItems;
}

VovirTreeItem::~VovirTreeItem()
{
    --liveTreeItems;
}

int VovirTreeItem::numLiveItems() noexcept
{
    return liveTreeItems;
}

// Selected rows get a filled background and the darkest text. Other rows use the text colour, or
// red when valid is false, which the track tree sets for tracks whose file is missing.
void VovirTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    if (isSelected())
        g.fillAll (complementColour);

    g.setFont (juce::Font ("Arial", defFontSz, juce::Font::plain));
    g.setColour (isSelected() ? darkestColour : (valid ? textColour : juce::Colours::red));
    g.drawText (name, 4, 0, width - 4, height, juce::Justification::centredLeft, true);
}

//==============================================================================
LibraryTreeItem::LibraryTreeItem (VovirTreeView& owner, int itemKind, int rowId, const juce::String& itemName)
    : VovirTreeItem (itemName), tree (owner), kind (itemKind), id (rowId)
{
}

// Root and folder rows accept drags described as "Song"; track rows never do.
bool LibraryTreeItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return kind != trackItem && details.description.toString() == "Song";
}

bool LibraryTreeItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    return anyReadableAudioFile (files);
}

// Every dropped path goes to the import unfiltered; isInterestedInFileDrag only lets the drop
// happen when at least one of them is a readable audio file.
void LibraryTreeItem::filesDropped (const juce::StringArray& files, int)
{
    if (mainWindow == nullptr)
        return;

    juce::Array<juce::File> dropped;
    for (auto& path : files)
        dropped.add (juce::File (path));
    mainWindow->importFiles (dropped);
}

void LibraryTreeItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (kind == trackItem)
        openTrack();
}

// Reads the track row by id and the row its click-track id points to. The click track is used only
// when that id is above zero and its file exists.
void LibraryTreeItem::openTrack()
{
    AudioFileModel track (id);
    AudioFileModel click (track.getClickTrackID());
    // What opening the track changes reaches the views once, at the end.
    const RaDatabase::ScopedNotificationHold hold (*RaDatabase::getInstance());

    if (track.checkFileExists())
    {
        // An open show is closed first: closing it lets go of its preloaded
        // tracks, which must not take the track opened here with them.
        if (setPlayer != nullptr && setPlayer->getCurrentSetId() != -1)
        {
            setPlayer->timeline->loadSet (-1, false);
            setPlayer->vertPanel->memoPanel->setSet (-1);
        }

        // Both players are emptied before anything is preloaded, so no source from an earlier
        // track or show stays loaded.
        for (auto* player : { filePlayer, filePlayerB })
            if (player != nullptr)
                player->unloadSources();

        const auto path = track.getFullPath();
        const bool haveClick = click.id > 0 && click.fileExists();
        const auto clickPath = click.getFullPath();

        // The main track goes to filePlayer and the click track to filePlayerB, each preloaded
        // first and then loaded with the same arguments.
        if (filePlayer != nullptr)
            filePlayer->preloadAudioFile (path, 0.0, 0.0);
        if (filePlayerB != nullptr && haveClick)
            filePlayerB->preloadAudioFile (clickPath, 0.0, 0.0);
        if (filePlayer != nullptr)
            filePlayer->loadFile (path, 0.0, 0.0, true);
        if (filePlayerB != nullptr && haveClick)
            filePlayerB->loadFile (clickPath, 0.0, 0.0, true);

        // A previewed track plays once; loopOnLoad stays set for the show player.
        RaTracks::toggleLooping();

        if (mainWindow != nullptr)
            mainWindow->switchToWindow (lightshowListPanel, -1);

        if (timeline != nullptr)
        {
            // The timeline drops any light show before taking this track's audio, and the
            // light-show list then opens the same track id.
            timeline->loadLightShow (-1, false);
            timeline->loadAudioFile (id);
            timeline->editor->repaint();
        }
        if (lightShowList != nullptr)
            lightShowList->openTrack (id);
    }
    else
    {
        // When the file is missing, nothing is loaded: the players are emptied and the display
        // reset, so no part of the previous track stays shown.
        for (auto* player : { filePlayer, filePlayerB })
            if (player != nullptr)
                player->unloadSources();
        if (mainWindow != nullptr)
            mainWindow->resetDisplay (true);
    }
}

//==============================================================================
SetsTreeItem::SetsTreeItem (VovirTreeView& owner, int itemKind, int rowId, const juce::String& itemName)
    : VovirTreeItem (itemName), tree (owner), kind (itemKind), id (rowId)
{
}

// Root and folder rows accept drags described as "Set"; show rows never do.
bool SetsTreeItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    return kind != showItem && details.description.toString() == "Set";
}

// Only show rows react to selection, passing their id to the set player panel; root and folder
// rows do nothing.
void SetsTreeItem::itemSelectionChanged (bool isNowSelected)
{
    if (isNowSelected && kind == showItem && mainWindow != nullptr)
        mainWindow->switchToWindow (setPlayerPanel, id);
}

void SetsTreeItem::itemClicked (const juce::MouseEvent&)
{
    // A second click on the selected show opens it again.
    if (isSelected())
        itemSelectionChanged (true);
}

//==============================================================================
VovirTreeView::VovirTreeView() : ColouredBox ("ColouredBox", darkerColour)
{
    // The icon is disabled because it only marks the search field and has no action.
    searchIcon = std::make_unique<VovirButton> ("", "zoom_48.png", "");
    searchIcon->setEnabled (false);
    addAndMakeVisible (*searchIcon);

    tree = std::make_unique<juce::TreeView>();
    tree->setRootItemVisible (false);
    // Keyboard focus moves from the tree to the search field.
    tree->setExplicitFocusOrder (1);
    addAndMakeVisible (*tree);

    searchField = std::make_unique<juce::TextEditor>();
    searchField->setExplicitFocusOrder (2);
    // Makes textEditorTextChanged run on each edit, so the tree is rebuilt on every keystroke.
    searchField->addListener (this);
    addAndMakeVisible (*searchField);
}

VovirTreeView::~VovirTreeView()
{
    // The tree does not own its root: deleteRootItem() deletes the root (and
    // with it every item) and detaches it. Detaching it first would leave
    // nothing to delete and leak the whole tree.
    tree->deleteRootItem();
}

// Null when no root is installed or the root is not a VovirTreeItem.
VovirTreeItem* VovirTreeView::getRoot() const
{
    return dynamic_cast<VovirTreeItem*> (tree->getRootItem());
}

// Only the root's direct children are compared. For example, if "Live" was closed in the old tree,
// the new tree's "Live" folder is set closed here, overriding the open state appendTo gave it.
void VovirTreeView::installRoot (std::unique_ptr<VovirTreeItem> root)
{
    // Folders come open; one the user closed stays closed across rebuilds (the
    // tree knows its folders by name).
    juce::StringArray closedFolders;
    if (auto* old = tree->getRootItem())
        for (int i = 0; i < old->getNumSubItems(); ++i)
            if (auto* folder = old->getSubItem (i); folder->mightContainSubItems() && ! folder->isOpen())
                closedFolders.add (folder->getUniqueName());

    for (int i = 0; i < root->getNumSubItems(); ++i)
        if (auto* folder = root->getSubItem (i); closedFolders.contains (folder->getUniqueName()))
            folder->setOpen (false);

    // The scan above reads the old root, so it must run before this line deletes it.
    tree->deleteRootItem();
    tree->setRootItem (root.release());
}

void VovirTreeView::textEditorTextChanged (juce::TextEditor&)
{
    // Highlight 0 asks no folder to be opened for a particular row.
    doRefresh (0, searchField->getText());
}

void VovirTreeView::resized()
{
    searchIcon->setBounds (5, 5, 22, 22);
    searchField->setBounds (32, 5, getWidth() - 37, 22);
    // The tree fills the space below the 32-pixel search strip, and its height is clamped to zero
    // on very short panels.
    tree->setBounds (0, 32, getWidth(), juce::jmax (0, getHeight() - 32));
}

void VovirTreeView::lookAndFeelChanged()
{
    colour = darkerColour;
    repaint();
}

//==============================================================================
LibraryTree::LibraryTree()
{
    // Several tracks can be selected at once, and getIdsOfSelectedTracks returns all of them.
    tree->setMultiSelectEnabled (true);
    doRefresh (0, {});
}

namespace
{
/** Folder items made on first use, kept in the order of their names; the root
    gets them after its own tracks. */
template <typename Item>
class FolderItems
{
public:
    // A folder item with id -1 is made for the first row under a name, and later rows with that
    // name get the same item. The map owns the items until appendTo.
    Item* get (VovirTreeView& tree, int kind, const juce::String& name)
    {
        auto found = folders.find (name);
        if (found == folders.end())
            found = folders.emplace (name, std::make_unique<Item> (tree, kind, -1, name)).first;
        return found->second.get();
    }

    // Ownership passes to root in the map's name order, and each folder is opened. The map is then
    // cleared, so a second call adds nothing.
    void appendTo (juce::TreeViewItem& root)
    {
        for (auto& [name, item] : folders)
        {
            item->setOpen (true);
            root.addSubItem (item.release());
        }
        folders.clear();
    }

private:
    std::map<juce::String, std::unique_ptr<Item>> folders;
};
} // namespace

// Tracks without a folder come first under the root, ordered by name by the query, followed by the
// folders; each folder's tracks keep the same name order.
void LibraryTree::doRefresh (int highlightId, juce::String filter)
{
    auto root = std::make_unique<LibraryTreeItem> (*this, trackRootItem, -1, "Songs");
    FolderItems<LibraryTreeItem> folders;
    auto& db = *RaDatabase::getInstance();

    if (db.isDbOpen())
    {
        // One read for the whole tree: a library holds thousands of tracks, and a
        // read per field would make every keystroke in the search field wait.
        std::set<int> withClick;
        db.forEachRow ("SELECT MainAudioFileID FROM AudioFiles WHERE MainAudioFileID >= 1",
                       [&] (auto& row) { withClick.insert (row.getIntField (0)); });

        // The filter is cleaned before it is spliced into the LIKE pattern. With an empty filter
        // the pattern matches every name.
        cleanStringForDb (filter);
        db.forEachRow ("SELECT AudioFileID,Name,Path,MainAudioFileID FROM AudioFiles WHERE Name LIKE '%" + filter
                           + "%' ORDER BY Name",
                       [&] (auto& row)
                       {
                           // Click-track rows are hidden. The track they point to appears instead,
                           // marked " | CLICK" from the withClick set read above.
                           if (row.getIntField (3) >= 1)
                               return; // the click track of another track

                           const int trackId = row.getIntField (0);
                           const auto path = row.getStringField (2);
                           const auto slash = path.lastIndexOfChar ('/');
                           // The folder is the stored path up to its last '/'. For example,
                           // "Live/Intro.wav" goes under the "Live" folder, while "Intro.wav" sits
                           // directly under the root.
                           const auto folder = slash < 0 ? juce::String() : path.substring (0, slash);

                           juce::TreeViewItem* parent = root.get();
                           if (folder.isNotEmpty())
                               parent = folders.get (*this, trackFolderItem, folder);

                           auto name = row.getStringField (1);
                           if (withClick.count (trackId) > 0)
                               name << " | CLICK";

                           auto* item = new LibraryTreeItem (*this, trackItem, trackId, name);
                           // A track is marked invalid, and drawn red, when its path is empty or
                           // no file exists at mediaFolder plus that path.
                           item->valid = path.isNotEmpty() && juce::File (mediaFolder + path).existsAsFile();
                           parent->addSubItem (item);
                           // The parent is opened so the highlighted track is visible; for a
                           // root-level track this opens the hidden root.
                           if (highlightId != 0 && trackId == highlightId)
                               parent->setOpen (true);
                       });
    }

    folders.appendTo (*root);
    installRoot (std::move (root));
}

//==============================================================================
SetsTree::SetsTree()
{
    // One show at a time, so getIdOfSelectedShow reads only the first selected item.
    tree->setMultiSelectEnabled (false);
    doRefresh (0, {});
}

void SetsTree::doRefresh (int highlightId, juce::String filter)
{
    auto root = std::make_unique<SetsTreeItem> (*this, showRootItem, -1, "Shows");
    FolderItems<SetsTreeItem> folders;

    auto& db = *RaDatabase::getInstance();
    if (db.isDbOpen())
    {
        cleanStringForDb (filter);
        // The Folder column is used as the folder name as it stands, with no path splitting and no
        // file check.
        db.forEachRow ("SELECT SetID,Name,Folder FROM Sets WHERE Name LIKE '%" + filter + "%' ORDER BY Name",
                       [&] (auto& row)
                       {
                           const int showId = row.getIntField (0);
                           const auto folder = row.getStringField (2);
                           juce::TreeViewItem* parent = root.get();
                           if (folder.isNotEmpty())
                               parent = folders.get (*this, showFolderItem, folder);

                           parent->addSubItem (new SetsTreeItem (*this, showItem, showId, row.getStringField (1)));
                           if (highlightId != 0 && showId == highlightId)
                               parent->setOpen (true);
                       });
    }

    folders.appendTo (*root);
    installRoot (std::move (root));
}

//==============================================================================
LibraryTabs::LibraryTabs() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    setTabBarDepth (30);
    setIndent (4);

    trackTree = std::make_unique<LibraryTree>();
    showTree = std::make_unique<SetsTree>();
    // With false, the tabs do not own the trees; the unique_ptr members do, and the destructor's
    // clearTabs removes them from the tabs before those members are destroyed.
    addTab ("Track Library", darkerColour, trackTree.get(), false);
    addTab ("Show Library", darkerColour, showTree.get(), false);

    // Registers for dbChanged; the destructor unregisters before anything else is torn down.
    RaDatabase::getInstance()->addObserver (this);
}

LibraryTabs::~LibraryTabs()
{
    RaDatabase::getInstance()->removeObserver (this);
    clearTabs();
}

// The fields are cleared without notification, so textEditorTextChanged does not rebuild the trees
// a second time before the explicit full rebuilds below.
void LibraryTabs::doRefresh()
{
    trackTree->searchField->setText ({}, juce::dontSendNotification);
    showTree->searchField->setText ({}, juce::dontSendNotification);
    trackTree->doRefresh (0, {});
    showTree->doRefresh (0, {});
}

// The root and folder rows carry id -1 and are left out, so only track ids are returned.
std::vector<int> LibraryTabs::getIdsOfSelectedTracks() const
{
    std::vector<int> ids;
    auto& view = *trackTree->tree;
    for (int i = 0; i < view.getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<LibraryTreeItem*> (view.getSelectedItem (i)); item != nullptr && item->id != -1)
            ids.push_back (item->id);
    return ids;
}

// Returns -1 when nothing is selected; a selected folder also yields -1, as that is its id.
int LibraryTabs::getIdOfSelectedShow() const
{
    auto* item = dynamic_cast<SetsTreeItem*> (showTree->tree->getSelectedItem (0));
    return item != nullptr ? item->id : -1;
}

// Returns 0 when the path is not readable audio or no row was added; otherwise it returns the new
// row's id. Setting MainAudioFileID hides this row from the track tree and marks the main track "
// | CLICK" on the next rebuild.
int LibraryTabs::addNewClickTrack (int mainAudioFileId, const juce::String& path)
{
    if (! anyReadableAudioFile (juce::StringArray (path)))
        return 0;

    AudioFileModel click;
    click.addNewFromPath (path);
    if (click.id <= 0)
        return 0;
    click.setIntField ("MainAudioFileID", mainAudioFileId);
    return click.id;
}

// A change to either table rebuilds the track tree with the changed id as highlight. For example,
// a change to track 42 opens the folder that holds track 42.
void LibraryTabs::dbChanged (const char* table, int id, DbChangeType)
{
    const juce::String changed (table);
    if (changed == "AudioFiles" || changed == "Sets")
    {
        // The whole library is shown again, opened at the changed track.
        trackTree->searchField->setText ({}, juce::dontSendNotification);
        trackTree->doRefresh (id, {});
    }
}

void LibraryTabs::currentTabChanged (int newCurrentTabIndex, const juce::String&)
{
    // Index 1 is the "Show Library" tab, added second in the constructor.
    if (newCurrentTabIndex == 1 && mainWindow != nullptr)
        mainWindow->switchToWindow (setPlayerPanel, -1);
}

// Tab backgrounds were set from darkerColour when added, so they are set again to the current
// value.
void LibraryTabs::lookAndFeelChanged()
{
    juce::TabbedComponent::lookAndFeelChanged();
    for (int i = 0; i < getNumTabs(); ++i)
        setTabBackgroundColour (i, darkerColour);
}

//==============================================================================
LibraryPanel::LibraryPanel()
{
    libraryPanel = this;
    logo = EmbeddedImages::getImage ("rascreenlogo_png");
    tabs = std::make_unique<LibraryTabs>();
    addAndMakeVisible (*tabs);
}

int LibraryPanel::logoHeight() const
{
    if (! logo.isValid())
        return 0;
    if (logo.getWidth() <= getWidth() || getWidth() <= 0)
        return logo.getHeight();
    // Scaled to keep the aspect ratio when the logo is wider than the panel. For example, a
    // 400×100 logo in a 200-pixel-wide panel gets a height of 50.
    return juce::roundToInt (logo.getHeight() * (double) getWidth() / logo.getWidth());
}

void LibraryPanel::paint (juce::Graphics& g)
{
    g.fillAll (darkestColour);
    if (logo.isValid())
    {
        auto height = logoHeight();
        // The drawing area is never wider than the panel, and centred placement fits the logo into
        // it without stretching.
        auto width = juce::jmin (getWidth(), logo.getWidth());
        g.drawImage (logo, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                     juce::RectanglePlacement::centred);
    }
}

void LibraryPanel::resized()
{
    auto top = logoHeight();
    // The tabs start right under the logo and fill the rest of the panel, with their height
    // clamped to zero.
    tabs->setBounds (0, top, getWidth(), juce::jmax (0, getHeight() - top));
}
