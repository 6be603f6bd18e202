#include "data/RaDatabase.h"

#include "data/DatabaseBoxes.h"
#include "data/SqlText.h"
#include "ui/UserDialogs.h"

// The undo journal: temporary triggers record, for every change to a journaled
// table, the statement that reverses it (UndoStack); undo and redo replay those
// statements step by step inside one transaction each.

void RaDatabase::addUndoTriggers (const juce::String& table)
{
    juce::StringArray columns;
    forEachRow ("PRAGMA table_info('" + table + "')", [&] (auto& row) { columns.add (row.getStringField (1)); });

    // An older file may not have the table yet (the upgrade adds it and opens
    // the file again); there is nothing to journal then, and nothing to report.
    if (columns.isEmpty())
        return;

    juce::StringArray updateList, valueList;
    for (auto& c : columns)
    {
        updateList.add (c + "='||quote(old." + c + ")||'");
        valueList.add ("||quote(old." + c + ")||");
    }

    execDML ("CREATE TEMP TRIGGER _" + table + "_it AFTER INSERT ON " + table + " BEGIN "
             + "INSERT INTO UndoStack VALUES(NULL, 'DELETE FROM " + table + " WHERE rowid='||new.rowid); " + "END;");

    execDML ("CREATE TEMP TRIGGER _" + table + "_ut AFTER UPDATE ON " + table + " BEGIN "
             + "INSERT INTO UndoStack VALUES(NULL, 'UPDATE " + table + " " + "SET " + updateList.joinIntoString (",")
             + " WHERE rowid='||old.rowid); END;");

    execDML ("CREATE TEMP TRIGGER _" + table + "_dt BEFORE DELETE ON " + table + " BEGIN "
             + "INSERT INTO UndoStack VALUES(NULL, 'INSERT INTO " + table + "(rowid," + columns.joinIntoString (",")
             + ") VALUES('||old.rowid||','" + valueList.joinIntoString ("','") + "')'); END;");
}

RaDatabase::ScopedChunkMessagesJournal::ScopedChunkMessagesJournal (RaDatabase& database, bool shouldJournal)
{
    if (! shouldJournal)
        return;

    db = &database;
    ++db->chunkMessageJournalScopes;
    db->updateChunkMessagesJournal();
}

RaDatabase::ScopedChunkMessagesJournal::~ScopedChunkMessagesJournal()
{
    if (db == nullptr)
        return;

    --db->chunkMessageJournalScopes;
    db->updateChunkMessagesJournal();
}

void RaDatabase::updateChunkMessagesJournal()
{
    // The triggers are made when a scope needs them on an open file whose
    // journal is ready, and dropped when the last scope ends. Whether they are
    // there is read from the file: a rolled-back transaction takes triggers
    // made inside it away again.
    if (! isOpen)
        return;

    const bool shouldJournal = chunkMessageJournalScopes > 0 && journalReady;
    const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);

    const bool journaled = querySingleInt ("SELECT COUNT(*) FROM sqlite_temp_master "
                                           "WHERE type='trigger' AND name='_MidiMessages_ut'")
                           > 0;
    if (shouldJournal == journaled)
        return;

    if (shouldJournal)
    {
        addUndoTriggers ("MidiMessages");
    }
    else
    {
        execDML ("DROP TRIGGER IF EXISTS temp._MidiMessages_it");
        execDML ("DROP TRIGGER IF EXISTS temp._MidiMessages_ut");
        execDML ("DROP TRIGGER IF EXISTS temp._MidiMessages_dt");
    }
}

void RaDatabase::clearUndoStack()
{
    if (! isOpen)
        return;

    const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
    execDML ("DELETE FROM UndoStack");
    execDML ("DELETE FROM RedoStack");
    knownUndoTop = 0;
}

bool RaDatabase::undoOneCommand (juce::String& desc)
{
    const auto errorsBefore = errorCount;
    juce::String cmd;
    {
        auto query = execQuery ("SELECT Desc,Command FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
        desc = query.hasStatement() ? query.getStringField (0) : juce::String();
        cmd = query.hasStatement() ? query.getStringField (1) : juce::String();
    }
    if (errorCount != errorsBefore)
        return false;

    bool pushed = false;
    if (cmd.isNotEmpty())
    {
        const auto rowBefore = newestRowid ("UndoStack");
        execQuery (cmd);

        // A reversal that failed leaves its row where it was: the caller rolls
        // the whole step back instead of taking the wrong rows off the journal.
        if (errorCount != errorsBefore)
            return false;

        const auto appended =
            querySingleInt (formatSql ("SELECT COUNT(*) FROM UndoStack WHERE rowid > %d", { rowBefore }));
        if (appended == 1)
        {
            {
                auto query =
                    execQuery ("SELECT Command FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
                cmd = query.hasStatement() ? query.getStringField (0) : juce::String();
            }
            cleanStringForDb (cmd);
            execQuery ("DELETE FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
        }
        else if (appended > 1)
        {
            // The reversal changed more than one row (a deletion that cascaded):
            // all the rows it appended are its redo. They go to RedoStack oldest
            // first, so that redo runs them newest first; the oldest carries the
            // description, which redo then sets on the step's newest row last.
            juce::StringArray redoRows;
            forEachRow (formatSql ("SELECT Command FROM UndoStack WHERE rowid > %d ORDER BY rowid", { rowBefore }),
                        [&] (auto& row) { redoRows.add (row.getStringField (0)); });
            execQuery (formatSql ("DELETE FROM UndoStack WHERE rowid > %d", { rowBefore }));

            for (int i = 0; i < redoRows.size(); ++i)
                execQuery ("INSERT INTO RedoStack(Desc,Command) VALUES('"
                           + (i == 0 ? cleanedForDb (desc) : juce::String()) + "','" + cleanedForDb (redoRows[i])
                           + "')");
            pushed = true;
        }
        else
        {
            // The reversal changed no row, so there is nothing to redo for it; a
            // step closer keeps a statement that changes nothing, so that its redo
            // still names the step.
            cmd = desc.isEmpty() ? juce::String() : juce::String ("SELECT 1");
        }
    }

    if (! pushed)
        execQuery ("INSERT INTO RedoStack(Desc,Command) VALUES('" + cleanedForDb (desc) + "','" + cmd + "')");
    execQuery ("DELETE FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
    lastUndoTopRowid = newestRowid ("UndoStack");
    return errorCount == errorsBefore;
}

bool RaDatabase::redoOneCommand (juce::String& desc)
{
    const auto errorsBefore = errorCount;
    juce::String cmd;
    {
        auto query = execQuery ("SELECT Desc,Command FROM RedoStack WHERE rowid = (SELECT MAX(rowid) FROM RedoStack)");
        desc = query.hasStatement() ? query.getStringField (0) : juce::String();
        cmd = query.hasStatement() ? query.getStringField (1) : juce::String();
    }
    if (errorCount != errorsBefore)
        return false;

    if (desc.isNotEmpty() && cmd.isEmpty())
        execQuery ("INSERT INTO UndoStack(Desc,Command) VALUES('" + cleanedForDb (desc) + "', '')");

    if (cmd.isNotEmpty())
    {
        execQuery (cmd);
        if (errorCount != errorsBefore)
            return false;

        if (desc.isNotEmpty())
            execQuery ("UPDATE UndoStack SET Desc = '" + cleanedForDb (desc)
                       + "' WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
    }

    execQuery ("DELETE FROM RedoStack WHERE rowid = (SELECT MAX(rowid) FROM RedoStack)");
    lastUndoTopRowid = newestRowid ("UndoStack");
    return errorCount == errorsBefore;
}

void RaDatabase::beginReplay()
{
    replaying = true;
    replayErrorCode = 0;
    replayErrorMessage = {};
    execQuery ("BEGIN TRANSACTION");

    // A deletion is undone newest row first, children before their parents; files
    // made by older versions check their references at once, so the checks wait
    // for the commit of the whole step (the stored schema is left as it is).
    execQuery ("PRAGMA defer_foreign_keys = ON");

    // A chunk that an undo or redo deletes or puts back takes its messages along,
    // and an edited message gets its old values back.
    ++chunkMessageJournalScopes;
    updateChunkMessagesJournal();
}

bool RaDatabase::endReplay (bool allTaken, bool isUndo, const juce::String& stepDesc)
{
    if (allTaken && replayErrorCode == 0)
        execQuery ("COMMIT");

    const bool ok = allTaken && replayErrorCode == 0 && ! db.inTransaction();
    if (! ok)
        rollBackQuietly();

    replaying = false;
    --chunkMessageJournalScopes;
    updateChunkMessagesJournal();
    {
        const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
        knownUndoTop = newestRowid ("UndoStack");
    }

    if (! ok && ! failed.load())
    {
        auto what = isUndo ? juce::String ("undone") : juce::String ("redone");
        auto step = stepDesc.isNotEmpty() ? "\"" + stepDesc + "\"" : juce::String ("The last change");
        auto problem = describeWriteFailure (replayErrorCode);
        showDatabaseBox (juce::MessageBoxIconType::WarningIcon, isUndo ? "Undo failed" : "Redo failed",
                         (problem.isNotEmpty() ? problem + ".\n\n" : juce::String())
                             + (stepDesc.isNotEmpty() ? "The step " + step : step) + " could not be " + what
                             + ", so nothing of it was changed."
                             + (replayErrorMessage.isNotEmpty() ? "\n\n" + replayErrorMessage : juce::String()));
    }
    return ok;
}

juce::String RaDatabase::nextUndoDescription()
{
    if (! isOpen)
        return {};
    const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
    auto query = execQuery ("SELECT Desc FROM UndoStack WHERE rowid = (SELECT MAX(rowid) FROM UndoStack)");
    return query.hasStatement() && ! query.eof() ? query.getStringField (0) : juce::String();
}

juce::String RaDatabase::nextRedoDescription()
{
    if (! isOpen || newestRowid ("UndoStack") != lastUndoTopRowid)
        return {};
    const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
    auto query = execQuery ("SELECT Desc FROM RedoStack WHERE rowid = (SELECT MAX(rowid) FROM RedoStack)");
    return query.hasStatement() && ! query.eof() ? query.getStringField (0) : juce::String();
}

bool RaDatabase::undoStep()
{
    if (querySingleInt ("SELECT COUNT(*) FROM UndoStack") == 0)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nothing to undo!", {}, "OK", dialogOwner());
        return false;
    }

    const auto savedTop = lastUndoTopRowid;
    userDialogs().showWaitCursor (true);
    beginReplay();

    juce::String d;
    bool ok = undoOneCommand (d);
    auto stepDesc = d;

    if (ok && d.isNotEmpty())
    {
        auto first = d;
        for (;;)
        {
            auto topBefore = newestRowid ("UndoStack");
            ok = undoOneCommand (d);

            if (! ok || querySingleInt ("SELECT COUNT(*) FROM UndoStack") == 0 || d == first)
                break;
            if (newestRowid ("UndoStack") == topBefore) // nothing was taken: stop rather than spin
                break;
        }
    }

    ok = endReplay (ok, true, stepDesc);
    if (! ok)
        lastUndoTopRowid = savedTop;
    userDialogs().showWaitCursor (false);
    return ok;
}

bool RaDatabase::redoStep()
{
    if (newestRowid ("UndoStack") != lastUndoTopRowid)
    {
        const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
        execQuery ("DELETE FROM RedoStack");
    }

    if (querySingleInt ("SELECT COUNT(*) FROM RedoStack") == 0)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nothing to redo!", {}, "OK", dialogOwner());
        return false;
    }

    const auto savedTop = lastUndoTopRowid;
    userDialogs().showWaitCursor (true);
    beginReplay();

    juce::String d;
    bool ok = redoOneCommand (d);
    auto stepDesc = d;

    if (ok && d.isNotEmpty())
    {
        auto first = d;
        for (;;)
        {
            auto countBefore = querySingleInt ("SELECT COUNT(*) FROM RedoStack");
            ok = redoOneCommand (d);

            auto countAfter = querySingleInt ("SELECT COUNT(*) FROM RedoStack");
            if (! ok || countAfter == 0 || d == first || countAfter == countBefore)
                break;
        }
    }

    ok = endReplay (ok, false, stepDesc);
    if (! ok)
        lastUndoTopRowid = savedTop;
    userDialogs().showWaitCursor (false);
    return ok;
}
