// Columns that features newer than the schema version add to a journaled table.
// A library keeps its tables exactly as they are until such a value is first
// written (so an older library opens unchanged and reads the feature's default);
// the first write adds the column and journals it with the rest of the row.

#include "data/RaDatabase.h"

bool RaDatabase::hasColumn (const juce::String& table, const juce::String& column)
{
    if (! isOpen)
        return false;

    bool found = false;
    const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
    forEachRow ("PRAGMA table_info('" + table + "')",
                [&] (auto& row) { found = found || row.getStringField (1).equalsIgnoreCase (column); });
    return found;
}

bool RaDatabase::addColumnIfMissing (const juce::String& table, const juce::String& column,
                                     const juce::String& definition)
{
    if (hasColumn (table, column))
        return true;
    if (! isOpen)
        return false;

    {
        const juce::ScopedValueSetter<bool> ownStatements (bookkeeping, true);
        execDML ("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
        if (! hasColumn (table, column))
            return false; // shown by execDML

        // The journal's triggers name every column: made again, they restore the
        // new one too when an edit is undone.
        if (journalReady)
        {
            execDML ("DROP TRIGGER IF EXISTS temp._" + table + "_it");
            execDML ("DROP TRIGGER IF EXISTS temp._" + table + "_ut");
            execDML ("DROP TRIGGER IF EXISTS temp._" + table + "_dt");
            addUndoTriggers (table);
        }
    }
    return true;
}
