/*
 * Keeps a flat copy of the loaded show's presets that one reading thread can look up without
 * allocating, and passes new copies to that reader without locks. The constructor copies every
 * preset of every bank of the loaded show, and find scans those copies in order. The handoff moves
 * each index through three slots: publish puts it in fresh, acquire moves it to inUse and pushes
 * the one it replaces onto the retired chain, and the writer frees that chain at its next publish
 * or in the destructor.
 */
#include "core/PresetIndex.h"

#include <cstring>
#include <utility>

namespace lighting
{

PresetIndex::PresetIndex (const ShowLibrary& library)
{
    for (int b = 0; b < library.getNumBanks(); ++b)
    {
        const auto bank = library.getBankName (b);
        for (int p = 0; p < library.getNumPresets (bank); ++p)
        {
            const auto preset = library.getPresetName (bank, p);
            if (auto levels = library.getLevels (bank, preset))
                entries.push_back ({ bank.toStdString(), preset.toStdString(), *levels });
        }
    }
}

const DmxLevels* PresetIndex::find (const char* bankName, const char* presetName) const noexcept
{
    if (bankName == nullptr || presetName == nullptr)
        return nullptr;

    // A linear scan that compares the preset name first; the pointer returned points into entries
    // and lives as long as this index.
    for (auto& entry : entries)
        if (std::strcmp (entry.preset.c_str(), presetName) == 0 && std::strcmp (entry.bank.c_str(), bankName) == 0)
            return &entry.levels;
    return nullptr;
}

//==============================================================================
PresetIndexHandoff::~PresetIndexHandoff()
{
    freeRetired();
    delete fresh.load();
    delete inUse;
}

void PresetIndexHandoff::publish (std::unique_ptr<PresetIndex> index)
{
    freeRetired();
    // An index the reader never took is the writer's again.
    delete fresh.exchange (index.release(), std::memory_order_acq_rel);
}

void PresetIndexHandoff::freeRetired()
{
    // Takes the whole chain in one swap; acquire pairs with the reader's release so each
    // nextRetired link it wrote is visible before the loop follows it.
    auto* index = retired.exchange (nullptr, std::memory_order_acquire);
    while (index != nullptr)
        delete std::exchange (index, index->nextRetired);
}

const PresetIndex* PresetIndexHandoff::acquire() noexcept
{
    // Acquire ordering here makes the entries written before publish's exchange visible to this
    // thread.
    if (auto* newer = fresh.exchange (nullptr, std::memory_order_acq_rel))
    {
        if (inUse != nullptr)
        {
            // Only this thread adds to the chain and the writer only takes all of
            // it, so the swap below cannot mistake a reused address.
            auto* head = retired.load (std::memory_order_relaxed);
            // If the writer took the chain between the load and the swap, the swap fails,
            // refreshes head and relinks inUse to it.
            do
                inUse->nextRetired = head;
            while (! retired.compare_exchange_weak (head, inUse, std::memory_order_release, std::memory_order_relaxed));
        }
        inUse = newer;
    }
    return inUse;
}

} // namespace lighting
