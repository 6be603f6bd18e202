/*
 * Runs the program's main window, which sets up and tears down everything else the program needs
 * to run. The constructor reads the settings, opens the database and the audio device, builds the
 * content panels, loads the lighting controller into the audio graph, and only then starts the
 * timer, remote-control events and MIDI inputs. The destructor undoes these steps, and the graph
 * is always gone before the device manager. While running, timerCallback drives timerLogic and
 * switches between fast and idle ticks. Menu and key commands reach perform(), which consults the
 * performance lock before acting, and most of them work through shared globals such as timeline,
 * setPlayer and libraryPanel.
 */
#include "app/MainHostWindow.h"

#include "app/Commands.h"
#include "app/ControllerWindowPlacement.h"
#include "app/EventFlags.h"
#include "app/Globals.h"
#include "app/OscShowLink.h"
#include "app/ShellState.h"
#include "app/StartupSettings.h"
#include "app/TipDialog.h"
#include "audio/AudioDeviceWatch.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/GraphEditorPanel.h"
#include "audio/InternalFilters.h"
#include "data/DataPaths.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "editor/SongEditor.h"
#include "editor/Timeline.h"
#include "library/LightShowList.h"
#include "library/LibraryWindow.h"
#include "lighting/ControllerSelection.h"
#include "lighting/VovirLink.h"
#include "midi/MidiEventsWindow.h"
#include "midi/MidiLearnPanel.h"
#include "midi/MidiServer.h"
#include "midi/RemoteControl.h"
#include "midi/TimecodeSender.h"
#include "show/SetPlayer.h"
#include "show/ShowCheckWindow.h"
#include "ui/TimecodePreferences.h"
#include "ui/PerformanceLock.h"
#include "ui/UserDialogs.h"
#include "ui/WindowManagerAtoms.h"

#include <iostream>

// Set by the constructor. The destructor clears it only while it still points at that window.
MainHostWindow* mainWindow = nullptr;
juce::ApplicationCommandManager* commandManager = nullptr;

// Joins the parts of the build version for the window title and the About box.
juce::String getBuildVersion()
{
    return juce::String ("1") + "." + "9" + "." + "5";
}

namespace
{
juce::String settingText (const char* key)
{
    auto* settings = userSettings();
    // Empty when there are no user settings or the key is not set, so callers test isNotEmpty()
    // before using the value.
    return settings != nullptr ? settings->getValue (key) : juce::String();
}

/** Paints nothing; notes the time of the first paint of the window's content. */
class FirstPaintProbe final : public juce::Component
{
public:
    // Lets every click pass through, so the 1×1 probe in the content's corner never takes a mouse
    // event.
    explicit FirstPaintProbe (std::function<void()> onFirstPaint) : callback (std::move (onFirstPaint))
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics&) override
    {
        // The callback is moved out and cleared before it is called, so it runs on the first paint
        // only, even if it causes another paint itself.
        if (callback != nullptr)
        {
            auto c = std::move (callback);
            callback = nullptr;
            c();
        }
    }

private:
    // Empty once the first paint has happened.
    std::function<void()> callback;
};
} // namespace

//==============================================================================
MainHostWindow::MainHostWindow()
    : juce::DocumentWindow ("Raziviz Avodoru V" + getBuildVersion(), juce::Colours::lightgrey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton
                                | juce::DocumentWindow::closeButton,
                            true)
{
    // The start time from which firstPaintMs is measured when the content first paints.
    constructionStartMs = juce::Time::getMillisecondCounterHiRes();
    resumeWriter = std::make_unique<ShowResumeWriter> (getShowInProgressFile());
    mainWindow = this;
    setDialogOwner (this);
    exitRequested = false;

    setUsingNativeTitleBar (true);
    addKeyListener (this);

    initialiseMediaFolder();
    readStartupSettings (userSettings());
    // useVid is 1 unless the settings hold a "useVeridura" value.
    useVid = userSettings() != nullptr && userSettings()->containsKey ("useVeridura")
                 ? userSettings()->getIntValue ("useVeridura")
                 : 1;

    // When the database cannot be opened and its file exists, the process ends. Without the file,
    // the constructor returns at once, before any audio, content or timer is set up.
    if (! doDbOpen())
    {
        // The user has been told what is wrong with the file and what to do; a
        // window over a library that is not there would only pretend otherwise.
        if (getDatabaseFile().existsAsFile())
            userDialogs().endProcess (1);
        return;
    }

    restoreAudioDevice();
    // The watch reports a lost device to audioDeviceLost with a reason, and a returned device to
    // audioDeviceBack.
    deviceWatch = std::make_unique<AudioDeviceWatch> (
        audioDevices, [this] (const juce::String& reason) { audioDeviceLost (reason); }, [this] { audioDeviceBack(); });

    setResizable (true, false);
    setResizeLimits (500, 400, 10000, 10000);
    centreWithSize (900, 700);
    setTitleBarHeight (20);

    auto* content = new VertPanel (audioDevices);
    auto* probe =
        new FirstPaintProbe ([this] { firstPaintMs = juce::Time::getMillisecondCounterHiRes() - constructionStartMs; });
    content->addAndMakeVisible (probe);
    probe->setBounds (0, 0, 1, 1);
    // The window takes ownership of the content panel, and false keeps the window at the size set
    // just above.
    setContentOwned (content, false);
    setUpPerformanceLock();

    auto position = settingText ("mainWindowPos");
    if (position.isNotEmpty())
        restoreWindowStateFromString (position);

    setVisible (true);
    toFront (true);
    // Runs 10 ms of message handling so the window appears on screen before the slow steps below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    InternalPluginFormat internalFormat;
    internalFormat.getAllTypes (internalNodeTypes);
    // Keys that a plugin window does not use go first to this window's timer logic and then to the
    // command key mappings, through keyPressedInOtherWindow.
    PluginWindow::unusedKeyHandler = [this] (const juce::KeyPress& key) { return keyPressedInOtherWindow (key); };
    unusedControllerKeys = PluginWindow::unusedKeyHandler;
    keysUnusedByTips = [this] (const juce::KeyPress& key) { return keyPressed (key, nullptr); };
    lightingPluginList.addChangeListener (this);
    if (commandManager != nullptr)
        addKeyListener (commandManager->getKeyMappings());

    // Without the controller there is no show to run, so the rest of startup is skipped.
    if (! initGraph())
        return; // the process has been ended
    timecodeSender = std::make_unique<TimecodeSender>();
    onTimecodeSettingsChanged = [this] { applyTimecodeSettings(); };
    timecodeMidiOutputNames = [] { return MidiServer::getInstance()->getOutputNames(); };
    oscLink = std::make_unique<OscShowLink>();

    // The timer starts at the fast rate. timerCallback then lowers it to the idle rate whenever
    // timerLogic needs no fast ticks.
    startTimer (mainTimerMs);
    // A remote-control press is acted on as it comes, not at the next tick.
    setEventHandler ([this] { timerLogic.actOnEvents(); });
    registerMidiInputs (true);

    setMenuBar (this);
    if (commandManager != nullptr)
        setApplicationCommandManagerToWatch (commandManager);

    statusLine.setJustificationType (juce::Justification::centredRight);
    statusLine.setInterceptsMouseClicks (false, false);
    statusLine.setWantsKeyboardFocus (false);
    // Beside the menu bar, outside the content component: the window's own
    // child (its debug build hides the plain overloads to catch content added here).
    juce::Component::addChildComponent (statusLine);

    // A library with no tracks gets a hint on how to add some.
    if (RaDatabase::getInstance()->getAudioFiles ({}).empty())
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Track library is empty",
                                      "Drag your audio files into the library (or use 'Tracks > Import tracks...')",
                                      "OK", this);

    appInitialised = true;
    // appInitialised is set first, so the menu rebuild sees a finished window.
    menuItemsChanged();
    switchToWindow (lightshowListPanel, -1);
    // The controller window is left for the timer logic to deal with once the loop runs.
    timerLogic.pluginWindowPending = true;

    MidiServer::getInstance()->warnIfNotAllOpened (this);

    ShowTipDialog (
        "newIn19",
        "What's new in the 1.9 release:\n\n* Grid Mode layout for shows (for random access to songs).\n* Songs "
        "can be coloured in show tab.\n* Backup & restore feature.\n* Improved performance when editing lightshows.\n* Multiple selection of tracks, for quick "
        "show creation.",
        this);
    started = true;
}

MainHostWindow::~MainHostWindow()
{
    // The window goes only when the program quits normally (a crash never gets here).
    forgetShowInProgress();
    // exitRequested is set before the timer stops, so a last timerCallback cannot start it again.
    exitRequested = true;
    stopTimer();
    setEventHandler (nullptr);

    // The database closes first, and the window's position is saved after it.
    RaDatabase::getInstance()->closeDb();
    saveWindowPosition();

    registerMidiInputs (false);
    setMenuBar (nullptr);
    if (commandManager != nullptr)
        removeKeyListener (commandManager->getKeyMappings());
    removeKeyListener (this);
    lightingPluginList.removeChangeListener (this);

    onTimecodeSettingsChanged = nullptr;
    timecodeMidiOutputNames = nullptr;
    // The timecode sender and the OSC link go before the content they could send from.
    timecodeSender.reset();
    oscLink.reset(); // its thread ends and its port is free again
    showCheckWindow.reset();
    tearDownPerformanceLock();
    // The graph (with the players and the controller) must go before the device manager.
    shutDownContent();
    deviceWatch.reset();
    FilePlayerProcessor::tellDeviceLost = nullptr;

    // Another window may have taken the global meanwhile, and this leaves it in place.
    if (mainWindow == this)
        mainWindow = nullptr;
    PluginWindow::unusedKeyHandler = nullptr;
    unusedControllerKeys = nullptr;
    keysUnusedByTips = nullptr;
    setDialogOwner (nullptr);
}

void MainHostWindow::saveWindowPosition()
{
    // Without application properties there is nowhere to save, so this returns at once.
    if (appProperties == nullptr)
        return;

    // Reopens the settings file if shutdown already closed it.
    if (auto* settings = appProperties->getUserSettings())
    {
        // The window's size and position are written under "mainWindowPos", which the constructor
        // reads back.
        settings->setValue ("mainWindowPos", getWindowStateAsString());
        settings->saveIfNeeded();
    }
    if (auto* common = appProperties->getCommonSettings (true))
        common->saveIfNeeded();
}

void MainHostWindow::shutDownContent()
{
    // Does nothing once the content has been cleared, so calling it twice is harmless.
    if (getContentComponent() == nullptr)
        return;

    // The plugin windows close first, then the controller is disconnected, and only then is the
    // content cleared along with the graph inside it.
    PluginWindow::closeAllCurrentlyOpenWindows();
    pluginWindow = nullptr;
    vovir::disconnectController();
    clearContentComponent();
}

void MainHostWindow::resized()
{
    juce::DocumentWindow::resized();

    // The status line sits in the menu bar's empty right end, clear of its menus.
    if (auto* bar = getMenuBarComponent())
    {
        auto area = bar->getBounds();
        // The line takes at most 360 px or half the bar, less 6 px on each side. A 500 px bar
        // gives 250 px, and 238 px after the margins.
        statusLine.setBounds (area.removeFromRight (juce::jmin (360, area.getWidth() / 2)).reduced (6, 0));
    }
}

void MainHostWindow::showStatus (const juce::String& text)
{
    statusLine.setColour (juce::Label::textColourId,
                          getLookAndFeel().findColour (juce::PopupMenu::textColourId).withAlpha (0.8f));
    // The font is 70% of the label's height, but never under 10.
    statusLine.setFont (juce::Font (juce::jmax (10.0f, (float) statusLine.getHeight() * 0.7f)));
    statusLine.setText (text, juce::dontSendNotification);
    // resized() places the line first, so its height is known before the text shows.
    resized();
    // Full opacity undoes any earlier fade, so a new note is always fully visible.
    statusLine.setAlpha (1.0f);
    statusLine.setVisible (true);
    statusLine.toFront (false);

    // A newer note keeps its own three seconds.
    statusFade.startTimer (3000);
}

void MainHostWindow::StatusFade::timerCallback()
{
    // Stops the timer so it fires once per note, then fades the line out over 400 ms.
    stopTimer();
    juce::Desktop::getInstance().getAnimator().fadeOut (&line, 400);
}

juce::String MainHostWindow::getStatusText() const
{
    // Empty while the status line is hidden.
    return statusLine.isVisible() ? statusLine.getText() : juce::String();
}

void MainHostWindow::closeButtonPressed()
{
    // Closing would end the show: the lock keeps it going.
    if (! performanceLock().allowsEditing())
        return;

    // These are the same first steps as the destructor's, taken early so no tick or remote event
    // runs while the program is quitting.
    forgetShowInProgress();
    exitRequested = true;
    stopTimer();
    setEventHandler (nullptr);

    // Closing runs inside the event loop's round of ready callbacks (a key, a
    // click, or Ctrl+Q handed back by the controller's own editor). Deleting the
    // controller's window or unloading the controller there would free the event
    // handlers that later callbacks of the same round still call, and the graph's
    // clearing runs nested loops that start new rounds inside this one. So the
    // music stops and the controller's window goes out of sight now; the window,
    // the graph and the controller are deleted with this window, once the event
    // loop has ended.
    if (auto* vert = getVertPanel(); vert != nullptr && vert->horPanel->graphComponent != nullptr)
        vert->horPanel->graphComponent->detachDevice();
    for (auto* window : PluginWindow::activePluginWindows)
        window->setVisible (false);
    pluginWindow = nullptr;

    // Quitting is only requested here. The window itself is deleted later by the application.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

VertPanel* MainHostWindow::getVertPanel() const
{
    // Null when the content has been cleared or is not a VertPanel.
    return dynamic_cast<VertPanel*> (getContentComponent());
}

//==============================================================================
void MainHostWindow::restoreAudioDevice()
{
    auto saved = juce::parseXML (settingText ("audioDeviceState"));
    // The tag is compared without regard to case and then written in capitals, the form the device
    // manager's initialise looks for.
    auto isDeviceSetup = saved != nullptr && saved->getTagName().equalsIgnoreCase ("DEVICESETUP");

    if (isDeviceSetup)
        saved->setTagName ("DEVICESETUP");

    silenceAudioServerMessages();
    // Asks for at most 256 input and 256 output channels. The saved setup is used only when it is
    // a device setup, and true lets the device manager fall back to a default device.
    audioDevices.initialise (256, 256, isDeviceSetup ? saved.get() : nullptr, true);

    if (! isDeviceSetup)
    {
        auto setup = audioDevices.getAudioDeviceSetup();
        // With no saved setup, the current setup is applied again as if the user had chosen it.
        audioDevices.setAudioDeviceSetup (setup, true);
    }
    std::cout << describeOpenAudioDevice (audioDevices) << std::endl;

    // Player code reaches the device manager through this global.
    playerDeviceManager = &audioDevices;
}

void MainHostWindow::audioDeviceLost (const juce::String& reason)
{
    auto text = "The audio device stopped: " + reason
                + ".\n\nThe show stays where it was. As soon as the audio server runs again, Raziviz Avodoru "
                  "opens "
                + deviceWatch->getLostDeviceDescription()
                + " by itself; then press Play to go on from the same song and position.";
    // The message is built once and kept in tellDeviceLost, so it can be shown again later.
    FilePlayerProcessor::tellDeviceLost = [text]
    { userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Audio device stopped", text); };

    // Told once, after the timer callback that noticed it has returned.
    juce::Component::SafePointer<MainHostWindow> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            // Nothing is shown if the window is gone, or if audioDeviceBack cleared the message
            // because the device came back before this ran.
            if (self != nullptr && FilePlayerProcessor::tellDeviceLost != nullptr)
                FilePlayerProcessor::tellDeviceLost();
        });
}

void MainHostWindow::audioDeviceBack()
{
    // Clearing the message means a device that comes back before the async notice runs is never
    // reported lost.
    FilePlayerProcessor::tellDeviceLost = nullptr;
}

void MainHostWindow::registerMidiInputs (bool shouldRegister)
{
    if (shouldRegister)
    {
        // An enabled input that goes away is opened again, by name, once it is back.
        const auto saved = juce::parseXML (settingText ("audioDeviceState"));
        // The remote inputs open with the same saved device state the audio device used.
        remoteInputs.open (audioDevices, saved.get());
        remoteControlInputs = &remoteInputs;
        return;
    }

    // Returns once no input callback runs any more.
    if (remoteControlInputs == &remoteInputs)
        remoteControlInputs = nullptr;
    remoteInputs.close();
}

void MainHostWindow::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    handleRemoteControlMidi (message);
}

//==============================================================================
bool MainHostWindow::initGraph()
{
    auto* vert = getVertPanel();
    if (vert == nullptr)
        return false;

    auto* graphComponent = vert->horPanel->graphComponent;
    // The device is detached while the graph changes, and attached again only once the controller
    // is in and connected.
    graphComponent->detachDevice();

    ControllerSelection selection (lightingPluginList, vstScanFormat,
                                   [graphComponent] (const juce::PluginDescription& description)
                                   { return graphComponent->filterGraph.addFilter (description, 0.5, 0.7); });

    selection.setCheck (controllercheck::childProcessCheck());
    // No controller was loaded, so the graph is never connected or attached.
    if (selection.run() == nullptr)
        return false;

    graphComponent->filterGraph.connectNodes();
    applyTimecodeSettings();
    graphComponent->attachDevice();
    return true;
}

void MainHostWindow::doViewPlugin()
{
    // The command toggles: with the controller window open, every plugin window closes.
    if (pluginWindow != nullptr)
    {
        PluginWindow::closeAllCurrentlyOpenWindows();
        pluginWindow = nullptr;
        menuItemsChanged();
        return;
    }

    auto* vert = getVertPanel();
    if (vert == nullptr)
        return;

    auto& graph = vert->horPanel->graphComponent->filterGraph.graph;
    auto* node = graph.getNodeForId (FilterGraph::controllerNode);
    if (node == nullptr)
        return;

    auto* processor = node->getProcessor();

    // A window already open on the controller node is brought to the front rather than opened a
    // second time.
    for (auto* window : PluginWindow::activePluginWindows)
    {
        if (window->getNode() == node)
        {
            pluginWindow = window;
            window->toFront (true);
            menuItemsChanged();
            return;
        }
    }

    auto* editor = processor->getActiveEditor();
    if (editor == nullptr)
        editor = processor->createEditorIfNeeded();

    juce::Component* content = editor;
    // When the controller has no editor of its own, a generic editor built from its parameters is
    // shown instead.
    if (content == nullptr)
        content = new juce::GenericAudioProcessorEditor (*processor);

    content->setName (processor->getName());

    auto* window = new PluginWindow (processor->getName(), content, node);
    window->setBounds (controllerWindowBounds (*window, *node));
    window->setVisible (true);

    pluginWindow = window;
    // The controller's window opens beside the main window without taking the
    // keyboard from it; keys it does not use come back to the main window. (Its
    // toFront would ask the window manager to activate it, even without focus.)
    grabKeyboardFocus();
    returnKeyboardFromController (window, juce::Time::getCurrentTime(), 100); // for up to 10 s
    menuItemsChanged();
}

void MainHostWindow::returnKeyboardFromController (PluginWindow* opened, juce::Time openedAt, int checksLeft)
{
    keyboardReturn.opened = opened;
    keyboardReturn.openedAt = openedAt;
    keyboardReturn.checksLeft = checksLeft;
    // The first check runs at once, and the timer then repeats it every 100 ms.
    keyboardReturn.timerCallback();
}

void MainHostWindow::KeyboardReturn::timerCallback()
{
    // A window manager may activate the new window some time after mapping it.
    // Until the user clicks somewhere, the keyboard comes back to the main window.
    const auto lastClick = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    // Checking stops when there is no window, when the checks run out, or when the user has
    // clicked after the window opened. The post-decrement lets a checksLeft of 100 allow 100
    // checks.
    if (opened == nullptr || checksLeft-- <= 0 || lastClick > openedAt)
    {
        stopTimer();
        return;
    }
    // The window manager may activate the new window without the keyboard focus
    // following in the program's own view (then neither window counts as active
    // here): its own record of the active window says which it is.
    const auto* openedPeer = opened->getPeer();
    const bool openedIsActive =
        opened->isActiveWindow()
        || (openedPeer != nullptr
            && windowManagerActiveWindow() == (unsigned long) (juce::pointer_sized_uint) openedPeer->getNativeHandle());
    // A dialog opened meanwhile holds the keyboard itself: it is left alone.
    if (openedIsActive && juce::Component::getCurrentlyModalComponent() == nullptr)
    {
        // Only the keyboard comes back: where the windows overlap, the
        // controller's window stays in front.
        if (auto* mainPeer = main.getPeer())
            giveKeyboardFocusTo ((unsigned long) (juce::pointer_sized_uint) mainPeer->getNativeHandle());
    }
    // The timer is started only when not already running, so repeated calls do not reset its
    // rhythm.
    if (! isTimerRunning())
        startTimer (100);
}

juce::Rectangle<int> MainHostWindow::controllerWindowBounds (const PluginWindow& window,
                                                             const juce::AudioProcessorGraph::Node& node) const
{
    std::optional<juce::Point<int>> remembered;
    // A position is remembered only when both "uiLastX" and "uiLastY" are stored on the node.
    if (node.properties.contains ("uiLastX") && node.properties.contains ("uiLastY"))
        remembered = juce::Point<int> ((int) node.properties["uiLastX"], (int) node.properties["uiLastY"]);

    auto& displays = juce::Desktop::getInstance().getDisplays();
    // The controller goes on the display of its remembered position, or else on the display
    // holding the main window, or else on the primary display.
    auto* display = remembered.has_value() ? displays.getDisplayForPoint (*remembered)
                                           : displays.getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return window.getBounds();

    // The window manager adds its frame around the window and puts the frame's
    // corner where the window is asked to go: the whole framed window must fit
    // (a frame not known yet is taken as a usual title bar).
    juce::BorderSize<int> frame (30, 2, 2, 2);
    if (auto* peer = window.getPeer())
        if (auto known = peer->getFrameSizeIfPresent(); known && (*known).getTopAndBottom() > 0)
            frame = *known;

    // Where it must cover something of the main window, it leaves the title, the
    // menu bar and the row of the library's tabs and search box below it free.
    juce::BorderSize<int> mainFrame (frame.getTop(), 0, 0, 0);
    if (auto* peer = getPeer())
        if (auto known = peer->getFrameSizeIfPresent(); known && (*known).getTopAndBottom() > 0)
            mainFrame = *known;
    // keepClear starts as the main window's frame top plus the bottom of its menu bar. A frame of
    // 30 and a bar ending at 24 give 54.
    int keepClear = mainFrame.getTop() + (getMenuBarComponent() != nullptr ? getMenuBarComponent()->getBottom() : 0);
    if (libraryPanel != nullptr && libraryPanel->isShowing())
        keepClear = juce::jmax (
            keepClear, mainFrame.getTop() + libraryPanel->tabs->trackTree->searchField->getScreenBounds().getBottom()
                           - getScreenY() + 4);

    // The framed size is placed: an 800×600 window with the assumed frame counts as 804×632.
    auto placed = placeControllerWindow (
        mainFrame.addedTo (getScreenBounds()), display->userArea,
        { window.getWidth() + frame.getLeftAndRight(), window.getHeight() + frame.getTopAndBottom() }, remembered,
        keepClear);
    // The placed position is kept, but the size returned is the window's own, without the frame.
    return placed.withSize (window.getWidth(), window.getHeight());
}

bool MainHostWindow::keyPressedInOtherWindow (const juce::KeyPress& key)
{
    // The timer logic gets the key first, and the command key mappings get it only if the timer
    // logic did not use it.
    if (keyPressed (key, nullptr))
        return true;
    return commandManager != nullptr && commandManager->getKeyMappings()->keyPressed (key, this);
}

//==============================================================================
void MainHostWindow::timerCallback()
{
    // The show in progress is noted on every tick, fast or idle.
    noteShowInProgress();
    timerLogic.tick();

    // Standing still, the 20 ms duties have nothing to do (remote-control events
    // are acted on as they come, see raiseEvent): a quarter-second tick notes a
    // song chosen meanwhile and sees play start, which brings the 20 ms back.
    const int wanted = timerLogic.needsFastTicks() ? mainTimerMs : idleMainTimerMs;
    // The timer is restarted only when its interval must change, and never once exit has been
    // requested.
    if (getTimerInterval() != wanted && ! exitRequested.load())
        startTimer (wanted);
}

bool MainHostWindow::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Every key goes to the timer logic, which decides what it means.
    return timerLogic.keyPressed (key);
}

bool MainHostWindow::isSongEditorVisible() const
{
    // False when the song editor does not exist or is hidden.
    return songEditor != nullptr && songEditor->isVisible();
}

bool MainHostWindow::isShowPlayerVisible() const
{
    return setPlayer != nullptr && setPlayer->isVisible();
}

bool MainHostWindow::isStopPromptShowing() const
{
    // False when there is no timeline.
    return timeline != nullptr && timeline->editor->isStopConfirmShowing();
}

void MainHostWindow::highlightNextSong (bool playIt, bool immediately)
{
    // Does nothing while there is no show player.
    if (setPlayer != nullptr)
        setPlayer->timeline->highlightNextSong (playIt, immediately);
}

void MainHostWindow::highlightPreviousSong (bool playIt, bool immediately)
{
    if (setPlayer != nullptr)
        setPlayer->timeline->highlightPreviousSong (playIt, immediately);
}

void MainHostWindow::showStopPrompt (const juce::String& text)
{
    if (timeline != nullptr)
        timeline->editor->shopStopConfirm (true, text);
    // Its one-second countdown runs on the 20 ms ticks.
    if (getTimerInterval() != mainTimerMs && ! exitRequested.load())
        startTimer (mainTimerMs);
}

void MainHostWindow::hideStopPrompt()
{
    if (timeline != nullptr)
        timeline->editor->shopStopConfirm (false, {});
}

//==============================================================================
void MainHostWindow::switchToWindow (MainWindowPanel panel, int id)
{
    auto* vert = getVertPanel();
    if (vert == nullptr)
        return;

    auto& views = vert->horPanel->rightPanel->views;

    // Puts the timeline and its resizer bar back and lays the panel out again. The show player
    // hides them.
    auto showTimelineAgain = [vert]
    {
        vert->restoreTimeline();
        vert->showTimeline = true;
        vert->resizerBar->setVisible (true);
        timeline->setVisible (true);
        vert->resized();
    };

    switch (panel)
    {
        case lightshowListPanel:
            // All the views are hidden and then one is shown and raised, so only one is ever
            // visible.
            for (auto* view : views)
                view->setVisible (false);
            showTimelineAgain();
            timeline->editor->playerMode = false;
            views[lightshowListPanel]->setVisible (true);
            views[lightshowListPanel]->toFront (false);
            break;

        case songEditorPanel:
            for (auto* view : views)
                view->setVisible (false);
            showTimelineAgain();
            timeline->editor->playerMode = false;
            // The song editor loads the lightshow whose id was passed in.
            songEditor->loadLightShow (id);
            views[songEditorPanel]->setVisible (true);
            views[songEditorPanel]->toFront (false);
            break;

        case setPlayerPanel:
        {
            if (setPlayer == nullptr)
                return;
            // -1 means the show already in the player. If there is none, the player is not shown.
            if (id == -1)
                id = setPlayer->getCurrentSetId();
            if (id == -1)
                return;

            for (auto* view : views)
                view->setVisible (false);
            vert->showTimeline = false;
            vert->resizerBar->setVisible (false);
            timeline->setVisible (false);
            vert->resized();

            // A show is loaded and checked only when it differs from the one already in the
            // player.
            if (id != setPlayer->getCurrentSetId())
            {
                setPlayer->timeline->loadSet (id, false);
                setPlayer->vertPanel->memoPanel->setSet (id);
                // A show just loaded is checked; the report shows only when something is wrong.
                juce::Component::SafePointer<MainHostWindow> self (this);
                juce::MessageManager::callAsync (
                    [self]
                    {
                        // The check runs after this call returns, and only while the window exists
                        // and no exit is under way.
                        if (self != nullptr && ! exitRequested.load())
                            self->checkShow (true);
                    });
            }

            // The show player takes the waveform editor into itself while visible.
            views[setPlayerPanel]->setVisible (true);
            views[setPlayerPanel]->toFront (false);

            // The grid tip is offered at most once per window.
            if (! gridTipOffered)
            {
                gridTipOffered = true;
                ShowTipDialog (
                    "gridmode",
                    "Click the 'Grid Mode' button to display your show's contents as a grid of buttons. This "
                    "mode is perfect for shows where you prefer to play songs in a random order. Toggle the "
                    "button off to display an ordered setlist of songs.",
                    nullptr);
            }
            break;
        }
    }
}

bool MainHostWindow::playShowNamed (const juce::String& name)
{
    if (name.isNotEmpty())
        for (auto& show : RaDatabase::getInstance()->getSets (name))
            if (show.getStringField ("Name") == name)
            {
                switchToWindow (setPlayerPanel, show.id);
                return true;
            }

    // Also reached with an empty name, which gets its own text.
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Show not found",
                                  name.isEmpty() ? juce::String ("No show named ...: --play-show needs a show's name.")
                                                 : "No show named \"" + name + "\" is in the library.",
                                  {}, this);
    return false;
}

void MainHostWindow::resetDisplay (bool showLibraryView)
{
    if (libraryPanel != nullptr)
        libraryPanel->tabs->doRefresh();

    if (timeline != nullptr)
    {
        // The editor is emptied and unloaded with -1, so nothing stays loaded.
        timeline->editor->setFile (juce::String());
        timeline->loadLightShow (-1, false);
    }
    if (lightShowList != nullptr)
        lightShowList->clear();

    for (auto* player : { filePlayer, filePlayerB })
        if (player != nullptr)
            player->loadFile ({}, 0.0, 0.0, true);
    RaTracks::toggleLooping();

    if (setPlayer != nullptr)
        setPlayer->timeline->refreshFromDb (false);

    if (showLibraryView)
    {
        // With true, the track library tab and the lightshow list panel come to the front.
        if (libraryPanel != nullptr)
            libraryPanel->tabs->setCurrentTabIndex (0);
        switchToWindow (lightshowListPanel, -1);
    }
}

//==============================================================================
void MainHostWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Registers every command that allCommandDescriptions() lists.
    for (auto& command : allCommandDescriptions())
        commands.add (command.id);
}

void MainHostWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // The shared text and keys come first, and the ticks and undo names are then added from live
    // state.
    fillCommandInfo (commandID, result);

    auto* vert = getVertPanel();
    switch (commandID)
    {
        case followPlaybackCmd:
            result.setTicked (timeline != nullptr && timeline->editor->followPlayback);
            break;
        case lightingDesignCmd:
            result.setTicked (pluginWindow != nullptr);
            break;
        case autoZoomCmd:
            result.setTicked (setPlayer != nullptr && setPlayer->timeline->isAutoZoom());
            break;
        case libraryPanelCmd:
            result.setTicked (vert != nullptr && vert->horPanel->showLibrary);
            break;
        case showBankNamesCmd:
            result.setTicked (showBankNames);
            break;
        case performanceLockCmd:
            result.setTicked (performanceLock().isLocked());
            break;
        case undoCmd:
        case redoCmd:
        {
            // The menu names the step it would take.
            const bool undo = commandID == undoCmd;
            auto* database = RaDatabase::getInstance();
            // The menu reads "Undo" or "Redo" with the step's name, or an empty name when no
            // database exists.
            result.shortName = undoMenuText (undo, database == nullptr ? juce::String()
                                                   : undo              ? database->nextUndoDescription()
                                                                       : database->nextRedoDescription());
            break;
        }
        default:
            break;
    }
}

bool MainHostWindow::perform (const InvocationInfo& info)
{
    auto* vert = getVertPanel();

    // While locked, the commands that edit or would end the show only say so.
    if (isRefusedWhileLocked (info.commandID) && ! performanceLock().allowsEditing())
        return true;

    switch (info.commandID)
    {
        case openGraphCmd:
            openGraph();
            break;
        case saveGraphCmd:
            saveGraph();
            break;
        case exitCmd:
            closeButtonPressed();
            break;
        case lightingDesignCmd:
            doViewPlugin();
            break;
        case followPlaybackCmd:
            if (timeline != nullptr)
                timeline->editor->followPlayback = ! timeline->editor->followPlayback;
            break;
        case resetTipsCmd:
            resetAllTips();
            break;

        case autoZoomCmd:
            if (setPlayer != nullptr)
            {
                auto* showTimeline = setPlayer->timeline;
                showTimeline->setAutoZoom (! showTimeline->isAutoZoom());
                if (auto* settings = userSettings())
                    settings->setValue ("autoZoom", showTimeline->isAutoZoom());
            }
            break;

        case showBankNamesCmd:
            showBankNames = ! showBankNames;
            if (auto* settings = userSettings())
                settings->setValue ("showBankNames", showBankNames);
            if (timeline != nullptr)
                timeline->editor->refreshFromDb (false);
            break;

        case libraryPanelCmd:
            if (vert != nullptr)
            {
                auto& hor = *vert->horPanel;
                hor.showLibrary = ! hor.showLibrary;
                libraryPanel->setVisible (hor.showLibrary);
                hor.resizerBar->setVisible (hor.showLibrary);
                hor.resized();
            }
            break;

        case undoCmd:
            undoOrRedo (true);
            break;
        case redoCmd:
            undoOrRedo (false);
            break;
        case importTracksCmd:
            importTracks();
            break;
        case deleteTracksCmd:
            deleteSelectedTracks();
            break;
        case moveTracksCmd:
            moveSelectedTracks();
            break;
        case newShowCmd:
            newShow();
            break;
        case copyShowCmd:
            copyShow();
            break;
        case renameShowCmd:
            renameShow();
            break;
        case deleteShowCmd:
            deleteShow();
            break;
        case lyricsImportCmd:
            lyricsImport();
            break;
        case copyCmd:
            copySelection();
            break;
        case pasteCmd:
            pasteClipboard();
            break;
        case selectAllCmd:
            selectAll();
            break;
        case setStartCmd:
            setTrimTime (true);
            break;
        case setEndCmd:
            setTrimTime (false);
            break;
        case userManualCmd:
            readUserManual();
            break;
        case checkUpdatesCmd:
            checkForUpdates();
            break;
        case aboutCmd:
            showAbout();
            break;
        case backupShowsCmd:
            doBackup();
            break;
        case restoreBackupCmd:
            doRestore();
            break;
        case exportMidiCmd:
            doExportMidi();
            break;
        case preferencesCmd:
            showPreferences();
            break;
        case midiChunkEditorCmd:
            openMidiChunkEditor();
            break;
        case remoteControlCmd:
            openRemoteControlWindow (this);
            break;
        case checkShowCmd:
            checkShow (false);
            break;
        case performanceLockCmd:
            togglePerformanceLock();
            break;

        default:
            // The other commands' windows and actions are not built yet.
            break;
    }

    // The menus are rebuilt after every command, so ticks and undo names stay current.
    menuItemsChanged();
    return true;
}

juce::StringArray MainHostWindow::getMenuBarNames()
{
    return menuBarNames();
}

juce::PopupMenu MainHostWindow::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    for (auto id : menuItems (menuName))
    {
        // An id of 0 in a menu's list stands for a separator.
        if (id == 0)
            menu.addSeparator();
        else
            menu.addCommandItem (commandManager, id);
    }
    return menu;
}

void MainHostWindow::menuItemSelected (int, int)
{
    // Every item is a command item, dispatched through perform().
}

void MainHostWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change in the lighting plugin list rebuilds the menus.
    menuItemsChanged();
}

//==============================================================================
void MainHostWindow::openGraph()
{
    auto* vert = getVertPanel();
    if (vert == nullptr)
        return;

    auto& document = vert->horPanel->graphComponent->filterGraph;
    auto file =
        userDialogs().chooseFileToOpen ("Load a filter graph", document.getLastDocumentOpened(), "*.filtergraph");
    if (! file.has_value())
        return;

    // false keeps the document from showing its own error. The failure is reported below instead.
    auto result = document.loadFrom (*file, false);
    if (result.failed())
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Failed to open file",
                                      "There was an error while trying to load the file: " + file->getFullPathName()
                                          + "\n\n" + result.getErrorMessage());
}

void MainHostWindow::saveGraph()
{
    auto* vert = getVertPanel();
    if (vert == nullptr)
        return;

    auto& document = vert->horPanel->graphComponent->filterGraph;
    auto target = document.getFile();
    // A graph that has never been saved has no file, so the user picks one, and it always gets the
    // ".filtergraph" extension.
    if (target == juce::File())
    {
        auto chosen =
            userDialogs().chooseFileToSave ("Save a filter graph", document.getLastDocumentOpened(), "*.filtergraph");
        if (! chosen.has_value())
            return;
        target = chosen->withFileExtension (".filtergraph");
    }

    // The flags turn off the overwrite warning, the file chooser and the document's own failure
    // message. A failure is reported by the box below.
    auto result = document.saveAs (target, false, false, false);
    if (result != juce::FileBasedDocument::savedOk)
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Error writing to file",
                                      "An error occurred while trying to save \"" + document.getDocumentTitle()
                                          + "\" to the file: " + target.getFullPathName());
}
