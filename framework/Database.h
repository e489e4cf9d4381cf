// Table database: named tables of texts, read from and written to one binary file.
//
// A table's rows are keyed by a 32-bit number (the language of a text table);
// SimpleTable holds a row's texts by position, KeyTable by column name. Key 0 in
// Get and Set stands for the table's current key.
#pragma once
#include <map>
#include <memory>
#include <vector>

#include "foundation/IOStream.h"
#include "foundation/Service.h"
#include "foundation/String.h"

namespace Kelb::Database {

enum : u32 {
    kSimpleTable = 0,
    kKeyTable = 1,
};

class Table {
public:
    virtual ~Table() = default;
    virtual u32 ColumnCount() const = 0;
    virtual Kelb::String& Get(Kelb::String& out, u32 column, u32 key) const = 0;
    virtual bool HasColumn(u32 column) const = 0;
    virtual void Set(u32 column, const Kelb::String& value, u32 key) = 0;
    virtual void AddColumn(u32 column, const Kelb::String& value) = 0;
    virtual void RemoveColumn(u32 column) = 0;
    // Replaces the contents by a body of the stream; true unless the stream is unusable.
    virtual bool Read(IIOStream& stream) = 0;
    virtual void Write(IIOStream& stream) const = 0;
    virtual u32 RowCount() const = 0;
    // Key of the row at that position in key order; 0 out of range.
    virtual u32 RowKey(u32 index) const = 0;
    virtual bool ChangeRowKey(u32 oldKey, u32 newKey) = 0;
    // A copy of row templateKey, else of the first row, else empty; false when key exists.
    virtual bool AddRow(u32 key, u32 templateKey) = 0;
    virtual void RemoveRow(u32 key) = 0;
    virtual bool HasRow(u32 key) const = 0;
    virtual u32 Type() const = 0;

    // The current key, which key 0 of Get and Set stands for.
    u32 Language() const { return m_language; }
    void SetLanguage(u32 language) { m_language = language; }
    // Text number `row` in the given language (0: the current one).
    Kelb::String& Text(Kelb::String& out, u32 row, u32 language) const { return Get(out, row, language); }

protected:
    u32 Resolve(u32 key) const { return key ? key : m_language; }
    u32 m_language = 0;
};

class SimpleTable : public Table {
public:
    using Row = std::vector<Kelb::String>;

    u32 ColumnCount() const override;
    Kelb::String& Get(Kelb::String& out, u32 column, u32 key) const override;
    bool HasColumn(u32 column) const override;
    void Set(u32 column, const Kelb::String& value, u32 key) override;
    void AddColumn(u32 column, const Kelb::String& value) override;
    void RemoveColumn(u32 column) override;
    bool Read(IIOStream& stream) override;
    void Write(IIOStream& stream) const override;
    u32 RowCount() const override { return static_cast<u32>(m_rows.size()); }
    u32 RowKey(u32 index) const override;
    bool ChangeRowKey(u32 oldKey, u32 newKey) override;
    bool AddRow(u32 key, u32 templateKey) override;
    void RemoveRow(u32 key) override { m_rows.erase(key); }
    bool HasRow(u32 key) const override { return m_rows.count(key) != 0; }
    u32 Type() const override { return kSimpleTable; }

    // The legacy body: pairs of texts whose first halves fill the current row.
    bool ReadLegacy(IIOStream& stream);
    const std::map<u32, Row>& Rows() const { return m_rows; }

private:
    const Row* CurrentRow() const;
    std::map<u32, Row> m_rows;
};

class KeyTable : public Table {
public:
    struct Row {
        std::vector<Kelb::String> variants;
        // The cells by column position, one value per variant in each. The row spans the
        // positions below length; only the cells that were given a value are held, the others
        // read as empty.
        std::map<u32, std::vector<Kelb::String>> cells;
        u32 length = 0;
        // A row as this system makes it: one variant with the empty name.
        static Row Fresh();
        // Appends a variant; false for a non-empty name the row has already.
        bool AddVariant(const Kelb::String& name, const Kelb::String& value = Kelb::String());
    };

    u32 ColumnCount() const override { return static_cast<u32>(m_columns.size()); }
    Kelb::String& Get(Kelb::String& out, u32 column, u32 key) const override;
    bool HasColumn(u32 column) const override;
    void Set(u32 column, const Kelb::String& value, u32 key) override;
    void AddColumn(u32 column, const Kelb::String& value) override;
    void RemoveColumn(u32 column) override;
    bool Read(IIOStream& stream) override;
    void Write(IIOStream& stream) const override;
    u32 RowCount() const override { return static_cast<u32>(m_rows.size()); }
    u32 RowKey(u32 index) const override;
    bool ChangeRowKey(u32 oldKey, u32 newKey) override;
    bool AddRow(u32 key, u32 templateKey) override;
    void RemoveRow(u32 key) override { m_rows.erase(key); }
    bool HasRow(u32 key) const override { return m_rows.count(key) != 0; }
    u32 Type() const override { return kKeyTable; }

    Kelb::String& GetByName(Kelb::String& out, const Kelb::String& name, u32 key) const;
    // A new name gets a new cell in that row (the row is made when missing).
    void SetByName(const Kelb::String& name, const Kelb::String& value, u32 key);
    bool HasColumnName(const Kelb::String& name) const { return m_columns.count(name) != 0; }
    void RemoveColumnByName(const Kelb::String& name);
    bool RenameColumn(const Kelb::String& oldName, const Kelb::String& newName);
    // The column name at that position in name order; empty out of range.
    Kelb::String ColumnName(u32 index) const;
    // The cell position of a column, or -1.
    i64 ColumnPosition(const Kelb::String& name) const;

    const std::map<u32, Row>& Rows() const { return m_rows; }

private:
    // A position that no column and no cell of any row uses yet.
    u32 FreePosition() const { return static_cast<u32>(m_columns.size()); }
    // Stores value in the row's cell of the column, making the cell (and the column) as needed.
    void Place(Row& row, const Kelb::String& name, const Kelb::String& value);
    // The row's cell at a position it spans, made when it holds none yet.
    static std::vector<Kelb::String>& CellOf(Row& row, u32 position);

    std::map<u32, Row> m_rows;
    std::map<Kelb::String, u32> m_columns;
};

class Database : public Kelb::Service::Service {
public:
    static constexpr u32 kMagic = 0x1234;
    static constexpr u32 kVersion = 4;

    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() override = default;

    // A process-wide database, made on first use.
    static Database& Instance();

    // Replaces every table by those of the stream and closes it; false for a wrong magic.
    bool Load(IIOStream& stream);
    // Writes every table in the newest format; the stream stays open.
    void Save(IIOStream& stream) const;

    Table* GetTable(const Kelb::String& name) const;
    u32 TableCount() const { return static_cast<u32>(m_tables.size()); }
    Table* TableAt(u32 index) const;
    Kelb::String TableNameAt(u32 index) const;
    void TableNames(std::vector<Kelb::String>& names) const;
    // Takes ownership; a different table of the same name is deleted.
    void AddTable(const Kelb::String& name, Table* table);
    void DeleteTable(Table* table);
    void RenameTable(Table* table, const Kelb::String& newName);
    void Clear() { m_tables.clear(); }

    u32 Language() const { return m_language; }
    // Sets the current key of every table.
    void SetLanguage(u32 language);

private:
    std::map<Kelb::String, std::unique_ptr<Table>>::iterator Find(const Table* table);

    std::map<Kelb::String, std::unique_ptr<Table>> m_tables;
    u32 m_language = 0;
};

} // namespace Kelb::Database
