#pragma once

#include "core/ShowLibrary.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace lighting
{

/** The loaded show's presets by bank and preset name, for the audio thread: built
    on the control side whenever the shows change, then only read. Names are kept
    as the UTF-8 bytes the host passes, so a look-up compares bytes and builds no
    string. */
class PresetIndex final
{
public:
    explicit PresetIndex (const ShowLibrary& library);

    /** The levels of a preset of the loaded show, or null (also for null names).
        Never allocates. */
    const DmxLevels* find (const char* bankName, const char* presetName) const noexcept;

private:
    friend class PresetIndexHandoff;

    struct Entry
    {
        std::string bank, preset;
        DmxLevels levels {};
    };

    std::vector<Entry> entries;
    PresetIndex* nextRetired = nullptr; // links indexes the reader is done with
};

/** Hands the newest PresetIndex from the control side (one writer at a time) to
    one reading thread, without locks or allocation on the reader's side. The
    reader never frees an index: it passes the one it replaces back, and the
    writer frees those at its next publish. */
class PresetIndexHandoff final
{
public:
    PresetIndexHandoff() = default;
    /** Only once no thread reads any more. */
    ~PresetIndexHandoff();

    /** Writer: makes index the one the reader takes next; frees what the reader gave back. */
    void publish (std::unique_ptr<PresetIndex> index);

    /** Reader: the newest index published (null before the first). It stays valid
        until the reader's next acquire(). */
    const PresetIndex* acquire() noexcept;

private:
    void freeRetired();

    std::atomic<PresetIndex*> fresh { nullptr };   // published, not yet taken
    std::atomic<PresetIndex*> retired { nullptr }; // given back by the reader, a chain through nextRetired
    PresetIndex* inUse = nullptr;                  // reader side

    JUCE_DECLARE_NON_COPYABLE (PresetIndexHandoff)
};

} // namespace lighting
