/*
 * Collects log lines and handles scratch files for the graphics tests. The lines are kept in one
 * global list, so only one LogLines should live at a time.
 */
#include "TestUtil.h"

#include <fstream>
#include <random>

namespace GrafikTest {

namespace {
// Global because the hook is a plain function pointer that carries no object.
std::vector<std::string> g_lines;
void Collect(const char* line)
{
    g_lines.emplace_back(line);
}
} // namespace

LogLines::LogLines()
{
    g_lines.clear();
    Kelb::Graphic::SetLogHook(&Collect);
}

LogLines::~LogLines()
{
    // Removes the hook without restoring an earlier one.
    Kelb::Graphic::SetLogHook(nullptr);
}

bool LogLines::Contains(const std::string& part) const
{
    for (const std::string& l : g_lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

const std::vector<std::string>& LogLines::Lines() const
{
    return g_lines;
}

void LogLines::Clear()
{
    g_lines.clear();
}

TempDir::TempDir()
{
    std::random_device rd;
    // Two random numbers keep test processes running side by side out of each other's folders.
    m_path = std::filesystem::temp_directory_path() / ("grafik_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // With an error code remove_all does not throw on a failed delete, which would end the program
    // in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty vector.
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace GrafikTest
