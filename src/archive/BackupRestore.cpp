/*
 * Backs up the library (the database and every track's audio file) into a ZIP archive, and
 * restores a library from such an archive or from a bare database file. A backup is written under
 * a hidden name beside its target, checked so that it reads back with the same entries and sizes,
 * and then renamed into place. A restore first plans a target for every entry and records them in
 * a RestoreJournal marker beside the database. It then extracts each entry to a temporary sibling,
 * and commit() moves the media files into place and swaps the database in last with one rename. On
 * failure rollBack() undoes what was moved; on success finish() tidies up; at start-up
 * recoverInterruptedRestore uses the marker to do one or the other.
 */
#include "archive/BackupRestore.h"

#include "app/Globals.h"
#include "app/Vendor.h"
#include "data/DbSnapshots.h"
#include "data/DbModels.h"
#include "data/DbSchema.h"
#include "data/MediaLibrary.h"
#include "data/RaDatabase.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <set>

namespace
{
// Exact entry name of the database: restore compares it after CleanPath, and inspectBackup uses it
// to tell a backup from any other ZIP.
const juce::String databaseEntryName ("RavBackup/Vodozav.db");
// The rest of a media entry's name is the track's "Path" field; restore does not need this prefix,
// since targetFor takes whatever follows "MediaFiles".
const juce::String mediaEntryPrefix ("RavBackup/MediaFiles/");
// readCurrentName passes one byte less than this, so the zero-filled buffer always ends in a
// terminator, even when a long name is cut at 1023 bytes.
constexpr int nameBufferSize = 1024;
// 1 MiB: the chunk of every restore read and write; it also keeps the count passed to
// unzReadCurrentFile within its unsigned argument.
constexpr juce::int64 restoreBlockSize = 1048576;

/** A file descriptor closed when the scope ends. */
struct ScopedFd
{
    // Takes over the descriptor; a negative value means nothing is open.
    explicit ScopedFd (int descriptor) : fd (descriptor) {}
    ~ScopedFd() { close(); }
    // Can be called more than once: fd becomes -1 after the first call, so the destructor does not
    // close the descriptor a second time. It returns false only when ::close itself failed;
    // closing nothing counts as success.
    bool close()
    {
        auto ok = fd < 0 || ::close (fd) == 0;
        fd = -1;
        return ok;
    }
    int fd;
};

// Loops because write may take fewer bytes than asked. It retries on EINTR, and treats a return of
// 0 as failure so the loop cannot spin forever; callers then put strerror(errno) into their
// message.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}

// Also fills info for the current entry as a side effect. It returns an empty name when the header
// cannot be read, which plan reports as "an entry has no readable name".
juce::String readCurrentName (unzFile archive, unz_file_info64& info)
{
    char name[nameBufferSize] {};
    if (unzGetCurrentFileInfo64 (archive, &info, name, sizeof (name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return {};
    return juce::String::fromUTF8 (name);
}

// Least significant byte first, built from the last byte down: bytes 50 4b 01 02 give 0x02014b50,
// the central header signature.
juce::uint64 littleEndian (const unsigned char* bytes, int count)
{
    juce::uint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

/** The current entry's sizes and where its local header starts. Where the 32-bit
    fields say "in the ZIP64 field" they are read from that field here: the ZIP
    reader leaves them at 0xffffffff on 64-bit systems. */
struct EntrySizes
{
    // Start as the reader's values, which may be the 0xffffffff placeholder until the ZIP64 field
    // replaces them.
    juce::int64 uncompressed = 0, compressed = 0;
    juce::int64 localHeader = -1; // only when an offset or a size needs the ZIP64 field
    // localHeader is set only when at least one of the three 32-bit fields is a placeholder, so
    // this also means "take the large-entry path".
    bool beyond32Bits() const { return localHeader >= 0; }
};

// Reads the fixed 46-byte central record of the current entry directly from the archive file, at
// the offset the reader reports for it. When no size or offset field holds the placeholder, it
// returns the reader's sizes with localHeader -1. Otherwise it fetches the entry's extra field and
// takes the real values from its ZIP64 block (id 1).
EntrySizes entrySizes (unzFile archive, const juce::File& archiveFile, const unz_file_info64& info)
{
    EntrySizes sizes { (juce::int64) info.uncompressed_size, (juce::int64) info.compressed_size };
    // 0xffffffff in a 32-bit field means the real value is in the ZIP64 field.
    const auto inField = [] (juce::uint64 value) { return value == 0xffffffffULL; };

    // The central record's 32-bit offset of the local header.
    unsigned char central[46] {};
    ScopedFd in (::open (archiveFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    // If the record cannot be read or has the wrong signature, the reader's sizes are returned
    // with localHeader -1, and the entry goes through the ordinary reader.
    if (in.fd < 0
        || ::pread (in.fd, central, sizeof (central), (off_t) unzGetOffset64 (archive)) != (ssize_t) sizeof (central)
        || littleEndian (central, 4) != 0x02014b50)
        return sizes;
    // Bytes 42..45 of the central record hold the local header's 32-bit offset.
    const auto offset = littleEndian (central + 42, 4);
    // Everything fits in 32 bits: the reader's values are already right.
    if (! inField (info.uncompressed_size) && ! inField (info.compressed_size) && ! inField (offset))
        return sizes;
    // Taken from the 32-bit field for now; a placeholder offset is replaced below from the ZIP64
    // block.
    sizes.localHeader = (juce::int64) offset;

    // 65536 zeroed bytes: an extra field's length is a 16-bit value, so it is at most 65535 bytes.
    juce::HeapBlock<unsigned char> extra (65536, true);
    unz_file_info64 again {};
    // Called again only to get the extra field; the sizes in again are not used.
    if (unzGetCurrentFileInfo64 (archive, &again, nullptr, 0, extra, 65535, nullptr, 0) != UNZ_OK)
        return sizes;

    // Clamped to what the buffer holds.
    const auto size = juce::jmin ((size_t) again.size_file_extra, (size_t) 65535);
    // Each block is a 2-byte id, a 2-byte length, then its data; at + 4 <= size keeps the block
    // header inside the field.
    for (size_t at = 0; at + 4 <= size;)
    {
        const auto id = littleEndian (extra + at, 2);
        const auto length = (size_t) littleEndian (extra + at + 2, 2);
        if (id == 0x0001)
        {
            auto p = at + 4;
            // end is clamped so that a length running past the field is not read beyond it.
            const auto end = juce::jmin (at + 4 + length, size);
            // Values sit in a fixed order (uncompressed, compressed, offset), present only for
            // fields that hold the placeholder. Each value is read only when all 8 bytes lie
            // inside the block, but p always advances by 8 so the next value stays at its
            // position. For example, if only the compressed size is a placeholder, it is the first
            // 8 bytes.
            auto next = [&] (juce::int64& value)
            {
                if (p + 8 <= end)
                    value = (juce::int64) littleEndian (extra + p, 8);
                p += 8;
            };
            if (inField (info.uncompressed_size))
                next (sizes.uncompressed);
            if (inField (info.compressed_size))
                next (sizes.compressed);
            if (inField (offset))
                next (sizes.localHeader);
            // Only the first ZIP64 block is used.
            break;
        }
        // Skips the block's header and data to reach the next block.
        at += 4 + length;
    }
    return sizes;
}

/** A real path with symbolic links and "." and ".." resolved; empty when the
    path does not exist. */
juce::String resolvedPath (const juce::File& file)
{
    // realpath needs an existing path, which is why makeFolderInside creates the folder before
    // resolving it.
    char resolved[PATH_MAX] {};
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

/** The folder exists (or was made) and, with every link followed, still lies
    inside the root folder (or is it). */
bool makeFolderInside (const juce::File& folder, const juce::File& root)
{
    // The folder is made first so that both paths can be resolved below.
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // Both sides are resolved, so a link anywhere in the media folder's own path compares equal on
    // both sides.
    auto rootPath = resolvedPath (root);
    auto folderPath = resolvedPath (folder);
    // The trailing "/" keeps "/data/media2" from counting as inside "/data/media"; trimming first
    // keeps a root of "/" from becoming "//".
    return rootPath.isNotEmpty() && folderPath.isNotEmpty()
           && (folderPath == rootPath || folderPath.startsWith (rootPath.trimCharactersAtEnd ("/") + "/"));
}

/** Syncs a folder, so that a rename inside it is on disk. */
void syncFolder (const juce::File& folder)
{
    // Only an attempt: a folder that cannot be opened is skipped without a report.
    ScopedFd dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync (dir.fd);
}

/** Syncs a file's data to disk. */
bool syncFile (const juce::File& file)
{
    // Success needs fsync and then close to succeed, in that order; a failed open gives false at
    // once.
    ScopedFd fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    return fd.fd >= 0 && ::fsync (fd.fd) == 0 && fd.close();
}

// POSIX rename replaces an existing target in one step within a file system. errno is left for the
// callers' messages.
bool renameFile (const juce::File& from, const juce::File& to)
{
    return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

/** Reads a stored entry's data straight from the archive file, checking its
    checksum: the ZIP reader stops an entry at 4 GiB on 64-bit systems. */
juce::String copyStoredEntry (const juce::File& archiveFile, juce::int64 dataStart, juce::int64 size, uLong expectedCrc,
                              int out, const juce::String& quoted)
{
    // A descriptor of its own on the archive; out belongs to the caller, who syncs and closes it.
    ScopedFd in (::open (archiveFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return quoted + " cannot be read: " + juce::String (std::strerror (errno));

    juce::HeapBlock<char> buffer ((size_t) restoreBlockSize);
    // The checksum is built over every chunk as it is read and compared once at the end.
    uLong crc = crc32 (0L, Z_NULL, 0);
    for (juce::int64 done = 0; done < size;)
    {
        // pread at an absolute offset, so nothing depends on a shared file position; at most 1 MiB
        // per step.
        auto wanted = (size_t) juce::jmin (size - done, restoreBlockSize);
        auto got = ::pread (in.fd, buffer, wanted, (off_t) (dataStart + done));
        if (got < 0 && errno == EINTR)
            continue;
        // 0 before size bytes were read means the archive file ends inside the entry's data.
        if (got <= 0)
            return quoted + " is cut short: the archive ends inside its data";
        crc = crc32 (crc, (const Bytef*) buffer.get(), (uInt) got);
        if (! writeAll (out, buffer, (size_t) got))
            return quoted + " could not be written: " + juce::String (std::strerror (errno));
        done += got;
    }
    return crc == expectedCrc ? juce::String() : quoted + " is damaged: its data does not match its checksum";
}

/** An entry that needs the ZIP64 field (4 GiB or more, or beyond 4 GiB into the
    archive): a stored one is read straight from the archive file, past its
    local header. */
juce::String extractLargeEntry (const juce::File& archiveFile, const unz_file_info64& info, const EntrySizes& sizes,
                                const juce::String& quoted, const juce::File& temporary)
{
    // Only stored entries (method 0, equal sizes) can be copied byte for byte; anything else is
    // refused.
    if (info.compression_method != 0 || sizes.compressed != sizes.uncompressed)
        return quoted + " is a compressed entry beyond 4 GiB, which this program cannot read";

    // The fixed part of a local header is 30 bytes.
    unsigned char local[30] {};
    {
        ScopedFd in (::open (archiveFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        // 0x04034b50 is the local header signature.
        if (in.fd < 0 || ::pread (in.fd, local, sizeof (local), (off_t) sizes.localHeader) != (ssize_t) sizeof (local)
            || littleEndian (local, 4) != 0x04034b50)
            return quoted + " cannot be read (its header is damaged)";
    }
    // The local name and extra lengths (at bytes 26 and 28) can differ from the central ones, so
    // they are read here. For example, a header at 5000000000 with a 30-byte name and a 20-byte
    // extra gives data at 5000000080.
    const auto dataStart = sizes.localHeader + 30 + (juce::int64) littleEndian (local + 26, 2)
                           + (juce::int64) littleEndian (local + 28, 2);

    // O_TRUNC: a temporary left by an earlier attempt is overwritten, not appended to.
    ScopedFd out (::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    auto problem = out.fd < 0 ? quoted + " could not be written: " + juce::String (std::strerror (errno))
                              : copyStoredEntry (archiveFile, dataStart, sizes.uncompressed, info.crc, out.fd, quoted);
    // fsync comes before close, so the data is on disk before commit renames the temporary.
    if (problem.isEmpty() && (::fsync (out.fd) != 0 || ! out.close()))
        problem = quoted + " could not be written: " + juce::String (std::strerror (errno));
    // A failed copy leaves no temporary behind, so nothing half-written can be moved into place.
    if (problem.isNotEmpty())
    {
        out.close();
        temporary.deleteFile();
    }
    return problem;
}

/** Writes the archive's current entry to the temporary file, synced; what went
    wrong otherwise (the temporary is then removed). */
juce::String extractCurrentEntry (unzFile archive, const juce::File& archiveFile, const unz_file_info64& info,
                                  const juce::String& name, const juce::File& temporary)
{
    // Every message names the entry in single quotes.
    const auto quoted = "'" + name + "'";
    const auto sizes = entrySizes (archive, archiveFile, info);
    // Entries needing the ZIP64 field bypass the reader entirely.
    if (sizes.beyond32Bits())
        return extractLargeEntry (archiveFile, info, sizes, quoted, temporary);

    // A method other than stored or deflate is named in the message; any other open failure is
    // reported as a damaged header.
    auto opened = unzOpenCurrentFile (archive);
    if (opened != UNZ_OK)
        return info.compression_method != 0 && info.compression_method != Z_DEFLATED
                   ? quoted + " is compressed by a method this program cannot read (method "
                         + juce::String ((int) info.compression_method) + ")"
                   : quoted + " cannot be read (its header is damaged)";

    juce::String problem;
    ScopedFd out (::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd < 0)
        problem = quoted + " could not be written: " + juce::String (std::strerror (errno));

    // Counts down from the real uncompressed size; reading stops at zero without asking the reader
    // for more.
    auto remaining = sizes.uncompressed;
    juce::HeapBlock<char> buffer ((size_t) restoreBlockSize);
    while (problem.isEmpty() && remaining > 0)
    {
        auto wanted = (unsigned) juce::jmin (remaining, restoreBlockSize);
        auto got = unzReadCurrentFile (archive, buffer, wanted);
        // 0 while bytes are still expected means the entry's data ended early.
        if (got == 0)
            problem = quoted + " is cut short: the archive ends inside its data";
        else if (got < 0)
            problem = quoted + " is damaged: its data cannot be read";
        else if (! writeAll (out.fd, buffer, (size_t) got))
            problem = quoted + " could not be written: " + juce::String (std::strerror (errno));
        // After an error the loop ends on the problem check, so this value no longer matters then.
        remaining -= got;
    }
    // Synced and closed only when every byte was written.
    if (problem.isEmpty() && (::fsync (out.fd) != 0 || ! out.close()))
        problem = quoted + " could not be written: " + juce::String (std::strerror (errno));

    // Closing checks the data against the entry's checksum once it was read whole.
    auto closed = unzCloseCurrentFile (archive);
    // An earlier problem is kept: the checksum result is reported only when reading and writing
    // went through.
    if (problem.isEmpty() && closed == UNZ_CRCERROR)
        problem = quoted + " is damaged: its data does not match its checksum";
    else if (problem.isEmpty() && closed != UNZ_OK)
        problem = quoted + " is damaged: its data cannot be read";

    // Closes before deleting, so no descriptor stays open on the removed file.
    if (problem.isNotEmpty())
    {
        out.close();
        temporary.deleteFile();
    }
    return problem;
}

void warning (const juce::String& title, const juce::String& text)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, title, text, {}, nullptr);
}

void information (const juce::String& title, const juce::String& text)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, title, text, {}, nullptr);
}

// The folder last chosen for a backup (saved by runBackupCommand) when there is one, else the
// user's documents folder.
juce::File backupStartFolder()
{
    auto* settings = userSettings();
    auto folder = settings != nullptr ? settings->getValue ("backupDir") : juce::String();
    return folder.isNotEmpty() ? juce::File (folder)
                               : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

/** A ZIP without any entry is nothing but its end record (which the ZIP
    reader refuses to open): it is read as an archive without entries. */
bool isEmptyZip (const juce::File& file)
{
    // An end record is 22 bytes plus a comment of at most 65535 bytes, so any other size cannot be
    // an empty ZIP.
    juce::MemoryBlock bytes;
    if (file.getSize() < 22 || file.getSize() > 22 + 65535 || ! file.loadFileAsData (bytes))
        return false;
    auto* b = (const juce::uint8*) bytes.getData();
    // Bytes 8..11 are the entry counts on this disk and in total (2 bytes each); their OR is zero
    // only when both are zero.
    auto entries = b[8] | b[9] | b[10] | b[11];
    // Comment length, little-endian, at bytes 20..21.
    auto commentLength = (size_t) (b[20] | b[21] << 8);
    // "PK" 5 6 is the end-record signature, and the file must be exactly the record plus its
    // comment.
    return b[0] == 'P' && b[1] == 'K' && b[2] == 5 && b[3] == 6 && entries == 0
           && bytes.getSize() == 22 + commentLength;
}

/** Opens the database again and checks it, so that it is in use exactly as at
    start-up; the answer is not needed by the callers. */
void reopenDatabase (const juce::File& databaseFile)
{
    // Schema checking and upgrading run only when the database opens.
    auto path = databaseFile.getFullPathName();
    if (RaDatabase::getInstance()->openDb (path))
        checkAndUpgradeDbSchema (path);
}

/** The database a restore brought is one this program can open (checked before
    it is swapped in, without any box): an empty text, or what is wrong with it. */
juce::String checkRestoredDatabase (const juce::File& file)
{
    // Opens the candidate file in the shared database object and takes its open check. When that
    // is usable it runs the fuller checkFile(false), then closes without writing, so the file
    // under test is left as it was.
    auto& db = *RaDatabase::getInstance();
    if (! db.openDb (file.getFullPathName()))
        return "its database is missing";
    auto check = db.getOpenCheck();
    if (check.kind == RaDatabase::FileCheck::Kind::usable)
        check = db.checkFile (false);
    db.closeWithoutWriting();

    using Kind = RaDatabase::FileCheck::Kind;
    // A newer file kind, or a usable file whose version is above this program's schema version.
    if (check.kind == Kind::newer || (check.kind == Kind::usable && check.version > currentSchemaVersion))
        return "its database comes from a newer version of Raziviz Avodoru";
    // Anything not usable, or version 0 or below.
    if (check.kind != Kind::usable || check.version < 1)
        return "its database is damaged or is not a Raziviz Avodoru database";
    return {};
}
} // namespace

//==============================================================================
juce::String CleanPath (juce::String path)
{
    // Backslashes become slashes, then one pass turns each "//" into "/". "a\\b" becomes "a/b";
    // "a///b" becomes "a//b", and targetFor drops the empty part that leaves.
    return path.replace ("\\", "/").replace ("//", "/");
}

//==============================================================================
BackupTask::BackupTask (juce::String archiveFullPath, juce::File databaseFile)
    : ProgressTask ("Creating backup file...", true, false, 10000), archivePath (std::move (archiveFullPath)),
      database (std::move (databaseFile)), entrySources ({ database.getFullPathName() }),
      entryNames ({ databaseEntryName })
{
    // Entry 0 is the database; each track's file follows under the prefix plus its "Path" field.
    // entrySources and entryNames stay index-aligned for writeArchive.
    for (auto& track : RaDatabase::getInstance()->getAudioFiles (""))
    {
        entrySources.add (track.getFullPath());
        entryNames.add (mediaEntryPrefix + track.getStringField ("Path"));
    }
}

namespace
{
/** The archive's file functions, counting how far into the file bytes were
    written, so that the finished file's size can be checked against it. */
struct CountingFileFunctions
{
    // Starts from the standard 64-bit stdio file functions and swaps in only the write function.
    CountingFileFunctions()
    {
        fill_fopen64_filefunc (&plain);
        counted = plain;
        counted.zwrite_file = write;
        // opaque points at this object, so it must stay at its address while the archive is open;
        // writeArchive keeps it local until zipClose.
        counted.opaque = this;
    }

    // Records the highest position any write reached, not a sum of sizes. A write of 100 bytes at
    // 0 gives end 100; a later write of 14 bytes at 14 leaves it at 100.
    static uLong write (voidpf opaque, voidpf stream, const void* data, uLong size)
    {
        auto& self = *static_cast<CountingFileFunctions*> (opaque);
        auto at = (juce::int64) self.plain.ztell64_file (self.plain.opaque, stream);
        auto written = self.plain.zwrite_file (self.plain.opaque, stream, data, size);
        self.end = juce::jmax (self.end, at + (juce::int64) written);
        return written;
    }

    // plain holds the standard functions that do the work; counted is what the archive is opened
    // with.
    zlib_filefunc64_def plain {}, counted {};
    juce::int64 end = 0;
};

/** The archive reads back as written: its size is every byte written, and its
    central directory lists exactly those entries with those sizes. */
bool archiveReadsBack (const juce::File& file, juce::int64 writtenBytes, const juce::StringArray& names,
                       const juce::Array<juce::int64>& sizes)
{
    struct stat status
    {
    };
    // The file on disk must be exactly as long as the furthest byte written.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || (juce::int64) status.st_size != writtenBytes)
        return false;

    auto archive = unzOpen64 (file.getFullPathName().toRawUTF8());
    unz_global_info64 global {};
    // The entry count must match the list.
    auto ok = archive != nullptr && unzGetGlobalInfo64 (archive, &global) == UNZ_OK
              && global.number_entry == (ZPOS64_T) names.size();

    auto step = ok ? unzGoToFirstFile (archive) : UNZ_END_OF_LIST_OF_FILE;
    for (int i = 0; ok && i < names.size(); ++i)
    {
        unz_file_info64 info {};
        // Names must match in the same order they were written.
        ok = step == UNZ_OK && readCurrentName (archive, info) == names[i];
        // entrySizes gives the real sizes even for entries whose 32-bit fields hold placeholders.
        auto recorded = ok ? entrySizes (archive, file, info) : EntrySizes();
        // Entries are written stored (method 0), so both sizes must equal the bytes copied.
        ok = ok && recorded.uncompressed == sizes[i] && recorded.compressed == sizes[i];
        step = unzGoToNextFile (archive);
    }
    // The walk must end right after the last expected entry, not early and not with extra ones.
    ok = ok && step == UNZ_END_OF_LIST_OF_FILE;

    if (archive != nullptr)
        unzClose (archive);
    return ok;
}
} // namespace

void BackupTask::run()
{
    // Reset first, so a task that fails early reports failure.
    succeeded = false;

    juce::File archive (archivePath);
    auto folder = archive.getParentDirectory();

    // What an interrupted backup left in this folder goes first.
    for (auto& stale : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + temporarySuffix))
        if (stale.getFileName().startsWith ("."))
            stale.deleteFile();

    // Hidden name ending in temporarySuffix, which is what the cleanup above matches on the next
    // backup.
    auto partial = folder.getChildFile ("." + archive.getFileName() + temporarySuffix);
    // The rename comes only after the write and the read-back check succeed, so an older archive
    // of the same name stays until then.
    succeeded = writeArchive (partial, entrySources, entryNames) && renameFile (partial, archive);
    // Makes the rename itself durable.
    if (succeeded)
        syncFolder (folder);
    else
        partial.deleteFile();
}

bool BackupTask::writeArchive (const juce::File& partial, const juce::StringArray& sources,
                               const juce::StringArray& names)
{
    CountingFileFunctions files;
    // APPEND_STATUS_CREATE starts a new file through the counting functions.
    auto archive = zipOpen2_64 (partial.getFullPathName().toRawUTF8(), APPEND_STATUS_CREATE, nullptr, &files.counted);
    if (archive == nullptr)
        return false;

    // Closes the archive to release it; run deletes the partial file.
    auto fail = [archive]
    {
        zipClose (archive, nullptr);
        return false;
    };

    juce::HeapBlock<char> buffer ((size_t) copyBlockSize);
    juce::Array<juce::int64> sizes;
    const auto n = sources.size();

    for (int i = 0; i < n; ++i)
    {
        // (i + 1) / (n + 1): with 3 entries, 0.25, 0.5 and 0.75, leaving the last share for
        // closing and checking.
        setProgress ((double) (i + 1) / (double) (n + 1));
        setStatusMessage ("Archiving '" + names[i].fromLastOccurrenceOf ("/", false, false));

        // Each source is opened once and read to its end; the size comes from the same descriptor.
        ScopedFd in (::open (sources[i].toRawUTF8(), O_RDONLY | O_CLOEXEC));
        struct stat status
        {
        };
        // A missing track file, or one that is not a regular file, fails the whole backup.
        if (in.fd < 0 || ::fstat (in.fd, &status) != 0 || ! S_ISREG (status.st_mode))
            return fail();

        // The entry's date is copied field for field from the UTC break-down of the file's
        // modification time.
        zip_fileinfo info {};
        std::tm utc {};
        auto modified = (std::time_t) status.st_mtime;
        ::gmtime_r (&modified, &utc);
        info.tmz_date.tm_sec = (uInt) utc.tm_sec;
        info.tmz_date.tm_min = (uInt) utc.tm_min;
        info.tmz_date.tm_hour = (uInt) utc.tm_hour;
        info.tmz_date.tm_mday = (uInt) utc.tm_mday;
        info.tmz_date.tm_mon = (uInt) utc.tm_mon;
        info.tmz_date.tm_year = (uInt) utc.tm_year;

        // ZIP64 records only for an entry that needs them: a ZIP64 field in the
        // header of a small entry makes some tools warn. An offset beyond 4 GiB
        // gets its ZIP64 field in the central directory on its own.
        const auto needsZip64 = (juce::int64) status.st_size >= (juce::int64) 0xffffffffLL;
        // Method 0 and level 0 store the data uncompressed, which archiveReadsBack relies on; the
        // last argument turns ZIP64 on only for large files.
        if (zipOpenNewFileInZip64 (archive, names[i].toRawUTF8(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                   needsZip64 ? 1 : 0)
            != ZIP_OK)
            return fail();

        // To the file's end: a read error on the way fails the backup instead of
        // leaving a shortened entry.
        juce::int64 copied = 0;
        // Reads until read returns 0; EINTR retries without counting anything.
        for (;;)
        {
            auto got = ::read (in.fd, buffer, (size_t) copyBlockSize);
            if (got < 0 && errno == EINTR)
                continue;
            // Besides read and write errors, a file that grows while being copied to 0xffffffff
            // bytes or more, in an entry opened without ZIP64, fails the backup instead of
            // overflowing the entry.
            if (got < 0 || (got > 0 && zipWriteInFileInZip (archive, buffer, (unsigned) got) < 0)
                || (! needsZip64 && copied + got >= (juce::int64) 0xffffffffLL))
            {
                zipCloseFileInZip (archive);
                return fail();
            }
            if (got == 0)
                break;
            copied += got;
        }
        // Bytes actually copied, which the read-back check compares with the central directory.
        sizes.add (copied);

        if (zipCloseFileInZip (archive) != ZIP_OK)
            return fail();
        // Test hook; returns at once unless the pause setting names this point.
        archivePausePoint ("backup-writing");
    }

    // Close, sync, then read back; any failure leaves the partial file for run to delete.
    return zipClose (archive, nullptr) == ZIP_OK && syncFile (partial)
           && archiveReadsBack (partial, files.end, names, sizes);
}

//==============================================================================
namespace
{
// The strings match the ones load() parses; an unknown value reads back as writing.
const char* phaseName (RestoreJournal::Phase phase)
{
    switch (phase)
    {
        case RestoreJournal::Phase::writing:
            return "writing";
        case RestoreJournal::Phase::committing:
            return "committing";
        case RestoreJournal::Phase::rollingBack:
            return "rollingBack";
    }
    return "writing";
}

/** Copies a file over another through a temporary beside it and one rename, so
    that the target is always either the old file or the whole new one. */
bool replaceByCopy (const juce::File& source, const juce::File& target)
{
    // Hidden ".putting-back" name beside the target, so the rename stays within one folder.
    auto temporary = target.getSiblingFile ("." + target.getFileName() + ".putting-back");
    auto ok = source.copyFileTo (temporary) && syncFile (temporary) && renameFile (temporary, target);
    if (! ok)
        temporary.deleteFile();
    // Synced even on failure, so a rename that did happen is on disk.
    syncFolder (target.getParentDirectory());
    return ok;
}

/** Removes the folders a restore made for new files once they are empty again,
    up to (not including) the media folder. */
void removeEmptyFoldersUpTo (juce::File folder, const juce::File& root)
{
    // Climbs while folders are empty; it stops at the first folder with anything in it, and at
    // root itself, since root is not a child of itself.
    while (folder.isAChildOf (root) && folder.isDirectory()
           && folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
    {
        folder.deleteFile();
        folder = folder.getParentDirectory();
    }
}
} // namespace

// A fixed name beside the database, so recovery finds it from the database path alone.
juce::File RestoreJournal::markerFor (const juce::File& databaseFile)
{
    return databaseFile.getSiblingFile ("Restore in progress");
}

// The temporary database sits beside the database as "." + name + ".restoring". The media root is
// taken now, so rollBack knows where to stop removing folders.
RestoreJournal RestoreJournal::startFor (const juce::File& databaseFile, const juce::File& savedCopy)
{
    RestoreJournal journal;
    journal.database = databaseFile;
    journal.databaseTemporary = databaseFile.getSiblingFile ("." + databaseFile.getFileName() + ".restoring");
    journal.savedCopy = savedCopy;
    journal.mediaRoot = juce::File (mediaFolder);
    return journal;
}

// existed is recorded while planning, before anything is written; rollBack uses it to decide
// whether a target it finds is deleted. All three names sit beside the target, so each move is a
// rename within one folder.
void RestoreJournal::addMediaFile (const juce::File& target)
{
    MediaFile file;
    file.target = target;
    file.temporary = target.getSiblingFile ("." + target.getFileName() + ".restoring");
    file.replaced = target.getSiblingFile ("." + target.getFileName() + ".before-restore");
    file.existed = target.existsAsFile();
    media.push_back (file);
}

// Writes the whole journal as JSON to ".<marker>.new", syncs it and renames it over the marker, so
// the marker is always either the old or the new complete record.
bool RestoreJournal::save() const
{
    juce::Array<juce::var> files;
    for (auto& file : media)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("target", file.target.getFullPathName());
        entry->setProperty ("temporary", file.temporary.getFullPathName());
        entry->setProperty ("replaced", file.replaced.getFullPathName());
        entry->setProperty ("existed", file.existed);
        files.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("phase", phaseName (phase));
    root->setProperty ("database", database.getFullPathName());
    root->setProperty ("databaseTemporary", databaseTemporary.getFullPathName());
    root->setProperty ("savedCopy", savedCopy.getFullPathName());
    root->setProperty ("mediaFolder", mediaRoot.getFullPathName());
    root->setProperty ("media", files);

    auto marker = markerFor (database);
    auto temporary = marker.getSiblingFile ("." + marker.getFileName() + ".new");
    auto ok = temporary.replaceWithText (juce::JSON::toString (juce::var (root))) && syncFile (temporary)
              && renameFile (temporary, marker);
    if (! ok)
        temporary.deleteFile();
    syncFolder (marker.getParentDirectory());
    return ok;
}

std::optional<RestoreJournal> RestoreJournal::load (const juce::File& databaseFile)
{
    auto marker = markerFor (databaseFile);
    if (! marker.existsAsFile())
        return std::nullopt;

    // A damaged or empty marker parses to a non-object, whose fields read as empty.
    auto root = juce::JSON::parse (marker.loadFileAsString());
    RestoreJournal journal;
    auto phase = root["phase"].toString();
    // Any unknown phase reads as writing, the phase that moves nothing back into the library.
    journal.phase = phase == "committing"    ? Phase::committing
                    : phase == "rollingBack" ? Phase::rollingBack
                                             : Phase::writing;
    // The database path comes from the caller, never from the marker.
    journal.database = databaseFile;
    journal.databaseTemporary = juce::File (root["databaseTemporary"].toString());
    journal.savedCopy = juce::File (root["savedCopy"].toString());
    journal.mediaRoot = juce::File (root["mediaFolder"].toString());
    if (auto* files = root["media"].getArray())
        for (auto& entry : *files)
            journal.media.push_back ({ juce::File (entry["target"].toString()),
                                       juce::File (entry["temporary"].toString()),
                                       juce::File (entry["replaced"].toString()), (bool) entry["existed"] });

    // A marker cut short or written by hand names no temporaries of its own:
    // nothing is moved on its word.
    const auto tempOk = journal.databaseTemporary.getParentDirectory() == databaseFile.getParentDirectory()
                        && journal.databaseTemporary.getFileName().endsWith (".restoring");
    // Falling back to writing with no media means rollBack only deletes the default temporary and
    // the marker, and touches neither the database nor any media file.
    if (! root.isObject() || ! tempOk)
    {
        journal.databaseTemporary = databaseFile.getSiblingFile ("." + databaseFile.getFileName() + ".restoring");
        journal.media.clear();
        journal.phase = Phase::writing;
    }
    return journal;
}

// The phase is saved before anything moves, so a crash from here on is recovered through
// committing.
juce::String RestoreJournal::commit()
{
    phase = Phase::committing;
    if (! save())
        return "the restore could not be recorded in the data folder: " + juce::String (std::strerror (errno));

    std::set<juce::String> folders;
    for (auto& file : media)
    {
        // An existing target is moved aside to its ".before-restore" name, not overwritten, so
        // rollBack can put it back; one that vanished since planning has nothing to move.
        if (file.existed && file.target.existsAsFile() && ! renameFile (file.target, file.replaced))
        {
            auto reason = juce::String (std::strerror (errno));
            rollBack();
            return "'" + file.target.getFullPathName() + "' could not be replaced: " + reason;
        }
        // The temporary is moved onto the target.
        if (! renameFile (file.temporary, file.target))
        {
            auto reason = juce::String (std::strerror (errno));
            rollBack();
            return "'" + file.target.getFullPathName() + "' could not be written: " + reason;
        }
        // Each folder is collected once and synced after all moves.
        folders.insert (file.target.getParentDirectory().getFullPathName());
        archivePausePoint ("restore-moving");
    }
    for (auto& folder : folders)
        syncFolder (juce::File (folder));

    archivePausePoint ("restore-before-database");

    // The one step that makes the restore take effect.
    if (! renameFile (databaseTemporary, database))
    {
        auto reason = juce::String (std::strerror (errno));
        rollBack();
        return "the database could not be put in place: " + reason;
    }
    // Makes the swap durable; after this recovery treats the restore as complete.
    syncFolder (database.getParentDirectory());
    archivePausePoint ("restore-after-database");
    return {};
}

void RestoreJournal::rollBack()
{
    // Once the backup's database is in place, the saved copy goes back first;
    // the marker says so before, so that a crash on the way still ends here.
    if (phase != Phase::writing && databaseSwappedIn())
    {
        // rollingBack is saved before the copy, so a crash during it ends in rollBack again on the
        // next start.
        phase = Phase::rollingBack;
        save();
        replaceByCopy (savedCopy, database);
    }

    // Temporaries go first; a set-aside file goes back to its target. A target that did not exist
    // before is deleted only outside writing, since during writing nothing was moved onto targets.
    for (auto& file : media)
    {
        file.temporary.deleteFile();
        if (file.replaced.existsAsFile())
            renameFile (file.replaced, file.target);
        else if (! file.existed && phase != Phase::writing)
            file.target.deleteFile();
    }
    // Folders planning made for new files are removed once empty, stopping below the media folder.
    for (auto& file : media)
        removeEmptyFoldersUpTo (file.target.getParentDirectory(), mediaRoot);

    // The marker goes last but one, so a crash before this repeats the rollback on the next start.
    databaseTemporary.deleteFile();
    markerFor (database).deleteFile();
    syncFolder (database.getParentDirectory());
}

// The restore stands, so the temporaries and the files set aside are deleted; the marker is
// removed last, so a crash midway repeats finish on the next start.
void RestoreJournal::finish()
{
    for (auto& file : media)
    {
        file.temporary.deleteFile();
        file.replaced.deleteFile();
    }
    databaseTemporary.deleteFile();
    markerFor (database).deleteFile();
    syncFolder (database.getParentDirectory());
}

//==============================================================================
RestoreTask::RestoreTask (juce::String archiveFullPath, RestoreJournal& journalToFill)
    : ProgressTask ("Restoring from backup...", true, false, 10000), archivePath (std::move (archiveFullPath)),
      journal (journalToFill)
{
}

// The database entry maps only by its exact name. A media entry takes the part after the first
// "MediaFiles" (10 characters): "RavBackup/MediaFiles/Rock/a.wav" gives parts "Rock" and "a.wav",
// so the target is <media>/Rock/a.wav. An empty File means the entry is refused.
juce::File RestoreTask::targetFor (const juce::String& cleanedName, const juce::File& databaseFile,
                                   const juce::String& mediaFolderPath)
{
    if (cleanedName == databaseEntryName)
        return databaseFile;

    auto at = cleanedName.indexOf ("MediaFiles");
    if (at < 0 || cleanedName.endsWith ("/"))
        return {};

    // The path below the media folder, one folder name at a time: an absolute
    // part collapses away, and "." or ".." (which could climb out) is refused.
    auto parts = juce::StringArray::fromTokens (cleanedName.substring (at + 10), "/", {});
    // Empty parts from a leading or doubled "/" are dropped, so "MediaFiles//abs/a.wav" lands at
    // <media>/abs/a.wav.
    parts.removeEmptyStrings (false);
    if (parts.isEmpty())
        return {};
    for (auto& part : parts)
        if (part == "." || part == "..")
            return {};

    juce::File media (mediaFolderPath);
    auto target = media.getChildFile (parts.joinIntoString ("/"));
    // A last check that the joined path really lies below the media folder.
    return target.isAChildOf (media) ? target : juce::File();
}

void RestoreTask::run()
{
    // Reset, so a run that fails early reports nothing stale.
    succeeded = false;
    problem = {};
    failedEntries.clear();

    juce::File archiveFile (archivePath);
    // Opened only when the path names an existing file ending in ".ssb", in any case.
    auto archive = archivePath.isNotEmpty() && archiveFile.existsAsFile()
                           && archiveFile.getFileExtension().equalsIgnoreCase (".ssb")
                       ? unzOpen64 (archivePath.toRawUTF8())
                       : nullptr;
    if (archive == nullptr)
    {
        problem = "it cannot be read as a ZIP archive";
        return;
    }

    // The journal is filled by plan and saved before the first temporary is written, so a crash
    // while writing leaves a marker that names every temporary. Any failure rolls back at once,
    // which removes the temporaries and the marker.
    succeeded = plan (archive) && journal.save() && writeAll (archive);
    unzClose (archive);
    if (! succeeded)
        journal.rollBack();
}

namespace
{
/** A symbolic link stored by a Unix tool: its mode is in the high bytes of the
    external attributes. */
bool isLinkEntry (const unz_file_info64& info)
{
    // A high byte of 3 in "version made by" is Unix, whose tools put st_mode in the upper 16 bits
    // of the external attributes.
    return (info.version >> 8) == 3 && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}
} // namespace

// Every entry is checked before anything is extracted; the first refusal stops the restore with
// its reason and name.
bool RestoreTask::plan (void* archiveHandle)
{
    auto archive = (unzFile) archiveHandle;
    const juce::File mediaRoot (mediaFolder);
    // Two entries that map to the same file get one journal record, and the later entry's data
    // overwrites the shared temporary.
    std::set<juce::String> seen;

    auto step = unzGoToFirstFile (archive);
    for (; step == UNZ_OK; step = unzGoToNextFile (archive))
    {
        unz_file_info64 info {};
        auto raw = readCurrentName (archive, info);
        auto name = CleanPath (raw);

        // Folders are made as files need them: a folder entry brings nothing.
        if (name.endsWith ("/") && info.uncompressed_size == 0 && ! isLinkEntry (info))
            continue;

        // An empty File from targetFor means refused.
        auto target = targetFor (name, journal.database, mediaFolder);
        juce::String wrong;
        // The checks run in this order, so an entry is reported for its first problem only.
        if (raw.isEmpty())
            wrong = "an entry has no readable name";
        else if (isLinkEntry (info))
            wrong = "'" + raw + "' is a link, which a restore does not make";
        else if (target == juce::File())
            wrong = "'" + raw + "' would be written outside the media folder";
        else if (target != journal.database && ! makeFolderInside (target.getParentDirectory(), mediaRoot))
            wrong = "'" + raw + "' would be written outside the media folder (through a link)";
        else if (target.isDirectory())
            wrong = "'" + raw + "' would replace a folder";

        if (wrong.isNotEmpty())
        {
            problem = wrong;
            failedEntries.add (name);
            return false;
        }

        // The database has its own temporary in the journal and is not a media file.
        if (target != journal.database && seen.insert (target.getFullPathName()).second)
            journal.addMediaFile (target);
    }

    // A damaged directory stops the walk early: what was not read is not restored.
    if (step != UNZ_END_OF_LIST_OF_FILE)
    {
        problem = "its list of files is damaged";
        return false;
    }
    return true;
}

// A second walk in the same order as plan, which has already accepted every entry.
bool RestoreTask::writeAll (void* archiveHandle)
{
    auto archive = (unzFile) archiveHandle;
    unz_global_info64 global {};
    unzGetGlobalInfo64 (archive, &global);
    // Progress counts every entry, folder entries included.
    const auto total = (double) global.number_entry;

    auto step = unzGoToFirstFile (archive);
    for (int i = 0; step == UNZ_OK; ++i, step = unzGoToNextFile (archive))
    {
        unz_file_info64 info {};
        auto raw = readCurrentName (archive, info);
        auto name = CleanPath (raw);
        if (name.endsWith ("/") && info.uncompressed_size == 0)
            continue;

        auto target = targetFor (name, journal.database, mediaFolder);
        auto isDatabase = target == journal.database;
        setProgress ((double) (i + 1) / (total + 1.0));
        setStatusMessage (
            "Restoring '"
            + (isDatabase ? juce::String ("Database") : name.fromFirstOccurrenceOf ("MediaFiles", false, false)));

        // The same hidden ".restoring" name addMediaFile recorded, so commit moves exactly this
        // file.
        auto temporary =
            isDatabase ? journal.databaseTemporary : target.getSiblingFile ("." + target.getFileName() + ".restoring");
        // The raw name goes into messages so the user sees it as stored in the archive.
        problem = extractCurrentEntry (archive, juce::File (archivePath), info, raw, temporary);
        if (problem.isNotEmpty())
        {
            failedEntries.add (name);
            return false;
        }
        // Test hook between media entries.
        if (! isDatabase)
            archivePausePoint ("restore-writing");
    }

    if (step != UNZ_END_OF_LIST_OF_FILE)
    {
        problem = "its list of files is damaged";
        return false;
    }
    return true;
}

//==============================================================================
BackupContents inspectBackup (const juce::File& archiveFile)
{
    BackupContents contents;
    // An archive without entries is readable but has no database, so the restore refuses it as not
    // a backup.
    if (isEmptyZip (archiveFile))
    {
        contents.readable = true;
        return contents;
    }

    auto archive = unzOpen64 (archiveFile.getFullPathName().toRawUTF8());
    unz_global_info64 global {};
    if (archive == nullptr || unzGetGlobalInfo64 (archive, &global) != UNZ_OK)
    {
        if (archive != nullptr)
            unzClose (archive);
        return contents;
    }

    auto step = unzGoToFirstFile (archive);
    while (step == UNZ_OK)
    {
        unz_file_info64 info {};
        auto name = CleanPath (readCurrentName (archive, info));
        // Real sizes, ZIP64 included, summed for the free-space check.
        contents.totalBytes += entrySizes (archive, archiveFile, info).uncompressed;
        contents.hasDatabase = contents.hasDatabase || name == databaseEntryName;
        step = unzGoToNextFile (archive);
    }

    // Readable only when the walk reached the end of the directory.
    contents.readable = step == UNZ_END_OF_LIST_OF_FILE;
    unzClose (archive);
    return contents;
}

// Blocks free to unprivileged users times the fragment size, in GiB: 262144 blocks of 4096 bytes
// give 1.0. A failed statvfs gives 0.
double freeGigabytesOn (const juce::File& file)
{
    struct statvfs volume
    {
    };
    if (::statvfs (file.getFullPathName().toRawUTF8(), &volume) != 0)
        return 0.0;
    return (double) volume.f_bavail * (double) volume.f_frsize / (double) (1 << 30);
}

//==============================================================================
void runBackupCommand (const juce::File& databaseFile)
{
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Backup shows...",
                                         "This will create a backup file containing a complete copy of all your "
                                         "lightshows, shows and audio files. Continue?",
                                         "Yes", "No", nullptr))
        return;

    auto startFolder = backupStartFolder();

    // Repeats until a backup succeeds or the user cancels, so after a failure another place can be
    // chosen.
    for (;;)
    {
        auto chosen = userDialogs().chooseFileToSave ("Backup to .ssb file...", startFolder, "*.ssb");
        if (! chosen.has_value())
            return;

        // A name typed without the extension gets it: the restore only takes
        // files that end with it. A file of the longer name that already
        // exists was not the one the dialog warned about, so it is asked for.
        auto archive = *chosen;
        if (! archive.hasFileExtension (".ssb"))
        {
            archive = archive.getSiblingFile (archive.getFileName() + ".ssb");
            if (archive.exists()
                && ! userDialogs().showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Backup shows...",
                                                    "'" + archive.getFileName()
                                                        + "' already exists. Do you want to replace it?",
                                                    "Yes", "No", dialogOwner()))
                continue;
        }
        // An older file of that name stays until the new archive, complete and
        // checked, is renamed over it.
        if (auto* settings = userSettings())
            settings->setValue ("backupDir", archive.getParentDirectory().getFullPathName());

        BackupTask task (archive.getFullPathName(), databaseFile);
        userDialogs().runWithProgress (task, juce::Thread::Priority::normal);

        if (task.succeeded)
        {
            information ("Backup finished", "Data successfully backed up to '" + archive.getFileName() + "'");
            return;
        }
        warning ("Error", "Backup failed! Please try choosing a different location");
    }
}

// Asks for confirmation and a file, checks an archive for readability, free space and a database,
// then runs the restore. The database is closed and a copy set aside first. Every failure path
// rolls the journal back once, then ends with one box and reopens whatever database is in place.
void runRestoreCommand (const juce::File& databaseFile, const std::function<void()>& onRestored)
{
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Warning!!!",
                                         "Restoring from a backup replaces your library (tracks,\nlightshows, shows "
                                         "and MIDI chunks) with the backup's.\nIts audio files are copied into your "
                                         "media folder,\nreplacing files of the same name; your other audio\nfiles "
                                         "stay where they are.\n\nWe recommend you backup your existing shows\nbefore "
                                         "proceeding (File > Backup shows...).\n\nDo you really want to continue "
                                         "with the restore?",
                                         "Yes", "No", nullptr))
        return;

    auto chosen = userDialogs().chooseFileToOpen ("Choose a backup to load...", backupStartFolder(), "*.dbb,*.ssb");
    if (! chosen.has_value())
        return;

    auto backup = *chosen;
    if (backup.getFullPathName().isEmpty() || ! backup.exists())
    {
        warning ("Error", "Backup '" + backup.getFileName() + "' not found.");
        return;
    }

    auto extension = backup.getFileExtension();
    // Compared case-sensitively with the dot included.
    if (extension != ".dbb" && extension != ".ssb")
    {
        warning ("Filename incorrect", "Backup files end with '.ssb' or '.dbb'");
        return;
    }

    // A ".dbb" file is a bare database copied in directly; only ".ssb" is a ZIP.
    const auto isArchive = extension == ".ssb";
    if (isArchive)
    {
        // Measured on the volume holding the backup file.
        auto freeSpace = freeGigabytesOn (backup);
        auto contents = inspectBackup (backup);
        if (! contents.readable)
        {
            warning ("Invalid ZIP file", "Could not open " + backup.getFileName() + ", aborting restore process.");
            return;
        }

        // Bytes to GiB: 3221225472 bytes need 3.0.
        auto needed = (double) contents.totalBytes / (double) (1 << 30);
        if (needed > freeSpace)
        {
            warning ("Insufficient disk space",
                     "You need " + juce::String (needed, 1) + " GB of free disk space to restore this backup.");
            return;
        }

        if (! contents.hasDatabase)
        {
            warning ("Invalid ZIP file", backup.getFileName() + " is not a Raziviz Avodoru backup");
            return;
        }
    }

    auto& db = *RaDatabase::getInstance();
    const auto path = databaseFile.getFullPathName();
    // Closed, so the file can be copied and later replaced.
    db.closeDb();
    dbsnapshots::take (databaseFile);

    // The copy rollBack puts back once the backup's database is in place.
    auto aside = databaseFile.getSiblingFile ("Vodozav.db2");
    if (! databaseFile.copyFileTo (aside))
    {
        warning ("Fatal error", "Could not backup existing database. Aborting restore process.");
        reopenDatabase (databaseFile);
        return;
    }

    // Everything is written under temporary names first; the journal in the data
    // folder lets the next start finish or undo a restore that is cut short.
    auto journal = RestoreJournal::startFor (databaseFile, aside);
    juce::String problem;
    if (isArchive)
    {
        RestoreTask task (backup.getFullPathName(), journal);
        userDialogs().runWithProgress (task, juce::Thread::Priority::normal);
        // A failed task without a reason of its own still gets one.
        problem = task.succeeded ? juce::String() : task.problem.isNotEmpty() ? task.problem : "it cannot be read";
    }
    else if (! journal.save())
    {
        // Nothing was written yet, so there is nothing to roll back.
        problem = "the restore could not be recorded in the data folder";
    }
    else if (! backup.copyFileTo (journal.databaseTemporary) || ! syncFile (journal.databaseTemporary))
    {
        problem = "it could not be copied into the data folder";
        journal.rollBack();
    }

    if (problem.isEmpty())
    {
        // Both kinds are checked before the swap, without a box; a refusal rolls back while still
        // in the writing phase.
        problem = checkRestoredDatabase (journal.databaseTemporary);
        if (problem.isNotEmpty())
            journal.rollBack();
    }
    // commit rolls back by itself when it fails.
    if (problem.isEmpty())
        problem = journal.commit();

    // The swapped-in database must also open and pass the schema check before the restore counts
    // as done.
    if (problem.isEmpty() && db.openDb (path) && checkAndUpgradeDbSchema (path))
    {
        // Deletes the files set aside; the library now stands as restored.
        journal.finish();
        if (onRestored != nullptr)
            onRestored();
        information ("Restore finished", "Backup restored successfully!");
        return;
    }

    // Closed, so rollBack can copy the saved database over it.
    db.closeDb();
    // Empty here means commit succeeded but the new database would not open: the rollback copies
    // the saved copy back, since the phase is committing.
    if (problem.isEmpty())
    {
        // The database in place was refused after all: the saved copy goes back.
        problem = "its database could not be opened";
        journal.rollBack();
        if (! aside.existsAsFile() || ! databaseFile.existsAsFile())
            warning ("Fatal error #1010.",
                     juce::String ("Could not restore original data. Please contact ") + vendor::supportEmail);
    }
    // Every failure path has rolled back once before reaching this box.
    warning ("Restore failed", "The backup file could not be loaded: " + problem + ". Original data restored.");
    reopenDatabase (databaseFile);
}

//==============================================================================
InterruptedRestore recoverInterruptedRestore (const juce::File& databaseFile)
{
    // No marker, nothing to do.
    auto journal = RestoreJournal::load (databaseFile);
    if (! journal.has_value())
        return InterruptedRestore::none;

    // The database is swapped in last, by one rename, after every media file is
    // in place: once it is there the restore is whole and only tidying is left;
    // before that, nothing of the library was lost and everything goes back.
    const auto completed = journal->phase == RestoreJournal::Phase::committing && journal->databaseSwappedIn();
    // Completed only in the committing phase with the database already swapped in.
    if (completed)
        journal->finish();
    else
        journal->rollBack();

    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Restore interrupted",
                                  completed ? "The last restore was interrupted. The restore was completed."
                                            : "The last restore was interrupted. The library was put back as it "
                                              "was before the restore.",
                                  "OK", nullptr);
    return completed ? InterruptedRestore::completed : InterruptedRestore::rolledBack;
}

// Test hook: the environment value is "point:path". When the point matches, it creates the flag
// file and waits in 5 ms steps until the file is gone.
void archivePausePoint (const char* point)
{
    auto* setting = std::getenv ("RAV_ARCHIVE_PAUSE");
    if (setting == nullptr)
        return;
    auto value = juce::String::fromUTF8 (setting);
    if (value.upToFirstOccurrenceOf (":", false, false) != point)
        return;
    // Only in a folder that exists: a test may take the folder away to go on.
    juce::File flag (value.fromFirstOccurrenceOf (":", false, false));
    ScopedFd created (::open (flag.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // No flag could be made, for example because its folder was removed, so there is no wait.
    if (created.fd < 0)
        return;
    created.close();
    while (flag.exists())
        ::usleep (5000);
}
