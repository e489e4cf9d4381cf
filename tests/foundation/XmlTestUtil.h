// Compact text forms of XML trees for the XML tests.
#pragma once
#include "foundation/Xml.h"

#include <filesystem>
#include <string>

#include <unistd.h>

namespace xmltest {

inline std::string Str(const Kelb::String& s)
{
    return std::string(s.CStr(), s.Length());
}

// type[name=value,...]{content} or {!cdata}, then (children ...).
inline std::string Describe(const Kelb::Strings::XMLElement& e)
{
    std::string out = Str(e.Type());
    if (e.AttributeCount() > 0) {
        out += "[";
        for (u32 i = 0; i < e.AttributeCount(); ++i) {
            out += (i ? "," : "") + Str(e.AttributeName(i)) + "=" + Str(e.AttributeValue(i));
        }
        out += "]";
    }
    if (e.Content().Length() > 0 || e.IsCDATA()) {
        out += std::string("{") + (e.IsCDATA() ? "!" : "") + Str(e.Content()) + "}";
    }
    if (e.ChildCount() > 0) {
        out += "(";
        for (u32 i = 0; i < e.ChildCount(); ++i) {
            out += (i ? " " : "") + Describe(*e.ChildAt(i));
        }
        out += ")";
    }
    return out;
}

// The top-level elements, after "?" and the declaration when there is one.
inline std::string Describe(const XML& doc)
{
    std::string out;
    if (doc.Declaration().Type().Length() > 0) {
        out = "?" + Describe(doc.Declaration()) + " ";
    }
    for (u32 i = 0; i < doc.Root().ChildCount(); ++i) {
        out += (i ? " " : "") + Describe(*doc.Root().ChildAt(i));
    }
    return out;
}

// A path in the temp folder that no other test process uses.
inline std::filesystem::path TempPath(const std::string& name)
{
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
}

inline bool Load(XML& doc, const std::string& text)
{
    return doc.LoadText(text.data(), static_cast<u32>(text.size()));
}

} // namespace xmltest
