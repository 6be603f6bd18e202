/*
 * Maps single database rows to small model objects that keep only a table name, an id column and a
 * row id, and builds SQL text for every read and write through the shared RaDatabase instance.
 * Reads go through readFirstColumn, which turns a query with no statement or no columns into the
 * read type's default value. Writes first read the stored value and stop when it already matches;
 * otherwise they run an UPDATE inside a chunk-messages journal scope and then notify observers
 * with the table and id. Create methods insert a row, read last_insert_rowid into id and only then
 * notify. Multi-row edits such as adding a memo or set element, copying a lightshow, or deleting a
 * lightshow or MIDI chunk each run inside one named ScopedTransaction, committed after their last
 * statement.
 */
#include "data/DbModels.h"

namespace
{
RaDatabase& database()
{
    // Every model reads and writes through this one shared instance, so all of them use the same
    // connection.
    return *RaDatabase::getInstance();
}

/** Runs a query and gives its first row's column 0 through the read rule; an
    empty result (an error the user was already shown) reads as neutral instead
    of raising to callers that cannot handle it. */
template <typename Read>
auto readFirstColumn (const juce::String& sql, Read read) -> decltype (read (std::declval<const CppSQLite3Query&>()))
{
    auto query = database().execQuery (sql);
    // The {} return value-initialises the read rule's result type: an int read gives 0, a float
    // read 0.0, a String read empty text and an optional read none.
    if (! query.hasStatement() || query.numFields() < 1)
        return {};
    // The rule reads column 0 of the query as it stands; only the rule in getTimecodeHour checks
    // eof and NULL itself.
    return read (query);
}

template <typename Model>
std::vector<Model> listModels (const juce::String& sql)
{
    std::vector<Model> result;
    // Each row's column 0 is handed to Model's int constructor as a row id, so every query passed
    // here must select the id column first. The vector keeps the query's ORDER BY.
    database().forEachRow (sql, [&] (auto& row) { result.emplace_back (row.getIntField (0)); });
    return result;
}
} // namespace

//==============================================================================
juce::String DbModel::selectFieldSql (const juce::String& field) const
{
    // "SELECT <field> FROM <table> WHERE <id column> = <id>", the shape the
    // connection recognises and serves from a prepared statement.
    juce::String sql;
    // Reserves the three names' byte lengths plus 40 for the fixed keywords and the id's digits.
    // For example, field Name, table AudioFiles and id column AudioFileID reserve 4 + 10 + 11 + 40
    // = 65 bytes.
    sql.preallocateBytes (
        (size_t) (field.getNumBytesAsUTF8() + table.getNumBytesAsUTF8() + idColumn.getNumBytesAsUTF8() + 40));
    sql << "SELECT " << field << " FROM " << table << " WHERE " << idColumn << " = " << id;
    return sql;
}

int DbModel::getIntField (const juce::String& field) const
{
    return readFirstColumn (selectFieldSql (field), [] (auto& q) { return q.getIntField (0); });
}

float DbModel::getFloatField (const juce::String& field) const
{
    // The library's double is narrowed to float here, and setFloatField compares against this
    // narrowed value.
    return readFirstColumn (selectFieldSql (field), [] (auto& q) { return (float) q.getFloatField (0); });
}

juce::String DbModel::getStringField (const juce::String& field) const
{
    return readFirstColumn (selectFieldSql (field), [] (auto& q) { return q.getStringField (0); });
}

namespace
{
/** A write of a chunk's message is journaled like every other edit. */
RaDatabase::ScopedChunkMessagesJournal journalFor (const DbModel& model)
{
    // The flag is true only for MidiMessages rows. The returned scope lives until the calling
    // setter returns, so it spans both its UPDATE and its notify.
    return RaDatabase::ScopedChunkMessagesJournal (database(), model.table == "MidiMessages");
}
} // namespace

void DbModel::setIntField (const juce::String& field, int value, DbChangeType)
{
    // When the stored value already matches, the database is not touched and observers are not
    // told, so setting the same value again is silent.
    if (getIntField (field) == value)
        return;

    const auto journal = journalFor (*this);
    database().execQuery (formatSql ("UPDATE %s SET %s=%d WHERE %s=%d", { table, field, value, idColumn, id }));
    notify();
}

void DbModel::setFloatField (const juce::String& field, float value, DbChangeType)
{
    // Exact float equality, comparing against the stored value read back as float.
    if (std::equal_to<float>() (getFloatField (field), value))
        return;

    const auto journal = journalFor (*this);
    database().execQuery (formatSql ("UPDATE %s SET %s=%f WHERE %s=%d", { table, field, value, idColumn, id }));
    notify();
}

void DbModel::setStringField (const juce::String& field, const juce::String& value, DbChangeType)
{
    if (getStringField (field) == value)
        return;

    const auto journal = journalFor (*this);
    // The text is cleaned by cleanedForDb and placed between single quotes. This UPDATE is
    // concatenated directly, while the int and float setters go through formatSql.
    database().execQuery ("UPDATE " + table + " SET " + field + "='" + cleanedForDb (value) + "' WHERE " + idColumn
                          + "=" + juce::String (id));
    notify();
}

void DbModel::setFieldNull (const juce::String& field, DbChangeType)
{
    // No read-before-write here, because a NULL reads back as 0 or empty text and could not be
    // told apart from a stored zero.
    const auto journal = journalFor (*this);
    database().execQuery (formatSql ("UPDATE %s SET %s=NULL WHERE %s=%d", { table, field, idColumn, id }));
    notify();
}

void DbModel::notify()
{
    // Observers always get dbChangeAny, since every setter leaves its DbChangeType argument
    // unnamed and unused.
    database().notifyObservers (table.toRawUTF8(), id, dbChangeAny);
}

void DbModel::takeNewId()
{
    // last_insert_rowid belongs to the connection, so this must run on the shared connection right
    // after the INSERT it reports and before any other insert.
    id = database().querySingleInt ("SELECT last_insert_rowid()");
}

//==============================================================================
juce::String AudioFileModel::getDesc() const
{
    auto name = getStringField ("Name");
    // A click track is an AudioFiles row whose MainAudioFileID holds this row's id. Any such id
    // above 0 adds the suffix.
    if (getClickTrackID() > 0)
        name << " | CLICK";
    return name;
}

int AudioFileModel::getClickTrackID() const
{
    // The column's default of 0 means a row points at no main file, so only rows set to this id
    // match.
    return database().querySingleInt (
        formatSql ("SELECT AudioFileID FROM AudioFiles WHERE MainAudioFileID=%d", { id }));
}

std::vector<LightShowModel> AudioFileModel::getLightShows() const
{
    return listModels<LightShowModel> (formatSql ("SELECT LightShowID FROM LightShows WHERE AudioFileID=%d", { id }));
}

juce::String AudioFileModel::getFolder() const
{
    auto path = getStringField ("Path");
    // For example, /media/Songs/a.wav gives /media/Songs. A path without a slash gives empty text,
    // and so does /a.wav, because its slash sits at index 0.
    auto slash = path.lastIndexOfChar ('/');
    return slash < 0 ? juce::String() : path.substring (0, slash);
}

//==============================================================================
void LightShowModel::createLightShow (int audioFileId, juce::String name, juce::String vovirShowName, juce::String note,
                                      float tempo)
{
    // The three texts are by-value copies, cleaned in place before being placed between single
    // quotes in the INSERT.
    cleanStringForDb (name);
    cleanStringForDb (vovirShowName);
    cleanStringForDb (note);

    database().execQuery (formatSql ("INSERT INTO LightShows(AudioFileID, Name, VovirShowName, Note, Tempo) "
                                     "VALUES(%d,'%s','%s','%s',%f)",
                                     { audioFileId, name, vovirShowName, note, tempo }));
    // The new id is taken before notify, so observers hear about the inserted row and not about id
    // 0.
    takeNewId();
    notify();
}

std::vector<VovirCueModel> LightShowModel::getCues() const
{
    // Start time first, with duration breaking ties, so callers get the cues in playback order.
    return listModels<VovirCueModel> (
        formatSql ("SELECT VovirCueID FROM VovirCues WHERE LightShowID=%d ORDER BY CueTime,CueDuration", { id }));
}

std::vector<ShowMemoModel> LightShowModel::getMemos() const
{
    return listModels<ShowMemoModel> (
        formatSql ("SELECT ShowMemoID FROM ShowMemos WHERE LightShowID=%d ORDER BY MemoTime", { id }));
}

void LightShowModel::addMemo (juce::String shortName, juce::String memo, float memoTime, int countIn,
                              int startMidiEventId, int endMidiEventId, float memoLength)
{
    auto& db = database();
    // The INSERT and both link-column writes share one named transaction, committed only after
    // both links are set.
    RaDatabase::ScopedTransaction step (db, "Add Memo");

    cleanStringForDb (memo);
    cleanStringForDb (shortName);
    db.execQuery (formatSql ("INSERT INTO ShowMemos(LightShowID,ShortName,Memo,MemoTime,MemoLength,CountIn) "
                             "VALUES(%d,'%s','%s',%f,%f,%d)",
                             { id, shortName, memo, memoTime, memoLength, countIn }));

    // The new row is addressed through a temporary ShowMemoModel so that the generic setters can
    // write its link columns.
    ShowMemoModel newMemo (db.querySingleInt ("SELECT last_insert_rowid()"));

    // Only -1 stores NULL; any other value, 0 included, goes through setIntField. On the fresh row
    // that column is NULL and reads as 0, so setting 0 skips the write and the column stays NULL.
    if (startMidiEventId == -1)
        newMemo.setFieldNull ("StartMidiEventID");
    else
        newMemo.setIntField ("StartMidiEventID", startMidiEventId);

    if (endMidiEventId == -1)
        newMemo.setFieldNull ("EndMidiEventID");
    else
        newMemo.setIntField ("EndMidiEventID", endMidiEventId);

    step.commit();
}

int LightShowModel::getNumDependentSets() const
{
    // Counts SetElements rows, one per place in a set, so a lightshow placed twice in one set
    // counts 2.
    return database().querySingleInt (
        formatSql ("SELECT COUNT(SetElementID) FROM SetElements WHERE LightShowID=%d", { id }));
}

LightShowModel LightShowModel::copyLightShow (const juce::String& name, const juce::String& note)
{
    auto& db = database();
    // The new row and every copied cue and memo are made inside one transaction, committed after
    // the last memo.
    RaDatabase::ScopedTransaction step (db, "Copy Lightshow");

    LightShowModel copy;
    // The copy keeps this show's audio file, Vovir show name and tempo, and takes its name and
    // note from the caller.
    copy.createLightShow (getIntField ("AudioFileID"), name, getStringField ("VovirShowName"), note,
                          getFloatField ("Tempo"));

    for (auto& cue : getCues())
    {
        VovirCueModel newCue;
        // Each cue is inserted anew under the copy's id, with its values read from the source
        // column by column, so the copied cues get new ids.
        newCue.createCue (copy.id, cue.getFloatField ("CueTime"), cue.getFloatField ("CueDuration"),
                          cue.getFloatField ("FadeInTime"), cue.getFloatField ("FadeOutTime"),
                          cue.getStringField ("BankName"), cue.getStringField ("PresetName"));
    }

    for (auto& memo : getMemos())
    {
        ShowMemoModel newMemo;
        // Unlinked memo ends are NULL, which reads as 0, and createMemo stores anything below 1 as
        // NULL, so unlinked ends stay unlinked in the copy.
        newMemo.createMemo (copy.id, memo.getFloatField ("MemoTime"), memo.getStringField ("ShortName"),
                            memo.getStringField ("Memo"), memo.getIntField ("CountIn"),
                            memo.getIntField ("StartMidiEventID"), memo.getIntField ("EndMidiEventID"),
                            memo.getFloatField ("MemoLength"));
    }

    step.commit();
    return copy;
}

void LightShowModel::deleteLightShow()
{
    auto& db = database();
    RaDatabase::ScopedTransaction step (db, "Delete Lightshow");
    // The cues and memos are deleted first, then the lightshow row itself, all inside one
    // committed step.
    db.execQuery (formatSql ("DELETE FROM VovirCues WHERE lightShowID=%d", { id }));
    db.execQuery (formatSql ("DELETE FROM ShowMemos WHERE lightShowID=%d", { id }));
    db.execQuery (formatSql ("DELETE FROM LightShows WHERE lightShowID=%d", { id }));
    step.commit();
}

//==============================================================================
void VovirCueModel::createCue (int lightShowId, float cueTime, float cueDuration, float fadeIn, float fadeOut,
                               juce::String bankName, juce::String presetName)
{
    cleanStringForDb (bankName);
    cleanStringForDb (presetName);

    // Times go in through %f and the cleaned names between quotes, followed by takeNewId and
    // notify as in the other create methods.
    database().execQuery (formatSql ("INSERT INTO VovirCues(LightShowID, CueTime, CueDuration, FadeInTime, "
                                     "FadeOutTime, BankName, PresetName) VALUES(%d, %f, %f, %f, %f, '%s', '%s')",
                                     { lightShowId, cueTime, cueDuration, fadeIn, fadeOut, bankName, presetName }));
    takeNewId();
    notify();
}

void VovirCueModel::deleteCue()
{
    database().execQuery (formatSql ("DELETE FROM VovirCues WHERE VovirCueID=%d", { id }));
}

//==============================================================================
void ShowMemoModel::createMemo (int lightShowId, float memoTime, juce::String shortName, juce::String memo, int countIn,
                                int startMidiEventId, int endMidiEventId, float memoLength)
{
    cleanStringForDb (shortName);
    cleanStringForDb (memo);

    auto sql = juce::String ("INSERT INTO ShowMemos(LightShowID, MemoTime, MemoLength, ShortName, Memo, CountIn) "
                             "VALUES($1, $2, $3, '$4', '$5', $6)");
    // Placeholders are replaced in order; the texts go in last so that a "$"
    // inside a memo can never be taken for a later placeholder.
    sql = sql.replace ("$1", juce::String (lightShowId))
              .replace ("$2", juce::String (memoTime))
              .replace ("$3", juce::String (memoLength))
              .replace ("$6", juce::String (countIn));
    sql = sql.replace ("'$4', '$5'", "'" + shortName + "', '" + memo + "'");

    // The row is inserted without its link columns; takeNewId then gives this model the new id, so
    // the setters below write to that row.
    database().execQuery (sql);
    takeNewId();

    // Only ids of 1 or more are stored here; 0 and -1 both become NULL, whereas addMemo turns only
    // -1 into NULL.
    if (startMidiEventId >= 1)
        setIntField ("StartMidiEventID", startMidiEventId);
    else
        setFieldNull ("StartMidiEventID");

    if (endMidiEventId >= 1)
        setIntField ("EndMidiEventID", endMidiEventId);
    else
        setFieldNull ("EndMidiEventID");

    // Observers hear about the new row three times in all: once from each link write above (a
    // fresh NULL reads as 0, so an id of 1 or more always differs) and once here.
    notify();
}

void ShowMemoModel::deleteMemo()
{
    database().execQuery (formatSql ("DELETE FROM ShowMemos WHERE ShowMemoID=%d", { id }));
}

//==============================================================================
void SetModel::createSet (juce::String name, juce::String folder)
{
    cleanStringForDb (name);
    cleanStringForDb (folder);
    // Same pattern as the other create methods: clean the texts, INSERT, take the new id, then
    // notify.
    database().execQuery (formatSql ("INSERT INTO Sets(Name, Folder) VALUES('%s','%s')", { name, folder }));
    takeNewId();
    notify();
}

std::vector<SetElementModel> SetModel::getSetElements() const
{
    // Ordered by PlayOrder, with the element id breaking ties, so elements that share a place keep
    // a fixed order.
    return listModels<SetElementModel> (
        formatSql ("SELECT SetElementID FROM SetElements WHERE SetID=%d ORDER BY PlayOrder,SetElementID", { id }));
}

void SetModel::addSetElement (int lightShowId, int playOrder, bool autoStart, bool loop, int colour)
{
    auto& db = database();
    // Renumbering the existing elements and the INSERT share one transaction.
    RaDatabase::ScopedTransaction step (db, "Add Song To Set");

    // Existing elements get dense places 0, 1, 2 in their current order, and those at or after the
    // wanted place move up one to leave it free. For example, with three elements and playOrder 1
    // they become 0, 2 and 3, and the new row takes 1.
    auto elements = getSetElements();
    for (size_t j = 0; j < elements.size(); ++j)
    {
        // Compared unsigned: a negative place lies above every index.
        auto index = (int) j;
        // For example, a playOrder of -1 reads as 4294967295, so every element keeps its own
        // index.
        elements[j].setIntField ("PlayOrder", (unsigned int) j < (unsigned int) playOrder ? index : index + 1);
    }

    // The booleans are stored as 1 or 0.
    db.execQuery (formatSql ("INSERT INTO SetElements(SetID,LightShowID,PlayOrder,AutoStart, Loop, Colour) "
                             "VALUES(%d,%d,%d,%d,%d,%d)",
                             { id, lightShowId, playOrder, autoStart ? 1 : 0, loop ? 1 : 0, colour }));
    db.execQuery ("SELECT last_insert_rowid()");

    step.commit();
}

void SetModel::removeAllElements()
{
    // Removes only this set's elements; the Sets row itself stays.
    database().execQuery (formatSql ("DELETE FROM SetElements WHERE SetID=%d", { id }));
}

void SetModel::deleteSet()
{
    // The elements are removed before the Sets row.
    removeAllElements();
    database().execQuery (formatSql ("DELETE FROM Sets WHERE SetID=%d", { id }));
}

void SetElementModel::deleteElement()
{
    database().execQuery (formatSql ("DELETE FROM SetElements WHERE SetElementID=%d", { id }));
}

std::optional<int> SetElementModel::getTimecodeHour() const
{
    auto& db = database();
    // A library that never stored an hour lacks the column. Checking first avoids a SELECT on a
    // missing column, and the answer is then none.
    if (! db.hasColumn (table, timecodeHourColumn))
        return std::nullopt;
    return readFirstColumn (selectFieldSql (timecodeHourColumn),
                            [] (auto& q) -> std::optional<int>
                            {
                                // A missing row or a NULL gives none. Any stored value is clamped,
                                // so 25 reads as 23 and -3 reads as 0.
                                if (q.eof() || q.fieldIsNull (0))
                                    return std::nullopt;
                                return juce::jlimit (0, 23, q.getIntField (0));
                            });
}

void SetElementModel::setTimecodeHour (std::optional<int> hour)
{
    // The wanted hour is clamped before the comparison, so setting 30 when 23 is stored changes
    // nothing and tells nobody.
    if (getTimecodeHour() == (hour.has_value() ? std::optional<int> (juce::jlimit (0, 23, *hour)) : hour))
        return;
    // The column is added on the first write only; if adding it fails, nothing is written.
    if (! database().addColumnIfMissing (table, timecodeHourColumn, "integer"))
        return;
    if (! hour.has_value())
    {
        setFieldNull (timecodeHourColumn);
        return;
    }
    // Written whatever reads back now: a NULL reads as 0 too.
    database().execQuery (formatSql ("UPDATE %s SET %s=%d WHERE %s=%d", { table, juce::String (timecodeHourColumn),
                                                                          juce::jlimit (0, 23, *hour), idColumn, id }));
    notify();
}

//==============================================================================
bool MidiEventModel::doesEventExist (juce::String category, juce::String name)
{
    // Both texts are cleaned the same way as in createMidiEvent, so the comparison text is built
    // like the inserted text.
    cleanStringForDb (category);
    cleanStringForDb (name);
    auto query = database().execQuery (
        formatSql ("SELECT MidiEventID FROM MidiEvents WHERE Category='%s' AND Name='%s'", { category, name }));
    // True when at least one chunk has this category and name. A query without a statement counts
    // as none.
    return query.hasStatement() && ! query.eof();
}

void MidiEventModel::createMidiEvent (juce::String category, juce::String name)
{
    cleanStringForDb (category);
    cleanStringForDb (name);
    // The INSERT lists Name before Category, so the values follow that order, the reverse of the
    // parameters.
    database().execQuery (formatSql ("INSERT INTO MidiEvents(Name, Category) VALUES('%s','%s')", { name, category }));
    takeNewId();
    notify();
}

bool MidiEventModel::getMidiEvent (int eventId)
{
    auto query =
        database().execQuery (formatSql ("SELECT MidiEventID FROM MidiEvents WHERE MidiEventID=%d", { eventId }));
    // The id is looked up rather than assumed. When nothing matches, false is returned and this
    // model's id is left as it was.
    if (! query.hasStatement() || query.eof())
        return false;

    id = query.getIntField (0);
    return true;
}

juce::String MidiEventModel::getFullName() const
{
    return getStringField ("Category") + ": " + getStringField ("Name");
}

std::vector<MidiMessageModel> MidiEventModel::getMidiMessages() const
{
    // Messages with an empty OutDevice sort after all others, then by time, device, channel and
    // message value.
    return listModels<MidiMessageModel> (
        formatSql ("SELECT MidiMessageID FROM MidiMessages WHERE MidiEventID=%d ORDER BY CASE OutDevice WHEN '' "
                   "THEN 1 ELSE 0 END, Time,OutDevice,Channel,Message",
                   { id }));
}

void MidiEventModel::addMidiMessage (float time, juce::String outDevice, int channel, int message, int data1, int data2)
{
    cleanStringForDb (outDevice);
    // Opens the journal scope with the database alone, where the DbModel setters pass the table
    // test as a second argument.
    const RaDatabase::ScopedChunkMessagesJournal journal (database());
    database().execQuery (formatSql ("INSERT INTO MidiMessages(MidiEventID,Time,OutDevice,Channel,Message,Data1,Data2) "
                                     "VALUES(%d,%f,'%s',%d,%d,%d,%d)",
                                     { id, time, outDevice, channel, message, data1, data2 }));
    database().execQuery ("SELECT last_insert_rowid()");
}

int MidiEventModel::getNumDependentMemos() const
{
    // Counts memos linked to this chunk at either end. A memo linked at both ends counts once,
    // because COUNT counts rows.
    return database().querySingleInt (formatSql (
        "SELECT COUNT(ShowMemoID) FROM ShowMemos WHERE StartMidiEventID=%d OR EndMidiEventID=%d", { id, id }));
}

void MidiEventModel::removeAllMessages()
{
    const RaDatabase::ScopedChunkMessagesJournal journal (database());
    database().execQuery (formatSql ("DELETE FROM MidiMessages WHERE MidiEventID=%d", { id }));
}

void MidiEventModel::deleteMidiEvent()
{
    auto& db = database();
    RaDatabase::ScopedTransaction step (db, "Delete MIDI Chunk");
    // The messages go with the chunk; undoing the deletion brings them back.
    const RaDatabase::ScopedChunkMessagesJournal journal (db);
    // removeAllMessages opens its own journal scope nested inside this one.
    removeAllMessages();
    db.execQuery (formatSql ("DELETE FROM MidiEvents WHERE MidiEventID=%d", { id }));
    step.commit();
}

void MidiMessageModel::deleteMessage()
{
    const RaDatabase::ScopedChunkMessagesJournal journal (database());
    database().execQuery (formatSql ("DELETE FROM MidiMessages WHERE MidiMessageID=%d", { id }));
}
