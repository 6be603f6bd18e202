// A backup or a restore killed (SIGKILL) at a chosen moment, in a child process
// that runs the real commands: the next start's recovery leaves the library whole
// (as before the restore, or as in the backup) and no partial file behind.

#include "archive/BackupRestore.h"
#include "app/Globals.h"
#include "support/DbFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Every file below a folder (hidden ones too) with its content, as text. */
juce::String treeOf (const juce::File& folder)
{
    juce::String text;
    auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    files.sort();
    for (auto& file : files)
        text << file.getRelativePathFrom (folder) << (file.isDirectory() ? "/" : "=" + file.loadFileAsString()) << "\n";
    return text;
}

/** Files whose names mark the temporaries and set-aside copies of a backup or a restore. */
juce::StringArray leftovers (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        for (auto* mark : { ".restoring", ".before-restore", ".putting-back", BackupTask::temporarySuffix })
            if (file.getFileName().endsWith (mark))
                names.add (file.getRelativePathFrom (folder));
    if (RestoreJournal::markerFor (folder.getChildFile ("Vodozav.db")).exists())
        names.add ("marker");
    return names;
}

/** Runs the work in a child process that stops at the named point, kills it there
    with SIGKILL, and tells whether the point was reached. */
bool killAt (const char* point, const juce::File& flag, const std::function<void()>& work)
{
    flag.deleteFile();
    auto child = ::fork();
    if (child == 0)
    {
        ::setenv ("RAV_ARCHIVE_PAUSE", (juce::String (point) + ":" + flag.getFullPathName()).toRawUTF8(), 1);
        work();
        ::_exit (0);
    }
    if (child < 0)
        return false;

    auto reached = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    int status = 0;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (flag.exists())
        {
            reached = true;
            break;
        }
        if (::waitpid (child, &status, WNOHANG) == child)
            return false; // ended without reaching the point
        juce::Thread::sleep (2);
    }
    ::kill (child, SIGKILL);
    ::waitpid (child, &status, 0);
    flag.deleteFile();
    return reached;
}
} // namespace

class ArchiveCrashTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        media().createDirectory();
        addTrackWithFile ("Other", "Album B/Other.wav", "other audio");
        auto song = addTrackWithFile ("Song", "Album A/Song.wav", "song audio");
        auto click = addTrackWithFile ("Song click", "Album A/Song click.wav", "click audio");
        click.setIntField ("MainAudioFileID", song.id);
        backedUpTables = snapshotTables (db(), libraryTables());
        backedUpMedia = treeOf (media());

        archive = folder.getChildFile ("Library.ssb");
        dialogs.answerButton (1);
        dialogs.answerFile (archive);
        runBackupCommand (dbFile);
        ASSERT_TRUE (archive.existsAsFile());
        dialogs.clear();
    }

    juce::File media() const { return juce::File (mediaFolder); }

    AudioFileModel addTrackWithFile (const juce::String& name, const juce::String& path, const juce::String& content)
    {
        auto file = media().getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return addTrack (name, path);
    }

    juce::String lastMessage() const
    {
        for (auto it = dialogs.shown().rbegin(); it != dialogs.shown().rend(); ++it)
            if (it->kind == "message")
                return it->title + ": " + it->text;
        return {};
    }

    void reopen()
    {
        ASSERT_TRUE (db().openDb (dbFile.getFullPathName()));
        ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    }

    juce::String backedUpTables, backedUpMedia;
    juce::File archive;
};

TEST_F (ArchiveCrashTest, ARestoreKilledAnywhereIsUndoneOrFinishedAtTheNextStart)
{
    const juce::String rolledBack ("Restore interrupted: The last restore was interrupted. The library was put back "
                                   "as it was before the restore.");
    const juce::String completed ("Restore interrupted: The last restore was interrupted. The restore was completed.");
    struct Case
    {
        const char* point;
        InterruptedRestore outcome;
    };
    const Case cases[] {
        { "restore-writing", InterruptedRestore::rolledBack },         // a temporary written, nothing in place
        { "restore-moving", InterruptedRestore::rolledBack },          // one file replaced, the database not yet
        { "restore-before-database", InterruptedRestore::rolledBack }, // every file in place, the database not yet
        { "restore-after-database", InterruptedRestore::completed },   // the database swapped in
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.point);
        // The library after the backup: a changed row, a changed file, a deleted
        // one (the restore brings it back as a new file) and one of the user's own.
        db().execDML ("UPDATE AudioFiles SET Name = Name || ' changed'");
        media().getChildFile ("Album B/Other.wav").replaceWithText ("other audio, changed");
        media().getChildFile ("Album A/Song click.wav").deleteFile();
        media().getChildFile ("Own/Mine.wav").replaceWithText ("mine");
        auto currentTables = snapshotTables (db(), libraryTables());
        auto currentMedia = treeOf (media());
        db().closeDb();

        ASSERT_TRUE (killAt (c.point, folder.getChildFile ("paused"),
                             [&]
                             {
                                 dialogs.answerButton (1);
                                 dialogs.answerFile (archive);
                                 runRestoreCommand (dbFile, {});
                             }));
        EXPECT_TRUE (RestoreJournal::markerFor (dbFile).existsAsFile());

        // The next start.
        dialogs.clear();
        EXPECT_EQ (recoverInterruptedRestore (dbFile), c.outcome);
        EXPECT_EQ (lastMessage(), c.outcome == InterruptedRestore::completed ? completed : rolledBack);
        EXPECT_EQ (leftovers (folder), juce::StringArray());
        EXPECT_EQ (leftovers (media()), juce::StringArray());
        reopen();
        if (c.outcome == InterruptedRestore::completed)
        {
            EXPECT_EQ (snapshotTables (db(), libraryTables()), backedUpTables);
            media().getChildFile ("Own").deleteRecursively();
            EXPECT_EQ (treeOf (media()), backedUpMedia);
        }
        else
        {
            EXPECT_EQ (snapshotTables (db(), libraryTables()), currentTables);
            EXPECT_EQ (treeOf (media()), currentMedia);
        }

        // A start without an interrupted restore says nothing.
        dialogs.clear();
        EXPECT_EQ (recoverInterruptedRestore (dbFile), InterruptedRestore::none);
        EXPECT_TRUE (dialogs.shown().empty());

        // Back to the backed-up library for the next case.
        media().getChildFile ("Own").deleteRecursively();
        dialogs.answerButton (1);
        dialogs.answerFile (archive);
        runRestoreCommand (dbFile, {});
        ASSERT_EQ (lastMessage(), "Restore finished: Backup restored successfully!");
    }
}

TEST_F (ArchiveCrashTest, ABackupKilledLeavesNothingUnderItsNameAndTheNextBackupClearsItsTemporary)
{
    auto target = folder.getChildFile ("Backups");
    target.createDirectory();
    auto chosen = target.getChildFile ("b4.ssb");
    chosen.replaceWithText ("last week's backup");

    ASSERT_TRUE (killAt ("backup-writing", folder.getChildFile ("paused"),
                         [&]
                         {
                             dialogs.answerButton (1);
                             dialogs.answerFile (chosen);
                             runBackupCommand (dbFile);
                         }));

    // The interrupted archive is only a hidden temporary, named for what it is.
    EXPECT_EQ (chosen.loadFileAsString(), "last week's backup");
    EXPECT_EQ (leftovers (target), juce::StringArray ({ ".b4.ssb" + juce::String (BackupTask::temporarySuffix) }));

    dialogs.clear();
    dialogs.answerButton (1);
    dialogs.answerFile (target.getChildFile ("b5.ssb"));
    runBackupCommand (dbFile);
    EXPECT_EQ (lastMessage(), "Backup finished: Data successfully backed up to 'b5.ssb'");
    EXPECT_EQ (leftovers (target), juce::StringArray());
    EXPECT_EQ (chosen.loadFileAsString(), "last week's backup");
}
