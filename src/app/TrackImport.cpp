/*
 * Imports audio files into the track library. importAudioFiles checks each file with
 * importProblemWith and plans it, asking before it overwrites a track whose folder-and-name key is
 * already in the database. MediaCopyTask then copies the files and their " click" companions into
 * the media folder under a progress window. Last, the database rows are written in one
 * transaction, and every file left out is gathered into one LeftOutFiles report. Two formats widen
 * reading: one refuses streams that do not start like MP3, and the other tries a 64-bit float WAV
 * reader and then each registered format, whatever the extension.
 */
#include "app/TrackImport.h"

#include "app/Globals.h"
#include "data/DbModels.h"
#include "data/MediaLibrary.h"
#include "library/LibraryWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <unistd.h>

// The order of sourcePaths is the job order: copied[i] tells whether sources[i] reached the media
// folder.
MediaCopyTask::MediaCopyTask (juce::StringArray sourcePaths)
    : ProgressTask ("Importing tracks...", true, true, 10000), sources (std::move (sourcePaths))
{
}

void MediaCopyTask::run()
{
    // copied is sized before the loop, so every job index stays valid even when a cancel stops the
    // loop; files never reached stay false.
    copied.assign ((size_t) sources.size(), false);
    cancelled = false;

    juce::int64 total = 0;
    // The sizes are summed up front so progress can run across all files; a file that cannot be
    // found adds 0.
    for (auto& path : sources)
        total += juce::File (path).getSize();

    juce::int64 done = 0;
    for (int i = 0; i < sources.size(); ++i)
    {
        juce::File source (sources[i]);
        setStatusMessage ("Copying file " + juce::String (i + 1) + " of " + juce::String (sources.size()) + ": "
                          + source.getFileName());

        // done grows by the source's size whatever copyOne returned, so a failed file still moves
        // progress on to the start of the next file.
        copied[(size_t) i] = copyOne (source, juce::File (mediaDestinationFor (sources[i])), done, total);
        done += source.getSize();

        // Checked between files. copyOne also stops mid-file on the same signal and then reports
        // false.
        if (threadShouldExit())
        {
            cancelled = true;
            return;
        }
    }
    setProgress (1.0);
}

bool MediaCopyTask::copyOne (const juce::File& source, const juce::File& destination, juce::int64 doneBefore,
                             juce::int64 total)
{
    // A source already at its destination in the media folder counts as copied.
    if (source == destination)
        return true; // already in place

    // Bytes go to a ".importing" sibling, so the destination only ever receives a whole copy, by
    // rename.
    auto partial = destination.getSiblingFile (destination.getFileName() + ".importing");
    // A partial file left by an earlier interrupted import is removed first.
    partial.deleteFile();

    bool complete = false;
    {
        // The kernel copies between the files itself (as cp does) where it can,
        // in chunks so that progress and a cancel are seen between them; plain
        // reads and writes where it cannot.
        const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        // O_TRUNC empties a partial file that could not be deleted above, and new files get mode
        // 0644.
        const int out = ::open (partial.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
        {
            if (in >= 0)
                ::close (in);
            if (out >= 0)
                ::close (out);
            return false;
        }

        // 8 << 20 is 8,388,608 bytes (8 MiB) per step. That is large enough for fast copies and
        // small enough that progress and a cancel are seen often.
        constexpr size_t chunk = 8 << 20;
        const auto size = source.getSize();
        juce::int64 copiedBytes = 0;
        bool failed = false, kernelCopy = true;
        std::vector<char> buffer;

        // Stops after size bytes, on a cancel, on an error or at end of file. If the source
        // shrinks during the copy, the loop ends early and fails the size check below.
        while (copiedBytes < size && ! threadShouldExit())
        {
            ssize_t n = -1;
            if (kernelCopy)
            {
                // Null offsets use and advance each file's own position, so a later fall-back to
                // read and write picks up exactly where the kernel copy stopped.
                n = ::copy_file_range (in, nullptr, out, nullptr, chunk, 0);
                // These errors mean the kernel cannot copy between these two files, for example on
                // different file systems. The same chunk is then retried with plain reads and
                // writes.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
                {
                    kernelCopy = false;
                    continue;
                }
            }
            else
            {
                buffer.resize (chunk);
                n = ::read (in, buffer.data(), chunk);
                // A write that takes fewer bytes than were read is treated as an error.
                if (n > 0 && ::write (out, buffer.data(), (size_t) n) != n)
                    n = -1;
            }

            if (n <= 0)
            {
                // n == 0 is end of file and is not an error in itself. With copiedBytes still
                // below size, the copy is incomplete.
                failed = n < 0;
                break;
            }
            copiedBytes += n;
            if (total > 0)
                setProgress ((double) (doneBefore + copiedBytes) / (double) total);
        }

        // A failed close of the written file also fails the copy.
        failed = ::close (out) != 0 || failed;
        ::close (in);
        // The copy is complete only when all of size was copied with no error and no cancel was
        // seen.
        complete = ! failed && copiedBytes == size && ! threadShouldExit();
    }

    // Only a whole copy takes the place of the track's file.
    if (! complete || ! partial.moveFileTo (destination))
    {
        // The partial file is removed whether the copy or the rename failed.
        partial.deleteFile();
        return false;
    }
    return true;
}

//==============================================================================
namespace
{
// Packs a four-letter chunk id little-endian, to compare with what readInt returns for those four
// bytes. For example, "RIFF" packs to 0x46464952.
constexpr int riffChunk (const char (&name)[5])
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                  | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
}

/** Reads WAV files whose samples are 64-bit IEEE floating point (format 3, or
    the extensible format with the float sub-format), handing them on as 32-bit
    floats. Only the "fmt " and "data" chunks are read. */
class Float64WavReader final : public juce::AudioFormatReader
{
public:
    explicit Float64WavReader (juce::InputStream* in) : juce::AudioFormatReader (in, "WAV file")
    {
        // start marks the stream's position on entry; a data chunk must begin after it.
        const auto start = input->getPosition();
        if (input->readInt() != riffChunk ("RIFF"))
            return;
        // Skips the RIFF size field; chunk lengths are used instead.
        input->skipNextBytes (4);
        if (input->readInt() != riffChunk ("WAVE"))
            return;

        bool isFloat = false;
        int bits = 0;
        juce::int64 dataLength = 0;
        while (! input->isExhausted())
        {
            const auto type = input->readInt();
            // Chunk lengths are unsigned 32-bit values, widened so that lengths of 2 GB and more
            // stay positive.
            const auto length = (juce::int64) (juce::uint32) input->readInt();
            const auto chunkStart = input->getPosition();

            // A fmt chunk shorter than 16 bytes cannot hold the fields read below, so it is
            // skipped.
            if (type == riffChunk ("fmt ") && length >= 16)
            {
                auto format = (juce::uint16) input->readShort();
                numChannels = (unsigned int) (juce::uint16) input->readShort();
                sampleRate = (double) (juce::uint32) input->readInt();
                input->skipNextBytes (6); // bytes per second, block align
                bits = (juce::uint16) input->readShort();
                // 0xfffe is the extensible format; its real format code sits in the sub-format, 24
                // bytes into the chunk.
                if (format == 0xfffe && length >= 40)
                {
                    input->skipNextBytes (8);                 // extension size, valid bits, channel mask
                    // The float sub-format's first field is 3, so it ends as the same code as
                    // plain format 3.
                    format = (juce::uint16) input->readInt(); // the sub-format GUID's first field
                }
                isFloat = format == 3;
            }
            else if (type == riffChunk ("data"))
            {
                dataStart = chunkStart;
                dataLength = length;
                break;
            }
            // Seeks past the whole chunk, including fields not read. An odd length is followed by
            // one pad byte, so a 17-byte chunk takes 18.
            input->setPosition (chunkStart + length + (length & 1));
        }

        // Anything but 64-bit float with at least one channel and a rate is refused. A dataStart
        // still 0 means no data chunk was found.
        if (! isFloat || bits != 64 || numChannels == 0 || sampleRate <= 0.0 || dataStart <= start)
        {
            // dataStart 0 is what isValid reads as failure.
            dataStart = 0;
            return;
        }

        // A data chunk that claims more than the file holds (a file cut short) is read as far as it goes.
        const auto total = input->getTotalLength();
        // getTotalLength is negative when the stream's length is unknown; the chunk's own length
        // is then trusted.
        if (total >= 0)
            dataLength = juce::jmin (dataLength, total - dataStart);
        frameBytes = 8 * (int) numChannels;
        // Example: stereo gives frameBytes 16, so 1,000,000 data bytes give 62,500 frames. Bytes
        // of a trailing partial frame are dropped.
        lengthInSamples = dataLength / frameBytes;
        bitsPerSample = 64;
        usesFloatingPointData = true;
        // Blocks are about 64 KB: 65536 / 16 = 4096 stereo frames. At least one frame when a frame
        // is larger than 64 KB.
        framesPerBlock = juce::jmax (1, 65536 / frameBytes);
        block.allocate ((size_t) (framesPerBlock * frameBytes), false);
    }

    bool isValid() const noexcept { return dataStart > 0; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // Zeroes the part of the request past lengthInSamples and cuts numSamples down to what the
        // file holds.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        // Frames are fixed-size, so sample n starts at dataStart + n × frameBytes.
        if (! input->setPosition (dataStart + startSampleInFile * frameBytes))
            return false;

        while (numSamples > 0)
        {
            const auto frames = juce::jmin (numSamples, framesPerBlock);
            const auto wanted = frames * frameBytes;
            const auto got = juce::jmax (0, input->read (block.get(), wanted));
            // A short read from a file cut short fills the rest of the block with zeros, so it is
            // heard as silence instead of stale bytes.
            if (got < wanted)
                juce::zeromem (block.get() + got, (size_t) (wanted - got));

            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                auto* dest = destSamples[channel];
                if (dest == nullptr)
                    continue;
                // Because usesFloatingPointData is set, the int buffers hold 32-bit floats, and
                // each sample is written as one.
                auto* out = reinterpret_cast<float*> (dest + startOffsetInDestBuffer);
                // Channels beyond those the file holds are filled with silence.
                if (channel >= (int) numChannels)
                {
                    juce::zeromem (out, (size_t) frames * sizeof (float));
                    continue;
                }
                // Samples are interleaved, so channel c sits at byte 8 × c of each frame, and each
                // step moves one frame.
                const auto* in = block.get() + channel * 8;
                for (int i = 0; i < frames; ++i, in += frameBytes)
                {
                    juce::uint64 raw;
                    // memcpy reads the unaligned bytes without breaking aliasing rules. WAV data
                    // is little-endian, so the value is swapped only on big-endian hosts.
                    std::memcpy (&raw, in, sizeof (raw));
                    raw = juce::ByteOrder::swapIfBigEndian (raw);
                    double value;
                    std::memcpy (&value, &raw, sizeof (value));
                    out[i] = (float) value;
                }
            }

            startOffsetInDestBuffer += frames;
            numSamples -= frames;
        }
        return true;
    }

private:
    juce::int64 dataStart = 0;
    int frameBytes = 0, framesPerBlock = 0;
    juce::HeapBlock<char> block;
};

/** Whether a stream starts as MP3 files do: an ID3 tag or an MPEG audio frame
    header. The framework's MP3 reader looks for a frame anywhere in the first
    32 KB, so bytes of any kind would otherwise pass for MP3. */
bool startsLikeMp3 (juce::InputStream& in)
{
    const auto start = in.getPosition();
    juce::uint8 head[3] = {};
    const auto got = in.read (head, 3);
    // The position is restored whether or not the read succeeded, so the real reader starts at the
    // same byte.
    in.setPosition (start);
    if (got < 3)
        return false;
    // Passes an "ID3" tag, or a frame sync: 0xff followed by a byte whose top three bits are set
    // and whose layer bits are not 00, which is reserved.
    return (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
           || (head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0);
}

/** The framework's MP3 format, for streams that start as MP3 files do. */
class CheckedMp3Format final : public juce::MP3AudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in != nullptr && startsLikeMp3 (*in))
            return juce::MP3AudioFormat::createReaderFor (in, deleteStreamIfOpeningFails);
        // On refusal, the stream is deleted only when the caller passed ownership for the failure
        // case, as the framework's readers do.
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
};

class ContentAudioFormat final : public juce::AudioFormat
{
public:
    // Registered with no extensions, so the manager uses it only through canHandleFile.
    explicit ContentAudioFormat (juce::AudioFormatManager& formatsToTry)
        : juce::AudioFormat ("Audio file read by its content", juce::StringArray()), manager (formatsToTry)
    {
    }

    // Any file: its content decides (the formats registered before this one
    // have already tried the one its extension names; each is tried again on
    // the content, in the manager's order).
    bool canHandleFile (const juce::File&) override { return true; }
    // No fixed rates or depths: this format only reads, and leaves both to the format that matches
    // the content.
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in == nullptr)
            return nullptr;
        const auto start = in->getPosition();

        {
            // The 64-bit float WAV reader is tried before any registered format.
            auto reader = std::make_unique<Float64WavReader> (in);
            if (reader->isValid())
                return reader.release();
            // Clearing input keeps the reader's destructor from deleting a stream that the other
            // formats still have to try.
            reader->input = nullptr; // the stream stays ours
        }
        in->setPosition (start);

        for (int i = 0; i < manager.getNumKnownFormats(); ++i)
        {
            auto* format = manager.getKnownFormat (i);
            // Skipping itself keeps createReaderFor from calling itself without end.
            if (format == this)
                continue;
            // false keeps a failing format from deleting the stream, so the next format gets the
            // same stream.
            if (auto* reader = format->createReaderFor (in, false))
                return reader;
            // Rewinds after each failed format, since a format may have read partway into the
            // stream.
            in->setPosition (start);
        }

        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
    // This format never writes: every writer request returns null.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    juce::AudioFormatManager& manager;
};
} // namespace

// The returned format tries formatsToTry's formats in order and skips itself, so it can be
// registered in that same manager.
std::unique_ptr<juce::AudioFormat> createContentAudioFormat (juce::AudioFormatManager& formatsToTry)
{
    return std::make_unique<ContentAudioFormat> (formatsToTry);
}

std::unique_ptr<juce::AudioFormat> createCheckedMp3Format()
{
    return std::make_unique<CheckedMp3Format>();
}

// Checks run from the plainest reason to the deepest. An empty result means the file can be
// imported.
juce::String importProblemWith (const juce::File& file)
{
    if (file.isDirectory())
        return "a folder, not a file";
    if (! file.existsAsFile())
        return "the file was not found";
    if (file.getSize() == 0)
        return "empty file";
    // Opening a stream first gives the system's reason when the file exists but cannot be read.
    if (juce::FileInputStream in (file); in.failedToOpen())
        return "the file could not be opened (" + in.getStatus().getErrorMessage() + ")";
    if (formatManager == nullptr)
        return "not an audio file this program can read";

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    // A reader with no rate or no channels is refused like an unreadable file.
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return "not an audio file this program can read";
    if (reader->lengthInSamples <= 0)
        return "the audio file holds no sound";
    return {};
}

//==============================================================================
juce::String libraryKeyFor (const juce::String& fullPath)
{
    // The key is the parent folder's name plus the file name. For a path cleanStringForDb leaves
    // as it is, "/music/set1/song.wav" gives "set1/song.wav".
    auto path = fullPath;
    cleanStringForDb (path);
    auto folder = path.upToLastOccurrenceOf ("/", false, false);
    // upToLastOccurrenceOf returns the whole string when there is no '/'. Clearing it turns
    // "song.wav" into "/song.wav" rather than "song.wav/song.wav".
    if (! path.containsChar ('/'))
        folder = {};
    folder = folder.fromLastOccurrenceOf ("/", false, false);
    return folder + "/" + path.fromLastOccurrenceOf ("/", false, false);
}

juce::String clickPathFor (const juce::String& fullPath)
{
    auto stem = juce::File (fullPath).getFileNameWithoutExtension();
    if (stem.isEmpty())
        return {};
    // The stem gets " click" appended: "/a/song.wav" gives "/a/song click.wav". An empty stem
    // gives no click path.
    return fullPath.replace (stem, stem + " click");
}

namespace
{
bool isReadable (const juce::File& file)
{
    return importProblemWith (file).isEmpty();
}

/** A file as the report names it: its folder's name and its own. */
juce::String reportName (const juce::String& path)
{
    juce::File file (path);
    // Used for every report line, so two files with the same name in different folders can be told
    // apart.
    return file.getParentDirectory().getFileName() + "/" + file.getFileName();
}

struct PlannedTrack
{
    // Report lines are sorted by this index, so the box follows the order of the files given.
    int fileIndex = 0; // its place among the files given
    juce::String path;
    // Above 0 when the file's key is already a library row, and 0 for a new track.
    int existingId = 0;
    bool copyFile = false;  // a new track, or one the user chose to overwrite
    juce::String clickPath; // empty when there is no readable click file
    // Indices into the import's job list; -1 means no copy was queued, which copied() reads as not
    // copied.
    int fileJob = -1, clickJob = -1;
};

/** The files left out of an import and why, told in one box at its end. */
class LeftOutFiles
{
public:
    /** A file given to the import that did not become a track. */
    void add (int fileIndex, const juce::String& path, const juce::String& why)
    {
        // Lines for given files count against the imported total shown in the report.
        lines.push_back ({ fileIndex, true, reportName (path) + ": " + why });
    }

    /** A click track found beside a given file that was not attached. */
    void addClick (int fileIndex, const juce::String& clickPath, const juce::String& mainPath, const juce::String& why)
    {
        lines.push_back (
            { fileIndex, false, reportName (clickPath) + " (click track of " + reportName (mainPath) + "): " + why });
    }

    void tell (int filesGiven)
    {
        if (lines.empty())
            return;

        // The sort is stable, so a file's own line stays ahead of its click line when both were
        // added in that order.
        std::stable_sort (lines.begin(), lines.end(), [] (auto& a, auto& b) { return a.fileIndex < b.fileIndex; });
        const auto count = (int) lines.size();
        constexpr int shownAtMost = 30; // a longer list would not fit on the screen
        juce::StringArray text;
        for (int i = 0; i < juce::jmin (count, shownAtMost); ++i)
            text.add (lines[(size_t) i].text);
        if (count > shownAtMost)
            text.add ("... and " + juce::String (count - shownAtMost) + " more");

        // Click lines are not counted. For example, 5 files given with 2 given-file lines reads "3
        // of 5 files were imported".
        const auto given = (int) std::count_if (lines.begin(), lines.end(), [] (auto& l) { return l.givenFile; });
        const auto imported = juce::jmax (0, filesGiven - given);
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Some files were not imported",
                                      juce::String (imported) + " of " + juce::String (filesGiven)
                                          + (filesGiven == 1 ? " file was" : " files were")
                                          + " imported. Not imported:\n\n" + text.joinIntoString ("\n"),
                                      {}, dialogOwner());
    }

private:
    struct Line
    {
        int fileIndex = 0;
        bool givenFile = true;
        juce::String text;
    };
    std::vector<Line> lines;
};
} // namespace

void importAudioFiles (const juce::Array<juce::File>& files)
{
    // The report collects files left out at any stage and is shown once at the end.
    auto& db = *RaDatabase::getInstance();
    LeftOutFiles leftOut;

    // What to do with each file, asked in the order of the files.
    std::vector<PlannedTrack> plan;
    // Keys planned so far; two files of one import with the same key would be copied to the same
    // place in the media folder.
    std::set<juce::String> keysPlanned;
    for (int index = 0; index < files.size(); ++index)
    {
        auto& file = files.getReference (index);
        if (auto problem = importProblemWith (file); problem.isNotEmpty())
        {
            leftOut.add (index, file.getFullPathName(), problem);
            continue;
        }

        PlannedTrack track;
        track.fileIndex = index;
        track.path = file.getFullPathName();
        auto key = libraryKeyFor (track.path);
        // The first file with a key is kept, and later ones are reported.
        if (! keysPlanned.insert (key).second)
        {
            // Both would be copied to the same place in the media folder.
            leftOut.add (index, track.path, "another file of this import has the same folder and file name");
            continue;
        }
        // Only an id above 0 is taken as an existing row for this key.
        track.existingId = db.querySingleInt ("SELECT AudioFileID FROM AudioFiles WHERE Path='" + key + "'");

        if (track.existingId > 0)
        {
            // The user is asked once per file already in the library. Cancel keeps the existing
            // row, whose click file can still be attached below.
            track.copyFile = userDialogs().showOkCancelBox (
                juce::MessageBoxIconType::WarningIcon, "Overwrite existing audio track?",
                "'" + AudioFileModel (track.existingId).getStringField ("Path")
                    + "' is already in your track library. Do you want to overwrite it?\n\n(You will need to edit "
                      "the lightshows if the track's timing has changed)",
                "Overwrite", "Cancel", dialogOwner());
            track.path = track.path.replaceCharacter ('\\', '/');
            if (! track.copyFile)
                leftOut.add (index, track.path, "already in the library (not overwritten)");
        }
        else
        {
            track.copyFile = true;
        }

        // A readable "<stem> click" file beside the track is planned as its click track.
        auto click = clickPathFor (track.path);
        if (click.isNotEmpty() && click != track.path && juce::File (click).existsAsFile()
            && isReadable (juce::File (click)))
            track.clickPath = click;

        plan.push_back (track);
    }

    // The copies, made under the progress window; folders are made first so
    // that their failures are told as usual.
    juce::StringArray jobs;
    for (auto& track : plan)
    {
        // A job is queued only when the media folder was prepared for that file; otherwise fileJob
        // stays -1 and the file is reported as not copied.
        if (track.copyFile && prepareMediaCopy (track.path))
            track.fileJob = jobs.size(), jobs.add (track.path);
        if (track.clickPath.isNotEmpty() && prepareMediaCopy (track.clickPath))
            track.clickJob = jobs.size(), jobs.add (track.clickPath);
    }

    // The task is built even with no jobs. It then never runs, and the bounds check in copied()
    // reads every job as not copied.
    MediaCopyTask task (jobs);
    if (! jobs.isEmpty())
        userDialogs().runWithProgress (task, juce::Thread::Priority::normal);

    auto copied = [&] (int job)
    { return job >= 0 && job < (int) task.getCopied().size() && task.getCopied()[(size_t) job]; };
    // A file that was not copied is told in the box at the end.
    auto whyNotCopied = [&] (int job)
    {
        // Only a file that had a job is reported as cancelled; a file whose copy could not be
        // prepared gets the could-not-copy reason.
        return task.wasCancelled() && job >= 0 ? juce::String ("the import was cancelled before it was copied")
                                               : juce::String ("it could not be copied into the media folder");
    };

    // The rows, as one undo step.
    RaDatabase::ScopedTransaction step (db, "Import Files");
    for (auto& track : plan)
    {
        int trackId = track.existingId;
        // A file that needed copying but has no finished copy adds no row. Its trackId then stays
        // as it was, so a new track skips its click track.
        if (track.copyFile && ! copied (track.fileJob))
            leftOut.add (track.fileIndex, track.path, whyNotCopied (track.fileJob));
        else if (track.copyFile && finishMediaCopy (track.path, true))
        {
            // An overwritten track keeps its row and id; only its length is measured again from
            // the new file.
            if (trackId > 0)
            {
                AudioFileModel (trackId).calcLengthSecs();
            }
            else
            {
                AudioFileModel added;
                added.addRowForMediaCopy (track.path);
                trackId = added.id;
            }
        }

        // A track whose overwrite was declined still has its existing id here, so its click track
        // is attached too.
        if (trackId <= 0 || track.clickPath.isEmpty())
            continue;
        if (! copied (track.clickJob))
        {
            leftOut.addClick (track.fileIndex, track.clickPath, track.path, whyNotCopied (track.clickJob));
            continue;
        }
        if (finishMediaCopy (track.clickPath, true))
        {
            AudioFileModel click;
            click.addRowForMediaCopy (track.clickPath);
            // MainAudioFileID links the click row to its main track.
            if (click.id > 0)
                click.setIntField ("MainAudioFileID", trackId);
        }
    }
    // commit runs after every row, so the transaction covers the whole loop.
    step.commit();

    // The report counts against every file given, including files refused before planning.
    leftOut.tell (files.size());
}
