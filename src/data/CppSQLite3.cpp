/*
 * Wraps the SQLite C API in three classes. The exception turns result codes into names. The query
 * steps a statement through its rows. The database opens a connection, runs text as queries or as
 * DML, and caches prepared statements. execQuery keys a SELECT ending in "= integer" by its text
 * with the integer replaced by "?". A free cached statement is bound and stepped, and its shared
 * entry plus the cache mutex travel inside the returned query. release() later resets the
 * statement and hands it back, or finalizes it if clearCache orphaned it meanwhile.
 */
#include "data/CppSQLite3.h"

#include <sqlite3.h>

#include <cstring>

//==============================================================================
CppSQLite3Exception::CppSQLite3Exception (int errorCode, const juce::String& text)
    : code (errorCode), message (errorCodeAsString (errorCode) + "[" + juce::String (errorCode) + "]: " + text)
{
}

juce::String CppSQLite3Exception::errorCodeAsString (int code)
{
    static const char* const names[] = { "SQLITE_OK",       "SQLITE_ERROR",     "SQLITE_INTERNAL", "SQLITE_PERM",
                                         "SQLITE_ABORT",    "SQLITE_BUSY",      "SQLITE_LOCKED",   "SQLITE_NOMEM",
                                         "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",    "SQLITE_CORRUPT",
                                         "SQLITE_NOTFOUND", "SQLITE_FULL",      "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
                                         "SQLITE_EMPTY",    "SQLITE_SCHEMA",    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
                                         "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS",    "SQLITE_AUTH",
                                         "SQLITE_FORMAT",   "SQLITE_RANGE",     "SQLITE_NOTADB",   "SQLITE_NOTICE",
                                         "SQLITE_WARNING" };
    constexpr int numNames = (int) (sizeof (names) / sizeof (names[0]));

    // The table's order follows SQLite's primary codes 0 to 28, so the code itself is the index
    // into its 29 names.
    if (code >= 0 && code < numNames)
        return names[code];
    if (code == SQLITE_ROW)
        return "SQLITE_ROW";
    if (code == SQLITE_DONE)
        return "SQLITE_DONE";
    if (code == CPPSQLITE_ERROR)
        return "CPPSQLITE_ERROR";

    // An extended result code carries its primary code in the low byte
    // (SQLITE_IOERR_READ is SQLITE_IOERR | 1 << 8).
    if (code > 255 && (code & 0xff) > 0 && (code & 0xff) < numNames)
        return names[code & 0xff];
    // A negative code, a code from 29 up to 99, or an extended code whose low byte is 0 or past
    // the table all land here. For example, 266 & 0xff is 10, which names SQLITE_IOERR.
    return "UNKNOWN_ERROR";
}

//==============================================================================
CppSQLite3Query::CppSQLite3Query (sqlite3* connection, sqlite3_stmt* statement, bool eof, bool owns,
                                  std::shared_ptr<detail::CachedStatement> entry, std::shared_ptr<std::mutex> lock)
    : db (connection), stmt (statement), atEnd (eof),
      columns (statement != nullptr ? sqlite3_column_count (statement) : 0), ownsStatement (owns),
      cacheEntry (std::move (entry)), cacheLock (std::move (lock))
{
}

CppSQLite3Query::CppSQLite3Query (CppSQLite3Query&& other) noexcept
{
    *this = std::move (other);
}

CppSQLite3Query& CppSQLite3Query::operator= (CppSQLite3Query&& other) noexcept
{
    // Without this guard, release() would give up the statement before taking it from itself.
    if (this != &other)
    {
        // The statement held so far is released first, so it is neither leaked nor left marked in
        // use in the cache.
        release();
        db = std::exchange (other.db, nullptr);
        stmt = std::exchange (other.stmt, nullptr);
        // The moved-from query ends with no statement and at end, so its destructor's release()
        // does nothing.
        atEnd = std::exchange (other.atEnd, true);
        columns = std::exchange (other.columns, 0);
        ownsStatement = std::exchange (other.ownsStatement, false);
        cacheEntry = std::move (other.cacheEntry);
        cacheLock = std::move (other.cacheLock);
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query()
{
    release();
}

// There are three cases: a cached statement goes back to the cache, an owned one is finalized, and
// a borrowed one is only forgotten.
void CppSQLite3Query::release() noexcept
{
    if (stmt == nullptr)
        return;

    if (cacheEntry != nullptr)
    {
        // A shared statement goes back to the cache, reset so that it holds no read lock.
        std::lock_guard<std::mutex> guard (*cacheLock);
        // clearCache set this flag because the cache was emptied while this query held the
        // statement. No one else can reach it now, so it is finalized here.
        if (cacheEntry->orphaned)
        {
            sqlite3_finalize (stmt);
            cacheEntry->stmt = nullptr;
        }
        else
        {
            sqlite3_reset (stmt);
            sqlite3_clear_bindings (stmt);
        }
        cacheEntry->inUse = false;
        cacheEntry.reset();
    }
    else if (ownsStatement)
    {
        sqlite3_finalize (stmt);
    }

    // Clearing stmt makes a second release() a no-op and makes checkStatement() throw afterwards.
    stmt = nullptr;
    atEnd = true;
}

// Unlike release(), this reports a failing finalize of an owned statement. Cached or borrowed
// statements are only released.
void CppSQLite3Query::finalize()
{
    if (stmt == nullptr)
        return;

    if (cacheEntry != nullptr || ! ownsStatement)
    {
        release();
        return;
    }

    auto result = sqlite3_finalize (stmt);
    // stmt is cleared before the throw, so the destructor will not finalize it a second time.
    stmt = nullptr;
    atEnd = true;

    if (result != SQLITE_OK)
        throw CppSQLite3Exception (result, juce::String::fromUTF8 (sqlite3_errmsg (db)));
}

void CppSQLite3Query::checkStatement() const
{
    if (stmt == nullptr)
        throw CppSQLite3Exception (CPPSQLITE_ERROR, "Null Virtual Machine pointer");
}

void CppSQLite3Query::checkColumn (int column) const
{
    checkStatement();
    if (column < 0 || column >= columns)
        throw CppSQLite3Exception (CPPSQLITE_ERROR, "Invalid field index requested");
}

int CppSQLite3Query::fieldDataType (int column) const
{
    checkColumn (column);
    // Past the last row there is no current row, so every column reports SQLITE_NULL.
    if (atEnd)
        return SQLITE_NULL;
    return sqlite3_column_type (stmt, column);
}

int CppSQLite3Query::getIntField (int column) const
{
    // A NULL column and a stored 0 both give 0 here.
    if (fieldIsNull (column))
        return 0;
    return sqlite3_column_int (stmt, column);
}

double CppSQLite3Query::getFloatField (int column) const
{
    if (fieldIsNull (column))
        return 0.0;
    return sqlite3_column_double (stmt, column);
}

juce::String CppSQLite3Query::getStringField (int column) const
{
    if (fieldIsNull (column))
        return {};
    // The text is fetched before the byte count, so the count is the length of this UTF-8 text.
    // Passing the count also keeps embedded NUL bytes.
    auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, column));
    return juce::String::fromUTF8 (text, sqlite3_column_bytes (stmt, column));
}

void CppSQLite3Query::nextRow()
{
    checkStatement();

    auto result = sqlite3_step (stmt);
    // A new row leaves atEnd false and the row readable through the getters.
    if (result == SQLITE_ROW)
        return;

    if (result == SQLITE_DONE)
    {
        atEnd = true;
        return;
    }

    // The message is read before release(), which resets or finalizes the statement and can
    // replace the connection's error text.
    auto message = juce::String::fromUTF8 (sqlite3_errmsg (db));
    release();
    throw CppSQLite3Exception (result, message);
}

//==============================================================================
namespace
{
std::function<void (const juce::String&)>& statementTracer()
{
    // One tracer is shared by every connection in the process. It takes effect on a connection at
    // open() or refreshTracing().
    static std::function<void (const juce::String&)> tracer;
    return tracer;
}

int traceStatement (unsigned, void*, void* statement, void* text)
{
    auto& tracer = statementTracer();
    // Texts beginning with "--" are the trigger comments SQLite reports. They are skipped so only
    // real statements are traced.
    if (tracer == nullptr || (text != nullptr && std::strncmp (static_cast<const char*> (text), "--", 2) == 0))
        return 0;

    // The expanded text shows bound values in place of parameters and must be freed with
    // sqlite3_free.
    if (auto* expanded = sqlite3_expanded_sql (static_cast<sqlite3_stmt*> (statement)))
    {
        tracer (juce::String::fromUTF8 (expanded));
        sqlite3_free (expanded);
    }
    return 0;
}
} // namespace

void CppSQLite3DB::setStatementTracer (std::function<void (const juce::String&)> tracer)
{
    statementTracer() = std::move (tracer);
}

void CppSQLite3DB::refreshTracing()
{
    if (db == nullptr)
        return;

    if (statementTracer() != nullptr)
        sqlite3_trace_v2 (db, SQLITE_TRACE_STMT, traceStatement, nullptr);
    else
        sqlite3_trace_v2 (db, 0, nullptr, nullptr);
}

//==============================================================================
CppSQLite3DB::~CppSQLite3DB()
{
    close();
}

void CppSQLite3DB::open (const char* path, bool readOnly)
{
    // Closing first lets open() reopen: the old connection and its statement cache are let go
    // before the new handle is made.
    close();

    sqlite3* handle = nullptr;
    auto flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    auto result = sqlite3_open_v2 (path, &handle, flags, nullptr);
    if (result != SQLITE_OK)
    {
        auto message = juce::String::fromUTF8 (handle != nullptr ? sqlite3_errmsg (handle) : "");
        // A failed open can still hand back a handle, which must be closed after its message is
        // copied.
        sqlite3_close (handle);
        throw CppSQLite3Exception (result, message);
    }

    db = handle;
    // A timeout set before open() is stored and applied to the new connection here.
    setBusyTimeout (busyTimeoutMs);
    refreshTracing();
}

void CppSQLite3DB::close()
{
    if (db == nullptr)
        return;

    // Idle cached statements are finalized first. Those still inside a live query are orphaned and
    // finalized when that query releases them.
    clearCache();
    // close_v2 defers the real close while a result still holds a statement.
    sqlite3_close_v2 (db);
    db = nullptr;
}

void CppSQLite3DB::clearCache()
{
    std::lock_guard<std::mutex> guard (*cacheLock);
    for (auto& [key, entry] : cache)
    {
        if (entry->inUse)
            entry->orphaned = true;
        else if (entry->stmt != nullptr)
            sqlite3_finalize (entry->stmt);
    }
    cache.clear();
}

void CppSQLite3DB::setBusyTimeout (int milliseconds)
{
    busyTimeoutMs = milliseconds;
    if (db != nullptr)
        sqlite3_busy_timeout (db, milliseconds);
}

bool CppSQLite3DB::inTransaction() const
{
    // Autocommit is 0 only inside an explicit transaction.
    return db != nullptr && sqlite3_get_autocommit (db) == 0;
}

bool CppSQLite3DB::isReadOnly() const
{
    // sqlite3_db_readonly returns -1 when there is no "main" database, so only 1 counts.
    return db != nullptr && sqlite3_db_readonly (db, "main") == 1;
}

long long CppSQLite3DB::totalChanges() const
{
    return db != nullptr ? (long long) sqlite3_total_changes64 (db) : 0;
}

void CppSQLite3DB::throwLastError() const
{
    throw CppSQLite3Exception (sqlite3_errcode (db), juce::String::fromUTF8 (sqlite3_errmsg (db)));
}

bool CppSQLite3DB::tableExists (const char* name)
{
    // Table names come from the program, never from the user.
    auto sql = "select count(*) from sqlite_master where type='table' and name='" + std::string (name) + "'";
    auto query = execQuery (sql.c_str());

    // count(*) always yields one row, so reaching this means the query went wrong.
    if (query.eof() || query.numFields() < 1)
        throw CppSQLite3Exception (CPPSQLITE_ERROR, "Invalid scalar query");

    return query.getIntField (0) >= 1;
}

namespace
{
/** Splits "SELECT … = 123" into the text with the integer replaced by "?" and
    the integer; false when the statement has another shape. */
bool splitTrailingInteger (const char* sql, std::string& key, sqlite3_int64& value)
{
    auto length = std::strlen (sql);
    // For example, "SELECT a FROM t WHERE id = -42" gives the key "SELECT a FROM t WHERE id = ?"
    // and the value -42. Trailing spaces after the digits make the split fail.
    if (length < 8 || sqlite3_strnicmp (sql, "SELECT", 6) != 0)
        return false;

    auto end = length;
    auto digitsStart = end;
    while (digitsStart > 0 && sql[digitsStart - 1] >= '0' && sql[digitsStart - 1] <= '9')
        --digitsStart;

    auto digitCount = end - digitsStart;
    // At most 15 digits keeps the value below 10^15, so the loop below cannot overflow int64.
    if (digitCount == 0 || digitCount > 15)
        return false;

    auto literalStart = digitsStart;
    bool negative = false;
    if (literalStart > 0 && sql[literalStart - 1] == '-')
    {
        negative = true;
        --literalStart;
    }

    auto before = literalStart;
    while (before > 0 && sql[before - 1] == ' ')
        --before;
    if (before == 0 || sql[before - 1] != '=')
        return false;

    value = 0;
    for (auto i = digitsStart; i < end; ++i)
        value = value * 10 + (sql[i] - '0');
    if (negative)
        value = -value;

    // The key keeps everything before the literal, including the '-' slot and any spaces after
    // '='.
    key.assign (sql, literalStart);
    key.push_back ('?');
    return true;
}

// Once this many shapes are cached, any new shape is prepared fresh on every call.
constexpr size_t maxCachedStatements = 256;
} // namespace

CppSQLite3Query CppSQLite3DB::stepNew (sqlite3_stmt* stmt)
{
    // The first step runs here, so the returned query already stands on its first row or at the
    // end.
    auto result = sqlite3_step (stmt);

    if (result == SQLITE_ROW || result == SQLITE_DONE)
        return CppSQLite3Query (db, stmt, result == SQLITE_DONE, true);

    auto message = juce::String::fromUTF8 (sqlite3_errmsg (db));
    sqlite3_finalize (stmt);
    throw CppSQLite3Exception (result, message);
}

CppSQLite3Query CppSQLite3DB::execQuery (const char* sql)
{
    if (db == nullptr)
        throw CppSQLite3Exception (CPPSQLITE_ERROR, "Database not open");

    std::string key;
    sqlite3_int64 value = 0;

    if (splitTrailingInteger (sql, key, value))
    {
        std::shared_ptr<detail::CachedStatement> entry;
        {
            std::lock_guard<std::mutex> guard (*cacheLock);
            auto found = cache.find (key);

            // An entry held by another live query is not shared. The text then goes through the
            // uncached path below.
            if (found != cache.end() && ! found->second->inUse)
            {
                entry = found->second;
                entry->inUse = true;
            }
            else if (found == cache.end() && cache.size() < maxCachedStatements)
            {
                sqlite3_stmt* stmt = nullptr;
                const char* tail = nullptr;
                // Only text that prepares to one statement with exactly one parameter and nothing
                // left over is cached. Any other shape goes uncached.
                if (sqlite3_prepare_v2 (db, key.c_str(), -1, &stmt, &tail) == SQLITE_OK && stmt != nullptr
                    && sqlite3_bind_parameter_count (stmt) == 1 && (tail == nullptr || *tail == 0))
                {
                    entry = std::make_shared<detail::CachedStatement>();
                    entry->stmt = stmt;
                    entry->inUse = true;
                    cache.emplace (key, entry);
                }
                else if (stmt != nullptr)
                {
                    sqlite3_finalize (stmt);
                }
            }
        }

        if (entry != nullptr)
        {
            // inUse keeps other callers off this entry, so binding and stepping happen outside the
            // lock.
            sqlite3_bind_int64 (entry->stmt, 1, value);
            auto* stmt = entry->stmt;
            // The shared entry travels with the result, which hands the statement back.
            auto result = sqlite3_step (stmt);
            if (result == SQLITE_ROW || result == SQLITE_DONE)
                return CppSQLite3Query (db, stmt, result == SQLITE_DONE, false, entry, cacheLock);

            auto message = juce::String::fromUTF8 (sqlite3_errmsg (db));
            {
                std::lock_guard<std::mutex> guard (*cacheLock);
                // On a step error, the entry is reset and handed back under the lock so the next
                // caller can reuse it.
                sqlite3_reset (stmt);
                sqlite3_clear_bindings (stmt);
                entry->inUse = false;
            }
            throw CppSQLite3Exception (result, message);
        }
    }

    sqlite3_stmt* stmt = nullptr;
    auto prepared = sqlite3_prepare_v2 (db, sql, -1, &stmt, nullptr);
    if (prepared != SQLITE_OK)
    {
        auto message = juce::String::fromUTF8 (sqlite3_errmsg (db));
        sqlite3_finalize (stmt);
        throw CppSQLite3Exception (prepared, message);
    }

    // A null statement with SQLITE_OK gives an empty query that reports eof().
    if (stmt == nullptr) // the text held no statement (only blanks or comments)
        return CppSQLite3Query (db, nullptr, true, false);

    return stepNew (stmt);
}

void CppSQLite3DB::execDML (const char* sql)
{
    if (db == nullptr)
        throw CppSQLite3Exception (CPPSQLITE_ERROR, "Database not open");

    char* error = nullptr;
    // sqlite3_exec runs every statement in the text and discards any rows.
    auto result = sqlite3_exec (db, sql, nullptr, nullptr, &error);
    if (result != SQLITE_OK)
    {
        auto message = juce::String::fromUTF8 (error != nullptr ? error : sqlite3_errmsg (db));
        // The message comes from SQLite's allocator, so it is freed with sqlite3_free, which also
        // accepts null.
        sqlite3_free (error);
        throw CppSQLite3Exception (result, message);
    }
}
