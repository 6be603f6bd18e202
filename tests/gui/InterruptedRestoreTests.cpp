// The real program started after a restore was killed half-way: before it opens
// the library it puts it back as it was, says so in one box, and leaves no
// partial file behind.

#include "app/SpawnedProcess.h"
#include "archive/BackupRestore.h"
#include "app/Globals.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"
#include "gui/GuiTestSupport.h"
#include "support/DbFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Describes a folder as text, one entry per line: the path relative to the folder, then "/" for a
// folder or "=" and the file's contents. Sorting makes two runs comparable; for example "Album/"
// comes before "Album/Intro.wav=Intro audio".
juce::String treeOf (const juce::File& folder)
{
    juce::String text;
    // Symlinks are listed but not descended into.
    auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    files.sort();
    for (auto& file : files)
        text << file.getRelativePathFrom (folder) << (file.isDirectory() ? "/" : "=" + file.loadFileAsString()) << "\n";
    return text;
}

/** Runs the program in this test's home, answering its boxes on the console,
    until its output holds the text (then it is killed) or the time is up; its output. */
juce::String runProgramUntil (const juce::String& text, int timeoutMs)
{
    auto work = TestHome::folder().getChildFile ("interrupted-restore-run");
    work.deleteRecursively();
    work.createDirectory();
    auto out = work.getChildFile ("output"), pid = work.getChildFile ("pid");
    auto quoted = [] (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; };
    // The shell starts the program in the background and records its pid, so the test kills the
    // program itself and not the shell. The quoted lambda wraps each path in single quotes and
    // turns any ' into '\''.
    auto script = "RAV_DIALOGS=console " + quoted (RAV_APP_PATH) + " > " + quoted (out.getFullPathName())
                  + " 2>&1 & echo $! > " + quoted (pid.getFullPathName()) + "; wait $!";

    SpawnedProcess shell;
    if (! shell.start (juce::StringArray { "/bin/sh", "-c", script }, 0))
        return "(the program could not be started)";
    // This stops as soon as the text appears or the program ends by itself; any program still
    // running is killed next.
    pumpUntil ([&] { return out.loadFileAsString().contains (text) || ! shell.isRunning(); }, timeoutMs);
    // A missing or empty pid file gives 0, and then nothing is killed.
    if (auto programPid = pid.loadFileAsString().trim().getIntValue(); programPid > 0)
        ::kill (programPid, SIGKILL);
    shell.waitForProcessToFinish (10000);
    return out.loadFileAsString();
}
} // namespace

TEST (InterruptedRestore, TheProgramPutsTheLibraryBackAtItsNextStartAndSaysSo)
{
    ScriptedDialogs dialogs;
    installProgram();
    const auto dbFile = getDatabaseFile();
    auto& db = *RaDatabase::getInstance();
    ASSERT_TRUE (db.openDb (dbFile.getFullPathName()));
    ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    const juce::File media = getDefaultMediaFolder();
    mediaFolder = media.getFullPathName() + "/";

    // A library of two tracks, backed up; then changed.
    for (auto* name : { "Intro", "Song" })
    {
        auto file = media.getChildFile (juce::String ("Album/") + name + ".wav");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (juce::String (name) + " audio"));
        db.execQuery (formatSql ("INSERT INTO AudioFiles(Name, Path) VALUES('%s','%s')",
                                 { name, juce::String ("Album/") + name + ".wav" }));
    }
    auto archive = TestHome::folder().getChildFile ("Interrupted.ssb");
    // Queued answers for the backup command's boxes: button 1, and the archive as the chosen file.
    dialogs.answerButton (1);
    dialogs.answerFile (archive);
    runBackupCommand (dbFile);
    ASSERT_TRUE (archive.existsAsFile());

    // The library is changed after the backup, so a restore that had finished would differ from
    // the state recorded next.
    db.execDML ("UPDATE AudioFiles SET Name = Name || ' now'");
    media.getChildFile ("Album/Intro.wav").replaceWithText ("Intro audio, now");
    media.getChildFile ("Album/Song.wav").replaceWithText ("Song audio, now");
    // These snapshots are the state from before the restore, which the program must bring back.
    const auto tables = snapshotTables (db, libraryTables());
    const auto files = treeOf (media);
    db.closeDb();

    // The restore, killed once its first file replaced the library's.
    auto flag = TestHome::folder().getChildFile ("restore-paused");
    flag.deleteFile();
    dialogs.clear();
    dialogs.answerButton (1);
    dialogs.answerFile (archive);
    // The restore runs in a forked child so that SIGKILL can stop it midway. The child ends with
    // _exit and never returns into the test framework.
    auto child = ::fork();
    if (child == 0)
    {
        ::setenv ("RAV_ARCHIVE_PAUSE", ("restore-moving:" + flag.getFullPathName()).toRawUTF8(), 1);
        runRestoreCommand (dbFile, {});
        ::_exit (0);
    }
    ASSERT_GT (child, 0);
    // Waits up to 60 s for the flag file. The child is killed and reaped whether or not the flag
    // appeared, and reached is checked only afterwards.
    auto reached = pumpUntil ([&] { return flag.exists(); }, 60000);
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (reached);
    ASSERT_NE (treeOf (media), files); // a file of the backup is in place

    // The program answers its boxes on the console, printed as "[title]" followed by the text,
    // which is what the check below matches.
    auto output = runProgramUntil ("The library was put back", 60000);
    EXPECT_TRUE (
        output.contains ("[Restore interrupted]\nThe last restore was interrupted. The library was put back as "
                         "it was before the restore."))
        << output;

    // The media files, the restore marker and the temporary restoring file are checked before the
    // database is opened again, so only the program's own start has acted on them.
    EXPECT_EQ (treeOf (media), files);
    EXPECT_FALSE (RestoreJournal::markerFor (dbFile).exists());
    EXPECT_FALSE (dbFile.getSiblingFile (".Vodozav.db.restoring").exists());
    ASSERT_TRUE (db.openDb (dbFile.getFullPathName()));
    ASSERT_TRUE (checkAndUpgradeDbSchema (dbFile.getFullPathName()));
    // The tables must equal the snapshot taken after the changes, not the contents of the backup.
    EXPECT_EQ (snapshotTables (db, libraryTables()), tables);
    db.closeDb();
}
