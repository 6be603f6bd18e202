/*
 * Provides the program's dialogs behind the UserDialogs interface. The default implementation uses
 * JUCE alert windows, file choosers and a progress window. A replacement installed with
 * setUserDialogs is returned by userDialogs() instead, and setUserDialogs (nullptr) brings back
 * the default. A separate SafePointer remembers the window that dialogs belong to.
 * BackgroundTaskRunner runs a ProgressTask on its own thread with no window; it and ProgressWindow
 * both act as the task's Host, so the same task code reports progress and checks for cancellation
 * either way.
 */
#include "ui/UserDialogs.h"

#include "ui/PathChooser.h"
#include "ui/TextBlockEditor.h"

#include <atomic>

namespace
{
/** JUCE's progress window running a ProgressTask. */
class ProgressWindow final : public juce::ThreadWithProgressWindow, private ProgressTask::Host
{
public:
    // The task is held by reference, so it must outlive the window.
    explicit ProgressWindow (ProgressTask& taskToRun)
        : juce::ThreadWithProgressWindow (taskToRun.title, taskToRun.progressBar, taskToRun.cancelButton,
                                          taskToRun.cancelTimeOutMs),
          task (taskToRun)
    {
    }

    // This runs on the window's worker thread; progress and status go to the window, and the exit
    // check is threadShouldExit, which the cancel button sets.
    void run() override { task.runWith (*this); }

private:
    void setTaskProgress (double newProgress) override { setProgress (newProgress); }
    void setTaskStatusMessage (const juce::String& newMessage) override { setStatusMessage (newMessage); }
    bool taskShouldExit() const override { return threadShouldExit(); }

    ProgressTask& task;
};

/** Puts the keyboard focus into a box's first text field once the box shows,
    so a name can be typed at once (a box otherwise focuses its first button). */
void focusFirstField (juce::AlertWindow& window, const juce::String& name)
{
    // A SafePointer, so the deferred call sees null if the box is gone before it runs.
    juce::Component::SafePointer<juce::TextEditor> field (window.getTextEditor (name));
    if (field == nullptr)
        return;

    // The box hands the keyboard to the first of its children in focus order
    // when its window gets it from the window manager, which is often after the
    // grab below (that grab then does nothing): the buttons have order 1, and
    // the field, of the same order and above them, comes first.
    field->setExplicitFocusOrder (1);

    // Deferred until the box is on screen, and skipped if the box has already closed or hidden.
    juce::MessageManager::callAsync (
        [field]
        {
            if (field != nullptr && field->isShowing())
                field->grabKeyboardFocus();
        });
}

// A cancelled chooser or an empty list gives nullopt; otherwise the result is the first file.
std::optional<juce::File> firstOf (const std::optional<juce::Array<juce::File>>& files)
{
    if (! files.has_value() || files->isEmpty())
        return std::nullopt;
    return files->getFirst();
}

class JuceDialogs final : public UserDialogs
{
public:
    void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                         const juce::String& buttonText, juce::Component* owner) override
    {
        juce::AlertWindow::showMessageBox (icon, title, text, buttonText, owner);
    }

    bool showOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                          const juce::String& button1, const juce::String& button2, juce::Component* owner) override
    {
        // True only when button1 is chosen.
        return juce::AlertWindow::showOkCancelBox (icon, title, text, button1, button2, owner, nullptr);
    }

    bool showTipBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                     const juce::String& button1, const juce::String& button2, juce::Component* owner,
                     const std::function<bool (const juce::KeyPress&)>& keysItDoesNotUse) override
    {
        // The box's own keys (its buttons' Return and Escape) come first; only the
        // rest go on (a key listener would see them before the box does).
        struct TipWindow final : juce::AlertWindow
        {
            TipWindow (const juce::String& boxTitle, const juce::String& boxText, juce::MessageBoxIconType icon,
                       juce::Component* owner, const std::function<bool (const juce::KeyPress&)>& h)
                : juce::AlertWindow (boxTitle, boxText, icon, owner), handler (h)
            {
            }
            bool keyPressed (const juce::KeyPress& key) override
            {
                if (juce::AlertWindow::keyPressed (key))
                    return true;
                if (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::escapeKey))
                    return false; // the box's own keys are never passed on
                return handler != nullptr && handler (key);
            }
            // A reference to the caller's function, which lives through the whole showTipBox call
            // and so outlives the window.
            const std::function<bool (const juce::KeyPress&)>& handler;
        };

        TipWindow window (title, text, icon, owner, keysItDoesNotUse);
        window.addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // button1 returns 1 and button2 returns 0, so only button1 gives true.
        const auto chosen = window.runModalLoop();
        return chosen == 1;
    }

    int showYesNoCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text,
                            const juce::String& button1, const juce::String& button2, const juce::String& button3,
                            juce::Component* owner) override
    {
        return juce::AlertWindow::showYesNoCancelBox (icon, title, text, button1, button2, button3, owner, nullptr);
    }

    std::optional<juce::String> askForText (const juce::String& title, const juce::String& message,
                                            const juce::String& initialText, juce::Component* owner) override
    {
        juce::AlertWindow window (title, message, juce::MessageBoxIconType::NoIcon, owner);
        window.addTextEditor ("text", initialText);
        window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        focusFirstField (window, "text");

        // Any result other than 1 counts as a cancel.
        if (window.runModalLoop() != 1)
            return std::nullopt;

        return window.getTextEditorContents ("text");
    }

    std::optional<juce::StringArray> askForFields (const juce::String& title, const std::vector<InputField>& fields,
                                                   juce::Component* owner) override
    {
        juce::AlertWindow window (title, {}, juce::MessageBoxIconType::NoIcon, owner);
        for (auto& field : fields)
            window.addTextEditor (field.name, field.initialText, field.label);
        window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        if (! fields.empty())
            focusFirstField (window, fields.front().name);

        // Here only 0 counts as a cancel. The texts come back in the order of the fields.
        if (window.runModalLoop() == 0)
            return std::nullopt;

        juce::StringArray texts;
        for (auto& field : fields)
            texts.add (window.getTextEditorContents (field.name));
        return texts;
    }

    std::optional<juce::String> askForTextBlock (const juce::String& title, const juce::String& initialText, int width,
                                                 int height, juce::Component* owner) override
    {
        juce::AlertWindow window (title, {}, juce::MessageBoxIconType::NoIcon, owner);
        TextBlockEditor editor (initialText);
        editor.setSize (width, height);
        window.addCustomComponent (&editor);
        window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

        auto result = window.runModalLoop();
        // The editor is a local declared after the window, so it is destroyed first; taking it out
        // here keeps the window from holding a destroyed child. It is the only custom component,
        // hence index 0.
        window.removeCustomComponent (0);
        if (result == 0)
            return std::nullopt;
        return editor.getText();
    }

    // The desktop's own chooser where there is one; where there is none, JUCE's
    // built-in one would not take a typed path for several files, so ours does.
    // Either opens in a folder that exists.
    std::optional<juce::Array<juce::File>> chooseFilesToOpen (const juce::String& title, const juce::File& initialFile,
                                                              const juce::String& wildcard) override
    {
        if (! juce::FileChooser::isPlatformDialogAvailable())
            return PathChooser::run (title, PathChooser::Mode::openFiles, initialFile, wildcard);

        // The last argument asks for the platform's native dialog.
        juce::FileChooser chooser (title, chooserStartFor (initialFile, false).asInitialFile(), wildcard, true);
        if (! chooser.browseForMultipleFilesToOpen())
            return std::nullopt;
        return chooser.getResults();
    }

    std::optional<juce::File> chooseFileToOpen (const juce::String& title, const juce::File& initialFile,
                                                const juce::String& wildcard) override
    {
        if (! juce::FileChooser::isPlatformDialogAvailable())
            return firstOf (PathChooser::run (title, PathChooser::Mode::openFile, initialFile, wildcard));

        juce::FileChooser chooser (title, chooserStartFor (initialFile, false).asInitialFile(), wildcard, true);
        if (! chooser.browseForFileToOpen())
            return std::nullopt;
        return chooser.getResult();
    }

    std::optional<juce::File> chooseFileToSave (const juce::String& title, const juce::File& initialFile,
                                                const juce::String& wildcard) override
    {
        if (! juce::FileChooser::isPlatformDialogAvailable())
            return firstOf (PathChooser::run (title, PathChooser::Mode::saveFile, initialFile, wildcard));

        juce::FileChooser chooser (title, chooserStartFor (initialFile, true).asInitialFile(), wildcard, true);
        // The argument asks before an existing file is overwritten.
        if (! chooser.browseForFileToSave (true))
            return std::nullopt;
        return chooser.getResult();
    }

    std::optional<juce::File> chooseFolder (const juce::String& title, const juce::File& initialFolder) override
    {
        if (! juce::FileChooser::isPlatformDialogAvailable())
            return firstOf (PathChooser::run (title, PathChooser::Mode::chooseFolder, initialFolder, "*"));

        // A folder chooser is given the start folder itself rather than a file in it.
        juce::FileChooser chooser (title, chooserStartFor (initialFolder, false).folder, "*", true);
        if (! chooser.browseForDirectory())
            return std::nullopt;
        return chooser.getResult();
    }

    bool runWithProgress (ProgressTask& task, juce::Thread::Priority priority) override
    {
        ProgressWindow window (task);
        // Shows the window and blocks until the task ends; the result is false when the task was
        // cancelled.
        return window.runThread (priority);
    }

    void showWaitCursor (bool shouldShow) override
    {
        if (shouldShow)
            juce::MouseCursor::showWaitCursor();
        else
            juce::MouseCursor::hideWaitCursor();
    }

    void endProcess (int status) override
    {
        // Ends at once: a fatal start-up error leaves nothing to save, and the
        // half-built window and plug-in must not be torn down by static destructors.
        std::fflush (nullptr);
        // std::_Exit runs no atexit handlers or static destructors, so buffered output is flushed
        // first or it would be lost.
        std::_Exit (status);
    }
};

JuceDialogs& juceDialogs()
{
    // Built on first use and kept for the rest of the run.
    static JuceDialogs instance;
    return instance;
}

// Atomic, so installing and reading the pointer from different threads is no data race. The
// installed object is not owned here: it must stay alive until it is replaced or reset to null.
std::atomic<UserDialogs*> installedDialogs { nullptr };
// dialogOwner gives null once that window has been deleted.
juce::Component::SafePointer<juce::Component> ownerWindow;
} // namespace

//==============================================================================
BackgroundTaskRunner::BackgroundTaskRunner (ProgressTask& taskToRun) : juce::Thread ("ProgressTask"), task (taskToRun)
{
}

// Blocks with no timeout until the task returns. The result is false when the thread could not
// start, and also whenever requestStop was called, even if the task had finished by then.
bool BackgroundTaskRunner::runToEnd (juce::Thread::Priority threadPriority)
{
    if (! startThread (threadPriority))
        return false;
    waitForThreadToExit (-1);
    return ! stopRequested.load();
}

void BackgroundTaskRunner::requestStop()
{
    // The flag is set before the signal, so runToEnd reports the stop even when the task ends on
    // its own first.
    stopRequested = true;
    signalThreadShouldExit();
}

void BackgroundTaskRunner::run()
{
    task.runWith (*this);
}

void BackgroundTaskRunner::setTaskProgress (double newProgress)
{
    progress = newProgress;
}

void BackgroundTaskRunner::setTaskStatusMessage (const juce::String& message)
{
    // The status is written on the task's thread and read by getStatusMessage on another, so both
    // take the lock.
    const juce::ScopedLock sl (lock);
    status = message;
}

juce::String BackgroundTaskRunner::getStatusMessage() const
{
    const juce::ScopedLock sl (lock);
    return status;
}

bool BackgroundTaskRunner::taskShouldExit() const
{
    return threadShouldExit();
}

//==============================================================================
UserDialogs& userDialogs()
{
    // An installed replacement wins over the JUCE dialogs.
    if (auto* replacement = installedDialogs.load())
        return *replacement;
    return juceDialogs();
}

void setUserDialogs (UserDialogs* replacement)
{
    installedDialogs = replacement;
}

juce::Component* dialogOwner()
{
    return ownerWindow.getComponent();
}

void setDialogOwner (juce::Component* owner)
{
    ownerWindow = owner;
}
