#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** Where a chooser opens: a folder that exists, and the file name it proposes
    (empty for none). */
struct ChooserStart
{
    juce::File folder;
    juce::String fileName;

    /** The folder, or the proposed file in it: what a native chooser is given. */
    juce::File asInitialFile() const { return fileName.isEmpty() ? folder : folder.getChildFile (fileName); }
};

/** The place a chooser asked to open at "initial" really opens at. A folder that
    exists is kept; a file that exists opens its folder with its name proposed.
    A place that does not exist (a "Documents" folder never made, a drive not
    mounted) opens its nearest existing parent, or the home folder when only the
    file system's root is left; a save chooser still proposes the missing file's
    name when it has an extension (a name without one is taken for a folder). */
ChooserStart chooserStartFor (const juce::File& initial, bool saving);

/** The files a typed or pasted text names: one path per line (blank lines
    skipped), absolute, "~/..." in the home folder, a "file://" address, or
    relative to the folder the chooser shows. */
juce::Array<juce::File> pathsFromText (const juce::String& text, const juce::File& currentFolder);

/** A chooser of our own, used where no desktop chooser exists: a path field
    above a file browser, with OK and Cancel. A path typed or pasted into the
    field and confirmed (Return or OK) is taken: a folder opens in the browser
    (or is the answer when choosing a folder), a file is chosen, several pasted
    one per line are chosen together where several may be. Clicking in the
    browser fills the field; a double-click chooses. */
class PathChooser final : public juce::Component, private juce::FileBrowserListener
{
public:
    enum class Mode
    {
        openFile,
        openFiles,
        saveFile,
        chooseFolder
    };

    PathChooser (Mode chooserMode, const juce::File& initial, const juce::String& wildcard);
    ~PathChooser() override;

    /** Shows the chooser in a modal window; the chosen files, nothing when cancelled. */
    static std::optional<juce::Array<juce::File>> run (const juce::String& title, Mode mode, const juce::File& initial,
                                                       const juce::String& wildcard);

    /** Takes what the field holds (or, with an empty field, what the browser has
        selected) as the user's answer; true when it was one and the chooser can close. */
    bool confirm();

    const juce::Array<juce::File>& getResults() const noexcept { return results; }
    juce::TextEditor& getPathField() noexcept { return pathField; }
    juce::FileBrowserComponent& getBrowser() noexcept { return *browser; }
    juce::String getProblem() const { return problem.getText(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File& newRoot) override;

    bool choose (const juce::Array<juce::File>& files);
    void showProblem (const juce::String& text);
    void close (int result);

    const Mode mode;
    juce::WildcardFileFilter filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    juce::Label pathLabel { {}, "Path:" };
    juce::TextEditor pathField;
    juce::Label problem;
    juce::TextButton okButton, cancelButton { "Cancel" };
    juce::Array<juce::File> results;
    bool fillingField = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PathChooser)
};
