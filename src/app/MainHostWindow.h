#pragma once

#include "app/MainPanels.h"
#include "app/MainTimer.h"
#include "data/DbModels.h"
#include "midi/MidiDevices.h"
#include "midi/MidiInputKeeper.h"
#include "show/ShowResume.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

/** The one main window: menus, commands and keys, the panels, the audio device,
    the lighting controller and the 20 ms main timer. */
class MainHostWindow final : public juce::DocumentWindow,
                             public juce::MenuBarModel,
                             public juce::ApplicationCommandTarget,
                             public juce::ChangeListener,
                             public juce::FileDragAndDropTarget,
                             public juce::KeyListener,
                             public juce::Timer,
                             public juce::MidiInputCallback,
                             private ShellViews
{
public:
    MainHostWindow();
    ~MainHostWindow() override;

    /** False when start-up could not complete (the process has been ended, or a
        test's scripted dialogs recorded the end). */
    bool isStarted() const noexcept { return started; }

    void closeButtonPressed() override;
    void resized() override;

    /** Shows a short note at the right end of the menu bar for a few seconds
        ("Undone: Add Memo"); it takes no clicks and no keyboard focus. */
    void showStatus (const juce::String& text);
    juce::String getStatusText() const;

    // Views.
    void switchToWindow (MainWindowPanel panel, int id);
    /** Opens the show of that name in the show player; tells the user when there is none. */
    bool playShowNamed (const juce::String& name);
    void resetDisplay (bool showLibraryView);
    VertPanel* getVertPanel() const;

    // The show in progress, noted while it plays so that a start after a crash can
    // offer to resume it (src/app/ShowResumeStartup.cpp).
    /** Asks whether to resume the show noted when the program last ended without
        quitting; on Yes loads it at that song and position, ready to play. */
    void offerToResumeShow();
    /** Loads the show at the point's song and position in the show player, not playing. */
    bool resumeShow (const ShowResumePoint& point);
    /** Stops noting the show and removes the record: the program quits normally
        (closing the window, the quit command, the window deleted). */
    void forgetShowInProgress();
    /** Notes the show player's show, song and position when due (every main-timer tick). */
    void noteShowInProgress();
    ShowResumeWriter& getShowResumeWriter() noexcept { return *resumeWriter; }

    // The lighting controller.
    bool initGraph();
    void doViewPlugin();

    /** The program's keys pressed in one of its other windows (the controller's,
        a tip): the transport keys, then the command key mappings. */
    bool keyPressedInOtherWindow (const juce::KeyPress& key);

    // The main timer.
    void timerCallback() override;
    MainTimerLogic& getTimerLogic() noexcept { return timerLogic; }

    // Commands and menus.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    using juce::DocumentWindow::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Track import: by command and by dropping files on the window.
    void importFiles (juce::Array<juce::File>& files);
    void importTracks();
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Library and editing commands.
    void deleteSelectedTracks();
    void moveSelectedTracks();
    void newShow();
    void copyShow();
    void renameShow();
    void deleteShow();
    void lyricsImport();
    void copySelection();
    void pasteClipboard();
    void selectAll();
    void setTrimTime (bool isStart);
    void undoOrRedo (bool undo);
    void readUserManual();
    void checkForUpdates();
    void showAbout();

    // Archives, export and preferences (src/app/ArchiveCommands.cpp).
    void doBackup();
    void doRestore();
    void doExportMidi();
    void showPreferences();
    /** Reads the timecode and clock settings and applies them: the timecode
        output's labels and outputs, and where the LTC goes in the graph. */
    void applyTimecodeSettings();

    // The pre-show check and the performance lock (src/app/PerformanceCommands.cpp).
    /** Checks the show player's show and shows what would go wrong in its
        window; with onlyWhenWrong (a show just loaded) the findings show only
        when there are some, in the show player's check button and the status line. */
    void checkShow (bool onlyWhenWrong);
    std::vector<struct ShowProblem> runShowCheck (int setId);
    void togglePerformanceLock();
    /** Tells a refused action, near where it was tried, without a box. */
    void tellLockRefusal (juce::Component* where, const juce::String& text);
    class ShowCheckWindow* getShowCheckWindow() const noexcept { return showCheckWindow.get(); }

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    juce::KnownPluginList lightingPluginList;
    juce::VST3PluginFormat vstScanFormat;
    juce::AudioDeviceManager audioDevices;
    std::unique_ptr<class AudioDeviceWatch> deviceWatch; // notices a device that goes away and reopens it
    std::unique_ptr<class OscShowLink> oscLink;          // OSC control and the show's state sent out
    juce::OwnedArray<juce::PluginDescription> internalNodeTypes;
    std::vector<VovirCueModel> cueClipboard;
    std::vector<ShowMemoModel> memoClipboard;

    /** Milliseconds from the start of construction to the first paint of the content. */
    double getStartupToFirstPaintMs() const noexcept { return firstPaintMs; }

private:
    // ShellViews
    bool isSongEditorVisible() const override;
    bool isShowPlayerVisible() const override;
    bool isStopPromptShowing() const override;
    void showStopPrompt (const juce::String& text) override;
    void hideStopPrompt() override;
    void highlightNextSong (bool playIt, bool immediately) override;
    void highlightPreviousSong (bool playIt, bool immediately) override;
    void tapTempo() override;
    void openPluginWindow() override { doViewPlugin(); }

    void returnKeyboardFromController (class PluginWindow* opened, juce::Time openedAt, int checksLeft);
    juce::Rectangle<int> controllerWindowBounds (const class PluginWindow& window,
                                                 const juce::AudioProcessorGraph::Node& node) const;
    void setUpPerformanceLock();
    void tearDownPerformanceLock();
    void restoreAudioDevice();
    void audioDeviceLost (const juce::String& reason);
    void audioDeviceBack();
    void registerMidiInputs (bool shouldRegister);
    void saveWindowPosition();
    void shutDownContent();
    void openGraph();
    void saveGraph();

    MainTimerLogic timerLogic { *this };
    std::unique_ptr<ShowResumeWriter> resumeWriter;
    ShowResumeRecorder resumeRecorder;
    bool started = false;
    bool gridTipOffered = false;
    double constructionStartMs = 0.0;
    double firstPaintMs = 0.0;
    MidiInputKeeper remoteInputs { *this };
    std::unique_ptr<class TimecodeSender> timecodeSender;
    juce::Label statusLine;
    std::unique_ptr<class PerformanceLockGlass> lockGlass; // over the content while locked
    std::unique_ptr<juce::BubbleMessageComponent> lockBubble;
    std::unique_ptr<class ShowCheckWindow> showCheckWindow;

    /** Fades the status note out once it has been shown for its time. A member,
        so that a note still showing when the window goes leaves no timer behind. */
    struct StatusFade final : juce::Timer
    {
        explicit StatusFade (juce::Label& l) : line (l) {}
        void timerCallback() override;
        juce::Label& line;
    };
    StatusFade statusFade { statusLine };

    /** Brings the keyboard back from a newly opened controller window every 100 ms
        until the user clicks or the checks run out. A member, so that nothing is
        left behind when the window goes. */
    struct KeyboardReturn final : juce::Timer
    {
        explicit KeyboardReturn (juce::TopLevelWindow& m) : main (m) {}
        void timerCallback() override;
        juce::TopLevelWindow& main;
        juce::Component::SafePointer<PluginWindow> opened;
        juce::Time openedAt;
        int checksLeft = 0;
    };
    KeyboardReturn keyboardReturn { *this };
    juce::TooltipWindow tooltips { nullptr, 600 }; // the tips of icon-only buttons

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHostWindow)
};

/** The main window, or null before start-up and after shutdown. */
extern MainHostWindow* mainWindow;

/** The global command manager, created at start-up. */
extern juce::ApplicationCommandManager* commandManager;

/** The user manual installed with the program. */
juce::File userManualFile();

/** "1.9.5": major, minor and build joined by ".". */
juce::String getBuildVersion();
