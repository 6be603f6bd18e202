// The import of a batch of odd files, made by the tools a user's files come
// from (sox, lame): which become tracks, with what length, and the one box at
// the end that names every file left out and why.

#include "app/Globals.h"
#include "app/SpawnedProcess.h"
#include "app/TrackImport.h"
#include "support/DbFixture.h"
#include "support/TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** Runs a command line tool; true when it ended well and wrote the file. */
bool runTool (const juce::StringArray& arguments, const juce::File& output)
{
    SpawnedProcess tool;
    if (! tool.start (arguments))
        return false;
    auto said = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_EQ (tool.getExitCode(), 0u) << arguments.joinIntoString (" ") << ": " << said;
    return tool.getExitCode() == 0 && output.existsAsFile() && output.getSize() > 0;
}

/** A stereo 440 Hz tone of 64-bit float samples, as sox writes it. */
bool makeFloat64Wav (const juce::File& file, double seconds)
{
    return runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "64", "-e", "floating-point", file.getFullPathName(),
                      "synth", juce::String (seconds), "sine", "440", "vol", "0.5" },
                    file);
}

bool makeMp3 (const juce::File& mp3, double seconds)
{
    auto wav = mp3.getSiblingFile ("lame source.wav");
    auto made = writeSineWav (wav, seconds, 44100.0, 330.0)
                && runTool ({ "lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName() }, mp3);
    wav.deleteFile();
    return made;
}

bool writeRandomBytes (const juce::File& file, int size, juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock bytes ((size_t) size);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

class TrackImportReportTest : public DbTest
{
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        source = folder.getChildFile ("Set");
        source.createDirectory();
    }

    juce::File source;
};

TEST_F (TrackImportReportTest, OddFilesAreToldInOneBoxAndTheOthersAreImported)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        double seconds;  // the length of the track, or 0 for a file left out
        const char* why; // the reason the box gives, for a file left out
    };
    const Case cases[] = {
        { "Good.wav", [] (auto& f) { return writeSineWav (f, 1.0); }, 1.0, nullptr },
        { "Empty.wav", [] (auto& f) { return f.create().wasOk(); }, 0.0, "empty file" },
        { "Noise.wav", [] (auto& f) { return writeRandomBytes (f, 65536, 1); }, 0.0,
          "not an audio file this program can read" },
        { "Noise.mp3", [] (auto& f) { return writeRandomBytes (f, 65536, 2); }, 0.0,
          "not an audio file this program can read" },
        { "Doubles.wav", [] (auto& f) { return makeFloat64Wav (f, 1.5); }, 1.5, nullptr },
        { "Wave named.mp3", [] (auto& f) { return writeSineWav (f, 0.7); }, 0.7, nullptr },
        { "Wave named.flac", [] (auto& f) { return writeSineWav (f, 0.8); }, 0.8, nullptr },
        { "notes.txt", [] (auto& f) { return f.replaceWithText ("set list: opener, encore"); }, 0.0,
          "not an audio file this program can read" },
        { "Encoded.mp3", [] (auto& f) { return makeMp3 (f, 2.0); }, 2.0, nullptr },
    };

    juce::Array<juce::File> files;
    juce::StringArray expectedLines;
    for (auto& c : cases)
    {
        auto file = source.getChildFile (c.name);
        ASSERT_TRUE (c.make (file)) << c.name;
        files.add (file);
        if (c.why != nullptr)
            expectedLines.add (juce::String ("Set/") + c.name + ": " + c.why);
    }

    importAudioFiles (files);

    // One box at the end, after the progress window, naming each file left out in order.
    ASSERT_EQ (dialogs.titles(), juce::StringArray ({ "Importing tracks...", "Some files were not imported" }));
    auto& box = dialogs.shown().back();
    EXPECT_EQ (box.kind, "message");
    EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (box.text, "5 of 9 files were imported. Not imported:\n\n" + expectedLines.joinIntoString ("\n"));

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto id =
            db().querySingleInt ("SELECT AudioFileID FROM AudioFiles WHERE Path='Set/" + juce::String (c.name) + "'");
        if (c.seconds == 0.0)
        {
            EXPECT_EQ (id, 0);
            EXPECT_FALSE (juce::File (mediaFolder + "Set/" + c.name).exists());
            continue;
        }
        ASSERT_GT (id, 0);
        AudioFileModel track (id);
        EXPECT_TRUE (track.fileExists());
        // Measured from the copy in the media folder, as the player opens it.
        EXPECT_NEAR (track.calcLengthSecs(), c.seconds, juce::String (c.name) == "Encoded.mp3" ? 0.1 : 0.0001);
    }
    EXPECT_EQ (rowCount ("AudioFiles"), 5);

    // An import with nothing to tell ends without a box.
    dialogs.clear();
    auto more = source.getChildFile ("More/Another.wav");
    ASSERT_TRUE (writeSineWav (more, 0.3));
    importAudioFiles ({ more });
    EXPECT_EQ (dialogs.titles(), juce::StringArray ("Importing tracks..."));
}

TEST_F (TrackImportReportTest, SixtyFourBitFloatSamplesAreReadAsWritten)
{
    // Values a 32-bit float holds exactly, and ones it rounds; two channels, the
    // second the first's negation, so that interleaving mistakes show.
    constexpr int frames = 5000;
    juce::MemoryOutputStream out;
    auto chunk = [&] (const char* id, juce::uint32 size)
    {
        out.write (id, 4);
        out.writeInt ((int) size);
    };
    const auto dataBytes = (juce::uint32) frames * 16;
    chunk ("RIFF", 4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVE", 4);
    chunk ("fmt ", 16);
    out.writeShort (3); // IEEE float
    out.writeShort (2); // channels
    out.writeInt (48000);
    out.writeInt (48000 * 16);
    out.writeShort (16);
    out.writeShort (64);
    chunk ("data", dataBytes);
    auto valueAt = [] (int i) { return std::sin (i * 0.01) * 0.9 + 1.0e-9 * (i % 7); };
    for (int i = 0; i < frames; ++i)
    {
        out.writeDouble (valueAt (i));
        out.writeDouble (-valueAt (i));
    }
    auto file = source.getChildFile ("Written.wav");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager->createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, frames);

    // Read from the middle on, past the end.
    juce::AudioBuffer<float> buffer (2, 1000);
    ASSERT_TRUE (reader->read (&buffer, 0, 1000, 4500, true, true));
    for (int i = 0; i < 1000; ++i)
    {
        const auto expected = 4500 + i < frames ? (float) valueAt (4500 + i) : 0.0f;
        ASSERT_EQ (buffer.getSample (0, i), expected) << i;
        ASSERT_EQ (buffer.getSample (1, i), -expected) << i;
    }

    // A file cut off in its data is read as far as it goes.
    auto cut = source.getChildFile ("Cut.wav");
    ASSERT_TRUE (cut.replaceWithData (out.getData(), out.getDataSize() - 16 * 1000 - 3));
    reader.reset (formatManager->createReaderFor (cut));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames - 1001);
}

TEST_F (TrackImportReportTest, ACopyThatFailsIsToldAndTheOtherFilesStay)
{
    auto good = source.getChildFile ("Good.wav");
    auto blocked = folder.getChildFile ("Blocked/Song.wav");
    ASSERT_TRUE (writeSineWav (good, 0.2));
    ASSERT_TRUE (writeSineWav (blocked, 0.2));
    // A folder, not empty, where the copy must go: the copy cannot be renamed into place.
    ASSERT_TRUE (juce::File (mediaFolder + "Blocked/Song.wav/in the way").create().wasOk());

    importAudioFiles ({ blocked, good });

    ASSERT_EQ (dialogs.titles(), juce::StringArray ({ "Importing tracks...", "Some files were not imported" }));
    EXPECT_EQ (dialogs.shown().back().text, "1 of 2 files were imported. Not imported:\n\n"
                                            "Blocked/Song.wav: it could not be copied into the media folder");
    EXPECT_EQ (rowCount ("AudioFiles"), 1);
    EXPECT_TRUE (juce::File (mediaFolder + "Set/Good.wav").existsAsFile());
}
