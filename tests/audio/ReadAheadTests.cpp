// The read-ahead thread: it fills a track's ring, then sleeps without a time
// limit while the track stands still, and every event that gives it work (a new
// position, play, a restart from the audio thread) wakes it.

#include "audio/FilePlayerProcessor.h"
#include "support/AudioTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int ringFrames = 65535;
constexpr int headFrames = 32768;

class ReadAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = juce::File::createTempFile (".wav");
        ASSERT_TRUE (writeConstantWav (file, 20.0, rate, 0.25f));
        juce::WavAudioFormat wav;
        auto* reader = wav.createReaderFor (file.createInputStream().release(), true);
        ASSERT_NE (reader, nullptr);
        source = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
        transport = std::make_unique<TrackTransport> (*source, rate, ringFrames);
        transport->setReadAheadWake (&thread.getWake());
        transport->prepareToPlay (512, rate);
        thread.startThread();
        thread.addTimeSliceClient (transport.get());
    }

    void TearDown() override
    {
        thread.removeTimeSliceClient (transport.get());
        thread.stopThread (2000);
        transport.reset();
        source.reset();
        file.deleteFile();
    }

    /** Filled as far as a standing track goes, and asleep until woken. */
    bool settled (int64_t from)
    {
        return pumpUntil ([&] { return thread.isSleepingUntilWoken() && transport->isBuffered (ringFrames - 1); },
                          10000)
               && transport->getNextReadPosition() == from;
    }

    juce::File file;
    std::unique_ptr<juce::AudioFormatReaderSource> source;
    VovirCtrlTimeSlice thread;
    std::unique_ptr<TrackTransport> transport;
    juce::AudioBuffer<float> block { 2, 512 };
};
} // namespace

TEST_F (ReadAheadTest, StandingStillItSleepsUntilWokenAndEveryChangeWakesIt)
{
    // A fresh track: its ring is filled behind the head, then the thread sleeps
    // without a time limit, so it cannot wake by itself while nothing moves.
    ASSERT_TRUE (settled (0));
    EXPECT_TRUE (transport->isBuffered (headFrames + ringFrames - 1));

    // A new position asked for while standing: the audio thread's next block takes
    // it, and the ring follows at once, before play is pressed.
    auto passes = thread.getNumPasses();
    transport->setNextReadPosition ((int64_t) (5.0 * rate));
    transport->render (block, 0, 0); // a block while stopped takes the position
    ASSERT_TRUE (settled ((int64_t) (5.0 * rate)));
    EXPECT_GT (thread.getNumPasses(), passes);

    // Playing, the blocks free slots all the time: it keeps looking and never
    // sleeps without a limit.
    passes = thread.getNumPasses();
    transport->start();
    ASSERT_TRUE (pumpUntil ([&] { return thread.getNumPasses() > passes; }, 10000));
    for (int i = 0; i < 20; ++i)
    {
        transport->render (block, 0, 512);
        EXPECT_FALSE (thread.isSleepingUntilWoken());
        ASSERT_TRUE (pumpUntil ([&] { return transport->isBuffered (ringFrames / 2); }, 10000));
    }

    // Stopped, it goes back to sleep once the ring is full again.
    transport->stop();
    ASSERT_TRUE (settled (transport->getNextReadPosition()));

    // The audio thread restarting the track by itself (a loop, or the next song
    // that follows without a gap) wakes it as well.
    passes = thread.getNumPasses();
    transport->rewindFromAudioThread();
    ASSERT_TRUE (pumpUntil ([&] { return thread.getNumPasses() > passes && ! thread.isSleepingUntilWoken(); }, 10000));
    EXPECT_TRUE (transport->isPlaying());
}
