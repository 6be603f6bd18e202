#pragma once

#include "ui/UserDialogs.h"

#include <functional>
#include <optional>
#include <vector>

/** Entry names as archives carry them, made comparable: every "\" becomes "/",
    then every "//" becomes "/" (one pass each). */
juce::String CleanPath (juce::String path);

/** Writes the database file and the media file of every track into a new ZIP
    archive (".ssb"): stored entries, each dated with its source's modification
    time, ZIP64 records only where an entry or an offset needs them. The archive
    is written under a hidden temporary name beside the chosen one (".NAME.ssb"
    followed by temporarySuffix) and renamed over it only once it is complete and
    read back: a failed or interrupted backup leaves nothing under the chosen name
    and an older file of that name as it was. A source that cannot be opened or
    read to its end, or any write error, fails the backup. Temporaries left in
    the folder by an interrupted backup are removed by the next one. */
class BackupTask final : public ProgressTask
{
public:
    /** Reads the library's track list at once: make it on the message thread. */
    BackupTask (juce::String archiveFullPath, juce::File databaseFile);
    ~BackupTask() override = default;

    void run() override;

    const juce::String archivePath;
    bool succeeded = false;

    /** Bytes moved per read and write; the output does not depend on it. */
    static constexpr int copyBlockSize = 1 << 20;

    /** Ends the hidden name a backup is written under until it is complete. */
    static constexpr const char* temporarySuffix = ".backup-in-progress";

private:
    bool writeArchive (const juce::File& partial, const juce::StringArray& sources, const juce::StringArray& names);

    juce::File database;
    // The files to archive and their entry names, read from the library when the
    // task is made (on the message thread, which owns the database connection).
    juce::StringArray entrySources, entryNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackupTask)
};

/** A restore in progress, kept as a marker file in the data folder so that a
    restore cut short (a crash, a kill, a power cut) is finished or undone at the
    next start. Every file is first written under a temporary name beside its
    place; only then are the media files moved into place (a file they replace is
    kept aside under a hidden name) and the database is swapped in last, by one
    rename. Until that rename the restore can be undone; after it the library is
    the backup's whole. */
struct RestoreJournal
{
    enum class Phase
    {
        writing,    // temporaries being written: nothing in place has changed
        committing, // media being moved into place, then the database swapped in
        rollingBack // the swapped-in database was refused: the saved copy goes back
    };

    struct MediaFile
    {
        juce::File target, temporary, replaced; // replaced: where an older file waits
        bool existed = false;                   // a file was at the target before
    };

    Phase phase = Phase::writing;
    juce::File database, databaseTemporary, savedCopy, mediaRoot;
    std::vector<MediaFile> media;

    /** "Restore in progress" in the database's folder. */
    static juce::File markerFor (const juce::File& databaseFile);

    /** A journal for a restore of that database, its copy aside being savedCopy. */
    static RestoreJournal startFor (const juce::File& databaseFile, const juce::File& savedCopy);

    /** Adds a media file to be written at target; its temporary and the place for
        a file it replaces are hidden names beside it. */
    void addMediaFile (const juce::File& target);

    /** Writes the marker atomically (a temporary file, synced, renamed). */
    bool save() const;
    static std::optional<RestoreJournal> load (const juce::File& databaseFile);

    /** Moves every media file into place and swaps the database in last; an
        empty text when it worked, or what went wrong (then nothing is left
        changed). */
    juce::String commit();

    /** Puts everything back as it was before the restore and removes the marker. */
    void rollBack();

    /** Removes what a finished restore no longer needs, then the marker. */
    void finish();

    bool databaseSwappedIn() const { return ! databaseTemporary.exists(); }
};

/** Writes every entry of a backup archive under its temporary name, as listed in
    the journal it makes: "RavBackup/Vodozav.db" for the database, entries under
    "MediaFiles" for the media folder. Folder entries are skipped; deflated
    entries and entries with data descriptors are read as well as stored ones. The
    first entry that has no place in the media folder (or would reach it through
    a link), is a link itself, or cannot be read or written whole stops the
    restore with a problem that names it; the temporaries are then removed. */
class RestoreTask final : public ProgressTask
{
public:
    RestoreTask (juce::String archiveFullPath, RestoreJournal& journalToFill);
    ~RestoreTask() override = default;

    void run() override;

    const juce::String archivePath;
    bool succeeded = false;

    /** What stopped the restore, in words: the entry and what is wrong with it. */
    juce::String problem;

    /** The cleaned names of the entries that failed, for the curious. */
    juce::StringArray failedEntries;

    /** Where an entry of that cleaned name belongs, or an invalid file when it
        has no place (a folder entry, an entry of another kind, or one whose
        path would leave the media folder). */
    static juce::File targetFor (const juce::String& cleanedName, const juce::File& databaseFile,
                                 const juce::String& mediaFolderPath);

private:
    bool plan (void* archive);
    bool writeAll (void* archive);

    RestoreJournal& journal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RestoreTask)
};

/** What a look through a backup archive's entries found. */
struct BackupContents
{
    bool readable = false;    // opened as a ZIP and every entry read
    bool hasDatabase = false; // an entry cleans to "RavBackup/Vodozav.db"
    juce::int64 totalBytes = 0;
};
BackupContents inspectBackup (const juce::File& archive);

/** Bytes an unprivileged user may still write on the volume of that file, in
    GiB; 0 when the volume cannot be asked. */
double freeGigabytesOn (const juce::File& file);

/** The backup command, from its first question to its last box. */
void runBackupCommand (const juce::File& databaseFile);

/** The restore command: questions, checks, the copy aside to "Vodozav.db2", the
    loading, the roll-back and every message. onRestored runs after a restore
    that worked, before its box. */
void runRestoreCommand (const juce::File& databaseFile, const std::function<void()>& onRestored);

/** At start-up, before the database is opened: a restore that was cut short is
    finished when its database was already swapped in, and undone otherwise; one
    box says which. */
enum class InterruptedRestore
{
    none,
    rolledBack,
    completed
};
InterruptedRestore recoverInterruptedRestore (const juce::File& databaseFile);

/** For the crash tests: with RAV_ARCHIVE_PAUSE set to "point:file", reaching the
    named point creates that file and waits there while it exists (or until the
    process is killed). */
void archivePausePoint (const char* point);
