// M4A (AAC, ALAC) and ADTS AAC files made by the ffmpeg program from a known
// signal, read through the program's format manager: their length, channels
// and rate, reads at any position equal to a straight decode, damaged files,
// and a file imported into the library and played.

#include "app/Globals.h"
#include "app/SpawnedProcess.h"
#include "app/TrackImport.h"
#include "audio/FilePlayerProcessor.h"
#include "support/AudioTestSupport.h"
#include "support/DbFixture.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int sourceLength = 110257; // 2.5 s and a bit: no whole number of packets

/** A glide from 200 Hz to 2 kHz on the left and a steady 660 Hz on the right at
    half scale: every position of the glide differs from its neighbours, so a
    read that lands a few samples off shows. */
juce::AudioBuffer<float> sourceSignal()
{
    juce::AudioBuffer<float> buffer (2, sourceLength);
    double phase = 0.0;
    for (int i = 0; i < sourceLength; ++i)
    {
        const auto frequency = 200.0 + 1800.0 * i / sourceLength;
        phase += juce::MathConstants<double>::twoPi * frequency / rate;
        buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
        buffer.setSample (1, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 660.0 * i / rate));
    }
    return buffer;
}

bool runFfmpeg (const juce::StringArray& options, const juce::File& output)
{
    juce::StringArray arguments { "ffmpeg", "-v", "error", "-y" };
    arguments.addArray (options);
    arguments.add (output.getFullPathName());
    SpawnedProcess tool;
    if (! tool.start (arguments))
        return false;
    auto said = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    EXPECT_EQ (tool.getExitCode(), 0u) << arguments.joinIntoString (" ") << ": " << said;
    return tool.getExitCode() == 0 && output.existsAsFile() && output.getSize() > 0;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (formatManager->createReaderFor (file));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

/** Root mean square of a - b over [16, count), b read `lag` samples later. */
double differenceAtLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int lag, int count)
{
    double sum = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 16; i < count; ++i)
        {
            const auto d = (double) a.getSample (c, i) - (double) b.getSample (c, i + lag);
            sum += d * d;
        }
    return std::sqrt (sum / ((count - 16) * a.getNumChannels()));
}

struct EncodedCase
{
    const char* name;
    const char* fileName;
    juce::StringArray codecArguments;
    bool lossless;
    int priming;         // samples before the source's first one: the encoder's delay left in
    int maxPadding;      // samples after its last one, at most
    bool exactAfterJump; // see ReadsAnywhereEqualAStraightDecodeFromTheStart
};

const EncodedCase encodedCases[] = {
    // The MP4 edit list declares the AAC priming (1024 samples), which is dropped;
    // the last frame's padding stays in, as in a straight decode.
    { "AAC in M4A", "Song.m4a", { "-c:a", "aac", "-b:a", "192k", "-aac_pns", "0" }, false, 0, 1023, true },
    { "ALAC in M4A", "Song.m4a", { "-c:a", "alac" }, true, 0, 0, true },
    // ADTS declares no priming: the encoder's delay stays at the start.
    { "AAC in ADTS",
      "Song.aac",
      { "-c:a", "aac", "-b:a", "192k", "-aac_pns", "0", "-f", "adts" },
      false,
      1024,
      1023,
      true },
    // The encoder's defaults: some bands are sent as noise to be made up by the decoder.
    { "AAC in M4A with noise substitution", "Song.m4a", { "-c:a", "aac", "-b:a", "128k" }, false, 0, 1023, false },
};
} // namespace

class FfmpegFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        folder = TestHome::folder().getChildFile ("ffmpeg-" + juce::String (++counter));
        folder.createDirectory();
        wav = folder.getChildFile ("source.wav");
        ASSERT_TRUE (writeWav (wav, sourceSignal(), rate, 16));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File encode (const EncodedCase& which, juce::StringArray extra = {})
    {
        auto file =
            folder.getChildFile (juce::String (which.name).replaceCharacter (' ', '-')).getChildFile (which.fileName);
        file.getParentDirectory().createDirectory();
        auto arguments = juce::StringArray { "-i", wav.getFullPathName() };
        arguments.addArray (which.codecArguments);
        arguments.addArray (extra);
        EXPECT_TRUE (runFfmpeg (arguments, file)) << which.name;
        return file;
    }

    juce::File folder, wav;
};

TEST_F (FfmpegFilesTest, LengthChannelsRateAndWaveformMatchTheSource)
{
    auto wavReader = readerFor (wav);
    ASSERT_NE (wavReader, nullptr);
    const auto source = readAll (*wavReader); // the 16-bit values the encoders were given

    for (const auto& which : encodedCases)
    {
        SCOPED_TRACE (which.name);
        const auto file = encode (which);
        auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "M4A/AAC file");
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_GE (reader->lengthInSamples, sourceLength + which.priming);
        EXPECT_LE (reader->lengthInSamples, sourceLength + which.priming + which.maxPadding);

        const auto decoded = readAll (*reader);
        if (which.lossless)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < sourceLength; ++i)
                    ASSERT_EQ (decoded.getSample (c, i), source.getSample (c, i))
                        << "channel " << c << ", sample " << i;
        }
        else
        {
            // Lossy, but in place: the source lines up at the expected delay and
            // nowhere near it; the channels are not swapped.
            const auto compared = sourceLength - 4096;
            const auto atDelay = differenceAtLag (source, decoded, which.priming, compared);
            EXPECT_LT (atDelay, 0.05); // the signal's own level is 0.35
            for (const auto off : { -3, -1, 1, 3 })
                EXPECT_GT (differenceAtLag (source, decoded, which.priming + off, compared), 2.0 * atDelay)
                    << "off by " << off;
            EXPECT_LT (toneLevel (decoded.getReadPointer (1, which.priming), compared, rate, 660.0), 0.55);
            EXPECT_GT (toneLevel (decoded.getReadPointer (1, which.priming), compared, rate, 660.0), 0.45);
        }

        // Named as another format, it is read by its content all the same.
        const auto misnamed = file.getSiblingFile ("Misnamed.wav");
        ASSERT_TRUE (file.copyFileTo (misnamed));
        auto byContent = readerFor (misnamed);
        ASSERT_NE (byContent, nullptr);
        EXPECT_EQ (byContent->lengthInSamples, reader->lengthInSamples);

        // The waveform is drawn from the same reader, found through the file's stream.
        juce::AudioThumbnailCache cache (4);
        juce::AudioThumbnail thumbnail (64, *formatManager, cache);
        thumbnail.setSource (new juce::FileInputSource (file));
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (! thumbnail.isFullyLoaded() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
        ASSERT_TRUE (thumbnail.isFullyLoaded());
        EXPECT_EQ (thumbnail.getTotalLength(), (double) reader->lengthInSamples / rate);
        EXPECT_NEAR (thumbnail.getApproximatePeak(), decoded.getMagnitude (0, decoded.getNumSamples()), 0.02f);
    }
}

TEST_F (FfmpegFilesTest, ReadsAnywhereEqualAStraightDecodeFromTheStart)
{
    for (const auto& which : encodedCases)
    {
        SCOPED_TRACE (which.name);
        const auto file = encode (which);
        auto straightReader = readerFor (file);
        ASSERT_NE (straightReader, nullptr);
        const auto straight = readAll (*straightReader);
        const auto length = straight.getNumSamples();

        // Back and forth, at the start, across packet boundaries (1024 samples
        // for AAC, 4096 for ALAC), in the middle and up to the end.
        const int starts[] = { length / 2, 0,          4095,       1023,           1,
                               4096,       length - 1, 8191 - 700, 1024,           length - 5000,
                               70000,      3,          2047,       length / 2 + 1, 40960 - 1 };
        auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        for (const auto start : starts)
        {
            constexpr int count = 2500;
            juce::AudioBuffer<float> part (2, count);
            part.clear();
            reader->read (&part, 0, count, start, true, true);
            const auto valid = std::min (count, length - start);
            for (int c = 0; c < 2; ++c)
                for (int i = valid; i < count; ++i)
                    ASSERT_EQ (part.getSample (c, i), 0.0f) << "past the end, read at " << start;

            if (which.exactAfterJump)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < valid; ++i)
                        ASSERT_EQ (part.getSample (c, i), straight.getSample (c, start + i))
                            << "read at " << start << ": channel " << c << ", sample " << start + i;
                continue;
            }

            // The made-up noise depends on everything the decoder read before, so
            // it differs after a jump; the sound is still the same sample for
            // sample, far closer than the same read one sample off.
            double inPlace = 0.0, oneOff = 0.0;
            for (int i = 1; i < valid; ++i)
            {
                const auto d = (double) part.getSample (0, i) - straight.getSample (0, start + i);
                const auto e = (double) part.getSample (0, i) - straight.getSample (0, start + i - 1);
                inPlace += d * d;
                oneOff += e * e;
                ASSERT_LT (std::abs (d), 0.03) << "read at " << start << ", sample " << start + i;
            }
            if (start > 0 && valid > 100)
            {
                EXPECT_LT (inPlace, oneOff / 20.0) << "read at " << start;
            }
        }
    }
}

TEST_F (FfmpegFilesTest, DamagedFilesAreRefusedOrReadAsFarAsTheyGo)
{
    const auto& aac = encodedCases[0];

    // The track index (written at the end of the file) is cut off: no reader.
    const auto whole = encode (aac);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto noIndex = folder.getChildFile ("No index.m4a");
    ASSERT_TRUE (noIndex.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    EXPECT_EQ (readerFor (noIndex), nullptr);

    const auto garbage = folder.getChildFile ("Noise.m4a");
    juce::Random random (7);
    juce::MemoryBlock noise (20000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (garbage.replaceWithData (noise.getData(), noise.getSize()));
    EXPECT_EQ (readerFor (garbage), nullptr);

    // The index first, the sound cut after a third: what is there reads as in
    // the whole file, then silence; nothing past the cut.
    const auto indexFirst = encode (aac, { "-movflags", "+faststart" });
    bytes.reset();
    ASSERT_TRUE (indexFirst.loadFileAsData (bytes));
    const auto cut = folder.getChildFile ("Cut.m4a");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 3));

    auto wholeReader = readerFor (indexFirst);
    auto cutReader = readerFor (cut);
    ASSERT_NE (wholeReader, nullptr);
    ASSERT_NE (cutReader, nullptr);
    EXPECT_LT (cutReader->lengthInSamples, wholeReader->lengthInSamples / 2);
    EXPECT_GT (cutReader->lengthInSamples, wholeReader->lengthInSamples / 5);
    const auto wholeSound = readAll (*wholeReader);
    const auto cutSound = readAll (*cutReader);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < cutSound.getNumSamples() - 2048; ++i)
            ASSERT_EQ (cutSound.getSample (c, i), wholeSound.getSample (c, i)) << "sample " << i;
}

//==============================================================================
/** A real database and media folder, and a JACK dummy server's device for the players. */
class FfmpegImportTest : public DbTest
{
protected:
    static void SetUpTestSuite()
    {
        if (JackDummyServer::isInstalled())
        {
            server = std::make_unique<JackDummyServer>();
            if (server->isRunning())
                devices = openJackDevice (2, deviceError);
        }
    }

    static void TearDownTestSuite()
    {
        devices.reset();
        server.reset();
    }

    void SetUp() override
    {
        DbTest::SetUp();
        if (! JackDummyServer::isInstalled())
            GTEST_SKIP() << "jackd is not installed (package jackd2): no output device for the player";
        ASSERT_TRUE (server->isRunning()) << "jackd did not start: " << server->getLog();
        ASSERT_NE (devices, nullptr) << deviceError;
        playerDeviceManager = devices.get();
    }

    void TearDown() override
    {
        playerDeviceManager = nullptr;
        DbTest::TearDown();
    }

    static inline std::unique_ptr<JackDummyServer> server;
    static inline std::unique_ptr<juce::AudioDeviceManager> devices;
    static inline juce::String deviceError;
};

TEST_F (FfmpegImportTest, AnM4aIsImportedWithItsLengthAndPlays)
{
    const auto source = folder.getChildFile ("source");
    const auto wav = source.getChildFile ("source.wav");
    ASSERT_TRUE (writeWav (wav, sourceSignal(), rate, 16));
    const auto m4a = source.getChildFile ("Gig/Opener.m4a");
    m4a.getParentDirectory().createDirectory();
    ASSERT_TRUE (runFfmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", "-b:a", "192k" }, m4a));
    const auto broken = source.getChildFile ("Gig/Broken.m4a");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (m4a.loadFileAsData (bytes));
    ASSERT_TRUE (broken.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    importAudioFiles ({ m4a, broken });

    ASSERT_EQ (rowCount ("AudioFiles"), 1);
    AudioFileModel track (db().querySingleInt ("SELECT AudioFileID FROM AudioFiles"));
    EXPECT_EQ (track.getStringField ("Path"), "Gig/Opener.m4a");
    const auto copy = juce::File (track.getFullPath());
    ASSERT_TRUE (copy.existsAsFile());
    auto reader = readerFor (copy);
    ASSERT_NE (reader, nullptr);
    const auto expected = readAll (*reader);
    EXPECT_NEAR (track.calcLengthSecs(), (double) reader->lengthInSamples / rate, 1e-3);
    // The damaged copy is named in the box that ends the import.
    ASSERT_FALSE (dialogs.shown().empty());
    EXPECT_TRUE (dialogs.shown().back().text.contains ("Broken.m4a")) << dialogs.shown().back().text;

    // Played as the tracks are: loaded, started, its blocks rendered on this
    // thread; the output is the decoded file after the limiter's delay.
    constexpr int block = 512;
    constexpr int limiterDelay = 66;
    FilePlayerProcessor player;
    filePlayer = &player;
    player.prepareToPlay (rate, block);
    player.preloadAudioFile (copy.getFullPathName(), 0.0, 0.0);
    player.loadFile (copy.getFullPathName(), 0.0, 0.0, false);
    ASSERT_TRUE (player.hasTransport());
    player.play (0.0);

    juce::AudioBuffer<float> played (2, 100 * block);
    for (int b = 0; b < 100; ++b)
    {
        auto* transport = player.getCurrentTransport();
        ASSERT_NE (transport, nullptr);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! transport->isBuffered (block) && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        player.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, b * block, buffer, c, 0, block);
    }
    filePlayer = nullptr;

    for (int c = 0; c < 2; ++c)
        for (int i = limiterDelay; i < played.getNumSamples(); ++i)
            ASSERT_NEAR (played.getSample (c, i), expected.getSample (c, i - limiterDelay), 1e-5f)
                << "channel " << c << ", frame " << i;
}
