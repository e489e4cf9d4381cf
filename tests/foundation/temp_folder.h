// A fresh folder under the system's temp folder, removed again at the end of the test.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/String.h"

class TempFolder {
public:
    TempFolder()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("ziz_") + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                           info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }

    // A file name below the folder, as a native path.
    std::string Native(const std::string& name) const { return (path / name).string(); }
    // The same as the engine writes it: with backslashes.
    Kelb::String Engine(const std::string& name = "") const
    {
        std::string s = name.empty() ? path.string() : Native(name);
        for (char& c : s)
            if (c == '/')
                c = '\\';
        return Kelb::String(s.c_str());
    }
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path path;
};
