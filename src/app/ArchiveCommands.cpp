// The bodies of the File menu's archive commands: backup, restore, MIDI file
// export, and the preferences window.

#include "app/MainHostWindow.h"

#include "archive/BackupRestore.h"
#include "app/Globals.h"
#include "audio/GraphEditorPanel.h"
#include "audio/TimecodeOutput.h"
#include "archive/MidiExport.h"
#include "data/DataPaths.h"
#include "app/MainPanels.h"
#include "data/DbModels.h"
#include "editor/SongEditor.h"
#include "editor/Timeline.h"
#include "library/LibraryWindow.h"
#include "library/LightShowList.h"
#include "ui/PreferencesWindow.h"

namespace
{
/** The track and lightshow the views showed before a restore. */
struct OpenInViews
{
    int trackId = -1;
    juce::String trackPath;
    int lightShowId = -1;
    bool editing = false;
};

OpenInViews openInViews (MainHostWindow& window)
{
    OpenInViews open;
    if (lightShowList != nullptr && lightShowList->audioFileId > 0)
    {
        open.trackId = lightShowList->audioFileId;
        open.trackPath = AudioFileModel (open.trackId).getStringField ("Path");
    }
    if (timeline != nullptr)
        open.lightShowId = timeline->lightShowId;
    if (auto* vert = window.getVertPanel())
        open.editing = vert->horPanel->rightPanel->views[songEditorPanel]->isVisible();
    return open;
}

/** Shows the restored library in every view. The track and lightshow that were
    open are opened again from the restored database when it still holds them
    (the same row of the same file); otherwise the views stay empty. Nothing here
    offers a tip: a restore is no first use of any view. */
void showRestoredLibrary (MainHostWindow& window, const OpenInViews& open)
{
    window.resetDisplay (true);
    if (lightShowList != nullptr)
        lightShowList->audioFileId = -1; // no track is open until one is opened again

    const AudioFileModel track (open.trackId);
    if (open.trackId <= 0 || open.trackPath.isEmpty() || track.getStringField ("Path") != open.trackPath
        || ! track.fileExists() || libraryPanel == nullptr || lightShowList == nullptr)
        return;

    // Opened as a double-click in the track tree opens it: players, waveform and list.
    LibraryTreeItem (*libraryPanel->tabs->trackTree, trackItem, open.trackId, track.getStringField ("Name"))
        .openTrack();

    const auto& ids = lightShowList->list.ids;
    const auto found = std::find (ids.begin(), ids.end(), open.lightShowId);
    if (found == ids.end())
        return;

    lightShowList->list.selectRow ((int) std::distance (ids.begin(), found), false, true);
    if (timeline != nullptr)
        timeline->loadLightShow (open.lightShowId, true);
    if (open.editing)
        window.switchToWindow (songEditorPanel, open.lightShowId);
}
} // namespace

void MainHostWindow::doBackup()
{
    runBackupCommand (getDatabaseFile());
}

void MainHostWindow::doRestore()
{
    const auto open = openInViews (*this);
    runRestoreCommand (getDatabaseFile(), [this, open] { showRestoredLibrary (*this, open); });
}

void MainHostWindow::doExportMidi()
{
    runMidiExportCommand (timeline != nullptr ? timeline->lightShowId : -1, listsFromController());
}

void MainHostWindow::showPreferences()
{
    showPreferencesWindow (audioDevices, this);
    // The device may have changed: its outputs decide where the LTC can go.
    applyTimecodeSettings();
}

void MainHostWindow::applyTimecodeSettings()
{
    auto* vert = getVertPanel();
    if (vert == nullptr || vert->horPanel == nullptr || vert->horPanel->graphComponent == nullptr)
        return;
    auto& graph = vert->horPanel->graphComponent->filterGraph;
    const auto settings = userSettings() != nullptr ? TimecodeSettings::read (*userSettings()) : TimecodeSettings();
    // The timecode node joins the graph only once some timecode or clock output
    // is chosen: until then the graph holds its usual nodes and connections
    // alone. Once there it stays (it sends nothing while everything is off), so
    // that no thread can meet it half removed.
    auto* output = timecodeOutput;
    if (output == nullptr && (settings.enabled || settings.midiClockEnabled))
        output = graph.addTimecodeNode();
    if (output != nullptr)
        output->setSettings (settings);
    graph.routeTimecode (settings.sendsLtc() ? settings.ltcChannel : 0);
}
