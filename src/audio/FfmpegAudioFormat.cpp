/*
 * Reads AAC and ALAC audio from MP4 or ADTS streams through FFmpeg as JUCE float samples, with any
 * sample reachable directly. When a reader is constructed it wraps the JUCE input stream in a
 * custom AVIO context, reads the whole track once to list each packet's byte position, timestamp
 * and starting sample, and takes the priming and end padding from the skip-samples side data.
 * readSamples then maps each requested sample to a raw decoded position (plus priming), finds the
 * packet holding it, and has loadPacket fill a one-packet slot, either by decoding on or by
 * seeking to a few packets earlier. slotPacket, slotDecoded and nextPacket record what the slot
 * holds and where the demuxer stands, and every decode path updates them.
 */
#include "audio/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// Size of the av_malloc'd buffer handed to avio_alloc_context; IoCloser frees whatever buffer the
// context holds at the end.
constexpr int ioBufferSize = 32768;

// A jump at most this many packets ahead decodes on instead of starting again.
constexpr int forwardDecodeLimit = 16;

/** Packets decoded and thrown away before the one a jump lands in, so that the
    decoder holds what a straight decode would hold there: an AAC frame is
    overlapped with the one before it; ALAC packets stand alone. */
int prerollPacketsFor (AVCodecID codec)
{
    // ALAC packets need no preroll; AAC, the only other codec open() accepts, decodes four packets
    // before the target.
    return codec == AV_CODEC_ID_ALAC ? 0 : 4;
}

bool isContainerWeRead (const AVInputFormat* format)
{
    if (format == nullptr || format->name == nullptr)
        return false;
    const std::string_view name (format->name);
    // Accepts the raw ADTS demuxer and any demuxer whose comma-separated name list includes mp4
    // (the MOV/MP4 family).
    return name == "aac" || name.find ("mp4") != std::string_view::npos;
}

struct FormatCloser
{
    void operator() (AVFormatContext* context) const { avformat_close_input (&context); }
};

struct IoCloser
{
    void operator() (AVIOContext* io) const
    {
        // avio_context_free does not free the data buffer, so it is released here first.
        av_freep (&io->buffer);
        avio_context_free (&io);
    }
};

struct DecoderCloser
{
    void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
};

struct PacketCloser
{
    void operator() (AVPacket* packet) const { av_packet_free (&packet); }
};

struct FrameCloser
{
    void operator() (AVFrame* frame) const { av_frame_free (&frame); }
};

struct ConverterCloser
{
    void operator() (SwrContext* converter) const { swr_free (&converter); }
};

/** One packet of the track: where it lies in the file and where its decoded
    samples start, counting from the first sample of the first packet. */
struct PacketEntry
{
    // -1 when the demuxer reports no byte position; such packets are left out of indexOfPosition.
    int64_t position = -1;
    // Stream time base; used as the target of av_seek_frame.
    int64_t timestamp = 0;
    // Counts the priming too, so sample 0 of the reader lies at rawStart == priming.
    int64_t rawStart = 0;
};

class FfmpegReader final : public juce::AudioFormatReader
{
public:
    // All offsets given to FFmpeg are relative to streamStart, so a stream handed over mid-way
    // looks to FFmpeg as if it began there.
    explicit FfmpegReader (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, "M4A/AAC file"), streamStart (stream->getPosition())
    {
        ok = open();
    }

    bool isOpen() const noexcept { return ok; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // This JUCE helper zeroes the part of the request past lengthInSamples and shortens
        // numSamples to match, so the loop never reads past rawEnd.
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        const auto channels = std::min (numDestChannels, (int) numChannels);
        // Example: with 2112 priming samples and 1024-sample packets, file sample 0 is raw 2112,
        // which lies 64 samples into packet 2.
        auto raw = startSampleInFile + priming;
        auto offset = startOffsetInDestBuffer;

        while (numSamples > 0)
        {
            const auto index = packetHolding (raw);
            loadPacket (index);

            // Each pass copies at most up to the end of the current packet's span: the next
            // packet's rawStart, or rawEnd for the last packet.
            const auto slotEnd = index + 1 < (int) packets.size() ? packets[(size_t) index + 1].rawStart : rawEnd;
            const auto count = (int) std::min<int64_t> (numSamples, slotEnd - raw);
            const auto within = (int) (raw - packets[(size_t) index].rawStart);
            // A packet that decoded to fewer samples than the container gave it (or that failed
            // and holds silence) leaves the rest of its span zero-filled.
            const auto decoded = std::clamp (slotDecoded - within, 0, count);

            for (int c = 0; c < channels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                // usesFloatingPointData is set, so the int channel pointers really hold floats.
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + offset;
                if (decoded > 0)
                    std::memcpy (dest, slot.getReadPointer (c, within), sizeof (float) * (size_t) decoded);
                if (decoded < count)
                    std::fill (dest + decoded, dest + count, 0.0f);
            }

            raw += count;
            offset += count;
            numSamples -= count;
        }
        return true;
    }

private:
    //==============================================================================
    static int readFromStream (void* opaque, uint8_t* buffer, int size)
    {
        auto& reader = *static_cast<FfmpegReader*> (opaque);
        const auto got = reader.input->read (buffer, size);
        // FFmpeg expects an error code rather than 0 at the end, so a read of nothing reports
        // AVERROR_EOF.
        return got > 0 ? got : AVERROR_EOF;
    }

    static int64_t seekInStream (void* opaque, int64_t offset, int whence)
    {
        auto& reader = *static_cast<FfmpegReader*> (opaque);
        auto& in = *reader.input;
        const auto total = in.getTotalLength();
        if (whence == AVSEEK_SIZE)
            return total >= 0 ? total - reader.streamStart : -1;

        int64_t target = 0;
        // AVSEEK_FORCE only asks that the seek be done; it is masked out before the switch.
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET:
                target = reader.streamStart + offset;
                break;
            case SEEK_CUR:
                target = in.getPosition() + offset;
                break;
            case SEEK_END:
                if (total < 0)
                    return -1;
                target = total + offset;
                break;
            default:
                return -1;
        }
        // A target before streamStart is refused; success returns the new position, again relative
        // to streamStart.
        if (target < reader.streamStart || ! in.setPosition (target))
            return -1;
        return in.getPosition() - reader.streamStart;
    }

    //==============================================================================
    bool open()
    {
        auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
        if (buffer == nullptr)
            return false;
        io.reset (avio_alloc_context (buffer, ioBufferSize, 0, this, readFromStream, nullptr, seekInStream));
        if (io == nullptr)
        {
            // avio_alloc_context failed and owns nothing, so the buffer is freed here; after
            // success IoCloser frees it.
            av_free (buffer);
            return false;
        }

        auto* context = avformat_alloc_context();
        // io is already held, so its destructor frees the IO context on this and later failures.
        if (context == nullptr)
            return false;
        context->pb = io.get();
        // Marks pb as the caller's, so avformat_close_input leaves the IO context to IoCloser.
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input (&context, nullptr, nullptr, nullptr) < 0)
            return false; // the context is freed on failure
        format.reset (context);

        if (! isContainerWeRead (format->iformat) || avformat_find_stream_info (format.get(), nullptr) < 0)
            return false;

        streamIndex = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (streamIndex < 0)
            return false;
        // Packets of the other streams are discarded; the read loops still check stream_index.
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        const auto* parameters = format->streams[streamIndex]->codecpar;
        codecId = parameters->codec_id;
        if (codecId != AV_CODEC_ID_AAC && codecId != AV_CODEC_ID_ALAC)
            return false;
        if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
            return false;

        sampleRate = parameters->sample_rate;
        numChannels = (unsigned int) parameters->ch_layout.nb_channels;
        // Samples are always handed out as 32-bit floats, whatever the decoder's own sample
        // format.
        bitsPerSample = 32;
        usesFloatingPointData = true;
        preroll = prerollPacketsFor (codecId);

        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (packet == nullptr || frame == nullptr || ! listPackets() || ! startDecoder())
            return false;

        // The last packet may decode to more samples than the container gives
        // it (its padding): a straight decode keeps them, so the length does too.
        const auto last = (int) packets.size() - 1;
        // Default end: the last packet's start plus its container duration. Decoding the last
        // packet can extend that to the samples it really yields, e.g. rawStart 99328 plus 1024
        // decoded gives 100352.
        rawEnd = packets.back().rawStart + lastPacketDuration;
        loadPacket (last);
        if (slotPacket == last && slotDecoded > 0)
            rawEnd = packets.back().rawStart + slotDecoded;

        // The length drops the priming and the declared end padding and never goes below zero;
        // rawEnd is then reset so reads stop exactly at that length.
        lengthInSamples = std::max<juce::int64> (0, rawEnd - priming - endPadding);
        rawEnd = priming + lengthInSamples;
        return lengthInSamples > 0;
    }

    /** Reads every packet of the track once (no decoding): where each starts among
        the decoded samples, and the priming and padding the container declares. */
    bool listPackets()
    {
        const auto timeBase = format->streams[streamIndex]->time_base;
        // Used to rescale packet durations from the stream time base into samples.
        const AVRational sampleTime { 1, (int) sampleRate };
        const auto frameSize = format->streams[streamIndex]->codecpar->frame_size;
        int64_t rawStart = 0;

        while (av_read_frame (format.get(), packet.get()) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                PacketEntry entry;
                entry.position = packet->pos;
                entry.timestamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                entry.rawStart = rawStart;

                size_t size = 0;
                // Skip-samples side data holds a little-endian u32 of samples to skip at the
                // start, a u32 to drop at the end, then two bytes. Priming comes from the first
                // packet only; the end padding comes from the last packet that carries the data.
                if (const auto* skip = av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                    skip != nullptr && size >= 10)
                {
                    if (packets.empty())
                        priming = AV_RL32 (skip);
                    endPadding = AV_RL32 (skip + 4);
                }

                // Without a container duration, the codec's frame size is assumed; a negative
                // duration counts as zero.
                const auto duration =
                    packet->duration > 0 ? av_rescale_q (packet->duration, timeBase, sampleTime) : (int64_t) frameSize;
                if (entry.position >= 0)
                    indexOfPosition.emplace (entry.position, (int) packets.size());
                packets.push_back (entry);
                rawStart += std::max<int64_t> (0, duration);
                lastPacketDuration = std::max<int64_t> (0, duration);
            }
            av_packet_unref (packet.get());
        }
        // Fails on a track with no packets or with zero total duration; the demuxer is left at the
        // end of the file, so the next load seeks.
        return ! packets.empty() && rawStart > 0;
    }

    /** A fresh decoder: the state a straight decode starts from. The decoder
        leaves the priming in (it is dropped here, by position). */
    bool startDecoder()
    {
        // Frees the previous decoder before a new one is allocated, so every seek starts from an
        // empty decoder state.
        decoder.reset();
        const auto* codec = avcodec_find_decoder (codecId);
        if (codec == nullptr)
            return false;
        decoder.reset (avcodec_alloc_context3 (codec));
        if (decoder == nullptr
            || avcodec_parameters_to_context (decoder.get(), format->streams[streamIndex]->codecpar) < 0)
            return false;
        // One thread avoids the output delay of frame threading, so each packet's frames come back
        // right after it is sent and land in its own slot.
        decoder->thread_count = 1;
        // With SKIP_MANUAL the decoder keeps the skip samples in its output; readSamples drops the
        // priming by raw position instead.
        decoder->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        decoder->pkt_timebase = format->streams[streamIndex]->time_base;
        return avcodec_open2 (decoder.get(), codec, nullptr) >= 0;
    }

    int packetHolding (int64_t raw) const
    {
        // The packet found is the one before the first that starts after raw; a raw position
        // before every packet maps to packet 0.
        auto after = std::upper_bound (packets.begin(), packets.end(), raw,
                                       [] (int64_t value, const PacketEntry& e) { return value < e.rawStart; });
        return (int) std::max<std::ptrdiff_t> (0, std::distance (packets.begin(), after) - 1);
    }

    /** Makes the slot hold the decoded samples of packet `index` (silence when it
        cannot be decoded). */
    void loadPacket (int index)
    {
        if (slotPacket == index)
            return;

        // Example: with the next read at packet 10, a request for packet 20 decodes ten packets
        // on; a request for 30 seeks to packet 26 and decodes four preroll packets first.
        const bool decodeOn = nextPacket >= 0 && index >= nextPacket && index - nextPacket <= forwardDecodeLimit;
        if (! decodeOn && ! seekToPacket (std::max (0, index - preroll)))
        {
            holdSilence (index);
            return;
        }

        // Each decode overwrites the slot, so the preroll packets' samples are discarded and only
        // the target's remain.
        while (slotPacket < index)
            if (! decodeNextPacket())
                break;

        if (slotPacket != index)
            holdSilence (index);
    }

    void holdSilence (int index)
    {
        slotPacket = index;
        slotDecoded = 0;
        nextPacket = -1; // the next read starts again from a known place
    }

    /** Starts a fresh decoder at packet `index` or, where the file cannot be
        positioned there, at an earlier one; decodes that first packet. */
    bool seekToPacket (int index)
    {
        // Nothing is known to be in the slot or at the read position until a packet decodes.
        slotPacket = -1;
        nextPacket = -1;
        if (! startDecoder())
            return false;

        // Tries the packet asked for and, if that seek fails, falls back to the very first packet.
        for (const auto target : { index, 0 })
        {
            const auto& entry = packets[(size_t) target];
            // Seeks first to the keyframe at or before the timestamp, then to any packet at or
            // before it.
            if (av_seek_frame (format.get(), streamIndex, entry.timestamp, AVSEEK_FLAG_BACKWARD) < 0
                && av_seek_frame (format.get(), streamIndex, entry.timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY)
                       < 0)
                continue;
            nextPacket = target;
            // Landing at or before `index` is fine, because loadPacket decodes on from there.
            if (decodeNextPacket() && slotPacket <= index)
                return true;
            // Landed after the place asked for: a fresh decoder again, from the start.
            slotPacket = -1;
            nextPacket = -1;
            if (! startDecoder())
                return false;
        }
        return false;
    }

    /** Reads the next packet of the track and decodes it into the slot. */
    bool decodeNextPacket()
    {
        for (;;)
        {
            if (av_read_frame (format.get(), packet.get()) < 0)
                return false;
            if (packet->stream_index == streamIndex)
                break;
            av_packet_unref (packet.get());
        }

        auto index = nextPacket;
        // After a seek the packet read may not be the one expected, so it is identified by its
        // byte position instead.
        if (index < 0 || index >= (int) packets.size() || packets[(size_t) index].position != packet->pos)
            if (auto found = indexOfPosition.find (packet->pos); found != indexOfPosition.end())
                index = found->second;
        // A packet that cannot be placed in the list is dropped and reported as a failure.
        if (index < 0 || index >= (int) packets.size())
        {
            av_packet_unref (packet.get());
            return false;
        }

        int decoded = 0;
        if (avcodec_send_packet (decoder.get(), packet.get()) >= 0)
        {
            while (avcodec_receive_frame (decoder.get(), frame.get()) >= 0)
            {
                // A packet can yield several frames; each one is appended after the samples
                // already decoded for this packet.
                decoded += appendFrame (decoded);
                av_frame_unref (frame.get());
            }
        }
        av_packet_unref (packet.get());

        slotPacket = index;
        // A packet the decoder rejected still counts as read, with zero samples decoded.
        slotDecoded = decoded;
        nextPacket = index + 1;
        return true;
    }

    /** Converts the decoded frame to float samples at `at` in the slot; the
        number of samples added. */
    int appendFrame (int at)
    {
        const auto count = frame->nb_samples;
        // A frame whose channel count differs from the track's adds nothing to the slot.
        if (count <= 0 || frame->ch_layout.nb_channels != (int) numChannels)
            return 0;
        if (slot.getNumChannels() < (int) numChannels || slot.getNumSamples() < at + count)
            slot.setSize ((int) numChannels, at + count, true, false, true);

        if (frame->format == AV_SAMPLE_FMT_FLTP)
        {
            for (int c = 0; c < (int) numChannels; ++c)
                std::memcpy (slot.getWritePointer (c, at), frame->extended_data[c], sizeof (float) * (size_t) count);
            return count;
        }

        // A converter is built once per input sample format, changing only the format to planar
        // float; the layout and rate stay the same.
        if (converter == nullptr || converterInput != frame->format)
        {
            SwrContext* made = nullptr;
            if (swr_alloc_set_opts2 (&made, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                     &frame->ch_layout, (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr)
                    < 0
                || swr_init (made) < 0)
            {
                swr_free (&made);
                return 0;
            }
            converter.reset (made);
            converterInput = frame->format;
        }

        std::vector<uint8_t*> out ((size_t) numChannels);
        for (int c = 0; c < (int) numChannels; ++c)
            out[(size_t) c] = reinterpret_cast<uint8_t*> (slot.getWritePointer (c, at));
        const auto converted =
            swr_convert (converter.get(), out.data(), count, const_cast<const uint8_t**> (frame->extended_data), count);
        return std::max (0, converted);
    }

    //==============================================================================
    const juce::int64 streamStart;
    bool ok = false;

    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, DecoderCloser> decoder;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    std::unique_ptr<AVFrame, FrameCloser> frame;
    std::unique_ptr<SwrContext, ConverterCloser> converter;
    int converterInput = -1;

    int streamIndex = -1;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int preroll = 0;

    std::vector<PacketEntry> packets;
    std::unordered_map<int64_t, int> indexOfPosition;
    int64_t lastPacketDuration = 0;
    // priming and endPadding come from the skip-samples data; rawEnd is the raw position where
    // reading stops.
    int64_t priming = 0, endPadding = 0, rawEnd = 0;

    // The decoded samples of one packet, and where the file stands.
    juce::AudioBuffer<float> slot;
    int slotPacket = -1;
    int slotDecoded = 0;
    int nextPacket = -1; // the packet the next read delivers after slotPacket, or -1: unknown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};
} // namespace

//==============================================================================
FfmpegAudioFormat::FfmpegAudioFormat() : juce::AudioFormat ("M4A/AAC file", ".m4a .aac .mp4")
{
    // A file that is not one of ours, or a damaged one, is told by the caller;
    // the libraries' own messages would only repeat it on the console.
    av_log_set_level (AV_LOG_FATAL);
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::Array<int> FfmpegAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000 };
}

juce::Array<int> FfmpegAudioFormat::getPossibleBitDepths()
{
    return { 16, 24 };
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // Listing the packets moves the stream, so its start position is kept for handing it back.
    const auto start = sourceStream->getPosition();
    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
    {
        reader->input = nullptr; // the stream stays the caller's
        // Put back where the caller had it, since the failed reader read and seeked it.
        sourceStream->setPosition (start);
    }
    // When the stream is not handed back, destroying the reader deletes it with the reader.
    return nullptr;
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
