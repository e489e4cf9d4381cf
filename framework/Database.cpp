/*
 * Holds named tables of text, with rows by numeric key, and moves them to and from a stream.
 * Database owns the tables through its map; Load picks the kind of each table and lets it read its
 * own data, and Save writes them back the same way. A SimpleTable row is a list addressed by
 * column number, while a KeyTable maps column names to positions that its rows share. In both,
 * m_language is the key of the current row, and Read sets it to the lowest key found. When data
 * ends early, what was read until then is kept.
 */
#include "framework/Database.h"

#include <algorithm>
#include <numeric>

#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"

namespace Kelb::Database {

namespace {

constexpr u32 kSimpleTag = 1;
constexpr u32 kKeyTag = 0x100;

// The column name that a column number addresses.
Kelb::String ColumnNameOf(u32 column)
{
    // A KeyTable has no columns by number: 3 addresses the column named "3", whatever its
    // position.
    return (Kelb::Formatter("%1%") % column).Result();
}

// Every loop over counts read from a stream ends with the data: each step reads at
// least one word, so a damaged count cannot make it run longer than the stream.
bool Ended(IIOStream& stream, const char* where)
{
    if (!stream.IsEOF())
        return false;
    DebugLog("%s data ends early", where);
    return true;
}

// Walks the map in key order. The 0 for an index past the end could also be a stored key, so a
// caller needs the row count to tell them apart.
template <class Map>
u32 KeyAt(const Map& rows, u32 index)
{
    if (index >= rows.size())
        return 0;
    return std::next(rows.begin(), index)->first;
}

// Takes the node out and puts it back under the new key, so the row is not copied. Both checks
// come first: a taken newKey, which includes newKey equal to oldKey, leaves the map as it was.
template <class Map>
bool MoveKey(Map& rows, u32 oldKey, u32 newKey)
{
    auto from = rows.find(oldKey);
    if (from == rows.end() || rows.count(newKey))
        return false;
    auto node = rows.extract(from);
    node.key() = newKey;
    rows.insert(std::move(node));
    return true;
}

// The new row starts as a copy of the template row, or of the row with the lowest key when the
// template is missing, and so has the same columns. With rows 1 and 2, adding key 5 from template
// 9 copies row 1. The empty row serves a table without rows.
template <class Map, class Row>
bool AddRowFrom(Map& rows, u32 key, u32 templateKey, const Row& empty)
{
    if (rows.count(key))
        return false;
    auto source = rows.find(templateKey);
    if (source == rows.end())
        source = rows.begin();
    Row row = source == rows.end() ? empty : source->second;
    rows.emplace(key, std::move(row));
    return true;
}

} // namespace

// ---------------------------------------------------------------- SimpleTable

const SimpleTable::Row* SimpleTable::CurrentRow() const
{
    auto it = m_rows.find(m_language);
    return it == m_rows.end() ? nullptr : &it->second;
}

u32 SimpleTable::ColumnCount() const
{
    const Row* row = CurrentRow();
    return row ? static_cast<u32>(row->size()) : 0;
}

// A failed lookup yields visible text instead of an empty value: column 7 out of range gives
// "Invalid Index (7)". A missing row gives the same text, with the column and not the key.
Kelb::String& SimpleTable::Get(Kelb::String& out, u32 column, u32 key) const
{
    auto it = m_rows.find(Resolve(key));
    if (it == m_rows.end() || column >= it->second.size())
        return (Kelb::Formatter("Invalid Index (%1%)") % column).Result(out);
    out = it->second[column];
    return out;
}

bool SimpleTable::HasColumn(u32 column) const
{
    const Row* row = CurrentRow();
    return row && column < row->size();
}

// A column one past the end appends the value to every row. In a row of 3 cells, column 2 is
// overwritten, column 3 is added to all rows, and column 4 is ignored.
void SimpleTable::Set(u32 column, const Kelb::String& value, u32 key)
{
    auto it = m_rows.find(Resolve(key));
    if (it == m_rows.end() || column > it->second.size())
        return;
    if (column == it->second.size()) {
        for (auto& [k, row] : m_rows)
            row.push_back(value);
        return;
    }
    it->second[column] = value;
}

// Unlike the appending case of Set, this gives the value to the current row alone; the other rows
// get an empty cell. The current row also sets the limit for the position.
void SimpleTable::AddColumn(u32 column, const Kelb::String& value)
{
    const Row* current = CurrentRow();
    if (!current || column > current->size())
        return;
    for (auto& [key, row] : m_rows) {
        // Rows normally share one length; a shorter one gets the cell at its end.
        auto at = row.begin() + std::min<size_t>(column, row.size());
        row.insert(at, key == m_language ? value : Kelb::String());
    }
}

void SimpleTable::RemoveColumn(u32 column)
{
    for (auto& [key, row] : m_rows) {
        if (column < row.size())
            row.erase(row.begin() + column);
    }
}

bool SimpleTable::Read(IIOStream& stream)
{
    m_rows.clear();
    // A stream with another tag leaves the table empty and still counts as read.
    if (stream.ReadU32() != kSimpleTag)
        return true;
    u32 rowCount = stream.ReadU32();
    u32 valueCount = stream.ReadU32();
    for (u32 r = 0; r < rowCount && !stream.IsEOF(); ++r) {
        u32 key = stream.ReadU32();
        // Tested before the row is made, so a key read at the end of the data adds no row.
        if (Ended(stream, "SimpleTable::Read"))
            break;
        // A repeated key finds its row again and appends to it, which joins the records that Write
        // splits a row into.
        Row& row = m_rows[key];
        for (u32 c = 0; c < valueCount; ++c) {
            Kelb::String value = stream.ReadString();
            if (Ended(stream, "SimpleTable::Read"))
                break;
            row.push_back(std::move(value));
        }
    }
    if (!m_rows.empty())
        m_language = m_rows.begin()->first;
    return true;
}

// This layout has no tag and no keys: all values go to the one row of m_language. The second
// string of each pair is read just to move the stream on.
bool SimpleTable::ReadLegacy(IIOStream& stream)
{
    m_rows.clear();
    u32 count = stream.ReadU32();
    Row& row = m_rows[m_language];
    for (u32 i = 0; i < count; ++i) {
        Kelb::String first = stream.ReadString();
        stream.ReadString();
        if (Ended(stream, "SimpleTable::ReadLegacy"))
            break;
        row.push_back(std::move(first));
    }
    return true;
}

void SimpleTable::Write(IIOStream& stream) const
{
    // The file gives every row record one count of values, and the reader appends the values
    // of a key that repeats to one row: a row is written as length / count records, the count
    // being the greatest that divides every row's length, so that rows of any length read
    // back whole. An empty row among others cannot be written so and is left out, said so.
    u32 valueCount = 0;
    u32 emptyRows = 0;
    for (const auto& [key, row] : m_rows) {
        // gcd(0, n) is n, so the first row with values sets the count, and an empty row leaves it
        // unchanged. Rows of 4 and 6 values give 2, and with it 2 + 3 = 5 records.
        valueCount = std::gcd(valueCount, static_cast<u32>(row.size()));
        emptyRows += row.empty() ? 1 : 0;
    }
    u32 records = 0;
    for (const auto& [key, row] : m_rows)
        records += valueCount ? static_cast<u32>(row.size()) / valueCount : 1;
    if (valueCount && emptyRows)
        DebugLog("SimpleTable::Write %u empty rows among rows with values are not written", emptyRows);
    stream.WriteU32(kSimpleTag);
    stream.WriteU32(records);
    stream.WriteU32(valueCount);
    for (const auto& [key, row] : m_rows) {
        if (valueCount == 0) {
            stream.WriteU32(key);
            continue;
        }
        for (u32 at = 0; at < row.size(); ++at) {
            if (at % valueCount == 0)
                stream.WriteU32(key);
            stream.WriteString(row[at]);
        }
    }
}

u32 SimpleTable::RowKey(u32 index) const
{
    return KeyAt(m_rows, index);
}

bool SimpleTable::ChangeRowKey(u32 oldKey, u32 newKey)
{
    return MoveKey(m_rows, oldKey, newKey);
}

bool SimpleTable::AddRow(u32 key, u32 templateKey)
{
    return AddRowFrom(m_rows, key, templateKey, Row());
}

// ---------------------------------------------------------------- KeyTable

KeyTable::Row KeyTable::Row::Fresh()
{
    Row row;
    row.variants.emplace_back();
    return row;
}

// Variant names are unique, except the empty one, which may repeat. The value goes to the end of
// every existing cell, so a cell keeps one entry for each variant, in the same order.
bool KeyTable::Row::AddVariant(const Kelb::String& name, const Kelb::String& value)
{
    if (name.Length() && std::find(variants.begin(), variants.end(), name) != variants.end())
        return false;
    variants.push_back(name);
    for (auto& [position, cell] : cells)
        cell.push_back(value);
    return true;
}

i64 KeyTable::ColumnPosition(const Kelb::String& name) const
{
    auto it = m_columns.find(name);
    return it == m_columns.end() ? -1 : it->second;
}

Kelb::String& KeyTable::GetByName(Kelb::String& out, const Kelb::String& name, u32 key) const
{
    out.Clear();
    auto column = m_columns.find(name);
    auto row = m_rows.find(Resolve(key));
    if (column == m_columns.end() || row == m_rows.end())
        return out;
    // The cell may be absent although the column exists, since cells are made when a value is
    // first placed; the result is then empty.
    const auto cell = row->second.cells.find(column->second);
    if (cell != row->second.cells.end() && !cell->second.empty())
        out = cell->second.front();
    return out;
}

// Column positions run from 0 without gaps (a new column takes the next one, a removed one
// closes its gap), so the next free position is the number of columns.
void KeyTable::Place(Row& row, const Kelb::String& name, const Kelb::String& value)
{
    auto column = m_columns.find(name);
    if (column == m_columns.end())
        column = m_columns.emplace(name, FreePosition()).first;
    // The length reaches past the highest position placed and does not count cells: a first value
    // at position 2 makes it 3, with cells 0 and 1 absent.
    row.length = std::max(row.length, column->second + 1);
    CellOf(row, column->second).front() = value;
}

// Makes the cell on first use with one entry for each variant, and at least one, so that front()
// on the result is valid.
std::vector<Kelb::String>& KeyTable::CellOf(Row& row, u32 position)
{
    auto& cell = row.cells[position];
    if (cell.empty())
        cell.resize(std::max<size_t>(row.variants.size(), 1));
    return cell;
}

void KeyTable::SetByName(const Kelb::String& name, const Kelb::String& value, u32 key)
{
    u32 rowKey = Resolve(key);
    auto row = m_rows.find(rowKey);
    if (row == m_rows.end())
        row = m_rows.emplace(rowKey, Row::Fresh()).first;
    auto column = m_columns.find(name);
    if (column == m_columns.end()) {
        Place(row->second, name, value);
        return;
    }
    // A row that does not span the column keeps nothing of the value.
    if (column->second < row->second.length)
        CellOf(row->second, column->second).front() = value;
}

void KeyTable::RemoveColumnByName(const Kelb::String& name)
{
    auto column = m_columns.find(name);
    if (column == m_columns.end())
        return;
    u32 position = column->second;
    for (auto& [key, row] : m_rows) {
        if (position < row.length)
            --row.length;
        auto& cells = row.cells;
        cells.erase(position);
        // The cells behind move one position forward, in order, so each goes in at the end.
        for (auto it = cells.upper_bound(position); it != cells.end();) {
            // The iterator steps on before its node is taken out, and then marks where the node
            // goes back. Removing position 1 of 0 to 3 turns 2 into 1 first and then 3 into 2, so
            // the lower key is free each time.
            auto node = cells.extract(it++);
            --node.key();
            cells.insert(it, std::move(node));
        }
    }
    m_columns.erase(column);
    for (auto& [other, at] : m_columns) {
        if (at > position)
            --at;
    }
}

// Cells are stored by position, so a rename touches no row. It fails when the new name exists,
// which includes renaming a column to itself.
bool KeyTable::RenameColumn(const Kelb::String& oldName, const Kelb::String& newName)
{
    if (m_columns.count(newName))
        return false;
    auto column = m_columns.find(oldName);
    if (column == m_columns.end())
        return false;
    u32 position = column->second;
    m_columns.erase(column);
    m_columns.emplace(newName, position);
    return true;
}

// The index counts in name order, not by position: with "b" at position 0 and "a" at 1, index 0
// gives "a".
Kelb::String KeyTable::ColumnName(u32 index) const
{
    if (index >= m_columns.size())
        return Kelb::String();
    return std::next(m_columns.begin(), index)->first;
}

Kelb::String& KeyTable::Get(Kelb::String& out, u32 column, u32 key) const
{
    return GetByName(out, ColumnNameOf(column), key);
}

bool KeyTable::HasColumn(u32 column) const
{
    return HasColumnName(ColumnNameOf(column));
}

void KeyTable::Set(u32 column, const Kelb::String& value, u32 key)
{
    SetByName(ColumnNameOf(column), value, key);
}

// Shifts no other column: the number serves as a name, and a new one takes the next free position.
void KeyTable::AddColumn(u32 column, const Kelb::String& value)
{
    Set(column, value, 0);
}

void KeyTable::RemoveColumn(u32 column)
{
    RemoveColumnByName(ColumnNameOf(column));
}

bool KeyTable::Read(IIOStream& stream)
{
    m_rows.clear();
    m_columns.clear();
    if (stream.ReadU32() != kKeyTag)
        return true;
    u32 rowCount = stream.ReadU32();
    u32 columnCount = stream.ReadU32();
    for (u32 r = 0; r < rowCount && !stream.IsEOF(); ++r) {
        u32 key = stream.ReadU32();
        if (Ended(stream, "KeyTable::Read"))
            break;
        auto row = m_rows.find(key);
        if (row == m_rows.end())
            row = m_rows.emplace(key, Row::Fresh()).first;
        for (u32 c = 0; c < columnCount; ++c) {
            Kelb::String name = stream.ReadString();
            Kelb::String value = stream.ReadString();
            if (Ended(stream, "KeyTable::Read"))
                break;
            // By name: every column keeps one position, whatever order a row lists them in.
            Place(row->second, name, value);
        }
    }
    if (!m_rows.empty())
        m_language = m_rows.begin()->first;
    return true;
}

void KeyTable::Write(IIOStream& stream) const
{
    stream.WriteU32(kKeyTag);
    stream.WriteU32(static_cast<u32>(m_rows.size()));
    // Every row lists every column with its name, because the reader takes this one count of pairs
    // for each row; an absent cell goes out as an empty string.
    stream.WriteU32(static_cast<u32>(m_columns.size()));
    static const Kelb::String empty;
    for (const auto& [key, row] : m_rows) {
        stream.WriteU32(key);
        for (const auto& [name, position] : m_columns) {
            // The row's own cell: key 0 is a row like any other here, not the current one.
            const auto cell = row.cells.find(position);
            stream.WriteString(name);
            stream.WriteString(cell != row.cells.end() && !cell->second.empty() ? cell->second.front() : empty);
        }
    }
}

u32 KeyTable::RowKey(u32 index) const
{
    return KeyAt(m_rows, index);
}

bool KeyTable::ChangeRowKey(u32 oldKey, u32 newKey)
{
    return MoveKey(m_rows, oldKey, newKey);
}

bool KeyTable::AddRow(u32 key, u32 templateKey)
{
    return AddRowFrom(m_rows, key, templateKey, Row::Fresh());
}

// ---------------------------------------------------------------- Database

Database& Database::Instance()
{
    static Database database;
    return database;
}

// The layout grows with the version: the table count comes with 1, the language with 2 and the
// table type with 4. The stream is closed on both ways out, and Clear is called even when the
// stream is then refused.
bool Database::Load(IIOStream& stream)
{
    Clear();
    u32 magic = stream.ReadU32();
    if (magic != kMagic) {
        stream.Close();
        DebugLog("Database::Load Missing Magic Number (Read %x)", magic);
        return false;
    }
    u32 version = stream.ReadU32();
    if (version >= 2)
        m_language = stream.ReadU32();
    i32 count = version >= 1 ? stream.ReadI32() : 0;
    for (i32 i = 0; i < count && !stream.IsEOF(); ++i) {
        u32 type = kSimpleTable;
        if (version >= 4) {
            type = stream.ReadU32();
            if (type != kSimpleTable && type != kKeyTable)
                continue;
        }
        Kelb::String name = stream.ReadString();
        if (Ended(stream, "Database::Load"))
            break;
        Table* table = type == kKeyTable ? static_cast<Table*>(new KeyTable) : new SimpleTable;
        // A name that repeats in the stream replaces the table loaded before it, which reset
        // deletes.
        m_tables[name].reset(table);
        // The cast holds because the type stays kSimpleTable below version 4.
        if (version <= 2)
            static_cast<SimpleTable*>(table)->ReadLegacy(stream);
        else
            table->Read(stream);
    }
    stream.Close();
    return true;
}

void Database::Save(IIOStream& stream) const
{
    stream.WriteU32(kMagic);
    stream.WriteU32(kVersion);
    stream.WriteU32(m_language);
    stream.WriteU32(static_cast<u32>(m_tables.size()));
    for (const auto& [name, table] : m_tables) {
        stream.WriteU32(table->Type());
        stream.WriteString(name);
        table->Write(stream);
    }
}

Table* Database::GetTable(const Kelb::String& name) const
{
    auto it = m_tables.find(name);
    return it == m_tables.end() ? nullptr : it->second.get();
}

Table* Database::TableAt(u32 index) const
{
    if (index >= m_tables.size())
        return nullptr;
    return std::next(m_tables.begin(), index)->second.get();
}

Kelb::String Database::TableNameAt(u32 index) const
{
    if (index >= m_tables.size())
        return Kelb::String();
    return std::next(m_tables.begin(), index)->first;
}

void Database::TableNames(std::vector<Kelb::String>& names) const
{
    for (const auto& [name, table] : m_tables)
        names.push_back(name);
}

std::map<Kelb::String, std::unique_ptr<Table>>::iterator Database::Find(const Table* table)
{
    return std::find_if(m_tables.begin(), m_tables.end(), [table](const auto& entry) {
        return entry.second.get() == table;
    });
}

// Takes ownership of the table. Another table already stored under the name is deleted by reset.
void Database::AddTable(const Kelb::String& name, Table* table)
{
    if (!table)
        return;
    // A table held already (under this or another name) keeps its one owner.
    auto held = Find(table);
    if (held != m_tables.end()) {
        if (held->first == name)
            return;
        // Released first, or erasing the entry would delete the table that is about to be stored
        // again.
        held->second.release();
        m_tables.erase(held);
    }
    m_tables[name].reset(table);
}

void Database::DeleteTable(Table* table)
{
    if (!table)
        return;
    auto held = Find(table);
    if (held != m_tables.end())
        m_tables.erase(held);
}

void Database::RenameTable(Table* table, const Kelb::String& newName)
{
    if (!table)
        return;
    auto held = Find(table);
    if (held == m_tables.end() || held->first == newName)
        return;
    if (m_tables.count(newName)) {
        DebugLog("Database::RenameTable denied, target name already used");
        return;
    }
    // Moving the node keeps the table and its address; the key alone changes.
    auto node = m_tables.extract(held);
    node.key() = newName;
    m_tables.insert(std::move(node));
}

void Database::SetLanguage(u32 language)
{
    m_language = language;
    for (auto& [name, table] : m_tables)
        table->SetLanguage(language);
}

} // namespace Kelb::Database
