// What a new user meets first, with real X input (xdotool) in the real main
// window: the input boxes take typing at once, the import chooser takes a typed
// or pasted path, Edit > Undo names the step and the window tells what it undid,
// the controller's window leaves the main window's menu bar free and the main
// window comes forward when clicked, and every icon-only button has a tip.

#include "app/Commands.h"
#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/ShellState.h"
#include "app/SpawnedProcess.h"
#include "audio/GraphEditorPanel.h"
#include "data/DbModels.h"
#include "gui/GuiTestSupport.h"
#include "library/LibraryWindow.h"
#include "library/LightShowList.h"
#include "show/SetPlayer.h"
#include "support/FocusTrace.h"
#include "support/ScriptedDialogs.h"
#include "support/ShowBuilder.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "ui/PathChooser.h"
#include "ui/Widgets.h"
#include "ui/WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Scripted answers, except the input boxes and the choosers: those are the
    program's real windows, which the test types into. */
class RealInputDialogs final : public ScriptedDialogs
{
public:
    std::optional<juce::StringArray> askForFields (const juce::String& title, const std::vector<InputField>& fields,
                                                   juce::Component* owner) override
    {
        const Real real (*this);
        return userDialogs().askForFields (title, fields, owner);
    }

    std::optional<juce::Array<juce::File>> chooseFilesToOpen (const juce::String& title, const juce::File& initial,
                                                              const juce::String& wildcard) override
    {
        const Real real (*this);
        return userDialogs().chooseFilesToOpen (title, initial, wildcard);
    }

private:
    /** The program's own dialogs while it lives. */
    struct Real
    {
        explicit Real (RealInputDialogs& d) : dialogs (d) { setUserDialogs (nullptr); }
        ~Real() { setUserDialogs (&dialogs); }
        RealInputDialogs& dialogs;
    };
};

/** Which component has the keyboard, for a failure message. */
juce::String keyboardFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr)
        return "nothing";
    juce::String text = typeid (*focused).name();
    if (auto* editor = dynamic_cast<juce::TextEditor*> (focused))
        text << " holding '" << editor->getText() << "'";
    if (auto* top = focused->getTopLevelComponent())
        text << " in '" << top->getName() << "'";
    return text;
}

/** Runs xdotool steps one after another while a modal window runs its own loop:
    each step waits until its condition holds (and the step before it has ended),
    then runs xdotool without blocking the message loop. After the time is up it
    closes every modal window, so a failing test ends instead of hanging. */
class XInputScript final : private juce::Timer
{
public:
    struct Step
    {
        std::function<bool()> ready;
        juce::StringArray xdotool;
    };

    XInputScript (std::vector<Step> stepsToRun, int timeoutMs = 60000)
        : steps (std::move (stepsToRun)), deadline (juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs)
    {
        startTimer (20);
    }

    bool finished() const { return next == steps.size() && child == nullptr; }
    juce::String failure;

private:
    void timerCallback() override
    {
        if (child != nullptr)
        {
            if (child->isRunning())
                return;
            if (child->getExitCode() != 0)
                failure << "xdotool " << steps[next - 1].xdotool.joinIntoString (" ") << " failed; ";
            child.reset();
        }

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            failure << "timed out before step " << (int) next + 1 << " (the program "
                    << (juce::Process::isForegroundProcess() ? "in" : "not in")
                    << " the foreground; keyboard: " << keyboardFocus() << "); ";
            stopTimer();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            return;
        }

        if (next == steps.size() || ! steps[next].ready())
            return;

        juce::StringArray command { "xdotool" };
        command.addArray (steps[next].xdotool);
        child = std::make_unique<SpawnedProcess>();
        if (! child->start (command, 0))
            failure << "xdotool could not start; ";
        ++next;
    }

    std::vector<Step> steps;
    size_t next = 0;
    std::unique_ptr<SpawnedProcess> child;
    const juce::uint32 deadline;
};

/** The modal window showing now whose title starts with that text, once it has the keyboard. */
juce::Component* activeModalWindow (const juce::String& titleStart)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* c = dynamic_cast<juce::TopLevelWindow*> (modal.getModalComponent (i)))
            if (c->isShowing() && c->getName().startsWith (titleStart) && c->isActiveWindow())
                return c;
    return nullptr;
}

PathChooser* chooserShowing()
{
    if (auto* window = dynamic_cast<juce::DialogWindow*> (activeModalWindow ("Choose an audio file")))
        return dynamic_cast<PathChooser*> (window->getContentComponent());
    return nullptr;
}

class NewcomerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File ("/usr/bin/xdotool").existsAsFile()) << "xdotool is missing";
        installProgram();
        userSettings()->setValue ("newIn19Tip", 0); // no tip box
        userSettings()->removeValue ("mainWindowPos");
        userSettings()->removeValue ("fileChooserDir");
        focusTrace = std::make_unique<FocusTrace>();
        window = std::make_unique<MainHostWindow>();
        globals.commands.registerAllCommandsForTarget (window.get());
        globals.commands.setFirstCommandTarget (window.get());
        ASSERT_TRUE (window->isStarted()) << dialogs.titles().joinIntoString (" / ");
        dialogs.clear();

        // The controller's window opens on the first tick; the main window gets the keyboard back.
        ASSERT_TRUE (pumpUntil ([] { return pluginWindow != nullptr && pluginWindow->isShowing(); }, 10000));
        focusTrace->watch ((unsigned long) nativeWindowOf (window.get()), "main");
        focusTrace->watch ((unsigned long) nativeWindowOf (pluginWindow), "controller");
        ASSERT_TRUE (pumpUntil ([this] { return window->isActiveWindow(); }, 20000))
            << "keyboard: " << keyboardFocus() << "; the program "
            << (juce::Process::isForegroundProcess() ? "in" : "not in") << " the foreground; the window manager's "
            << "active window " << (juce::int64) windowManagerActiveWindow() << ", main "
            << nativeWindowOf (window.get()) << ", controller " << nativeWindowOf (pluginWindow);
    }

    static juce::int64 nativeWindowOf (juce::Component* c)
    {
        auto* peer = c != nullptr ? c->getPeer() : nullptr;
        return peer != nullptr ? (juce::int64) (juce::pointer_sized_int) peer->getNativeHandle() : 0;
    }

    void TearDown() override
    {
        // Where the keyboard went on the way, for a test that failed (or for
        // every test with RAV_FOCUS_TRACE set).
        if ((HasFailure() || std::getenv ("RAV_FOCUS_TRACE") != nullptr) && focusTrace != nullptr)
            std::cout << focusTrace->text() << std::endl;
        window->closeButtonPressed();
        globals.commands.setFirstCommandTarget (nullptr);
        window.reset();
        exitRequested = false;
    }

    void invoke (juce::CommandID command) { globals.commands.invokeDirectly (command, false); }
    RaDatabase& db() { return *RaDatabase::getInstance(); }

    RealInputDialogs dialogs;
    ProgramGlobals globals;
    std::unique_ptr<FocusTrace> focusTrace;
    std::unique_ptr<MainHostWindow> window;
};
} // namespace

TEST_F (NewcomerTest, ANameTypedIntoNewShowMakesTheShow)
{
    libraryPanel->tabs->setCurrentTabIndex (1); // the show library

    // The box comes up with the keyboard in its first field: typing goes there.
    juce::String focusBeforeReturn;
    XInputScript script ({ { [] { return activeModalWindow ("Enter the new show name") != nullptr; },
                             { "type", "--delay", "20", "Opening night" } },
                           { [&]
                             {
                                 focusBeforeReturn = keyboardFocus();
                                 return true;
                             },
                             { "key", "Return" } } });
    invoke (newShowCmd);
    pumpUntil ([&] { return script.finished(); }, 10000);

    EXPECT_TRUE (script.failure.isEmpty()) << script.failure;
    EXPECT_TRUE (script.finished());
    auto shows = db().getSets ({});
    ASSERT_EQ (shows.size(), 1u) << dialogs.titles().joinIntoString (" / ")
                                 << "; keyboard before Return: " << focusBeforeReturn;
    EXPECT_EQ (shows[0].getStringField ("Name"), "Opening night") << "keyboard before Return: " << focusBeforeReturn;
}

TEST_F (NewcomerTest, TheImportChooserTakesATypedFolderAndFileAndPastedPaths)
{
    // A home without a "Documents" folder: the chooser opens in the home folder.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_FALSE (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).exists());
    auto album = TestHome::folder().getChildFile ("Incoming/First Album");
    for (auto* name : { "Song A", "Song B", "Song C" })
        ASSERT_TRUE (writeSineWav (album.getChildFile (juce::String (name) + ".wav"), 0.5));

    // A folder typed and confirmed opens in the browser; a file name typed there is chosen.
    juce::File openedIn;
    juce::String focusBeforeReturn;
    XInputScript typed (
        { { [&]
            {
                auto* chooser = chooserShowing();
                if (chooser != nullptr)
                    openedIn = chooser->getBrowser().getRoot();
                return chooser != nullptr;
            },
            { "type", "--delay", "20", album.getFullPathName() } },
          { [&]
            {
                focusBeforeReturn = keyboardFocus();
                return true;
            },
            { "key", "Return" } },
          { [&] { return chooserShowing() != nullptr && chooserShowing()->getBrowser().getRoot() == album; },
            { "type", "--delay", "20", "Song A.wav" } },
          { [] { return true; }, { "key", "Return" } } });
    invoke (importTracksCmd);
    pumpUntil ([&] { return typed.finished(); }, 10000);
    EXPECT_TRUE (typed.failure.isEmpty()) << typed.failure << "keyboard before Return: " << focusBeforeReturn;
    EXPECT_EQ (openedIn, home);
    EXPECT_EQ (db().getAudioFiles ({}).size(), 1u) << dialogs.titles().joinIntoString (" / ");

    // Two paths pasted one per line are both chosen.
    juce::SystemClipboard::copyTextToClipboard (album.getChildFile ("Song B.wav").getFullPathName() + "\n"
                                                + album.getChildFile ("Song C.wav").getFullPathName() + "\n");
    juce::String fieldAfterPaste;
    XInputScript pasted (
        { { [] { return chooserShowing() != nullptr && chooserShowing()->getPathField().hasKeyboardFocus (false); },
            { "key", "ctrl+v" } },
          { [&]
            {
                if (auto* chooser = chooserShowing())
                    fieldAfterPaste = chooser->getPathField().getText();
                return fieldAfterPaste.contains ("Song C.wav");
            },
            { "key", "Return" } } });
    invoke (importTracksCmd);
    pumpUntil ([&] { return pasted.finished(); }, 10000);
    EXPECT_TRUE (pasted.failure.isEmpty()) << pasted.failure << "the path field held '" << fieldAfterPaste << "'; "
                                           << "keyboard: " << keyboardFocus();

    juce::StringArray names;
    for (auto& track : db().getAudioFiles ({}))
        names.add (track.getStringField ("Name"));
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Song A", "Song B", "Song C" }));
}

TEST_F (NewcomerTest, UndoAndRedoNameTheirStepAndTheWindowSaysWhatWasUndone)
{
    auto file = TestHome::folder().getChildFile ("Incoming/Memo.wav");
    ASSERT_TRUE (writeSineWav (file, 0.5));
    AudioFileModel track;
    track.addNewFromPath (file.getFullPathName());
    db().clearUndoStack();
    track.getLightShows().at (0).addMemo ("Intro", "Lights up", 1.0f, 0, 0, 0, 2.0f);

    auto editMenu = [this]
    {
        juce::StringArray texts;
        auto menu = window->getMenuForIndex (1, "Edit");
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            if (items.getItem().itemID != 0)
                texts.add (items.getItem().text);
        return juce::StringArray (texts[0], texts[1]);
    };

    struct Case
    {
        juce::CommandID command;
        const char* status;
        juce::StringArray menuAfter;
    };
    const Case cases[] = {
        { 0, "", { "Undo Add Memo", "Redo" } },
        { undoCmd, "Undone: Add Memo", { "Undo", "Redo Add Memo" } },
        { redoCmd, "Redone: Add Memo", { "Undo Add Memo", "Redo" } },
    };
    for (auto& c : cases)
    {
        auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();
        if (c.command != 0)
            invoke (c.command);
        EXPECT_EQ (editMenu(), c.menuAfter) << c.status;
        EXPECT_EQ (window->getStatusText(), juce::String (c.status));
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focusedBefore)
            << "the status line took the keyboard";
    }
    EXPECT_EQ (dialogs.count(), 0) << dialogs.titles().joinIntoString (" / ");

    // The line sits in the menu bar's free right end and goes after a few seconds.
    auto* menuBar = window->getMenuBarComponent();
    ASSERT_NE (menuBar, nullptr);
    juce::Label* line = nullptr;
    for (auto* child : window->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child);
            label != nullptr && label->getText() == "Redone: Add Memo")
            line = label;
    ASSERT_NE (line, nullptr);
    EXPECT_TRUE (menuBar->getBounds().contains (line->getBounds())) << line->getBounds().toString();
    EXPECT_GE (line->getX(), menuBar->getWidth() / 2);
    bool takesClicks = true, childrenTakeClicks = true;
    line->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks);
    const auto shownAt = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (pumpUntil ([&] { return window->getStatusText().isEmpty(); }, 10000));
    const auto shownFor = juce::Time::getMillisecondCounter() - shownAt;
    EXPECT_GE (shownFor, 2500u);
    std::cout << "[ measure  ] status line shown for " << shownFor << " ms" << std::endl;
}

TEST_F (NewcomerTest, IconOnlyButtonsHaveTipsThatShowUnderThePointer)
{
    const auto show = ShowBuilder::showOf ("Tips", { ShowBuilder::importSong ("Tips", "Tips", 0.5) });

    // Every button of the lightshow list and of the show player has a tip.
    window->switchToWindow (lightshowListPanel, -1);
    ASSERT_NE (lightShowList, nullptr);
    juce::StringArray missing;
    auto collect = [&missing] (juce::Component& area, const juce::String& where)
    {
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* button = dynamic_cast<juce::Button*> (&c);
                button != nullptr && button->isVisible() && button->getTooltip().isEmpty())
                missing.add (where + ": '" + button->getButtonText() + "'");
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (area);
    };
    collect (*lightShowList, "lightshow list");
    window->switchToWindow (setPlayerPanel, show);
    ASSERT_NE (setPlayer, nullptr);
    collect (*setPlayer, "show player");
    EXPECT_TRUE (missing.isEmpty()) << missing.joinIntoString (", ");

    // The grid mode button's tip shows when the pointer rests on it.
    juce::Button* grid = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c);
            button != nullptr && button->getButtonText() == "Grid Mode")
            grid = button;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*setPlayer);
    ASSERT_NE (grid, nullptr);
    window->doViewPlugin(); // the controller's window, which may cover the button, closes
    window->toFront (true);
    const auto centre = grid->getScreenBounds().getCentre();
    ASSERT_TRUE (runWhilePumping (
                     { "xdotool", "mousemove", "--sync", juce::String (centre.x - 3), juce::String (centre.y) }, 10000)
                 == 0);
    ASSERT_TRUE (
        runWhilePumping ({ "xdotool", "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y) }, 10000)
        == 0);
    auto tipShowing = []
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i));
                tip != nullptr && tip->isShowing())
                return true;
        return false;
    };
    EXPECT_TRUE (pumpUntil (tipShowing, 10000)) << "no tip appeared over the grid mode button";
}

namespace
{
/** The top-level window xdotool finds under the pointer at that point. */
juce::String windowUnderPointer (juce::Point<int> at)
{
    SpawnedProcess child;
    if (! child.start (
            { "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "getmouselocation", "--shell" }))
        return {};
    juce::String output;
    pumpUntil ([&] { return ! child.isRunning(); }, 10000);
    output = child.readAllProcessOutput();
    for (auto line : juce::StringArray::fromLines (output))
        if (line.startsWith ("WINDOW="))
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    return {};
}

juce::String windowIdOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? juce::String ((juce::int64) (juce::pointer_sized_int) peer->getNativeHandle()) : "none";
}
} // namespace

TEST_F (NewcomerTest, TheControllerWindowLeavesTheMenuBarFreeAndTheMainWindowComesForwardWhenClicked)
{
    // A main window that fills the screen leaves no room beside it; the
    // controller's window then opens as on a first start (no position of its own yet).
    auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    window->doViewPlugin(); // closes it
    auto* node =
        window->getVertPanel()->horPanel->graphComponent->filterGraph.graph.getNodeForId (FilterGraph::controllerNode);
    ASSERT_NE (node, nullptr);
    node->properties.remove ("uiLastX");
    node->properties.remove ("uiLastY");
    window->setBounds (area.withTrimmedTop (30));
    ASSERT_TRUE (pumpUntil ([&] { return window->getHeight() >= area.getHeight() - 60; }, 10000))
        << window->getBounds().toString();
    window->doViewPlugin(); // opens it again, placed for the new main window
    ASSERT_TRUE (pumpUntil ([] { return pluginWindow != nullptr && pluginWindow->isShowing(); }, 10000));

    auto* menuBar = window->getMenuBarComponent();
    ASSERT_NE (menuBar, nullptr);
    auto& search = *libraryPanel->tabs->trackTree->searchField;
    const auto controllerFrame = [] { return pluginWindow->getScreenBounds().withTrimmedTop (-30); };
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            return ! controllerFrame().intersects (menuBar->getScreenBounds())
                   && ! controllerFrame().intersects (search.getScreenBounds());
        },
        10000))
        << "screen " << area.toString() << ", main " << window->getScreenBounds().toString() << ", controller "
        << pluginWindow->getScreenBounds().toString() << ", menu bar " << menuBar->getScreenBounds().toString()
        << ", search box " << search.getScreenBounds().toString();
    writeScreenCapture ("controller-window-below-menu-bar.png");

    // Where they overlap, the controller is in front; a click on the main window brings it forward.
    const auto overlap = pluginWindow->getScreenBounds().getIntersection (window->getScreenBounds());
    ASSERT_FALSE (overlap.isEmpty());
    const auto inBoth = overlap.getCentre();
    const auto before = windowUnderPointer (inBoth);
    EXPECT_NE (before, windowIdOf (*window)) << "the controller's window is not in front of the main window";
    const auto freeOfIt = menuBar->getScreenBounds().getCentre().withX (menuBar->getScreenBounds().getRight() - 40);
    ASSERT_EQ (
        runWhilePumping ({ "xdotool", "mousemove", juce::String (freeOfIt.x), juce::String (freeOfIt.y), "click", "1" },
                         10000),
        0);
    juce::String under;
    EXPECT_TRUE (pumpUntil ([&] { return (under = windowUnderPointer (inBoth)) == windowIdOf (*window); }, 10000))
        << "under the pointer: " << under << " (before the click: " << before << "), main window "
        << windowIdOf (*window) << ", controller " << windowIdOf (*pluginWindow);
}
