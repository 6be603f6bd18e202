#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads AAC and ALAC audio in MP4 files (".m4a", ".mp4") and AAC in ADTS
    streams (".aac") through FFmpeg's libraries (libavformat, libavcodec,
    libswresample). Files of any other kind are left to the other formats.

    A reader's sample N is always the same sample, whether the file is read
    straight from its start or from a position reached by a jump: at opening,
    the reader lists every packet of the track (where it starts among the
    decoded samples) without decoding it, and drops the encoder's priming
    samples that the container declares (an MP4 edit list). A read at another
    place starts a fresh decoder a few packets earlier, decodes them, throws
    them away and goes on from the packet that holds the sample asked for. The
    length is the decoded length less that priming; the encoder's padding at
    the end stays in, as in a straight decode by FFmpeg.

    The values read after a jump equal those of a straight decode bit for bit
    for ALAC and for AAC-LC frames; AAC frames whose high bands the encoder
    replaced by noise (noise substitution) or that carry SBR (HE-AAC) get
    noise of the same level but other random values, since that noise depends
    on everything the decoder read before.

    A reader is not thread-safe: it is used by one thread at a time (the
    players read it on their read-ahead thread only). Opening a file reads it
    through once (the packet list), without decoding it. */
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader for an MP4 or ADTS stream holding AAC or ALAC; null (the stream
        left to the caller unless deleteStreamIfOpeningFails) for anything else,
        or for a file too damaged to be read (no track index, no packet). */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** Writing is not supported. */
    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
};
