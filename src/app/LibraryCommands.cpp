// The bodies of the main window's commands that change the track library, the
// shows and the edited lightshow, and of the Help menu's commands.

#include "app/MainHostWindow.h"

#include "app/Commands.h"
#include "app/Globals.h"
#include "app/TrackImport.h"
#include "app/Vendor.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DataPaths.h"
#include "data/MediaLibrary.h"
#include "editor/Timeline.h"
#include "editor/TimelineObjects.h"
#include "library/LibraryWindow.h"
#include "library/LightShowList.h"
#include "show/SetPlayer.h"
#include "show/SetTimeline.h"
#include "ui/PerformanceLock.h"
#include "ui/UserDialogs.h"

namespace
{
// Tells the user why a command did nothing, in a box owned by the window that dialogOwner() names.
// Every caller returns right after it, so a refusal never changes the library.
void refusal (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    userDialogs().showMessageBox (icon, title, text, {}, dialogOwner());
}

// Asks a question with "Yes" and "No" in place of OK and Cancel. The callers go on only when it
// returns true, and treat any other answer as a cancel.
bool yesNo (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    return userDialogs().showOkCancelBox (icon, title, text, "Yes", "No", dialogOwner());
}

// Null while no library panel exists. Every helper below checks it before it reads a tab or a
// selection.
LibraryTabs* tabs()
{
    return libraryPanel != nullptr ? libraryPanel->tabs.get() : nullptr;
}

// Tab 0 is the track library. With no tabs at all this also counts as the track library, so
// selectedShow() gives -1 and the show commands refuse.
bool showingTrackLibrary()
{
    return tabs() == nullptr || tabs()->getCurrentTabIndex() == 0;
}

/** The selected tracks, while the "Track Library" tab is shown. */
std::vector<int> selectedTracks()
{
    // A track selection left on a hidden tab is never acted on. While the "Show Library" tab is in
    // front, this gives an empty list.
    if (tabs() == nullptr || ! showingTrackLibrary())
        return {};
    return tabs()->getIdsOfSelectedTracks();
}

/** The selected show, while the "Show Library" tab is shown; -1 otherwise. */
int selectedShow()
{
    // The mirror of selectedTracks(): a show is only returned while its tab is in front, so -1
    // stands for both "no show picked" and "wrong tab".
    if (tabs() == nullptr || showingTrackLibrary())
        return -1;
    return tabs()->getIdOfSelectedShow();
}

// Null when there is no timeline or when its editor is read-only. Copy, paste, select-all and the
// trim commands refuse on null, so they never write to a lightshow the user is only viewing.
WaveEditor* editedLightShow()
{
    return timeline != nullptr && ! timeline->editor->readOnly ? timeline->editor : nullptr;
}

/** A folder name for "Move selected tracks...": one plain name inside the media folder. */
bool isPlainFolderName (const juce::String& name)
{
    // For example, "Live" and " x " pass. "", "   ", "a/b", "a\\b", "." and ".." fail. A name made
    // only of spaces is caught by the trim test.
    return name.isNotEmpty() && ! name.containsAnyOf ("/\\") && name != "." && name != ".." && name.trim().isNotEmpty();
}
} // namespace

//==============================================================================
void MainHostWindow::importFiles (juce::Array<juce::File>& files)
{
    // The editor and the players are emptied, and the track library is brought to the front,
    // before the files are imported. The import then lands in a plain library view.
    resetDisplay (true);
    importAudioFiles (files);
}

bool MainHostWindow::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag is accepted or refused as a whole, by running anyReadableAudioFile over all the
    // dragged paths.
    return anyReadableAudioFile (files);
}

void MainHostWindow::filesDropped (const juce::StringArray& files, int, int)
{
    // While the performance lock forbids editing, a drop is ignored without a word, so no dialog
    // can cover the show.
    if (! performanceLock().allowsEditing())
        return;
    juce::Array<juce::File> dropped;
    for (auto& path : files)
        dropped.add (juce::File (path));
    importFiles (dropped);
}

void MainHostWindow::importTracks()
{
    auto* settings = userSettings();
    // The folder last chosen from is remembered in the settings. Without settings, or without a
    // saved value, the chooser opens in the user's documents folder.
    auto last = settings != nullptr ? settings->getValue ("fileChooserDir") : juce::String();
    auto initial =
        last.isNotEmpty() ? juce::File (last) : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    auto chosen = userDialogs().chooseFilesToOpen ("Choose an audio file...", initial, "*.*");
    // A cancelled chooser, or one that returns no files, does nothing and leaves the remembered
    // folder as it was.
    if (! chosen.has_value() || chosen->isEmpty())
        return;

    auto files = *chosen;
    importFiles (files);
    // The remembered value is updated only after the import, from the first chosen file.
    if (settings != nullptr)
        settings->setValue ("fileChooserDir", chosen->getFirst().getFullPathName());
}

//==============================================================================
void MainHostWindow::deleteSelectedTracks()
{
    auto ids = selectedTracks();
    if (ids.empty())
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "No tracks selected",
                 "Please select one or more tracks in 'Track Library' first");
        return;
    }

    // One confirmation covers the whole selection. With one track the title is "About to delete
    // one track"; with 3 it is "About to delete 3 tracks".
    if (! yesNo (juce::MessageBoxIconType::QuestionIcon,
                 ids.size() == 1 ? juce::String ("About to delete one track")
                                 : "About to delete " + juce::String ((int) ids.size()) + " tracks",
                 "This will permanently delete the selected tracks and associated lightshow designs. You may want to "
                 "backup your shows (from the File menu) before proceeding!\n\nDo you want to continue with the "
                 "delete?"))
        return;

    // Each track is checked on its own. Answering No for a track that is in use skips only that
    // track, and the others are still deleted.
    for (auto id : ids)
    {
        AudioFileModel track (id);
        // uses adds up the dependent sets of all the track's lightshows. Two lightshows used by 2
        // and 1 shows give 3, and the warning says "used in 3 shows".
        int uses = 0;
        for (auto& lightShow : track.getLightShows())
            uses += lightShow.getNumDependentSets();

        if (uses > 0)
        {
            auto desc = track.getDesc();
            auto text = uses == 1 ? "The track '" + desc + "' is used in a show. Do you really want to delete it?"
                                  : "The track '" + desc + "' is used in " + juce::String (uses)
                                        + " shows. Do you really want to delete it?";
            if (! yesNo (juce::MessageBoxIconType::WarningIcon, "'" + desc + "' is in use", text))
                continue;
        }
        track.deleteAudioFile();
    }

    // The display is reset even when every track was skipped, so the library list always shows
    // what is left.
    resetDisplay (true);
}

void MainHostWindow::moveSelectedTracks()
{
    auto ids = selectedTracks();
    if (ids.empty())
    {
        refusal (juce::MessageBoxIconType::NoIcon, "No tracks selected",
                 "Please select one or more tracks in 'Track Library' first");
        return;
    }

    // The dialog has one empty field. Cancelling it resets the display, and the command ends
    // there.
    auto answer = userDialogs().askForFields ("Move selected tracks to folder:", { { "Folder name", {}, {} } }, this);
    if (! answer.has_value())
    {
        resetDisplay (true);
        return;
    }

    auto folderName = (*answer)[0];
    // An empty name gets its own message before the plain-name test, which would also refuse it.
    if (folderName.isEmpty())
    {
        refusal (juce::MessageBoxIconType::NoIcon, "Folder name empty", "Please specify a folder name!");
        return;
    }

    // A name that would reach outside the media folder (a "/", "..", an absolute
    // path) is refused: tracks are only ever moved between its own folders.
    if (! isPlainFolderName (folderName))
    {
        refusal (juce::MessageBoxIconType::NoIcon, "Folder name not allowed",
                 "A folder name cannot contain \"/\" or \"\\\" and cannot be \".\" or \"..\". Please choose another "
                 "name.");
        return;
    }

    if (! yesNo (juce::MessageBoxIconType::NoIcon, "Move track...",
                 "About to move " + juce::String ((int) ids.size())
                     + " tracks into a new folder. This will not affect your existing lightshows or sets. Proceed?"))
        return;

    // Holds the Name of each track that stayed where it was. They are reported together, in one
    // box, after all the moves.
    juce::StringArray notMoved;
    for (auto id : ids)
    {
        AudioFileModel track (id);
        // The stored Path is kept so it can be put back. The new Path is the folder name plus the
        // file name after the last "/": a file ".../Old/song.wav" moved to "Live" gets Path
        // "Live/song.wav". The new full path is then read back through getFullPath.
        const auto oldStoredPath = track.getStringField ("Path");
        const auto oldPath = track.getFullPath();
        track.setStringField ("Path", folderName + "/" + oldPath.fromLastOccurrenceOf ("/", false, false));
        const auto newPath = track.getFullPath();

        juce::File oldFile (oldPath), newFile (newPath);
        auto newFolder = newFile.getParentDirectory();

        // Each move is checked: a track whose file could not go keeps its old
        // Path and its file, so it is never left pointing at nothing.
        bool moved = oldPath == newPath;
        // The tests run in order and stop at the first that fails. The old file must exist, and
        // nothing may already sit at the new path, so no file is ever overwritten. The folder must
        // exist or be created, and only then is the file moved.
        if (! moved && oldFile.existsAsFile() && ! newFile.exists()
            && (newFolder.isDirectory() || newFolder.createDirectory()) && oldFile.moveFileTo (newFile))
            moved = true;

        if (! moved)
        {
            track.setStringField ("Path", oldStoredPath);
            notMoved.add (track.getStringField ("Name"));
            continue;
        }

        // The ".vovir" file beside the audio file goes along with it. Its move result is not
        // checked, so the track counts as moved either way.
        juce::File oldThumbnail (oldPath + ".vovir");
        if (oldPath != newPath && oldThumbnail.existsAsFile())
            oldThumbnail.moveFileTo (juce::File (newPath + ".vovir"));

        auto oldFolder = oldFile.getParentDirectory();
        // The old folder is removed only when it lies inside the media folder and holds no files
        // or folders any more.
        if (oldPath != newPath && oldFolder.isAChildOf (juce::File (mediaFolder)) && oldFolder.isDirectory()
            && oldFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
            oldFolder.deleteFile();
    }

    // The list is refreshed before the report, so the tracks that did move already show in their
    // new folder.
    resetDisplay (true);

    if (! notMoved.isEmpty())
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Some tracks were not moved",
                                      "These tracks could not be moved into the folder '" + folderName
                                          + "' and were left where they were:\n\n" + notMoved.joinIntoString ("\n"),
                                      {}, this);
}

//==============================================================================
void MainHostWindow::newShow()
{
    // A new show needs the "Show Library" tab in front. With no library panel at all,
    // showingTrackLibrary() is true, so the command is refused.
    if (showingTrackLibrary())
    {
        refusal (juce::MessageBoxIconType::NoIcon, "New Show...", "Please switch to the 'Show Library' tab first");
        return;
    }

    auto answer = userDialogs().askForFields (
        "Enter the new show name:", { { "Name", {}, "Name" }, { "Folder", {}, "Folder (optional)" } }, this);
    if (! answer.has_value())
        return;

    // Only the name is required. The folder field may stay empty and is passed on as typed.
    if ((*answer)[0].isEmpty())
    {
        refusal (juce::MessageBoxIconType::NoIcon, "No name entered", "Please type a valid show name");
        return;
    }

    SetModel().createSet ((*answer)[0], (*answer)[1]);
    // false keeps the current tab in front, so the new show stays visible in the show list.
    resetDisplay (false);
}

void MainHostWindow::copyShow()
{
    auto showId = selectedShow();
    if (showId == -1)
    {
        refusal (juce::MessageBoxIconType::NoIcon, "No show selected", "Please select a show in 'Show Library' first");
        return;
    }

    SetModel source (showId);
    // Both fields start from the source show. A show named "Tour" is offered as "Tour (copy)", in
    // the same folder.
    auto answer = userDialogs().askForFields ("Enter details of the new copied show:",
                                              { { "Name", source.getStringField ("Name") + " (copy)", "Name" },
                                                { "Folder", source.getStringField ("Folder"), "Folder (optional)" } },
                                              this);
    if (! answer.has_value())
        return;

    // The whole copy is one undo step: one Undo never leaves half a show.
    auto& db = *RaDatabase::getInstance();
    RaDatabase::ScopedTransaction step (db, "Copy Show");
    SetModel copy;
    copy.createSet ((*answer)[0], (*answer)[1]);
    // Whatever elements createSet gave the new show are removed, so the copy holds exactly the
    // source's entries.
    db.execQuery (formatSql ("DELETE FROM SetElements WHERE SetID=%d", { copy.id }));
    copy.setIntField ("Type", source.getIntField ("Type"));

    // i numbers the copied entries 0, 1, 2 … in the order getSetElements returns the source's
    // entries. The copy keeps the source's running order.
    int i = 0;
    const auto entries = source.getSetElements();
    for (auto& entry : entries)
        copy.addSetElement (entry.getIntField ("LightShowID"), i++, entry.getIntField ("AutoStart") == 1,
                            entry.getIntField ("Loop") == 1, entry.getIntField ("Colour"));
    // The timecode start hours go along, place by place.
    const auto copied = copy.getSetElements();
    // The k-th source entry is paired with the k-th copied entry, so this relies on getSetElements
    // returning the copies in the order they were added. A timecode hour is written only where the
    // source's value tests true.
    for (size_t k = 0; k < entries.size() && k < copied.size(); ++k)
        if (const auto hour = entries[k].getTimecodeHour())
            SetElementModel (copied[k].id).setTimecodeHour (hour);
    // Every change above, from createSet on, belongs to the one "Copy Show" step.
    step.commit();

    resetDisplay (false);
}

void MainHostWindow::renameShow()
{
    auto showId = selectedShow();
    if (showId == -1)
    {
        refusal (juce::MessageBoxIconType::NoIcon, "No show selected", "Please select a show in 'Show Library' first");
        return;
    }

    SetModel show (showId);
    auto answer = userDialogs().askForFields ("Edit show name:",
                                              { { "Name", show.getStringField ("Name"), "Name" },
                                                { "Folder", show.getStringField ("Folder"), "Folder (optional)" } },
                                              this);
    if (! answer.has_value())
        return;

    auto& db = *RaDatabase::getInstance();
    // The name and the folder change together in one "Edit Show Name" step, so a single Undo puts
    // both back.
    RaDatabase::ScopedTransaction step (db, "Edit Show Name");
    show.setStringField ("Name", (*answer)[0]);
    show.setStringField ("Folder", (*answer)[1]);
    step.commit();
    resetDisplay (false);
}

void MainHostWindow::deleteShow()
{
    auto showId = selectedShow();
    if (showId == -1)
    {
        refusal (juce::MessageBoxIconType::NoIcon, "No show selected", "Please select a show in 'Show Library' first");
        return;
    }

    if (! yesNo (juce::MessageBoxIconType::NoIcon, "Delete show...", "Do you really want to delete the selected show?"))
        return;

    auto& db = *RaDatabase::getInstance();
    RaDatabase::ScopedTransaction step (db, "Delete Set");
    // The show's elements go first and then the show itself, inside one "Delete Set" step, so one
    // Undo brings both back.
    db.execQuery (formatSql ("DELETE FROM SetElements WHERE SetID=%d", { showId }));
    db.execQuery (formatSql ("DELETE FROM Sets WHERE SetID=%d", { showId }));
    step.commit();

    if (setPlayer != nullptr)
    {
        // The show player is emptied with -1, along with its memo panel. It is emptied whichever
        // show it held, so it can never go on showing the deleted one.
        setPlayer->timeline->loadSet (-1, false);
        setPlayer->vertPanel->memoPanel->setSet (-1);
    }
    resetDisplay (false);
}

//==============================================================================
void MainHostWindow::lyricsImport()
{
    // Lyrics can only go into the lightshow open in the song editor, so the timeline must exist
    // and the song editor must be visible.
    if (! isSongEditorVisible() || timeline == nullptr)
    {
        refusal (juce::MessageBoxIconType::WarningIcon, "No lightshow is being edited",
                 "You must be editing a lightshow in order to import lyrics");
        return;
    }

    auto text = userDialogs().askForTextBlock (
        "Import lyrics:",
        "This is a quick way to import lyrics for an entire song in one go.\n\nPaste your lyrics here (deleting this "
        "text first) and include a blank line after each verse/chorus/break. Then hit OK, and position & size the "
        "memos on the timeline!",
        400, 300, this);
    if (! text.has_value())
        return;

    juce::StringArray blocks;
    // The text is split at each blank line. "A\nB\n\nC" gives the blocks "A\nB" and "C". A
    // trailing "\n\n" leaves no empty block, because the loop stops once nothing is left. Empty
    // text gives no blocks and so no memos.
    for (auto rest = *text; rest.isNotEmpty();)
    {
        auto end = rest.indexOf ("\n\n");
        blocks.add (end < 0 ? rest : rest.substring (0, end));
        rest = end < 0 ? juce::String() : rest.substring (end + 2);
    }

    auto& editor = *timeline->editor;
    LightShowModel lightShow (timeline->lightShowId);
    const float ts = lightShow.getFloatField ("TrimStart");
    // s is the track's length left after both trims, less the lightshow's stored TrimStart. The
    // memos start from the stored TrimStart.
    const float s = (float) (editor.trackLength - editor.trimStart - editor.trimEnd) - ts;
    const int n = blocks.size();

    if (n > 0)
    {
        // The memos share the middle 80% of s. With s = 100 and n = 4, step is 20 and each memo is
        // 16 long. They start at ts+10, 30, 50 and 70, and the last ends at ts+86.
        const float step = s * 0.8f / (float) n;
        const float length = 0.8f * step;
        float t = ts + 0.1f * s;
        for (auto& block : blocks)
        {
            auto newline = block.indexOf ("\n");
            // A memo's short name is the block up to and including its first line break, or the
            // whole block when it has only one line.
            auto shortName = newline < 0 ? block : block.substring (0, newline + 1);
            lightShow.addMemo (shortName, block, t, -1, -1, -1, length);
            t += step;
        }
    }

    // The editor reloads from the database, so the new memos appear on the timeline.
    editor.refreshFromDb (false);
}

void MainHostWindow::copySelection()
{
    if (editedLightShow() == nullptr)
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Error", "Copy only works when editing a lightshow.");
        return;
    }

    auto cues = timeline->getSelectedCues();
    auto memos = timeline->getSelectedMemos();
    // The clipboard is replaced only when something is selected. An empty selection leaves the
    // previous clipboard intact.
    if (cues.empty() && memos.empty())
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Copy failed", "No cues/memos are selected");
        return;
    }

    cueClipboard = cues;
    memoClipboard = memos;
}

void MainHostWindow::pasteClipboard()
{
    auto* editor = editedLightShow();
    if (editor == nullptr)
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Error", "Paste only works when editing a lightshow.");
        return;
    }
    if (cueClipboard.empty() && memoClipboard.empty())
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Clipboard error", "Nothing to paste!");
        return;
    }

    // Finds the earliest time among all copied cues and memos. That time is then moved to the play
    // position, and every item keeps its distance from it.
    float earliest = 1e10f;
    for (auto& cue : cueClipboard)
        earliest = juce::jmin (earliest, cue.getFloatField ("CueTime"));
    for (auto& memo : memoClipboard)
        earliest = juce::jmin (earliest, memo.getFloatField ("MemoTime"));

    // Example: cues at 12 s and 15 s and a memo at 14 s, with play position 30 and trimStart 2,
    // give an offset of 20. The cues land at 32 s and 35 s and the memo at 34 s.
    const float offset = (float) editor->playPosition + (float) editor->trimStart - earliest;
    // The target is the lightshow open when pasting, which may differ from the one copied from.
    const int target = timeline->lightShowId;

    auto& db = *RaDatabase::getInstance();
    // All the new cues and memos form one "Clipboard Paste" step, so a single Undo removes the
    // whole paste.
    RaDatabase::ScopedTransaction step (db, "Clipboard Paste");
    for (auto& cue : cueClipboard)
        VovirCueModel().createCue (target, cue.getFloatField ("CueTime") + offset, cue.getFloatField ("CueDuration"),
                                   cue.getFloatField ("FadeInTime"), cue.getFloatField ("FadeOutTime"),
                                   cue.getStringField ("BankName"), cue.getStringField ("PresetName"));
    for (auto& memo : memoClipboard)
        ShowMemoModel().createMemo (target, memo.getFloatField ("MemoTime") + offset, memo.getStringField ("ShortName"),
                                    memo.getStringField ("Memo"), memo.getIntField ("CountIn"),
                                    memo.getIntField ("StartMidiEventID"), memo.getIntField ("EndMidiEventID"),
                                    memo.getFloatField ("MemoLength"));
    step.commit();
    editor->refreshFromDb (false);
}

void MainHostWindow::selectAll()
{
    auto* editor = editedLightShow();
    if (editor == nullptr)
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Error", "'Select All' only works when editing a lightshow.");
        return;
    }

    // The selection is rebuilt from scratch: each object the editor owns is marked selected and
    // added once. The selection holds plain pointers into editor->objects.
    editor->selection.clear();
    for (auto& object : editor->objects)
    {
        object->selectObj (true);
        editor->selection.push_back (object.get());
    }
    editor->repaint();
}

void MainHostWindow::setTrimTime (bool isStart)
{
    auto* editor = editedLightShow();
    if (editor == nullptr)
    {
        refusal (juce::MessageBoxIconType::InfoIcon, "Error", "Trim commands only work when editing a lightshow.");
        return;
    }

    // p is the play position in track time, which is the position shown plus the current start
    // trim.
    const float p = (float) (editor->playPosition + editor->trimStart);
    LightShowModel lightShow (editor->lightShowId);
    if (isStart)
    {
        editor->trimStart = p;
        lightShow.setFloatField ("TrimStart", p);
    }
    else
    {
        // The end trim is the time cut off after p. With a track length of 200, trimStart 5 and
        // play position 150, p is 155 and trimEnd becomes 45.
        const float end = (float) editor->trackLength - p;
        editor->trimEnd = end;
        lightShow.setFloatField ("TrimEnd", end);
    }

    // Both file players get the new trims, whichever of them exist, so playback matches the editor
    // at once.
    for (auto* player : { filePlayer, filePlayerB })
        if (player != nullptr)
            player->setTrimTimes (editor->trimStart, editor->trimEnd);
    editor->repaint();
}

void MainHostWindow::undoOrRedo (bool undo)
{
    // The views are refreshed only after a step was carried out; a step that
    // failed changed nothing and has told the user so.
    auto& database = *RaDatabase::getInstance();

    // Not while a step is still open (a cue being dragged holds one until the
    // mouse is released): undoing into it would take the open step's opener and
    // the steps below it, and leave the rest of the drag outside any step.
    if (database.getTransactionDepth() > 0)
        return;

    // The step's name is read before undoing or redoing, because afterwards the database would
    // describe the next step.
    const auto stepName = undo ? database.nextUndoDescription() : database.nextRedoDescription();
    if (! (undo ? database.undoStep() : database.redoStep()))
        return;
    // The status note appears only after the step has succeeded.
    showStatus (undoStatusText (undo, stepName));

    // Every view that shows database content is refreshed. These are the library tabs, the
    // lightshow editor, the show player and the open track's lightshow list.
    if (auto* t = tabs())
        t->doRefresh();
    if (timeline != nullptr)
        timeline->editor->refreshFromDb (false);
    if (setPlayer != nullptr)
        setPlayer->timeline->refreshFromDb (false);
    // A lightshow the step removed or brought back leaves or joins the open track's list.
    if (lightShowList != nullptr)
        lightShowList->list.reloadFromDb (lightShowList->audioFileId, {});
}

//==============================================================================
juce::File userManualFile()
{
    // The manual's path lies inside the data folder returned by getDataFolder().
    return getDataFolder().getChildFile ("Documentation/Vodozav.html");
}

void MainHostWindow::readUserManual()
{
    auto manual = userManualFile();
    // When the manual is missing, the command quietly does nothing.
    if (manual.existsAsFile())
        juce::Process::openDocument (manual.getFullPathName(), {});
}

void MainHostWindow::checkForUpdates()
{
    // The browser is started on its own: the program never waits for it.
    juce::URL (vendor::downloadPage).launchInDefaultBrowser();
}

void MainHostWindow::showAbout()
{
    // The title carries the same build version as the window title.
    userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Raziviz Avodoru V" + getBuildVersion(),
                                  "Made by zezevade didid, for performers who play to backing tracks.", {}, this);
}
