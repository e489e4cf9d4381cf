// Helpers shared by the graphics library tests.
#pragma once
#include "Common/Grafik/GrafikLog.h"

#include <filesystem>
#include <string>
#include <vector>

namespace GrafikTest {

// Collects the graphics library's log lines while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    bool Contains(const std::string& part) const;
    const std::vector<std::string>& Lines() const;
    void Clear();
};

// A fresh folder below the system temp folder, removed with its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);

// Little-endian byte builder for hand-made fixtures.
struct Bytes {
    std::vector<unsigned char> v;
    Bytes& u8(unsigned x) { v.push_back(static_cast<unsigned char>(x)); return *this; }
    Bytes& u16(unsigned x) { return u8(x & 0xFF).u8((x >> 8) & 0xFF); }
    Bytes& u32(unsigned long x) { return u16(x & 0xFFFF).u16((x >> 16) & 0xFFFF); }
    Bytes& fill(size_t n, unsigned x) { v.insert(v.end(), n, static_cast<unsigned char>(x)); return *this; }
    Bytes& raw(std::initializer_list<unsigned> xs) { for (unsigned x : xs) u8(x); return *this; }
};

} // namespace GrafikTest
