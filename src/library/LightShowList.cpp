/*
 * Shows and manages the lightshows of one track: LsList caches the lightshow names and ids of the
 * opened track from the database, LsInfoPanel shows and edits the selected one's note, LsMemoPanel
 * shows memo text, and LightShowList ties them together with two toolbars, a title and a
 * click-track row. openTrack fills the list, and the list's change messages reach
 * changeListenerCallback, which loads the selected lightshow into the info panel and the global
 * timeline and sets its trim times on both global players. The same callback hears filePlayer's
 * change messages and keeps the play and loop buttons in step with it. LsMemoPanel registers
 * itself in the global editorMemoDisplay for as long as it exists.
 */
#include "library/LightShowList.h"

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/MainPanels.h"
#include "app/StartupSettings.h"
#include "app/TipDialog.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DbModels.h"
#include "data/SqlText.h"
#include "editor/Timeline.h"
#include "library/LibraryWindow.h"
#include "lighting/VovirLink.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "ui/ColourScheme.h"
#include "ui/FontFallback.h"
#include "ui/UserDialogs.h"

namespace
{
// Shows a message box with no icon and no button texts passed, owned by dialogOwner(); it is used
// both to turn down an action and as a plain note before the click-track file chooser.
void refusal (const juce::String& title, const juce::String& text)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, title, text, {}, dialogOwner());
}

// Draws a 2-pixel frame just outside r, black on top and left and white on bottom and right. For r
// at (15,45) sized 100x50 the frame spans (13,43) to (117,97).
void drawBevel (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto outer = r.expanded (2);
    g.setColour (juce::Colours::black);
    g.fillRect (outer.getX(), outer.getY(), outer.getWidth(), 2);
    g.fillRect (outer.getX(), outer.getY(), 2, outer.getHeight());
    g.setColour (juce::Colours::white);
    g.fillRect (outer.getX(), outer.getBottom() - 2, outer.getWidth(), 2);
    g.fillRect (outer.getRight() - 2, outer.getY(), 2, outer.getHeight());
}

// Placeholder shown for a lightshow with an empty note; copyLightShow compares the shown text
// against it so the placeholder is never copied as a note.
const char* const noDescription = "<double-click to enter a description>";
} // namespace

//==============================================================================
LsList::LsList() : juce::ListBox ("Lightshows", nullptr)
{
    setModel (this); // its empty area takes the scheme's list colour from the look and feel
}

// Selection survives a reload by name: with an empty selectName the currently selected name is
// kept, and when no row matches, row 0 is selected.
void LsList::reloadFromDb (int audioFileId, juce::String selectName)
{
    // Read before the vectors are cleared below, since getSelectedName looks up names.
    if (selectName.isEmpty())
        selectName = getSelectedName();

    names.clear();
    ids.clear();
    updateContent();

    int selectRowIndex = 0;
    for (auto& lightShow : AudioFileModel (audioFileId).getLightShows())
    {
        const auto name = lightShow.getStringField ("Name");
        if (name == selectName)
            selectRowIndex = (int) names.size();
        names.push_back (name);
        ids.push_back (lightShow.id);
    }
    updateContent();
    repaint();

    if (! names.empty())
    {
        // Selecting the row also reaches selectedRowsChanged; change messages are asynchronous and
        // coalesced, so listeners usually handle the selection once.
        selectRow (selectRowIndex, false, true);
        scrollToEnsureRowIsOnscreen (selectRowIndex);
    }
    // Sent even for an empty list, so listeners re-read the selection after every reload.
    sendChangeMessage();
}

int LsList::getSelectedId() const
{
    const auto row = getSelectedRow();
    // Gives -1 both when nothing is selected and when the row lies outside the cached ids.
    return juce::isPositiveAndBelow (row, (int) ids.size()) ? ids[(size_t) row] : -1;
}

juce::String LsList::getSelectedName() const
{
    const auto row = getSelectedRow();
    return juce::isPositiveAndBelow (row, (int) names.size()) ? names[(size_t) row] : juce::String();
}

void LsList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const bool isRow = juce::isPositiveAndBelow (row, (int) names.size());
    // The list box may ask for rows past the end; those are drawn with an empty name.
    paintNameRow (g, isRow ? names[(size_t) row] : juce::String(), width, height, rowIsSelected);
}

void LsList::selectedRowsChanged (int)
{
    // Each selection change is passed on as a change message; LightShowList reacts to it.
    sendChangeMessage();
}

void LsList::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    renameRow (row);
}

void LsList::renameRow (int row)
{
    // Rows outside the cache are ignored, and a cancelled dialog leaves the name unchanged.
    if (! juce::isPositiveAndBelow (row, (int) ids.size()))
        return;

    auto answer = userDialogs().askForFields ("Edit lightshow name...", { { "Name", names[(size_t) row], "Name" } },
                                              dialogOwner());
    if (! answer.has_value())
        return;

    // The database is written first, then only the cached name and its row are updated, so the
    // list is not reloaded and the selection stays.
    LightShowModel (ids[(size_t) row]).setStringField ("Name", (*answer)[0]);
    names[(size_t) row] = (*answer)[0];
    repaintRow (row);
}

//==============================================================================
DescLabel::DescLabel()
{
    // Never edited in place: the text is read-only with the caret hidden, and a double click asks
    // the owner to open a dialog instead.
    setReadOnly (true);
    setMultiLine (true, true);
    setFont (raFont (defFontSz));
    setScrollBarThickness (16);
    setColour (juce::TextEditor::backgroundColourId, darkerColour);
    setCaretVisible (false);
}

void DescLabel::mouseDoubleClick (const juce::MouseEvent&)
{
    sendChangeMessage();
}

void DescLabel::lookAndFeelChanged()
{
    juce::TextEditor::lookAndFeelChanged();
    // darkerColour is read again so the new scheme's value replaces the one set in the
    // constructor.
    setColour (juce::TextEditor::backgroundColourId, darkerColour);
}

//==============================================================================
LsInfoPanel::LsInfoPanel() : ColouredBox ("LsInfoPanel", darkerColour)
{
    addAndMakeVisible (descLabel);
    descLabel.addChangeListener (this);
}

LsInfoPanel::~LsInfoPanel()
{
    descLabel.removeChangeListener (this);
}

void LsInfoPanel::showLightShow (int id)
{
    lightShowId = id;
    // -1 clears the text; a real lightshow with an empty note shows the placeholder. The stored id
    // is what editDescription edits.
    const auto note = id != -1 ? LightShowModel (id).getStringField ("Note") : juce::String();
    descLabel.setText (note.isEmpty() && id != -1 ? juce::String (noDescription) : note, false);
}

void LsInfoPanel::editDescription()
{
    if (lightShowId == -1)
        return;

    // The dialog starts from the stored note, not from the label text, so the placeholder is never
    // offered for editing.
    auto text = userDialogs().askForTextBlock (
        "Edit lightshow description:", LightShowModel (lightShowId).getStringField ("Note"), 400, 150, dialogOwner());
    if (! text.has_value())
        return;

    LightShowModel (lightShowId).setStringField ("Note", *text);
    // Re-reading from the database makes the label show the placeholder again if the note was
    // emptied.
    showLightShow (lightShowId);
}

void LsInfoPanel::resized()
{
    descLabel.setBounds (getLocalBounds());
}

void LsInfoPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the description label's double clicks lead to the edit dialog.
    if (source == &descLabel)
        editDescription();
}

//==============================================================================
LsMemoPanel::LsMemoPanel() : ColouredBox ("LsMemoPanel", darkestColour)
{
    label.setFont (juce::Font (raFontName, memoFontSz, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
    label.setMinimumHorizontalScale (0.75f);
    addAndMakeVisible (label);
    // Registers this panel as the global memo display; the destructor clears the global only if it
    // still points here, so a newer panel's registration is kept.
    editorMemoDisplay = this;
}

LsMemoPanel::~LsMemoPanel()
{
    if (editorMemoDisplay == this)
        editorMemoDisplay = nullptr;
}

void LsMemoPanel::setMemoLbl (const juce::String& text)
{
    // Font and justification are reset on every call because a previous "[LEFT]" text leaves the
    // label monospaced and left-aligned.
    label.setFont (juce::Font (raFontName, memoFontSz, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);

    auto shown = text;
    // Case-sensitive marker: "Intro[LEFT]Verse 1" shows only "Verse 1", left-aligned in the
    // default monospaced font, while text without the marker stays bold and centred.
    if (text.contains ("[LEFT]"))
    {
        shown = text.fromFirstOccurrenceOf ("[LEFT]", false, false);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), memoFontSz, juce::Font::plain));
    }
    // Lyrics in other scripts, symbols and emoji get a typeface that has them.
    label.setFont (fontfallback::fontFor (shown, label.getFont()));
    label.setText (shown, juce::sendNotification);
}

void LsMemoPanel::resized()
{
    label.setBounds (getLocalBounds().reduced (10));
}

//==============================================================================
LightShowList::LightShowList()
    : ColouredBox ("LightShowList", darkestColour), toolbar1 (darkestColour), toolbar2 (darkestColour)
{
    editBtn = toolbar1.addButton ("Edit", this, "edit_48x.png", false);
    newBtn = toolbar1.addButton ("New", this, "add_48x.png", false);
    copyBtn = toolbar1.addButton ("Copy", this, "copy_48x.png", false);
    deleteBtn = toolbar1.addButton ("Delete", this, "close_48x.png", false);
    rewindBtn = toolbar2.addButton ("Rewind (Esc)", this, "first_48x.png", false);
    playBtn = toolbar2.addButton ("Play (space)", this, "play_48x.png", false);
    loopBtn = toolbar2.addButton ("Loop (o)", this, "reload_48x.png", false);
    // Clicking flips these two buttons at once; changeListenerCallback later sets them to what
    // filePlayer really does.
    playBtn->setClickingTogglesState (true);
    loopBtn->setClickingTogglesState (true);

    titleLabel.setText ("- no track loaded -", juce::dontSendNotification);
    titleLabel.setFont (raFont (largeFontSz));
    titleLabel.setJustificationType (juce::Justification::centred);

    // Stays disabled until openTrack, since a click track belongs to an opened track.
    clickButton.setEnabled (false);
    clickButton.addListener (this);
    clickButton.setTooltip ("Choose a click track: a second audio file that plays with this track on outputs 3-4");
    // A narrow library shows only the toolbars' icons: their tips name them.
    for (auto* button : { editBtn, newBtn, copyBtn, deleteBtn, rewindBtn, playBtn, loopBtn })
        button->setTooltip (button->getButtonText());
    list.addChangeListener (this);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &toolbar1, &toolbar2, &memoPanel, &infoPanel,
                                                                        &titleLabel, &list, &clickButton, &clickLabel })
        addAndMakeVisible (c);

    // filePlayer may not exist yet; listenedPlayer records which player this view registered with
    // so openTrack can register later and the destructor only unregisters from that one.
    if (filePlayer != nullptr)
    {
        filePlayer->addChangeListener (this);
        listenedPlayer = filePlayer;
    }
    clear();
}

LightShowList::~LightShowList()
{
    list.removeChangeListener (this);
    clickButton.removeListener (this);
    if (listenedPlayer != nullptr && listenedPlayer == filePlayer)
        filePlayer->removeChangeListener (this);
}

// Empties the cached rows directly rather than through reloadFromDb, so no change message is sent
// and the timeline and players keep their state.
void LightShowList::clear()
{
    list.names.clear();
    list.ids.clear();
    list.updateContent();
    list.repaint();
    infoPanel.showLightShow (-1);
    memoPanel.setMemoLbl ("double click on a track");
}

void LightShowList::openTrack (int newAudioFileId)
{
    // The players may be built after this view.
    if (listenedPlayer != filePlayer && filePlayer != nullptr)
    {
        filePlayer->addChangeListener (this);
        listenedPlayer = filePlayer;
    }

    // A newly opened track starts with looping shown as off.
    loopBtn->setToggleState (false, juce::dontSendNotification);
    // The waveform shows the whole track, as a preview, until a lightshow is chosen.
    if (timeline != nullptr)
    {
        // Zero trims with a read-only editor give the whole-track preview until a lightshow is
        // chosen.
        timeline->editor->trimStart = timeline->editor->trimEnd = 0;
        timeline->editor->readOnly = true;
        timeline->editor->repaint();
    }

    audioFileId = newAudioFileId;
    const AudioFileModel track (newAudioFileId);
    // With an empty name, reloadFromDb keeps the previously selected name: if the last track had
    // "Main" selected and this one also has a "Main", that row is selected, otherwise row 0.
    list.reloadFromDb (newAudioFileId, {});
    titleLabel.setText ("Lightshows for " + track.getFolder() + " - " + track.getStringField ("Name"),
                        juce::dontSendNotification);
    memoPanel.setMemoLbl (track.getFolder() + "\n" + track.getStringField ("Name"));
    clickButton.setEnabled (true);

    // An id of 1 or more means a click track is set; anything lower shows the placeholder.
    const auto clickId = track.getClickTrackID();
    clickLabel.setText (clickId >= 1 ? AudioFileModel (clickId).getStringField ("Name")
                                     : juce::String ("<no click track defined>"),
                        juce::dontSendNotification);
}

//==============================================================================
void LightShowList::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &list)
    {
        const auto id = list.getSelectedId();
        // An empty list or no selection leaves the info panel, timeline and trims as they were.
        if (id == -1)
            return;

        infoPanel.showLightShow (id);
        if (timeline != nullptr)
            timeline->loadLightShow (id, false);

        const LightShowModel lightShow (id);
        const auto trimStart = lightShow.getFloatField ("TrimStart"), trimEnd = lightShow.getFloatField ("TrimEnd");
        // Both players get the same trim times so they stay aligned.
        for (auto* player : { filePlayer, filePlayerB })
            if (player != nullptr)
                player->setTrimTimes (trimStart, trimEnd);
        return;
    }

    // The buttons are changed only when they differ from the player, and without notification, so
    // buttonClicked is not called back.
    if (source == filePlayer && filePlayer != nullptr)
    {
        const auto playing = filePlayer->isPlaying();
        if (playBtn->getToggleState() != playing)
            showPlaying (playing);
        if (loopBtn->getToggleState() != filePlayer->looping.load())
            loopBtn->setToggleState (filePlayer->looping.load(), juce::dontSendNotification);
    }
}

void LightShowList::showPlaying (bool playing)
{
    playBtn->setToggleState (playing, juce::dontSendNotification);
    playBtn->setButtonText (playing ? "Pause (space)" : "Play (space)");
    playBtn->setIcon (playing ? "pause_48x.png" : "play_48x.png");
}

void LightShowList::buttonClicked (juce::Button* button)
{
    if (button == playBtn)
    {
        // Decided by the player's actual state, not the toggle, which the click has already
        // flipped; starting plays both players, stopping goes through RaTracks.
        if (filePlayer != nullptr && filePlayer->isPlaying())
        {
            RaTracks::stop (fadeTime);
            showPlaying (false);
        }
        else
        {
            for (auto* player : { filePlayer, filePlayerB })
                if (player != nullptr)
                    player->play (fadeTime);
            showPlaying (true);
        }
    }
    else if (button == rewindBtn)
    {
        // Stops with the fade first, then moves playback to the start.
        RaTracks::stop (fadeTime);
        RaTracks::setCurrentTime (0);
    }
    else if (button == loopBtn)
    {
        // Looping counts as active only while filePlayer plays with loopOnLoad set; toggleLooping
        // is called only when the button's new state differs from that, e.g. switching the button
        // on while stopped calls it.
        const auto loopingNow = filePlayer != nullptr && filePlayer->isPlaying() && filePlayer->loopOnLoad;
        if (loopBtn->getToggleState() != loopingNow)
            RaTracks::toggleLooping();
    }
    else if (button == newBtn)
        newLightShow();
    else if (button == copyBtn)
        copyLightShow();
    else if (button == deleteBtn)
        deleteLightShow();
    else if (button == editBtn)
        editLightShow();
    else if (button == &clickButton)
        chooseClickTrack();
}

void LightShowList::newLightShow()
{
    // A track must be opened first, since audioFileId stays -1 until openTrack.
    if (audioFileId == -1)
    {
        refusal ("No song loaded", "Please double-click a song in the Track Library first");
        return;
    }

    auto answer =
        userDialogs().askForFields ("Enter the new lightshow name:", { { "Name", {}, "Name" } }, dialogOwner());
    if (! answer.has_value())
        return;

    const auto name = (*answer)[0];
    if (name.isEmpty())
    {
        refusal ("Invalid lightshow name", "Please type a name for your lightshow");
        return;
    }

    // The new lightshow starts with the fixed values shown and is then selected by its name on
    // reload.
    LightShowModel().createLightShow (audioFileId, name, "", "", 120.0f);
    list.reloadFromDb (audioFileId, name);
}

void LightShowList::copyLightShow()
{
    const auto id = list.getSelectedId();
    if (id == -1)
    {
        refusal ("No lightshow selected", "Please select a lightshow in the list first");
        return;
    }

    auto answer = userDialogs().askForFields (
        "Enter the name of the lightshow copy:", { { "Name", list.getSelectedName() + " (copy)", "Name" } },
        dialogOwner());
    if (! answer.has_value())
        return;

    // The description shown is the note, unless it is the hint for an empty one.
    auto note = infoPanel.descLabel.getText();
    if (note == noDescription)
        note.clear();

    const auto name = (*answer)[0];
    LightShowModel (id).copyLightShow (name, note);
    list.reloadFromDb (audioFileId, name);
}

void LightShowList::deleteLightShow()
{
    const auto id = list.getSelectedId();
    if (id == -1)
    {
        refusal ("No lightshow selected", "Please select a lightshow in the list first");
        return;
    }
    // The last remaining lightshow of a track can never be deleted.
    if (list.ids.size() == 1)
    {
        refusal ("Cannot delete!", "Each song must have at least one lightshow");
        return;
    }

    LightShowModel lightShow (id);
    const auto n = lightShow.getNumDependentSets();
    const auto question =
        n < 1 ? juce::String ("This lightshow is not used in any shows. Do you want to delete it?")
              : "This lightshow is used in " + juce::String (n) + " shows!\n\nDo you really want to delete it?";
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Delete ", question, "Yes", "No",
                                         dialogOwner()))
        return;

    // The show entries that play it go with it: a show never keeps a song whose
    // lightshow is gone. One undo step brings all of it back.
    auto& db = *RaDatabase::getInstance();
    // Everything up to commit forms one undo step named "Delete Lightshow".
    RaDatabase::ScopedTransaction step (db, "Delete Lightshow");
    if (n > 0)
        db.execQuery (formatSql ("DELETE FROM SetElements WHERE LightShowID=%d", { id }));
    lightShow.deleteLightShow();
    step.commit();

    // The old selected name is still cached, but it no longer exists in the database, so row 0
    // gets selected.
    list.reloadFromDb (audioFileId, {});
    // The show timeline is refreshed only when show entries were actually deleted.
    if (setPlayer != nullptr && n > 0)
        setPlayer->timeline->refreshFromDb (false);
}

void LightShowList::editLightShow()
{
    const auto id = list.getSelectedId();
    if (id == -1)
    {
        refusal ("No lightshow selected", "Please select a lightshow in the list first");
        return;
    }

    if (mainWindow != nullptr)
        mainWindow->switchToWindow (songEditorPanel, id);

    // The tips name the lighting controller this program runs with.
    const auto controller = vidOrVovir.isNotEmpty() ? vidOrVovir : juce::String ("the lighting controller");
    ShowTipDialog ("selLightShow",
                   "If you have several shows in " + controller
                       + ", pick the one you want to use for lighting cues "
                         "from the menu labeled 'Use lighting show' above.",
                   dialogOwner());
    ShowTipDialog ("tempo",
                   "The tempo you set in the slider above will be transferred to " + controller
                       + ". Make sure "
                         "to adjust it to match your song for synchronized lighting effects.",
                   dialogOwner());
}

void LightShowList::chooseClickTrack()
{
    if (audioFileId == -1)
        return;

    AudioFileModel track (audioFileId);
    if (track.getClickTrackID() >= 1)
    {
        const auto answer =
            userDialogs().showYesNoCancelBox (juce::MessageBoxIconType::NoIcon, "This track already has a click!",
                                              "Do you want to select a new click, or forget the current click?",
                                              "Select new click", "Forget existing click", "Cancel", dialogOwner());
        // 0 is Cancel; both "Select new click" and "Forget existing click" delete the current
        // click first, and only the forget answer (2) stops before the file chooser.
        if (answer == 0)
            return;

        track.deleteClickTrack();
        // The library trees are rebuilt so they reflect the removed click track.
        if (libraryPanel != nullptr)
            libraryPanel->tabs->doRefresh();
        if (answer == 2)
            return;
    }

    refusal ("Select your click track...",
             "Note that a click track should have the same audio format and length as the backing track!");

    auto* settings = userSettings();
    // The setting holds the last chosen file's full path, so the chooser opens at that file; with
    // no settings or no value it opens in the user's documents folder.
    const auto last = settings != nullptr ? settings->getValue ("clickChooserDir") : juce::String();
    const auto initial =
        last.isNotEmpty() ? juce::File (last) : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    auto chosen = userDialogs().chooseFileToOpen ("Choose the click track...", initial, "*.*");
    if (! chosen.has_value())
        return;

    // addNewClickTrack ignores an unreadable file, yet the chosen path is still remembered for the
    // next chooser.
    LibraryTabs::addNewClickTrack (audioFileId, chosen->getFullPathName());
    if (settings != nullptr)
        settings->setValue ("clickChooserDir", chosen->getFullPathName());
}

//==============================================================================
void LightShowList::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Two equal columns and a list height of one third: for w=450 and h=345, a=200 and b=100, so
    // the list sits at (15,45) and the info panel at (230,45), each 200x100, with both toolbars at
    // y=150.
    const auto a = (w - 50) / 2, b = (h - 45) / 3;
    titleLabel.setBounds (10, 10, w - 20, 25);
    list.setBounds (15, 45, a, b);
    infoPanel.setBounds (a + 30, 45, a, b);
    toolbar1.setBounds (10, b + 50, a, toolbar1.getHeight());
    toolbar2.setBounds (a + 30, b + 50, a, toolbar2.getHeight());
    const auto y = b + toolbar1.getHeight() + 52;
    memoPanel.setBounds (10, y, w - 20, h - y - 10);

    // The click row takes the bottom 60 pixels or the whole height if smaller; with w=450, c=430
    // gives a 90-pixel button and a label at x=110 that is 330 wide, while jmax keeps widths and
    // heights from going negative in a tiny window.
    const auto m = juce::jmin (h, 60), c = juce::jmax (w - 20, 0);
    const auto buttonWidth = juce::jmin (c, 90);
    clickButton.setBounds (10, h - m + 10, buttonWidth, juce::jmax (m, 20) - 20);
    const auto gap = juce::jmin (c - buttonWidth, 10);
    clickLabel.setBounds (10 + buttonWidth + gap, h - m + 10, c - buttonWidth - gap, juce::jmax (m, 20) - 20);
}

void LightShowList::paint (juce::Graphics& g)
{
    // The bevels are drawn after the background fill, in the gaps resized leaves around the list
    // and the info panel.
    ColouredBox::paint (g);
    drawBevel (g, list.getBounds());
    drawBevel (g, infoPanel.getBounds());
}

void LightShowList::lookAndFeelChanged()
{
    // darkestColour is read again so the box takes the new scheme's colour.
    colour = darkestColour;
    repaint();
}
