// The chooser used where the desktop has none: where it opens (always a folder
// that exists) and what a typed or pasted path does in each of its modes.

#include "support/TestEnvironment.h"
#include "ui/PathChooser.h"

#include <gtest/gtest.h>

namespace
{
/** A home with a music folder holding two tracks and a folder of backups. */
struct ChooserFiles
{
    // Deletes any tree left from an earlier run so that every test starts from the same files,
    // then makes Music with two tracks and Backups with one file.
    ChooserFiles()
    {
        root.deleteRecursively();
        EXPECT_TRUE (music.createDirectory());
        EXPECT_TRUE (music.getChildFile ("One.wav").replaceWithText ("x"));
        EXPECT_TRUE (music.getChildFile ("Two Words.wav").replaceWithText ("x"));
        EXPECT_TRUE (backups.createDirectory());
        EXPECT_TRUE (backups.getChildFile ("old.ssb").replaceWithText ("x"));
    }
    // Removes the whole tree so that tests never see one another's files.
    ~ChooserFiles() { root.deleteRecursively(); }

    // The tree sits under the real home folder, which the fallback start cases and the tilde path
    // case both rely on.
    juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    juce::File root = home.getChildFile ("chooser");
    juce::File music = root.getChildFile ("Music");
    juce::File backups = root.getChildFile ("Backups");
};
} // namespace

TEST (PathChooser, OpensInAFolderThatExists)
{
    ChooserFiles files;
    struct Case
    {
        juce::File initial;
        bool saving;
        juce::File folder;
        juce::String name;
    };
    // Missing paths climb to their nearest existing folder, so a/b/c/Documents climbs four levels
    // to root. A path missing all the way up to the filesystem root, or an empty File, opens at
    // home. A name is proposed for an existing file, and when saving for new.ssb and new.mid, but
    // not for Documents.
    const Case cases[] = {
        { files.music, false, files.music, {} },                                    // a folder
        { files.music.getChildFile ("One.wav"), false, files.music, "One.wav" },    // a file
        { files.root.getChildFile ("Documents"), false, files.root, {} },           // never made
        { files.root.getChildFile ("Documents"), true, files.root, {} },            // no name "Documents"
        { files.root.getChildFile ("a/b/c/Documents"), false, files.root, {} },     // nearest parent
        { files.backups.getChildFile ("new.ssb"), true, files.backups, "new.ssb" }, // a proposed name
        { files.root.getChildFile ("gone/new.mid"), true, files.root, "new.mid" },  // name kept, folder found
        { files.root.getChildFile ("gone/new.mid"), false, files.root, {} },        // opening: no name
        { juce::File ("/no-such-mount/Documents"), false, files.home, {} },         // only the root is left
        { juce::File(), false, files.home, {} },                                    // nothing remembered
    };

    for (auto& c : cases)
    {
        // Each case is checked on its own; the failure messages name the path and, when saving,
        // add a note.
        const auto start = chooserStartFor (c.initial, c.saving);
        EXPECT_EQ (start.folder, c.folder) << c.initial.getFullPathName() << (c.saving ? " (save)" : "");
        EXPECT_EQ (start.fileName, c.name) << c.initial.getFullPathName() << (c.saving ? " (save)" : "");
        // Whatever the input, the folder returned exists, so the browser never opens on a missing
        // folder.
        EXPECT_TRUE (start.folder.isDirectory());
    }
}

TEST (PathChooser, ReadsTypedAndPastedPaths)
{
    ChooserFiles files;
    const auto one = files.music.getChildFile ("One.wav");
    const auto two = files.music.getChildFile ("Two Words.wav");
    struct Case
    {
        juce::String text;
        juce::Array<juce::File> expected;
    };
    // Surrounding spaces and newlines are trimmed, and several lines give several files in order,
    // with CRLF accepted. Single quotes are stripped, a file URL has %20 decoded to a space, and a
    // tilde stands for home. A plain name and .. resolve against the Music base, and empty text
    // gives no paths.
    const Case cases[] = {
        { one.getFullPathName(), { one } },
        { "  " + one.getFullPathName() + "  \n", { one } },
        { one.getFullPathName() + "\n\n" + two.getFullPathName() + "\r\n", { one, two } },
        { "'" + two.getFullPathName() + "'", { two } },
        { "file://" + two.getFullPathName().replace (" ", "%20"), { two } },
        { "~/chooser/Music/One.wav", { one } },
        { "One.wav", { one } },
        { "../Backups", { files.backups } },
        { "", {} },
    };

    for (auto& c : cases)
    {
        // Music is the base folder that relative text resolves against.
        auto paths = pathsFromText (c.text, files.music);
        // ASSERT ends the test before the loop below could index past the shorter array.
        ASSERT_EQ (paths.size(), c.expected.size()) << c.text;
        for (int i = 0; i < paths.size(); ++i)
            EXPECT_EQ (paths[i].getFullPathName(), c.expected[i].getFullPathName()) << c.text;
    }
}

TEST (PathChooser, TypedPathsOpenFoldersAndChooseFiles)
{
    ChooserFiles files;
    const auto one = files.music.getChildFile ("One.wav");
    const auto two = files.music.getChildFile ("Two Words.wav");
    using Mode = PathChooser::Mode;
    struct Case
    {
        Mode mode;
        juce::String typed;
        bool closes;
        juce::Array<juce::File> chosen;
        juce::File shownFolder;  // where the browser is afterwards
        juce::String problemHas; // the line under the browser, when it does not close
    };
    // Every chooser starts at root. In the open-files and save modes a typed folder moves the
    // browser there and does not close; in chooseFolder mode a typed folder is chosen. An empty
    // field chooses root in chooseFolder mode but asks for a file in openFile mode.
    const Case cases[] = {
        { Mode::openFiles, files.music.getFullPathName(), false, {}, files.music, {} },
        { Mode::openFiles, one.getFullPathName(), true, { one }, files.root, {} },
        { Mode::openFiles, one.getFullPathName() + "\n" + two.getFullPathName(), true, { one, two }, files.root, {} },
        { Mode::openFiles, "Music/Missing.wav", false, {}, files.root, "does not exist" },
        { Mode::openFile, two.getFullPathName(), true, { two }, files.root, {} },
        { Mode::openFile, one.getFullPathName() + "\n" + two.getFullPathName(), false, {}, files.root, "Only one" },
        { Mode::openFile, "", false, {}, files.root, "Choose a file" },
        { Mode::saveFile, "Backups/new.ssb", true, { files.backups.getChildFile ("new.ssb") }, files.root, {} },
        { Mode::saveFile, "Nowhere/new.ssb", false, {}, files.root, "does not exist" },
        { Mode::saveFile, files.backups.getFullPathName(), false, {}, files.backups, {} },
        { Mode::chooseFolder, files.backups.getFullPathName(), true, { files.backups }, files.root, {} },
        { Mode::chooseFolder, one.getFullPathName(), false, {}, files.root, "not a folder" },
        { Mode::chooseFolder, "", true, { files.root }, files.root, {} },
    };

    for (auto& c : cases)
    {
        // A fresh chooser per case, rooted at the test tree with a filter for the two extensions
        // used here.
        PathChooser chooser (c.mode, files.root, "*.wav;*.ssb");
        chooser.getPathField().setText (c.typed);
        const auto what = c.typed + " (mode " + juce::String ((int) c.mode) + ")";
        // confirm returns whether the chooser closes; in each case that does not close, results
        // stay empty.
        EXPECT_EQ (chooser.confirm(), c.closes) << what;
        EXPECT_EQ (chooser.getResults(), c.chosen) << what;
        // Checked for every case: only a folder typed in a mode that does not choose folders moves
        // the browser off root.
        EXPECT_EQ (chooser.getBrowser().getRoot(), c.shownFolder) << what;
        // The problem line is checked only for cases that name text for it.
        if (c.problemHas.isNotEmpty())
        {
            EXPECT_TRUE (chooser.getProblem().contains (c.problemHas)) << what << ": " << chooser.getProblem();
        }
    }
}
