#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"
#include "framework/Database.h"

using namespace Kelb::Database;
using Kelb::String;

namespace {

// Little-endian words and counted texts, as the database file holds them.
struct Bytes {
    std::string b;
    Bytes& U32(u32 v)
    {
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    Bytes& Text(const std::string& s)
    {
        U32(static_cast<u32>(s.size()));
        b += s;
        return *this;
    }
    Bytes& Header(u32 version) { return U32(0x1234).U32(version); }
};

bool LoadBytes(Database& db, const std::string& bytes)
{
    MemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), kStreamRead);
    return db.Load(stream);
}

std::string SaveBytes(const Database& db)
{
    ByteBuffer buffer;
    MemoryStream stream(buffer, kStreamWrite);
    db.Save(stream);
    stream.Close();
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

std::string WriteBytes(const Table& table)
{
    ByteBuffer buffer;
    MemoryStream stream(buffer, kStreamWrite);
    table.Write(stream);
    stream.Close();
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

std::string Get(const Table* table, u32 column, u32 key = 0)
{
    String out;
    return table ? table->Get(out, column, key).CStr() : "<no table>";
}

// A KeyTable body: rows keyed 1 and 2 with the columns 10 and 11.
Bytes& KeyBody(Bytes& b)
{
    return b.U32(0x100).U32(2).U32(2)
        .U32(1).Text("10").Text("one-ten").Text("11").Text("one-eleven")
        .U32(2).Text("10").Text("two-ten").Text("11").Text("two-eleven");
}

// A SimpleTable body: rows keyed 9 and 5 with two values each.
Bytes& SimpleBody(Bytes& b)
{
    return b.U32(1).U32(2).U32(2).U32(9).Text("nine-a").Text("nine-b").U32(5).Text("five-a").Text("five-b");
}

} // namespace

TEST(DatabaseFormat, VersionsZeroToFour)
{
    Database db;
    db.SetLanguage(7);

    // Version 0: no table count, no tables.
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(0).b));
    EXPECT_EQ(db.TableCount(), 0u);
    EXPECT_EQ(db.Language(), 7u);

    // Version 1: no language word; legacy bodies keep the first text of every pair in row 0.
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(1).U32(1).Text("T").U32(2).Text("a").Text("x").Text("b").Text("y").b));
    EXPECT_EQ(db.Language(), 7u);
    Table* t = db.GetTable("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Type(), kSimpleTable);
    EXPECT_EQ(t->RowCount(), 1u);
    EXPECT_EQ(t->RowKey(0), 0u);
    EXPECT_EQ(t->ColumnCount(), 2u);
    EXPECT_EQ(Get(t, 0), "a");
    EXPECT_EQ(Get(t, 1), "b");

    // Version 2: the language word is read into the database only.
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(2).U32(3).U32(1).Text("L").U32(1).Text("p").Text("q").b));
    EXPECT_EQ(db.Language(), 3u);
    EXPECT_EQ(db.GetTable("L")->Language(), 0u);
    EXPECT_EQ(db.GetTable("T"), nullptr);

    // Version 3: SimpleTable bodies; the current key is the lowest row key.
    Bytes v3;
    v3.Header(3).U32(0).U32(1).Text("S");
    EXPECT_TRUE(LoadBytes(db, SimpleBody(v3).b));
    t = db.GetTable("S");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Language(), 5u);
    EXPECT_EQ(Get(t, 0), "five-a");
    EXPECT_EQ(Get(t, 1, 9), "nine-b");
    EXPECT_EQ(Get(t, 3, 7), "Invalid Index (3)");
    EXPECT_EQ(Get(t, 2), "Invalid Index (2)");

    // Version 4: typed entries; an unknown type consumes only its own word.
    Bytes v4;
    v4.Header(4).U32(1).U32(3).U32(1).Text("K");
    KeyBody(v4).U32(2).U32(0).Text("S");
    SimpleBody(v4);
    EXPECT_TRUE(LoadBytes(db, v4.b));
    EXPECT_EQ(db.TableCount(), 2u);
    Table* k = db.GetTable("K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Type(), kKeyTable);
    EXPECT_EQ(k->ColumnCount(), 2u);
    EXPECT_EQ(Get(k, 11), "one-eleven");
    EXPECT_EQ(Get(k, 12), "");
    EXPECT_EQ(Get(db.GetTable("S"), 0), "five-a");
    db.SetLanguage(2);
    EXPECT_EQ(Get(k, 11), "two-eleven");
    EXPECT_EQ(Get(db.GetTable("S"), 0), "Invalid Index (0)");
}

TEST(DatabaseFormat, SaveAndLoadGiveTheSameTables)
{
    Database db;
    Bytes v4;
    v4.Header(4).U32(0).U32(2).U32(1).Text("K");
    KeyBody(v4).U32(0).Text("S");
    SimpleBody(v4);
    ASSERT_TRUE(LoadBytes(db, v4.b));
    db.SetLanguage(9);

    std::string saved = SaveBytes(db);
    Database again;
    ASSERT_TRUE(LoadBytes(again, saved));
    EXPECT_EQ(again.Language(), 9u);
    ASSERT_EQ(again.TableCount(), 2u);
    EXPECT_EQ(again.TableNameAt(0), String("K"));
    EXPECT_EQ(again.TableNameAt(1), String("S"));
    EXPECT_EQ(again.TableNameAt(2), String(""));
    EXPECT_EQ(again.TableAt(2), nullptr);
    auto* k = static_cast<KeyTable*>(again.GetTable("K"));
    auto* s = static_cast<SimpleTable*>(again.GetTable("S"));
    for (u32 key : {1u, 2u})
        for (const char* column : {"10", "11"}) {
            String a, b;
            static_cast<KeyTable*>(db.GetTable("K"))->GetByName(a, column, key);
            EXPECT_EQ(k->GetByName(b, column, key), a);
        }
    EXPECT_EQ(s->Rows(), static_cast<SimpleTable*>(db.GetTable("S"))->Rows());
    EXPECT_EQ(SaveBytes(again), saved);
}

TEST(DatabaseFormat, DamagedFiles)
{
    Database db;
    {
        Kelb::LogCapture log;
        EXPECT_FALSE(LoadBytes(db, Bytes().U32(0x4321).b));
        EXPECT_TRUE(log.Contains("Database::Load Missing Magic Number (Read 4321)"));
        EXPECT_FALSE(LoadBytes(db, ""));
        EXPECT_TRUE(log.Contains("(Read 0)"));
    }

    // Counts far beyond the data end with the data, quickly.
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(4).U32(0).U32(0x7FFFFFFF).U32(0).Text("S")
                                  .U32(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(1).Text("v").b));
    Table* s = db.GetTable("S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Get(s, 0, 1), "v");
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(4).U32(0).U32(1).U32(1).Text("K")
                                  .U32(0x100).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(4).Text("c").Text("w").b));
    EXPECT_EQ(Get(db.GetTable("K"), 0), "");
    EXPECT_EQ(static_cast<KeyTable*>(db.GetTable("K"))->ColumnName(0), String("c"));
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(1).U32(1).Text("L").U32(0xFFFFFFFF).Text("a").Text("b").b));
    EXPECT_EQ(db.GetTable("L")->ColumnCount(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // A negative table count reads no tables; a wrong tag gives an empty table and
    // the next entry starts with the word after the tag.
    EXPECT_TRUE(LoadBytes(db, Bytes().Header(3).U32(0).U32(0xFFFFFFFF).Text("X").b));
    EXPECT_EQ(db.TableCount(), 0u);
    Bytes tag;
    tag.Header(4).U32(0).U32(2).U32(0).Text("A").U32(7).U32(0).Text("B");
    SimpleBody(tag);
    EXPECT_TRUE(LoadBytes(db, tag.b));
    ASSERT_EQ(db.TableCount(), 2u);
    EXPECT_EQ(db.GetTable("A")->RowCount(), 0u);
    EXPECT_EQ(Get(db.GetTable("B"), 1), "five-b");

    // Every cut of a good file loads without harm.
    Bytes good;
    good.Header(4).U32(2).U32(2).U32(1).Text("K");
    KeyBody(good).U32(0).Text("S");
    SimpleBody(good);
    for (size_t n = 8; n <= good.b.size(); ++n)
        EXPECT_TRUE(LoadBytes(db, good.b.substr(0, n))) << n;
}

TEST(DatabaseFormat, RepeatedNamesAndOwnership)
{
    // A later table of the same name takes the name (ASan checks the first is freed).
    Database db;
    Bytes twice;
    twice.Header(3).U32(0).U32(2).Text("T").U32(1).U32(1).U32(1).U32(1).Text("first").Text("T");
    SimpleBody(twice);
    ASSERT_TRUE(LoadBytes(db, twice.b));
    EXPECT_EQ(db.TableCount(), 1u);
    EXPECT_EQ(Get(db.GetTable("T"), 0), "five-a");

    auto* a = new SimpleTable;
    db.AddTable("A", a);
    db.AddTable("A", a);       // the same table again: kept, not freed
    db.AddTable("B", a);       // moved, not held twice
    EXPECT_EQ(db.GetTable("A"), nullptr);
    EXPECT_EQ(db.GetTable("B"), a);
    db.AddTable("B", new KeyTable);
    EXPECT_EQ(db.GetTable("B")->Type(), kKeyTable);

    Kelb::LogCapture log;
    Table* b = db.GetTable("B");
    db.RenameTable(b, "T");
    EXPECT_TRUE(log.Contains("Database::RenameTable denied, target name already used"));
    EXPECT_EQ(db.GetTable("B"), b);
    db.RenameTable(b, "C");
    EXPECT_EQ(db.GetTable("C"), b);
    EXPECT_EQ(db.GetTable("B"), nullptr);

    SimpleTable foreign;
    db.DeleteTable(&foreign);
    db.DeleteTable(nullptr);
    db.RenameTable(&foreign, "Z");
    EXPECT_EQ(db.TableCount(), 2u);
    db.DeleteTable(b);
    EXPECT_EQ(db.TableCount(), 1u);
    std::vector<String> names;
    db.TableNames(names);
    EXPECT_EQ(names, std::vector<String>{"T"});
}

TEST(SimpleTable, ColumnsAndRows)
{
    SimpleTable t;
    EXPECT_EQ(WriteBytes(t), Bytes().U32(1).U32(0).U32(0).b);
    EXPECT_FALSE(t.HasColumn(0));

    ASSERT_TRUE(t.AddRow(0, 0));
    t.Set(0, "zero", 0); // column = row length: appended to every row
    ASSERT_TRUE(t.AddRow(4, 0));
    EXPECT_FALSE(t.AddRow(4, 0));
    EXPECT_EQ(Get(&t, 0, 4), "zero");
    t.Set(1, "one", 0);
    EXPECT_EQ(Get(&t, 1, 4), "one");
    t.Set(5, "far", 0);  // past the end: nothing
    t.Set(0, "four", 4); // replaces in that row only
    EXPECT_EQ(Get(&t, 0, 0), "zero");
    EXPECT_EQ(Get(&t, 0, 4), "four");
    t.Set(0, "x", 8);    // no row: nothing
    EXPECT_FALSE(t.HasRow(8));

    t.AddColumn(1, "mid");
    EXPECT_EQ(t.ColumnCount(), 3u);
    EXPECT_EQ(Get(&t, 1, 0), "mid");
    EXPECT_EQ(Get(&t, 1, 4), "");
    EXPECT_EQ(Get(&t, 2, 4), "one");
    t.AddColumn(9, "no");
    EXPECT_EQ(t.ColumnCount(), 3u);
    t.RemoveColumn(0);
    EXPECT_EQ(Get(&t, 0, 4), "");
    EXPECT_EQ(Get(&t, 1, 4), "one");

    EXPECT_TRUE(t.AddRow(6, 99)); // no such template: a copy of the first row
    EXPECT_EQ(Get(&t, 0, 6), "mid");
    EXPECT_TRUE(t.ChangeRowKey(6, 7));
    EXPECT_FALSE(t.ChangeRowKey(6, 8));
    EXPECT_FALSE(t.ChangeRowKey(7, 4));
    EXPECT_EQ(t.RowKey(2), 7u);
    EXPECT_EQ(t.RowKey(3), 0u);
    t.RemoveRow(7);
    EXPECT_EQ(t.RowCount(), 2u);
}

TEST(SimpleTable, WriteGivesEveryRowTheAnnouncedValueCount)
{
    // Rows of unequal length (a file that listed one key twice) still write a readable body.
    SimpleTable t;
    Bytes body;
    body.U32(1).U32(3).U32(1).U32(2).Text("a").U32(2).Text("b").U32(5).Text("c");
    MemoryStream in(body.b.data(), static_cast<u32>(body.b.size()), kStreamRead);
    ASSERT_TRUE(t.Read(in));
    EXPECT_EQ(t.ColumnCount(), 2u);

    // Each row as records of the one count that divides every row's length: here as read.
    std::string written = WriteBytes(t);
    EXPECT_EQ(written, body.b);
    SimpleTable back;
    MemoryStream again(written.data(), static_cast<u32>(written.size()), kStreamRead);
    ASSERT_TRUE(back.Read(again));
    EXPECT_EQ(Get(&back, 0, 5), "c");
    EXPECT_EQ(Get(&back, 1, 2), "b");
    EXPECT_EQ(Get(&back, 1, 5), "Invalid Index (1)");
}

// The writer writes every text a table holds: a SimpleTable row whose key repeated in its file
// (four texts from two records of two), and a KeyTable row keyed 0 (not the current row's).
TEST(TableWriters, WriteEveryTextTheTableHolds)
{
    SimpleTable simple;
    Bytes body;
    body.U32(1).U32(3).U32(2).U32(4).Text("a").Text("b").U32(7).Text("x").Text("y").U32(4).Text("c").Text("d");
    MemoryStream in(body.b.data(), static_cast<u32>(body.b.size()), kStreamRead);
    ASSERT_TRUE(simple.Read(in));
    std::string written = WriteBytes(simple);
    SimpleTable back;
    MemoryStream again(written.data(), static_cast<u32>(written.size()), kStreamRead);
    ASSERT_TRUE(back.Read(again));
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_EQ(Get(&back, c, 4), std::string(1, char('a' + c)));
    }
    EXPECT_EQ(Get(&back, 1, 7), "y");
    EXPECT_EQ(Get(&back, 2, 7), "Invalid Index (2)");

    KeyTable keyed;
    Bytes keyBody;
    keyBody.U32(0x100).U32(2).U32(1).U32(0).Text("10").Text("row zero").U32(3).Text("10").Text("row three");
    MemoryStream keyIn(keyBody.b.data(), static_cast<u32>(keyBody.b.size()), kStreamRead);
    ASSERT_TRUE(keyed.Read(keyIn));
    keyed.SetLanguage(3);
    EXPECT_EQ(WriteBytes(keyed), keyBody.b);
}

TEST(KeyTable, ColumnsKeepTheirOwnPositions)
{
    KeyTable t;
    t.SetByName("a", "A1", 1);
    t.SetByName("b", "B1", 1);
    t.SetByName("c", "C1", 1);
    ASSERT_TRUE(t.AddRow(2, 1));
    t.SetByName("b", "B2", 2);
    EXPECT_EQ(t.ColumnName(1), String("b"));
    EXPECT_EQ(t.ColumnName(3), String(""));

    // A column made in a row with fewer cells takes a position of its own.
    t.SetByName("x", "X", 3);
    String out;
    EXPECT_EQ(t.GetByName(out, "x", 3), String("X"));
    EXPECT_EQ(t.GetByName(out, "a", 1), String("A1"));
    EXPECT_EQ(t.GetByName(out, "x", 1), String(""));
    EXPECT_EQ(t.GetByName(out, "a", 3), String(""));
    t.SetByName("x", "lost", 1); // a row without the cell keeps nothing of it
    EXPECT_EQ(t.GetByName(out, "x", 1), String(""));

    t.RemoveColumnByName("a");
    EXPECT_EQ(t.GetByName(out, "b", 1), String("B1"));
    EXPECT_EQ(t.GetByName(out, "b", 2), String("B2"));
    EXPECT_EQ(t.GetByName(out, "c", 2), String("C1"));
    EXPECT_EQ(t.GetByName(out, "x", 3), String("X"));
    EXPECT_FALSE(t.HasColumnName("a"));

    EXPECT_FALSE(t.RenameColumn("b", "c"));
    EXPECT_FALSE(t.RenameColumn("zz", "q"));
    EXPECT_TRUE(t.RenameColumn("b", "7"));
    EXPECT_TRUE(t.HasColumn(7));
    EXPECT_EQ(Get(&t, 7, 2), "B2");
    t.Set(7, "seven", 1);
    EXPECT_EQ(Get(&t, 7, 1), "seven");
    t.RemoveColumn(7);
    EXPECT_FALSE(t.HasColumn(7));

    KeyTable empty;
    ASSERT_TRUE(empty.AddRow(5, 0));
    ASSERT_EQ(empty.Rows().at(5).variants.size(), 1u);
    EXPECT_TRUE(empty.Rows().at(5).cells.empty());
}

TEST(KeyTable, RowsListingColumnsInAnotherOrderReadByName)
{
    Bytes body;
    body.U32(0x100).U32(2).U32(2)
        .U32(1).Text("a").Text("a1").Text("b").Text("b1")
        .U32(2).Text("b").Text("b2").Text("a").Text("a2");
    KeyTable t;
    MemoryStream in(body.b.data(), static_cast<u32>(body.b.size()), kStreamRead);
    ASSERT_TRUE(t.Read(in));
    String out;
    EXPECT_EQ(t.GetByName(out, "a", 1), String("a1"));
    EXPECT_EQ(t.GetByName(out, "a", 2), String("a2"));
    EXPECT_EQ(t.GetByName(out, "b", 2), String("b2"));
    EXPECT_NE(t.ColumnPosition("a"), t.ColumnPosition("b"));

    // R = 0: no column names are read, whatever C says.
    Bytes none;
    none.U32(0x100).U32(0).U32(5).U32(77);
    MemoryStream in2(none.b.data(), static_cast<u32>(none.b.size()), kStreamRead);
    ASSERT_TRUE(t.Read(in2));
    EXPECT_EQ(t.RowCount(), 0u);
    EXPECT_EQ(in2.ReadU32(), 77u);

    KeyTable::Row row = KeyTable::Row::Fresh();
    row.cells[0].resize(1);
    row.length = 1;
    EXPECT_TRUE(row.AddVariant(""));  // the empty name may repeat
    EXPECT_TRUE(row.AddVariant("de", "x"));
    EXPECT_FALSE(row.AddVariant("de"));
    ASSERT_EQ(row.cells[0].size(), 3u);
    EXPECT_EQ(row.cells[0][2], String("x"));
}

// Rows naming columns of their own hold only their own cells: memory follows the file,
// not rows times columns.
TEST(KeyTable, RowsHoldOnlyTheCellsTheyAreGiven)
{
    constexpr u32 kRows = 2000;
    Bytes body;
    body.U32(0x100).U32(kRows).U32(1);
    for (u32 r = 1; r <= kRows; ++r)
        body.U32(r).Text("c" + std::to_string(r)).Text("v" + std::to_string(r));
    KeyTable t;
    MemoryStream in(body.b.data(), static_cast<u32>(body.b.size()), kStreamRead);
    ASSERT_TRUE(t.Read(in));
    size_t cells = 0;
    for (const auto& [key, row] : t.Rows())
        cells += row.cells.size();
    EXPECT_EQ(cells, kRows);
    EXPECT_EQ(t.ColumnCount(), kRows);
    String out;
    EXPECT_EQ(t.GetByName(out, "c7", 7), String("v7"));
    EXPECT_EQ(t.GetByName(out, "c7", 8), String(""));
    EXPECT_EQ(t.GetByName(out, "c8", 7), String(""));

    // A row spans the positions up to its last cell: a column below it takes a value there,
    // one above it does not.
    t.SetByName("c3", "three-in-seven", 7);
    t.SetByName("c9", "nine-in-seven", 7);
    EXPECT_EQ(t.GetByName(out, "c3", 7), String("three-in-seven"));
    EXPECT_EQ(t.GetByName(out, "c9", 7), String(""));
    t.RemoveColumnByName("c7"); // row 7 then spans c1 to c6
    t.SetByName("c6", "six-in-seven", 7);
    t.SetByName("c8", "eight-in-seven", 7);
    EXPECT_EQ(t.GetByName(out, "c6", 7), String("six-in-seven"));
    EXPECT_EQ(t.GetByName(out, "c8", 7), String(""));
    EXPECT_EQ(t.GetByName(out, "c9", 9), String("v9"));

    // Written and read again, every row holds every column (few rows: the file that gives
    // is rows times columns).
    KeyTable few;
    few.SetByName("a", "A", 1);
    few.SetByName("a", "lost", 2); // a new row spans nothing yet
    EXPECT_EQ(few.GetByName(out, "a", 2), String(""));
    few.SetByName("b", "B", 2);
    few.SetByName("a", "kept", 2); // now it spans both columns
    const std::string written = WriteBytes(few);
    KeyTable back;
    MemoryStream again(written.data(), static_cast<u32>(written.size()), kStreamRead);
    ASSERT_TRUE(back.Read(again));
    EXPECT_EQ(back.GetByName(out, "a", 1), String("A"));
    EXPECT_EQ(back.GetByName(out, "b", 1), String(""));
    EXPECT_EQ(back.GetByName(out, "b", 2), String("B"));
    EXPECT_EQ(back.GetByName(out, "a", 2), String("kept"));
    for (const auto& [key, row] : back.Rows())
        EXPECT_EQ(row.cells.size(), 2u) << key;
}

// One row naming many columns: every column gets a position of its own, 0 to n - 1.
TEST(KeyTable, ManyColumnsTakeTheNextPositions)
{
    constexpr u32 kColumns = 25000;
    Bytes body;
    body.U32(0x100).U32(1).U32(kColumns).U32(1);
    for (u32 c = 0; c < kColumns; ++c)
        body.Text("n" + std::to_string(c)).Text(std::to_string(c));
    KeyTable t;
    MemoryStream in(body.b.data(), static_cast<u32>(body.b.size()), kStreamRead);
    ASSERT_TRUE(t.Read(in));
    ASSERT_EQ(t.ColumnCount(), kColumns);
    std::vector<bool> seen(kColumns);
    for (u32 c = 0; c < kColumns; ++c) {
        const i64 at = t.ColumnPosition(String(("n" + std::to_string(c)).c_str()));
        ASSERT_GE(at, 0);
        ASSERT_LT(at, i64(kColumns));
        EXPECT_FALSE(seen[size_t(at)]);
        seen[size_t(at)] = true;
    }
    String out;
    EXPECT_EQ(t.GetByName(out, "n24999", 1), String("24999"));
    t.RemoveColumnByName("n0");
    t.SetByName("new", "x", 1);
    EXPECT_EQ(t.ColumnPosition("new"), i64(kColumns - 1));
    EXPECT_EQ(t.GetByName(out, "new", 1), String("x"));
    EXPECT_EQ(t.GetByName(out, "n24999", 1), String("24999"));
}
