/*
 * Runs a file chooser of its own as a modal dialog. chooserStartFor decides where it opens, and
 * pathsFromText turns the path field's text into files. PathChooser places that field above a
 * FileBrowserComponent. Browser selections fill the field, except while the user is typing in it.
 * Return or OK goes through confirm, which checks the paths against the mode; when they pass,
 * choose stores them in results and close ends the dialog's modal loop with 1. run builds the
 * window, gives the field the keyboard, runs the loop and returns the results only when the loop
 * ended with 1.
 */
#include "ui/PathChooser.h"

#include "ui/UserDialogs.h"

// The answer always names a folder, plus a proposed file name that may be empty. Only a save
// chooser passes saving as true, and only then can a missing file's name be proposed.
ChooserStart chooserStartFor (const juce::File& initial, bool saving)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // An empty path gives nothing to climb from, so the chooser opens in the home folder with no
    // name proposed.
    if (initial.getFullPathName().isEmpty())
        return { home, {} };
    if (initial.isDirectory())
        return { initial, {} };
    // An existing file is split into its folder and its name in every mode: "/show/set.wav" gives
    // "/show" and "set.wav".
    if (initial.existsAsFile())
        return { initial.getParentDirectory(), initial.getFileName() };

    // Climbs until a folder exists. The loop also stops at the root, whose parent is itself. For
    // example, "/home/u/Documents/Show/set.wav" with no Documents folder climbs to "/home/u".
    auto folder = initial.getParentDirectory();
    while (! folder.isDirectory() && folder != folder.getParentDirectory())
        folder = folder.getParentDirectory();

    // The root alone says nothing about where the user's files are.
    if (! folder.isDirectory() || folder == folder.getParentDirectory())
        folder = home;

    // Only a save chooser keeps the missing name, and only when it has an extension:
    // "/x/new/set.wav" proposes "set.wav", while "/x/new/Show" proposes nothing.
    const bool looksLikeAFile = initial.getFileExtension().isNotEmpty();
    return { folder, saving && looksLikeAFile ? initial.getFileName() : juce::String() };
}

// Each non-blank line gives one file, in the order typed; repeated lines are kept as repeats.
juce::Array<juce::File> pathsFromText (const juce::String& text, const juce::File& currentFolder)
{
    juce::Array<juce::File> files;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        // Matching quotes around a pasted path are removed: "'/a b/c.wav'" becomes "/a b/c.wav". A
        // lone quote mark is shorter than 2 characters and stays as it is.
        if (line.length() >= 2 && (line[0] == '\'' || line[0] == '"') && line.getLastCharacter() == line[0])
            line = line.substring (1, line.length() - 1);
        // Blank lines, and a quoted empty pair such as "''", add no file.
        if (line.isEmpty())
            continue;

        if (line.startsWithIgnoreCase ("file://"))
            files.add (juce::URL (line).getLocalFile());
        else if (line.startsWithChar ('/') || line.startsWithChar ('~'))
            files.add (juce::File (line));
        else
            files.add (currentFolder.getChildFile (line));
    }
    return files;
}

namespace
{
// Turns the mode into browser flags; each mode adds its open or save flag and what may be selected
// on top of the read-only name box. The final return is reached only by a value outside the four
// modes.
int browserFlags (PathChooser::Mode mode)
{
    using Browser = juce::FileBrowserComponent;
    // Its own file name box is read-only (and hidden): the path field above it takes what is typed.
    constexpr int common = Browser::filenameBoxIsReadOnly;
    switch (mode)
    {
        case PathChooser::Mode::openFile:
            return common | Browser::openMode | Browser::canSelectFiles;
        case PathChooser::Mode::openFiles:
            return common | Browser::openMode | Browser::canSelectFiles | Browser::canSelectMultipleItems;
        case PathChooser::Mode::saveFile:
            return common | Browser::saveMode | Browser::canSelectFiles;
        case PathChooser::Mode::chooseFolder:
            return common | Browser::openMode | Browser::canSelectDirectories;
    }
    return common;
}

// A file directly in the shown folder appears as its bare name, any other as its full path.
// pathsFromText reads either form back to the same file, because a bare name is resolved against
// that same folder.
juce::String shownName (const juce::File& file, const juce::File& folder)
{
    return file.getParentDirectory() == folder ? file.getFileName() : file.getFullPathName();
}
} // namespace

// In folder mode, and whenever the wildcard is empty, the filter is "*", so every file is listed.
PathChooser::PathChooser (Mode chooserMode, const juce::File& initial, const juce::String& wildcard)
    : mode (chooserMode), filter (mode == Mode::chooseFolder || wildcard.isEmpty() ? "*" : wildcard, "*", "Files")
{
    const auto start = chooserStartFor (initial, mode == Mode::saveFile);
    browser =
        std::make_unique<juce::FileBrowserComponent> (browserFlags (mode), start.asInitialFile(), &filter, nullptr);
    // The browser's own name box and its label are found among its direct children by type and
    // hidden, so the path field above is the only place to type.
    for (auto* child : browser->getChildren())
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr)
            child->setVisible (false); // its file name box and that box's label
    // Listening starts here and is removed in the destructor, while the browser member still
    // exists.
    browser->addListener (this);
    addAndMakeVisible (*browser);

    // Only openFiles gets a multi-line field. Return never adds a line; onReturnKey confirms in
    // every mode, and several paths can only be pasted.
    pathField.setMultiLine (mode == Mode::openFiles, false);
    pathField.setReturnKeyStartsNewLine (false);
    pathField.setScrollbarsShown (true);
    pathField.setSelectAllWhenFocused (true); // a path typed or pasted replaces the proposed name
    pathField.setTextToShowWhenEmpty (mode == Mode::openFiles ? "Type or paste a path (several: one per line)"
                                                              : "Type or paste a path",
                                      juce::Colours::grey);
    // The field starts with the name chooserStartFor proposed, for example "set.wav" when saving
    // over a known file, or empty.
    pathField.setText (start.fileName, false);
    pathField.onReturnKey = [this] { confirm(); };
    pathField.onEscapeKey = [this] { close (0); };
    // Any edit clears the shown problem, so an old complaint never stays beside new text.
    pathField.onTextChange = [this] { problem.setText ({}, juce::dontSendNotification); };
    addAndMakeVisible (pathField);
    pathLabel.attachToComponent (&pathField, true);
    addAndMakeVisible (pathLabel);

    problem.setColour (juce::Label::textColourId, juce::Colours::red.darker());
    addAndMakeVisible (problem);

    // The confirm button reads Save, Choose or Open by mode; all three call confirm.
    okButton.setButtonText (mode == Mode::saveFile ? "Save" : mode == Mode::chooseFolder ? "Choose" : "Open");
    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { close (0); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    // This starting size becomes the dialog's size when run sets this chooser as the window's
    // content.
    setSize (640, 480);
}

PathChooser::~PathChooser()
{
    browser->removeListener (this);
}

void PathChooser::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// Layout: an 8 px margin all round. A 28 px bottom strip holds Cancel and then OK at the right, 90
// px each with an 8 px gap, and the problem text takes the rest of the strip. The field is 52 px
// tall for openFiles (room for two lines) and 26 px otherwise. Its left 50 px are left for the
// attached "Path:" label.
void PathChooser::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto buttons = area.removeFromBottom (28);
    cancelButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    okButton.setBounds (buttons.removeFromRight (90));
    problem.setBounds (buttons);

    auto top = area.removeFromTop (mode == Mode::openFiles ? 52 : 26);
    top.removeFromLeft (50); // the field's label
    pathField.setBounds (top);
    area.removeFromTop (6);
    browser->setBounds (area);
}

// fillingField is set while this method writes the field, so nothing it triggers can write the
// field again.
void PathChooser::selectionChanged()
{
    // What the user is typing is never replaced (the browser also reports
    // selections of its own, when its folder has been read).
    if (fillingField || pathField.hasKeyboardFocus (false))
        return;

    // Collects the selection, leaving out the shown folder itself and anything no longer on disk.
    // Two files selected in openFiles mode fill the field with two lines.
    juce::StringArray names;
    for (int i = 0; i < browser->getNumSelectedFiles(); ++i)
    {
        auto file = browser->getSelectedFile (i);
        if (file != browser->getRoot() && file.exists())
            names.add (shownName (file, browser->getRoot()));
    }
    // An empty or unusable selection leaves the field as it was, keeping a proposed or typed name.
    if (names.isEmpty())
        return;

    const juce::ScopedValueSetter<bool> filling (fillingField, true);
    pathField.setText (names.joinIntoString ("\n"), false);
    problem.setText ({}, juce::dontSendNotification);
}

// A double-click chooses that one file at once and closes the dialog. In folder mode it chooses
// nothing; there the answer comes through confirm.
void PathChooser::fileDoubleClicked (const juce::File& file)
{
    if (mode != Mode::chooseFolder)
        choose ({ file });
}

// Moving to another folder clears the field, except when saving, where the typed name is kept so
// it saves into the new folder. Any shown problem is cleared in every mode.
void PathChooser::browserRootChanged (const juce::File&)
{
    if (mode != Mode::saveFile)
        pathField.clear();
    problem.setText ({}, juce::dontSendNotification);
}

// Checks run in this order: empty field, a lone folder, the number of paths, each path against the
// mode, then the replace question. Only choose returns true.
bool PathChooser::confirm()
{
    const auto folder = browser->getRoot();
    auto files = pathsFromText (pathField.getText(), folder);

    if (files.isEmpty())
    {
        // With an empty field in folder mode, the highlighted subfolder is the answer if there is
        // one, otherwise the folder shown.
        if (mode == Mode::chooseFolder)
        {
            auto highlighted = browser->getHighlightedFile();
            return choose ({ highlighted.isDirectory() ? highlighted : folder });
        }
        showProblem (mode == Mode::saveFile ? "Type a name for the file." : "Choose a file, or type its path.");
        return false;
    }

    // A folder typed alone opens in the browser (or is the answer when choosing a folder).
    if (files.size() == 1 && files[0].isDirectory())
    {
        if (mode == Mode::chooseFolder)
            return choose (files);
        // In the other modes a typed folder is opened in the browser and the field emptied; the
        // dialog stays open.
        browser->setRoot (files[0]);
        pathField.clear();
        return false;
    }

    // Several paths pass only in openFiles mode; two lines pasted in saveFile mode are refused.
    if (files.size() > 1 && mode != Mode::openFiles)
    {
        showProblem ("Only one path can be chosen here.");
        return false;
    }

    // The first path that fails stops the check and is named in the problem text; nothing is
    // chosen until every path passes.
    for (auto& file : files)
    {
        const auto name = "'" + file.getFullPathName() + "'";
        if (mode == Mode::chooseFolder && ! file.isDirectory())
        {
            showProblem (name + " is not a folder.");
            return false;
        }
        // Open modes need existing files. A folder among several lines gets its own hint, since a
        // folder on a line of its own was already handled above.
        if ((mode == Mode::openFile || mode == Mode::openFiles) && ! file.existsAsFile())
        {
            showProblem (file.isDirectory() ? name + " is a folder: type one path per line to choose several files."
                                            : name + " does not exist.");
            return false;
        }
        // Saving needs an existing parent folder; the file itself may or may not exist.
        if (mode == Mode::saveFile && ! file.getParentDirectory().isDirectory())
        {
            showProblem ("The folder '" + file.getParentDirectory().getFullPathName() + "' does not exist.");
            return false;
        }
    }

    // An existing target is replaced only after the box is answered with Replace. Cancel keeps the
    // chooser open with the field unchanged.
    if (mode == Mode::saveFile && files[0].existsAsFile()
        && ! juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "File already exists",
                                                 "'" + files[0].getFileName()
                                                     + "' already exists. Do you want to replace it?",
                                                 "Replace", "Cancel", this, nullptr))
        return false;

    return choose (files);
}

// results is set before close, because run reads it only after the modal loop has ended.
bool PathChooser::choose (const juce::Array<juce::File>& files)
{
    results = files;
    close (1);
    return true;
}

void PathChooser::showProblem (const juce::String& text)
{
    problem.setText (text, juce::dontSendNotification);
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
}

// Inside a DialogWindow this ends its modal loop with the given result: 1 from choose, 0 from
// Cancel or Escape. Outside one, nothing closes.
void PathChooser::close (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

std::optional<juce::Array<juce::File>> PathChooser::run (const juce::String& title, Mode mode,
                                                         const juce::File& initial, const juce::String& wildcard)
{
    struct Window final : juce::DialogWindow
    {
        Window (const juce::String& name, juce::TextEditor& field)
            : juce::DialogWindow (name, juce::Colours::lightgrey, true, true), pathField (field)
        {
        }
        // The title bar's close button ends with 0, like Cancel, so run returns nothing.
        void closeButtonPressed() override { exitModalState (0); }

        // The window manager activates the window some time after it shows; the
        // window then hands the keyboard to the first child in focus order (it
        // takes none itself), the path field; and to the field again if nothing
        // inside has it when it becomes active.
        void activeWindowStatusChanged() override
        {
            // The base class is called first. The field then takes the keyboard back only when
            // focus is outside this window and the field is on screen.
            juce::DialogWindow::activeWindowStatusChanged();
            if (isActiveWindow() && ! isParentOf (juce::Component::getCurrentlyFocusedComponent())
                && pathField.isShowing())
                pathField.grabKeyboardFocus();
        }

        juce::TextEditor& pathField;
    };

    // The chooser lives on this stack frame and the window only borrows it through
    // setContentNonOwned.
    PathChooser chooser (mode, initial, wildcard);
    Window window (title, chooser.pathField);
    window.setColour (juce::ResizableWindow::backgroundColourId,
                      chooser.getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    window.setUsingNativeTitleBar (true);
    // The window itself refuses focus, so activation hands it to the first child in explicit focus
    // order, which is the path field set to 1.
    window.setWantsKeyboardFocus (false);
    chooser.pathField.setExplicitFocusOrder (1);
    window.setContentNonOwned (&chooser, true);
    window.setResizable (true, false);
    window.setResizeLimits (400, 300, 4000, 4000);
    window.centreAroundComponent (dialogOwner(), window.getWidth(), window.getHeight());
    window.setVisible (true);

    // The field takes the keyboard as soon as the window shows: a path can be typed or pasted at once.
    juce::Component::SafePointer<juce::TextEditor> field (&chooser.pathField);
    // The call may run after run has returned and the chooser is gone; the SafePointer is then
    // null and nothing happens.
    juce::MessageManager::callAsync (
        [field]
        {
            if (field != nullptr && field->isShowing())
                field->grabKeyboardFocus();
        });

    // This blocks until exitModalState. The result is 1 only through choose, 0 from cancel, the
    // close button or Escape.
    const int result = window.runModalLoop();
    // The content is detached while the chooser still exists, before either object is destroyed.
    window.clearContentComponent();
    // Anything but 1, or 1 with an empty list, gives std::nullopt, the same as a cancel.
    if (result != 1 || chooser.getResults().isEmpty())
        return std::nullopt;
    return chooser.getResults();
}
