/*
 * Keeps one static table of the main window's commands and answers everything else from it.
 * findCommand looks a command up by id in the table, and fillCommandInfo copies the entry's menu
 * text, description and default key into a JUCE command info. The menu bar is a fixed list of
 * names, and each name maps to a fixed list of command ids in which 0 marks a separator. The lock
 * rule lists the commands that stay allowed and refuses all others. The undo helpers turn an undo
 * step's name into menu and status text.
 */
#include "app/Commands.h"

namespace
{
using juce::ModifierKeys;

// "Cmd" is the platform's command modifier (Ctrl on Linux) and "Ctrl" the control
// key, which on Linux is the same key. Exit takes Ctrl+Q: Cmd+X would collide
// with Cut on this platform.
constexpr auto cmd = ModifierKeys::commandModifier;
constexpr auto ctrl = ModifierKeys::ctrlModifier;
constexpr auto shift = ModifierKeys::shiftModifier;
constexpr auto none = ModifierKeys::noModifiers;
// ORing two Flags values gives an int, so the cast turns it back into ModifierKeys::Flags, the
// type of the table's modifiers field.
constexpr auto ctrlShift = (ModifierKeys::Flags) (ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier);
} // namespace

const std::vector<CommandDescription>& allCommandDescriptions()
{
    // A function-local static is built once, on the first call, and lives until the program ends.
    // findCommand relies on this, because it hands out pointers into this vector.
    static const std::vector<CommandDescription> commands {
        { openGraphCmd, "openGraphCmd", "Open...", "Opens a filter graph file", 'O', cmd },
        { saveGraphCmd, "saveGraphCmd", "Save", "Saves the current graph to a file", 'S', cmd },
        { undoCmd, "undoCmd", "Undo", "Undo the most recent edit", 'Z', ctrl },
        { redoCmd, "redoCmd", "Redo", "Reverts the most recent undo", 'Y', ctrl },
        { selectAllCmd, "selectAllCmd", "Select All", "Select all cues & memos in the song", 'A', ctrl },
        { cutCmd, "cutCmd", "Cut", "Cut the selected items to the clipboard", 'X', ctrl },
        { copyCmd, "copyCmd", "Copy", "Copy the selected items to the clipboard", 'C', ctrl },
        { pasteCmd, "pasteCmd", "Paste", "Paste the clipboard contents", 'V', ctrl },
        { setStartCmd, "setStartCmd", "Set start time", "Set start point = current playhead point", 'S', none },
        { setEndCmd, "setEndCmd", "Set end time", "Set end point = current playhead point", 'E', none },
        { importTracksCmd, "importTracksCmd", "Import tracks...", "Imports audio files into the program", 'I', cmd },
        { lyricsImportCmd, "lyricsImportCmd", "Lyrics quick import...",
          "Quick import of text lyrics into the current lightshow", 'L', cmd },
        { exitCmd, "exitCmd", "Exit", "", 'Q', cmd },
        { followPlaybackCmd, "followPlaybackCmd", "Follow playback", "Timeline follows the playback position", 'F',
          shift },
        { lightingDesignCmd, "lightingDesignCmd", "Lighting design...", "Opens the main lighting control window", 'D',
          shift },
        { midiChunkEditorCmd, "midiChunkEditorCmd", "MIDI chunk editor...", "Opens the MIDI chunk editor", 'M', shift },
        { preferencesCmd, "preferencesCmd", "Preferences...", "", 'A', shift },
        { backupShowsCmd, "backupShowsCmd", "Backup shows...", "", 0, none },
        { restoreBackupCmd, "restoreBackupCmd", "Restore from backup...", "", 0, none },
        { exportMidiCmd, "exportMidiCmd", "Export lightshow to MIDI file...", "", 0, none },
        { aboutCmd, "aboutCmd", "About...", "", 0, none },
        { userManualCmd, "userManualCmd", "Read user manual...", "", 0, none },
        { checkUpdatesCmd, "checkUpdatesCmd", "Check for updates...", "", 0, none },
        { deleteTracksCmd, "deleteTracksCmd", "Delete selected tracks...", "", 0, none },
        { moveTracksCmd, "moveTracksCmd", "Move selected tracks...", "", 0, none },
        { newShowCmd, "newShowCmd", "New show...", "", 0, none },
        { deleteSongsCmd, "deleteSongsCmd", "Delete selected songs from show...", "", 0, none },
        { deleteShowCmd, "deleteShowCmd", "Delete selected show...", "", 0, none },
        { copyShowCmd, "copyShowCmd", "Copy show...", "", 0, none },
        { renameShowCmd, "renameShowCmd", "Rename selected show...", "", 0, none },
        { autoZoomCmd, "autoZoomCmd", "Auto zoom", "Show window resizes to keep selected song in view", 'Z', shift },
        { showBankNamesCmd, "showBankNamesCmd", "Show bank names in cues",
          "Display both bank and preset names in the waveform cues", 'B', shift },
        { libraryPanelCmd, "libraryPanelCmd", "Library panel...", "Shows or hides the library panel", 'L', shift },
        { remoteControlCmd, "remoteControlCmd", "Remote control...", "Opens the Remote Control window", 'R', shift },
        { resetTipsCmd, "resetTipsCmd", "Reset all tips...", "", 0, none },
        { checkShowCmd, "checkShowCmd", "Check show...",
          "Lists what would go wrong in the show player's show, without playing it", 0, none },
        // A key no hand hits by accident, and no other command's: Shift+L is the
        // library panel and Ctrl+L the lyrics import.
        { performanceLockCmd, "performanceLockCmd", "Performance lock",
          "Lets only the transport act: editing and stopping by mouse are refused", 'L', ctrlShift },
    };
    return commands;
}

const CommandDescription* findCommand (int commandId)
{
    // A linear search that returns the first entry with this id. With under forty entries it costs
    // little.
    for (auto& command : allCommandDescriptions())
        if (command.id == commandId)
            return &command;
    return nullptr;
}

void fillCommandInfo (int commandId, juce::ApplicationCommandInfo& info)
{
    auto* command = findCommand (commandId);
    // An id that is not in the table leaves info untouched, so the caller gets no text and no key
    // for it.
    if (command == nullptr)
        return;

    // Flags are 0, so none are set here; the caller decides things like the tick mark.
    info.setInfo (command->menuText, command->description, "General", 0);
    // Entries with keyCode 0, such as the backup and show commands, get menu text but no default
    // keypress. Entries that share a letter differ by modifier: 'S' with cmd is Save, and 'S' with
    // none is Set start.
    if (command->keyCode != 0)
        info.addDefaultKeypress (command->keyCode, command->modifiers);
}

const juce::StringArray& menuBarNames()
{
    // The order here is the order of the menus on the bar. Each name must match a string that
    // menuItems compares against, or that menu comes out empty.
    static const juce::StringArray names { "File", "Edit", "Tracks", "Shows", "View", "Help" };
    return names;
}

const std::vector<int>& menuItems (const juce::String& menuName)
{
    // For example, File shows Preferences, a separator, Backup and Restore, a separator, Export
    // MIDI, a separator, then Exit.
    static const std::vector<int> file { preferencesCmd, 0, backupShowsCmd, restoreBackupCmd, 0,
                                         exportMidiCmd,  0, exitCmd };
    static const std::vector<int> edit { undoCmd, redoCmd, 0, selectAllCmd, copyCmd, pasteCmd, setStartCmd, setEndCmd };
    static const std::vector<int> tracks { importTracksCmd, lyricsImportCmd, 0, moveTracksCmd, deleteTracksCmd };
    static const std::vector<int> shows { newShowCmd,     renameShowCmd, copyShowCmd, 0,
                                          deleteSongsCmd, deleteShowCmd, 0,           checkShowCmd };
    static const std::vector<int> view { libraryPanelCmd,
                                         lightingDesignCmd,
                                         midiChunkEditorCmd,
                                         remoteControlCmd,
                                         0,
                                         followPlaybackCmd,
                                         autoZoomCmd,
                                         showBankNamesCmd,
                                         0,
                                         performanceLockCmd };
    static const std::vector<int> help { checkUpdatesCmd, userManualCmd, resetTipsCmd, aboutCmd };
    static const std::vector<int> empty;

    if (menuName == "File")
        return file;
    if (menuName == "Edit")
        return edit;
    if (menuName == "Tracks")
        return tracks;
    if (menuName == "Shows")
        return shows;
    if (menuName == "View")
        return view;
    if (menuName == "Help")
        return help;
    // A name that matches no menu gets an empty list rather than an error.
    return empty;
}

bool isRefusedWhileLocked (int commandId)
{
    // Commands are allowed only if they are listed here. Any other id, including a command added
    // to the enum later, falls to the default and is refused while the lock is on.
    switch (commandId)
    {
        // They only show, copy or change the view, or are the lock itself.
        case followPlaybackCmd:
        case lightingDesignCmd:
        case autoZoomCmd:
        case libraryPanelCmd:
        case showBankNamesCmd:
        case copyCmd:
        case cutCmd: // does nothing
        case selectAllCmd:
        case aboutCmd:
        case userManualCmd:
        case checkUpdatesCmd:
        case resetTipsCmd:
        case backupShowsCmd:
        case exportMidiCmd:
        case checkShowCmd:
        case performanceLockCmd:
            return false;
        default:
            // Every other command edits (the library, a show, the settings, the
            // remote controls, the graph) or, like Exit, would end the show.
            return true;
    }
}

juce::String undoMenuText (bool undo, const juce::String& stepName)
{
    const juce::String verb (undo ? "Undo" : "Redo");
    // Both the test and the result use the trimmed name. For example, "  Add Memo " gives "Undo
    // Add Memo", while "   " gives plain "Undo".
    return stepName.trim().isEmpty() ? verb : verb + " " + stepName.trim();
}

juce::String undoStatusText (bool undo, const juce::String& stepName)
{
    const juce::String done (undo ? "Undone" : "Redone");
    // Same trimming as the menu text, joined with a colon: undo = false with "Add Memo" gives
    // "Redone: Add Memo".
    return stepName.trim().isEmpty() ? done : done + ": " + stepName.trim();
}
