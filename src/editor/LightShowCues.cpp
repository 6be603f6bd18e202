/*
 * Reads a lightshow's cue and memo rows into timeline objects and checks the cues against the
 * connected lighting controller's banks and presets. It then turns the objects into playback items
 * and compiles a schedule from them. read fills Objects with the cues first, then the memos, each
 * memo preceded by its count-in beats, and collects problem lines along the way. playbackItems
 * maps each object to an Item of the matching kind in the same order. compile adds the lightshow's
 * tempo and trims and builds a CueSchedule from the result.
 */
#include "editor/LightShowCues.h"

#include "data/DbModels.h"
#include "data/RaDatabase.h"
#include "data/SqlText.h"
#include "lighting/VovirLink.h"

#include <map>

namespace
{
/** The lighting controller's banks and presets, read once per refresh. */
class ControllerNames final
{
public:
    // The bank names are fetched on the first call and reused for the rest of one read. This is
    // only used while vovirApi is set, because read calls the check only then.
    bool hasBank (const juce::String& bank)
    {
        if (! banksRead)
        {
            for (int i = 0; i < vovirApi->getNumBanks(); ++i)
                banks.add (vovir::nameFromController (vovirApi->getBankName (i)));
            banksRead = true;
        }
        return banks.contains (bank);
    }

    bool hasPreset (const juce::String& bank, const juce::String& preset)
    {
        // Presets are cached per bank. A bank with no presets caches an empty list and is not
        // asked again.
        auto found = presets.find (bank);
        if (found == presets.end())
        {
            juce::StringArray names;
            const auto* bankBytes = bank.toRawUTF8();
            for (int i = 0; i < vovirApi->getNumPresets (bankBytes); ++i)
                names.add (vovir::nameFromController (vovirApi->getPresetName (bankBytes, i)));
            found = presets.emplace (bank, names).first;
        }
        return found->second.contains (preset);
    }

private:
    bool banksRead = false;
    juce::StringArray banks;
    std::map<juce::String, juce::StringArray> presets;
};

/** Marks the cue invalid, adding its problem line once, when the controller's
    current show lacks its bank, its preset, or (timed cues) the bank's "Off". */
void checkBankAndPreset (TimelineCue& cue, ControllerNames& names, juce::String& problems)
{
    juce::String line;

    // Only the first failing check produces a line, so a missing bank hides any missing preset.
    if (! names.hasBank (cue.bankName))
        line = "*  Lighting bank '" + cue.bankName + "' does not exist.";
    else if (! names.hasPreset (cue.bankName, cue.presetName))
        line = "*  Lighting preset '" + cue.bankName + " | " + cue.presetName + "' not found.";
    else if (! cue.isPointCue() && ! names.hasPreset (cue.bankName, "Off"))
        line = "*  Lighting bank '" + cue.bankName + "' requires an 'Off' preset.";

    if (line.isEmpty())
        return;

    cue.valid = false;
    // Two cues with the same missing bank are both marked invalid, but the line appears only once.
    if (! problems.contains (line))
        problems += (problems.isEmpty() ? "" : "\n") + line;
}

/** A database float column, widened as the record models read it. */
double readTime (const CppSQLite3Query& row, int column)
{
    // Narrowing to float first gives the value a float model field would hold. For example, a
    // stored 0.1 comes back as 0.100000001490116.
    return (double) (float) row.getFloatField (column);
}

int readChunkId (const CppSQLite3Query& row, int column)
{
    const auto id = row.getIntField (column);
    // An id of 0 becomes -1, the "no chunk" value that playback and the memo options test for.
    return id == 0 ? -1 : id;
}

/** The count-in beats before a memo, one beat each, counting down to it. */
void addCountIns (const TimelineMemo& memo, float bpm, std::vector<std::unique_ptr<TimelineObj>>& objects)
{
    // A count-in of zero or a non-positive tempo adds no beats and avoids dividing by zero.
    if (memo.countIn <= 0 || bpm <= 0)
        return;

    // For example, at bpm 120 a beat is 0.5 s. A memo at 10.0 with countIn 3 gets beats at 8.5,
    // 9.0 and 9.5, with texts starting "3    2    1    ", "2    1    " and "1    ", each followed
    // by two newlines and the memo's text.
    const auto beat = 60.0 / bpm;
    const auto n = memo.countIn;

    for (int k = 0; k < n; ++k)
    {
        auto countIn = std::make_unique<TimelineCountIn>();
        countIn->time = memo.time - n * beat + k * beat;
        countIn->origTime = countIn->time;
        countIn->duration = beat;

        juce::String text;
        for (int number = n - k; number >= 1; --number)
            text << number << "    ";
        countIn->countInText = text + "\n\n" + memo.getDisplayText();

        // The beats are pushed before their memo, so they precede it in the object order.
        objects.push_back (std::move (countIn));
    }
}
} // namespace

namespace LightShowCues
{
Objects read (int lightShowId, float bpm)
{
    Objects result;
    auto& objects = result.objects;
    auto& db = *RaDatabase::getInstance();
    ControllerNames names;

    // Cues that start at the same time are ordered by duration.
    db.forEachRow (formatSql ("SELECT VovirCueID,CueTime,CueDuration,FadeInTime,FadeOutTime,BankName,PresetName "
                              "FROM VovirCues WHERE LightShowID=%d ORDER BY CueTime,CueDuration",
                              { lightShowId }),
                   [&] (const CppSQLite3Query& row)
                   {
                       auto cue = std::make_unique<TimelineCue>();
                       cue->lightShowId = lightShowId;
                       cue->dbId = row.getIntField (0);
                       cue->time = cue->origTime = readTime (row, 1);
                       cue->duration = readTime (row, 2);
                       cue->fadeIn = readTime (row, 3);
                       cue->fadeOut = readTime (row, 4);
                       cue->bankName = row.getStringField (5);
                       cue->presetName = row.getStringField (6);
                       cue->calcLabelWidth();
                       // Without a controller the cues are not checked, and they keep the valid
                       // flag they were constructed with.
                       if (vovirApi != nullptr)
                           checkBankAndPreset (*cue, names, result.problems);
                       objects.push_back (std::move (cue));
                   });

    db.forEachRow (formatSql ("SELECT ShowMemoID,MemoTime,ShortName,Memo,CountIn,StartMidiEventID,EndMidiEventID,"
                              "MemoLength FROM ShowMemos WHERE LightShowID=%d ORDER BY MemoTime",
                              { lightShowId }),
                   [&] (const CppSQLite3Query& row)
                   {
                       auto memo = std::make_unique<TimelineMemo>();
                       memo->lightShowId = lightShowId;
                       memo->dbId = row.getIntField (0);
                       memo->time = memo->origTime = readTime (row, 1);
                       memo->shortName = row.getStringField (2);
                       memo->memoText = row.getStringField (3);
                       memo->countIn = row.getIntField (4);
                       memo->startMidiEventId = readChunkId (row, 5);
                       memo->endMidiEventId = readChunkId (row, 6);
                       memo->duration = readTime (row, 7);

                       // The count-ins are built before the memo object is moved into the list.
                       addCountIns (*memo, bpm, objects);
                       objects.push_back (std::move (memo));
                   });

    return result;
}

std::vector<CuePlayback::Item> playbackItems (const std::vector<std::unique_ptr<TimelineObj>>& objects)
{
    std::vector<CuePlayback::Item> items;
    // There is one item per object, in the same order. Fields that do not belong to an item's kind
    // keep the Item defaults.
    items.reserve (objects.size());
    for (auto& obj : objects)
    {
        CuePlayback::Item item;
        item.time = obj->time;
        item.duration = obj->duration;
        item.valid = obj->valid;
        switch (obj->getType())
        {
            case cueType:
                item.kind = CuePlayback::Item::Kind::cue;
                item.bank = obj->bankName;
                item.preset = obj->presetName;
                item.fadeIn = obj->fadeIn;
                item.fadeOut = obj->fadeOut;
                break;

            case memoType:
            {
                const auto& memo = static_cast<const TimelineMemo&> (*obj);
                item.kind = CuePlayback::Item::Kind::memo;
                item.text = memo.getDisplayText();
                item.startMidiEventId = memo.startMidiEventId;
                item.endMidiEventId = memo.endMidiEventId;
                break;
            }

            case countInType:
                item.kind = CuePlayback::Item::Kind::countIn;
                item.text = static_cast<const TimelineCountIn&> (*obj).countInText;
                break;
        }
        items.push_back (std::move (item));
    }
    return items;
}

juce::String sourceOf (int lightShowId, const juce::String& audioPath)
{
    // For example, lightshow 7 playing over "a.wav" gives "7:a.wav".
    return juce::String (lightShowId) + ":" + audioPath;
}

std::unique_ptr<const CueSchedule> compile (int lightShowId, double sampleRate, double trackLength)
{
    auto* db = RaDatabase::getInstanceWithoutCreating();
    // A missing or closed database yields no schedule, and it is not created here.
    if (lightShowId <= 0 || db == nullptr || ! db->isDbOpen())
        return nullptr;

    const LightShowModel lightShow (lightShowId);
    if (vovirApi != nullptr)
    {
        const auto wanted = lightShow.getStringField ("VovirShowName");
        // An empty VovirShowName skips the show check.
        if (wanted.isNotEmpty() && wanted != vovir::nameFromController (vovirApi->getCurrentShowName()))
            return nullptr;
    }

    // As the editor has them once it loaded the lightshow (Timeline::loadLightShow).
    const auto bpm = lightShow.getFloatField ("Tempo");
    const auto trimStart = (double) lightShow.getFloatField ("TrimStart");
    const auto trimEnd = (double) lightShow.getFloatField ("TrimEnd");
    const auto objects = read (lightShowId, bpm);
    // For example, a 180 s track with TrimEnd 5 ends playback at 175. An unknown length (0 or
    // less) passes -1.
    const auto trimmedEnd = trackLength > 0.0 ? trackLength - trimEnd : -1.0;
    return std::make_unique<const CueSchedule> (playbackItems (objects.objects), sampleRate, trimStart, trimmedEnd);
}
} // namespace LightShowCues
