#pragma once

#include "ui/UserDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Copies audio files into the media folder on a worker thread while the
    progress window names the file being copied ("file i of n"). Each file is
    written beside its destination first and moved into place only when it is
    complete, so a failed or cancelled copy never leaves half a file where a
    track's file was. */
class MediaCopyTask final : public ProgressTask
{
public:
    explicit MediaCopyTask (juce::StringArray sourcePaths);

    void run() override;

    /** Whether each file was copied whole, in the order given. */
    const std::vector<bool>& getCopied() const noexcept { return copied; }
    bool wasCancelled() const noexcept { return cancelled; }

private:
    bool copyOne (const juce::File& source, const juce::File& destination, juce::int64 doneBefore, juce::int64 total);

    juce::StringArray sources;
    std::vector<bool> copied;
    bool cancelled = false;
};

/** Imports audio files as tracks, as one undo step "Import Files": a file
    already in the library (same folder and file name) is overwritten only when
    the user says so; a click track found beside a file (its name with " click"
    added wherever it occurs) is attached to it. The files are copied under a
    progress window. Files that cannot be imported are left out, the others are
    imported all the same, and the import ends with one box that lists each
    file left out and why. */
void importAudioFiles (const juce::Array<juce::File>& files);

/** Why a file cannot be imported as a track, in plain words ("empty file",
    "not an audio file this program can read", ...); empty when it can. The
    file is read by its content, whatever its extension says. */
juce::String importProblemWith (const juce::File& file);

/** The format the program registers last: it reads a file by its content when
    the format its extension names cannot (a WAV file named ".mp3" or ".flac",
    FLAC data named ".wav"), trying every other format of the manager in turn,
    and reads WAV files of 64-bit floating-point samples, which the framework's
    WAV reader refuses. */
std::unique_ptr<juce::AudioFormat> createContentAudioFormat (juce::AudioFormatManager& formatsToTry);

/** The framework's MP3 format, taking only files that start as MP3 files do
    (an ID3 tag or a frame header): its reader looks for a frame anywhere in the
    first 32 KB, so that bytes of any kind would pass for MP3. */
std::unique_ptr<juce::AudioFormat> createCheckedMp3Format();

/** The library key of a file: the name of its folder, "/", its file name. */
juce::String libraryKeyFor (const juce::String& fullPath);

/** Where the click track of a file is looked for. */
juce::String clickPathFor (const juce::String& fullPath);
