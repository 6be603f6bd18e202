/*
 * Drives the host's main window the way a user would while a show plays: act() draws one of eight
 * actions with equal chance from the seeded generator and reports the action's name and whether it
 * ran a modal loop. The actions reach the library panel, the main window, the plug-in window and
 * the database, so act() is called on the message thread. The two modal cases return only after
 * their window has closed again.
 */
#include "gui/UiStress.h"

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "audio/GraphEditorPanel.h"
#include "data/RaDatabase.h"
#include "library/LibraryWindow.h"
#include "midi/MidiEventsWindow.h"

UiStress::Action UiStress::act()
{
    switch (std::uniform_int_distribution<int> (0, 7) (random))
    {
        case 0:
            browse();
            return { "browse a tree", false };
        case 1:
            filter();
            return { "filter the tracks", false };
        case 2:
            resize();
            return { "resize the window", false };
        case 3:
            toggleControllerWindow();
            return { "open or close the controller window", false };
        case 4:
            editUndoRedo();
            return { "edit, undo and redo", false };
        case 5:
            libraryPanel->tabs->setCurrentTabIndex ((int) (random() % 2));
            return { "switch library tabs", false };
        case 6:
            whileOpenFor (1000, [this] { window.showPreferences(); });
            return { "open and close the preferences", true };
        default:
            whileOpenFor (1000, [] { openMidiChunkEditor(); });
            return { "open and close the MIDI chunk editor", true };
    }
}

/** Opens a modal window (its own loop runs until it closes: the show plays on
    meanwhile) and closes it after a while, as a user would. */
void UiStress::whileOpenFor (int ms, const std::function<void()>& open)
{
    // The closing timer is set before open() is called, because open() runs the modal window's own
    // loop and returns only once that timer has closed it.
    juce::Timer::callAfterDelay (ms,
                                 []
                                 {
                                     if (auto* modal = juce::Component::getCurrentlyModalComponent())
                                         modal->exitModalState (0);
                                 });
    open();
}

void UiStress::browse()
{
    auto& tabs = *libraryPanel->tabs;
    VovirTreeView* view = random() % 2 == 0 ? static_cast<VovirTreeView*> (tabs.trackTree.get())
                                            : static_cast<VovirTreeView*> (tabs.showTree.get());
    auto* root = view->getRoot();
    // A tree with no top-level items is left alone, since there is nothing to pick from.
    if (root == nullptr || root->getNumSubItems() == 0)
        return;
    auto* folder = root->getSubItem ((int) (random() % (unsigned) root->getNumSubItems()));
    folder->setOpen (! folder->isOpen());
    if (folder->getNumSubItems() > 0)
        folder->getSubItem ((int) (random() % (unsigned) folder->getNumSubItems()))->setSelected (true, true);
    view->tree->scrollToKeepItemVisible (folder);
}

void UiStress::filter()
{
    auto& field = *libraryPanel->tabs->trackTree->searchField;
    // Two of the six entries are empty, so a third of the picks clear the filter again.
    static const char* const filters[] = { "Song 1", "Song 2", "Take", "3", "", "" };
    field.setText (filters[random() % 6], juce::sendNotification);
}

void UiStress::resize()
{
    // Both bounds of each range are included.
    window.setSize (std::uniform_int_distribution<int> (800, 1250) (random),
                    std::uniform_int_distribution<int> (600, 980) (random));
}

void UiStress::toggleControllerWindow()
{
    if (pluginWindow != nullptr)
        pluginWindow->closeButtonPressed();
    else
        window.doViewPlugin();
}

void UiStress::editUndoRedo()
{
    auto tracks = RaDatabase::getInstance()->getAudioFiles ({});
    if (tracks.empty())
        return;
    auto& track = tracks[(size_t) random() % tracks.size()];
    auto* db = RaDatabase::getInstance();
    db->startTransaction ("Edit description");
    // The counter gives each edit a new text, and undo then redo leaves that text in place.
    track.setStringField ("Desc", "Edited " + juce::String (++edits));
    db->endTransaction();
    db->undoStep();
    db->redoStep();
}
