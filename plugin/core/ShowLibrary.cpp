/*
 * Holds the stored shows, their banks and presets, and which show is loaded, and keeps their
 * naming and "Off" invariants on every change. Each new or changed name passes through uniqueName,
 * which cleans it with cleanName and adds a number until no sibling has it. Every call that may
 * change the library bumps revision first, even when it then fails. The constructor and fromXml
 * both end in ensureInvariants, which restores "Default Show" and each bank's leading zeroed
 * "Off". Storage is XML, with each preset's levels written as one hex string.
 */
#include "core/ShowLibrary.h"

namespace lighting
{
namespace
{
// except lets a rename skip the item being renamed, so renaming "Red" to "Red" keeps "Red" instead
// of giving "Red 2".
template <typename Item>
bool nameTaken (const std::vector<Item>& items, const juce::String& name, const Item* except = nullptr)
{
    for (auto& item : items)
        if (&item != except && item.name == name)
            return true;
    return false;
}

/** A clean name that no sibling has: "Name", else "Name 2", "Name 3"... */
template <typename Item>
juce::String uniqueName (const std::vector<Item>& siblings, const juce::String& wanted, const Item* except = nullptr)
{
    // An empty or all-space name becomes "Untitled". With siblings "Red" and "Red 2" and wanted
    // "Red", the loop tries "Red 2" (taken) and returns "Red 3"; the number is always added to
    // base, never to the last try.
    auto base = ShowLibrary::cleanName (wanted);
    if (base.isEmpty())
        base = "Untitled";

    auto name = base;
    for (int n = 2; nameTaken (siblings, name, except); ++n)
        name = base + " " + juce::String (n);
    return name;
}

// Returns the first match; the pointer points into the vector and goes stale after any insert or
// erase there.
template <typename Item>
Item* findByName (std::vector<Item>& items, const juce::String& name)
{
    for (auto& item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

Preset makeOffPreset()
{
    // The braces value-initialise the levels, so every channel of Off is zero.
    return { ShowLibrary::offPresetName, {} };
}

juce::String levelsToHex (const DmxLevels& levels)
{
    // Group size 0 writes two hex digits per channel with no separators, which levelsFromHex reads
    // back.
    return juce::String::toHexString (levels.data(), (int) levels.size(), 0);
}

DmxLevels levelsFromHex (const juce::String& hex)
{
    DmxLevels levels {};
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    // A short hex string leaves the remaining channels zero, and a longer one is cut to the number
    // of channels.
    std::memcpy (levels.data(), block.getData(), juce::jmin (block.getSize(), levels.size()));
    return levels;
}
} // namespace

ShowLibrary::ShowLibrary()
{
    // shows starts empty, so this inserts "Default Show" and clamps current to 0.
    ensureInvariants();
}

ShowLibrary ShowLibrary::makeStarterLibrary()
{
    ShowLibrary library;

    // A small rig: twelve dimmers on channels 1-12, four RGB wash fixtures on 13-24.
    auto setRange = [] (DmxLevels& levels, int firstChannel, int count, int step, std::uint8_t value)
    {
        for (int i = 0; i < count; ++i)
            levels[(size_t) (firstChannel - 1 + i * step)] = value;
    };

    // Banks go to the loaded show, here "Default Show", and each new bank already holds "Off", so
    // these presets follow it.
    library.addBank ("Stage");
    DmxLevels full {}, warm {}, spot {};
    setRange (full, 1, 12, 1, 255);
    // Warm puts channels 1-6 at 200 and 7-12 at 80; spot lights only channels 6 and 7.
    setRange (warm, 1, 6, 1, 200);
    setRange (warm, 7, 6, 1, 80);
    setRange (spot, 6, 2, 1, 255);
    library.addPreset ("Stage", "Full", &full);
    library.addPreset ("Stage", "Warm", &warm);
    library.addPreset ("Stage", "Spot", &spot);

    library.addBank ("Wash");
    DmxLevels red {}, blue {}, amber {};
    setRange (red, 13, 4, 3, 255);
    setRange (blue, 15, 4, 3, 255);
    setRange (amber, 13, 4, 3, 255);
    // Amber adds 120 on channels 14, 17, 20 and 23 next to the full channels 13, 16, 19 and 22.
    setRange (amber, 14, 4, 3, 120);
    library.addPreset ("Wash", "Red", &red);
    library.addPreset ("Wash", "Blue", &blue);
    library.addPreset ("Wash", "Amber", &amber);

    return library;
}

juce::String ShowLibrary::cleanName (const juce::String& name)
{
    juce::String result;
    // Characters outside 32-255, and DEL (127), become '?', so a tab inside a name or any
    // character above 255 turns into '?'.
    for (auto c : name.trim())
        result += (c >= 32 && c <= 255 && c != 127) ? c : (juce::juce_wchar) '?';
    return result;
}

//==============================================================================
juce::String ShowLibrary::getShowName (int index) const
{
    // An index out of range gives an empty string.
    return juce::isPositiveAndBelow (index, getNumShows()) ? shows[(size_t) index].name : juce::String();
}

bool ShowLibrary::loadShow (const juce::String& name)
{
    // The revision grows even when no show has the name; then current stays as it was.
    ++revision;
    for (size_t i = 0; i < shows.size(); ++i)
    {
        if (shows[i].name == name)
        {
            current = (int) i;
            return true;
        }
    }
    return false;
}

juce::String ShowLibrary::addShow (const juce::String& wantedName)
{
    ++revision;
    // The new show has no banks and default output settings, and it is not loaded.
    Show show { uniqueName (shows, wantedName), {}, {} };
    auto name = show.name;
    shows.push_back (std::move (show));
    return name;
}

std::optional<juce::String> ShowLibrary::renameShow (const juce::String& oldName, const juce::String& wantedName)
{
    ++revision;
    auto* show = findByName (shows, oldName);
    // "Default Show" keeps its name because deleteShow and fromXml fall back to it; renaming
    // another show to "Default Show" gives "Default Show 2".
    if (show == nullptr || oldName == defaultShowName)
        return std::nullopt;
    show->name = uniqueName (shows, wantedName, show);
    return show->name;
}

bool ShowLibrary::deleteShow (const juce::String& name)
{
    ++revision;
    if (name == defaultShowName)
        return false;

    for (size_t i = 0; i < shows.size(); ++i)
    {
        if (shows[i].name == name)
        {
            // The name is kept because erasing shifts the indexes; when the erased show was the
            // loaded one, loadShow fails and "Default Show" is loaded.
            auto currentName = getCurrentShowName();
            shows.erase (shows.begin() + (long) i);
            if (! loadShow (currentName))
                loadShow (defaultShowName);
            return true;
        }
    }
    return false;
}

//==============================================================================
void ShowLibrary::setOutputSettings (DmxOutputSettings settings)
{
    ++revision;
    // Out-of-range numbers go to the nearest end: universe 70000 becomes 65535, latency -250
    // becomes -100; enabled is kept as given.
    settings.universe =
        juce::jlimit (DmxOutputSettings::minUniverse, DmxOutputSettings::maxUniverse, settings.universe);
    settings.lightLatencyMs = juce::jlimit (DmxOutputSettings::minLightLatencyMs, DmxOutputSettings::maxLightLatencyMs,
                                            settings.lightLatencyMs);
    currentShow().output = settings;
}

//==============================================================================
Bank* ShowLibrary::findBank (const juce::String& name)
{
    return findByName (currentShow().banks, name);
}

const Bank* ShowLibrary::findBank (const juce::String& name) const
{
    // The const overload repeats the loop because findByName needs a non-const vector.
    for (auto& bank : currentShow().banks)
        if (bank.name == name)
            return &bank;
    return nullptr;
}

juce::String ShowLibrary::getBankName (int index) const
{
    return juce::isPositiveAndBelow (index, getNumBanks()) ? currentShow().banks[(size_t) index].name : juce::String();
}

juce::String ShowLibrary::addBank (const juce::String& wantedName)
{
    ++revision;
    auto& banks = currentShow().banks;
    // A new bank holds only the zeroed "Off" preset, which keeps the bank invariant.
    Bank bank { uniqueName (banks, wantedName), { makeOffPreset() } };
    auto name = bank.name;
    banks.push_back (std::move (bank));
    return name;
}

std::optional<juce::String> ShowLibrary::renameBank (const juce::String& oldName, const juce::String& wantedName)
{
    ++revision;
    auto* bank = findBank (oldName);
    if (bank == nullptr)
        return std::nullopt;
    // Passing bank as except lets a bank keep its own name.
    bank->name = uniqueName (currentShow().banks, wantedName, bank);
    return bank->name;
}

bool ShowLibrary::deleteBank (const juce::String& name)
{
    ++revision;
    auto& banks = currentShow().banks;
    auto* bank = findBank (name);
    if (bank == nullptr)
        return false;
    // findBank returns a pointer into this same vector, so subtracting data() gives its position.
    banks.erase (banks.begin() + (bank - banks.data()));
    return true;
}

//==============================================================================
int ShowLibrary::getNumPresets (const juce::String& bankName) const
{
    auto* bank = findBank (bankName);
    // A missing bank counts as having no presets.
    return bank != nullptr ? (int) bank->presets.size() : 0;
}

juce::String ShowLibrary::getPresetName (const juce::String& bankName, int index) const
{
    auto* bank = findBank (bankName);
    if (bank == nullptr || ! juce::isPositiveAndBelow (index, (int) bank->presets.size()))
        return {};
    return bank->presets[(size_t) index].name;
}

std::optional<juce::String> ShowLibrary::addPreset (const juce::String& bankName, const juce::String& wantedName,
                                                    const DmxLevels* copyLevels)
{
    ++revision;
    auto* bank = findBank (bankName);
    if (bank == nullptr)
        return std::nullopt;

    // "Off" is among the siblings, so asking for "Off" gives "Off 2".
    Preset preset { uniqueName (bank->presets, wantedName), {} };
    if (copyLevels != nullptr)
        preset.levels = *copyLevels;
    auto name = preset.name;
    bank->presets.push_back (std::move (preset));
    return name;
}

std::optional<juce::String> ShowLibrary::renamePreset (const juce::String& bankName, const juce::String& oldName,
                                                       const juce::String& wantedName)
{
    ++revision;
    auto* bank = findBank (bankName);
    // "Off" cannot be renamed; another preset renamed to "Off" becomes "Off 2".
    if (bank == nullptr || oldName == offPresetName)
        return std::nullopt;
    auto* preset = findByName (bank->presets, oldName);
    if (preset == nullptr)
        return std::nullopt;
    preset->name = uniqueName (bank->presets, wantedName, preset);
    return preset->name;
}

bool ShowLibrary::deletePreset (const juce::String& bankName, const juce::String& name)
{
    ++revision;
    auto* bank = findBank (bankName);
    // Refusing "Off" keeps every bank's first preset in place.
    if (bank == nullptr || name == offPresetName)
        return false;
    auto* preset = findByName (bank->presets, name);
    if (preset == nullptr)
        return false;
    bank->presets.erase (bank->presets.begin() + (preset - bank->presets.data()));
    return true;
}

bool ShowLibrary::setLevel (const juce::String& bankName, const juce::String& presetName, int channel,
                            std::uint8_t level)
{
    ++revision;
    auto* bank = findBank (bankName);
    // Here the channel is an index from 0 to numChannels - 1, unlike setRange's channel numbers;
    // "Off" is refused so it stays all zero.
    if (bank == nullptr || presetName == offPresetName || ! juce::isPositiveAndBelow (channel, numChannels))
        return false;
    auto* preset = findByName (bank->presets, presetName);
    if (preset == nullptr)
        return false;
    preset->levels[(size_t) channel] = level;
    return true;
}

std::optional<DmxLevels> ShowLibrary::getLevels (const juce::String& bankName, const juce::String& presetName) const
{
    // Returns a copy of the levels; a missing bank or preset gives nothing.
    if (auto* bank = findBank (bankName))
        for (auto& preset : bank->presets)
            if (preset.name == presetName)
                return preset.levels;
    return std::nullopt;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> ShowLibrary::toXml() const
{
    // The root records the loaded show by name, and each SHOW holds its output settings and BANK
    // children, each holding PRESET children. "Off" presets are written too, though loading
    // replaces them.
    auto root = std::make_unique<juce::XmlElement> ("LIGHTING");
    root->setAttribute ("version", 1);
    root->setAttribute ("current", getCurrentShowName());

    for (auto& show : shows)
    {
        auto* showXml = root->createNewChildElement ("SHOW");
        showXml->setAttribute ("name", show.name);
        showXml->setAttribute ("dmxOutput", show.output.enabled);
        showXml->setAttribute ("olaUniverse", show.output.universe);
        showXml->setAttribute ("lightLatencyMs", show.output.lightLatencyMs);
        for (auto& bank : show.banks)
        {
            auto* bankXml = showXml->createNewChildElement ("BANK");
            bankXml->setAttribute ("name", bank.name);
            for (auto& preset : bank.presets)
            {
                auto* presetXml = bankXml->createNewChildElement ("PRESET");
                presetXml->setAttribute ("name", preset.name);
                presetXml->setAttribute ("levels", levelsToHex (preset.levels));
            }
        }
    }
    return root;
}

bool ShowLibrary::fromXml (const juce::XmlElement& xml)
{
    ++revision;
    // The revision grows even when the element is rejected, but shows and current are not touched.
    if (! xml.hasTagName ("LIGHTING"))
        return false;

    // Names go through the same rules as names typed in the editor, so a
    // hand-edited file cannot break the invariants.
    std::vector<Show> loaded;
    // Shows are built in a local vector and replace the library only once all of them are read.
    for (auto* showXml : xml.getChildWithTagNameIterator ("SHOW"))
    {
        // Shows stored before DMX output existed (or with a universe that is not a
        // number) send to universe 1; those stored before the light latency existed
        // (or with one that is not a number) send with the sound. Numbers out of
        // range are brought to the nearest end of the range.
        const DmxOutputSettings defaults;
        auto number = [showXml] (const char* attribute, int fallback, int low, int high)
        {
            const auto text = showXml->getStringAttribute (attribute).trim();
            // Only digits and '-' count as a number, so "12abc" or "1 2" fall back to the default,
            // and an empty attribute does too.
            const auto valid = text.isNotEmpty() && text.containsOnly ("-0123456789");
            return juce::jlimit (low, high, valid ? text.getIntValue() : fallback);
        };
        // Names are made unique against the shows read so far, so a second "Tour" in the file
        // becomes "Tour 2"; a missing dmxOutput attribute keeps the default enabled.
        Show show { uniqueName (loaded, showXml->getStringAttribute ("name")),
                    {},
                    { showXml->getBoolAttribute ("dmxOutput", defaults.enabled),
                      number ("olaUniverse", defaults.universe, DmxOutputSettings::minUniverse,
                              DmxOutputSettings::maxUniverse),
                      number ("lightLatencyMs", defaults.lightLatencyMs, DmxOutputSettings::minLightLatencyMs,
                              DmxOutputSettings::maxLightLatencyMs) } };
        for (auto* bankXml : showXml->getChildWithTagNameIterator ("BANK"))
        {
            Bank bank { uniqueName (show.banks, bankXml->getStringAttribute ("name")), {} };
            for (auto* presetXml : bankXml->getChildWithTagNameIterator ("PRESET"))
            {
                // A stored "Off" is read like any preset here; ensureInvariants then swaps it for
                // a zeroed one, so any levels it had are lost.
                Preset preset { uniqueName (bank.presets, presetXml->getStringAttribute ("name")),
                                levelsFromHex (presetXml->getStringAttribute ("levels")) };
                bank.presets.push_back (std::move (preset));
            }
            show.banks.push_back (std::move (bank));
        }
        loaded.push_back (std::move (show));
    }

    shows = std::move (loaded);
    // current is reset before ensureInvariants since the old index may not fit the new shows; the
    // saved current name is then loaded, else "Default Show".
    current = 0;
    ensureInvariants();
    if (! loadShow (xml.getStringAttribute ("current")))
        loadShow (defaultShowName);
    return true;
}

void ShowLibrary::ensureInvariants()
{
    if (findByName (shows, defaultShowName) == nullptr)
        shows.insert (shows.begin(), Show { defaultShowName, {}, {} });

    for (auto& show : shows)
    {
        for (auto& bank : show.banks)
        {
            auto& presets = bank.presets;
            // Names are unique within a bank, so at most one "Off" exists; it is removed and a
            // zeroed one is put first, wherever it stood.
            auto off =
                std::find_if (presets.begin(), presets.end(), [] (const Preset& p) { return p.name == offPresetName; });
            if (off != presets.end())
                presets.erase (off);
            presets.insert (presets.begin(), makeOffPreset());
        }
    }

    // shows holds at least "Default Show" here, so the range is never empty.
    current = juce::jlimit (0, (int) shows.size() - 1, current);
}

} // namespace lighting
