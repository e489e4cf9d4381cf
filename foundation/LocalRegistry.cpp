#include "foundation/LocalRegistry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/Formatter.h"
#include "foundation/IOStream.h"
#include "foundation/MemoryStream.h"
#include "foundation/ModulePath.h"
#include "foundation/RuntimeNumbers.h"
#include "foundation/SaveFile.h"
#include "foundation/Xml.h"

using Kelb::String;
using Kelb::Strings::XMLElement;

namespace {

// Wrapping sums, as the 32- and 64-bit machine arithmetic gives them.
i32 Wrap32(i64 value) { return static_cast<i32>(static_cast<u32>(static_cast<u64>(value))); }
i64 AddWrapped(i64 a, i64 b) { return static_cast<i64>(static_cast<u64>(a) + static_cast<u64>(b)); }

} // namespace

// ---- reading ----

String LocalRegistry::GetString(const String& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? it->second : String();
}

i32 LocalRegistry::GetInt(const String& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? Kelb::Convert::ToI32(it->second, 10) : 0;
}

f32 LocalRegistry::GetFloat(const String& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? static_cast<f32>(Kelb::RuntimeAtof(it->second)) : 0.0f;
}

i64 LocalRegistry::GetInt64(const String& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? Kelb::Convert::ParseSigned(it->second, 10) : 0;
}

u32 LocalRegistry::GetUInt(const String& key) const
{
    auto it = m_values.find(key);
    return it != m_values.end() ? static_cast<u32>(Kelb::Convert::ToU64(it->second, 10)) : 0;
}

bool LocalRegistry::HasKey(const String& key) const { return m_values.find(key) != m_values.end(); }

// ---- writing ----

void LocalRegistry::Tell(i32 code, const String& key)
{
    // By index: a callback that adds another must not pull the list from under this loop.
    for (std::size_t i = 0; i < m_callbacks.size(); ++i) {
        const Callback c = m_callbacks[i];
        if (c.function) {
            c.function(c.object, code, key);
        }
    }
}

void LocalRegistry::SetString(const String& key, const String& value)
{
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        m_values.emplace(key, value);
        Tell(kKeyAdded, key);
        return;
    }
    if (&it->second != &value) {
        it->second = value;
    }
    Tell(kKeySet, key);
}

void LocalRegistry::SetInt(const String& key, i32 value) { SetString(key, (Kelb::Formatter("%1%") % value).Result()); }

void LocalRegistry::SetFloat(const String& key, f32 value)
{
    SetString(key, (Kelb::Formatter("%1%") % static_cast<f64>(value)).Result());
}

void LocalRegistry::SetInt64(const String& key, i64 value) { SetString(key, (Kelb::Formatter("%1%") % value).Result()); }

void LocalRegistry::SetUInt(const String& key, u32 value) { SetString(key, Kelb::Convert::ToString(value)); }

void LocalRegistry::AddInt(const String& key, i32 delta) { SetInt(key, Wrap32(static_cast<i64>(GetInt(key)) + delta)); }

void LocalRegistry::AddInt64(const String& key, i64 delta) { SetInt64(key, AddWrapped(GetInt64(key), delta)); }

void LocalRegistry::AddUInt(const String& key, u32 delta) { SetUInt(key, GetUInt(key) + delta); }

void LocalRegistry::AddFloat(const String& key, f32 delta) { SetFloat(key, GetFloat(key) + delta); }

void LocalRegistry::Remove(const String& key)
{
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return;
    }
    // The callbacks get their own copy: the map's key is gone.
    String removed = it->first;
    m_values.erase(it);
    Tell(kKeyRemoved, removed);
}

void LocalRegistry::Clear()
{
    std::vector<String> keys;
    keys.reserve(m_values.size());
    for (const auto& entry : m_values) {
        keys.push_back(entry.first);
    }
    for (const String& key : keys) {
        Tell(kKeyRemoved, key);
    }
    m_values.clear();
}

void LocalRegistry::Merge(const LocalRegistry& other, bool overwrite)
{
    if (&other == this) {
        return;
    }
    for (const auto& entry : other.m_values) {
        auto it = m_values.find(entry.first);
        if (it == m_values.end()) {
            m_values.emplace(entry.first, entry.second);
        } else if (overwrite) {
            it->second = entry.second;
        }
    }
}

void LocalRegistry::AddCallback(const Callback& callback)
{
    if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end()) {
        m_callbacks.push_back(callback);
    }
}

void LocalRegistry::RemoveCallback(const Callback& callback)
{
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
}

// ---- binary form ----

bool LocalRegistry::Save(IIOStream& stream) const
{
    bool ok = stream.WriteU32(static_cast<u32>(m_values.size())) == 4;
    for (const auto& entry : m_values) {
        ok = ok && stream.WriteString(entry.first) == 4 + entry.first.Length();
        ok = ok && stream.WriteString(entry.second) == 4 + entry.second.Length();
    }
    return ok;
}

bool LocalRegistry::Load(IIOStream& stream)
{
    Clear();
    if (!stream.IsGood()) {
        return false;
    }
    const i32 count = static_cast<i32>(stream.ReadU32());
    // A count beyond the data (a cut or damaged stream) ends with the data.
    for (i32 i = 0; i < count && !stream.IsEOF(); ++i) {
        String key;
        stream.ReadString(key);
        if (stream.IsEOF()) {
            break;
        }
        String value;
        stream.ReadString(value);
        m_values[key] = value;
    }
    return true;
}

bool LocalRegistry::LoadFile(const String& fileName)
{
    Kelb::IO::FileStream file(fileName, kStreamRead);
    return file.IsGood() && Load(file);
}

bool LocalRegistry::LoadFile(const char* fileName) { return LoadFile(String(fileName)); }

bool LocalRegistry::SaveFile(const String& fileName) const
{
    return Kelb::IO::SaveFile(fileName, [this](IIOStream& stream) { return Save(stream); });
}

bool LocalRegistry::SaveFile(const char* fileName) const { return SaveFile(String(fileName)); }

// ---- text form ----

namespace {

// A key as a log line shows it: NUL, CR and LF written as \0, \r and \n, cut at 200 bytes.
std::string Printable(const String& key)
{
    std::string out;
    for (u32 i = 0; i < key.Length() && out.size() < 200; ++i) {
        switch (key[i]) {
        case '\0': out += "\\0"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += key[i]; break;
        }
    }
    return out;
}

// The first place of c in the whole text, behind a NUL too (String::Find stops at the first
// NUL, where a line of the file does not end).
u32 FindInWhole(const String& text, char c)
{
    const void* hit = text.Length() ? std::memchr(text.CStr(), static_cast<unsigned char>(c), text.Length()) : nullptr;
    return hit ? static_cast<u32>(static_cast<const char*>(hit) - text.CStr()) : String::npos;
}

} // namespace

bool LocalRegistry::SaveText(const String& fileName) const
{
    return Kelb::IO::SaveFile(fileName, [this](IIOStream& file) {
        bool ok = true;
        for (const auto& entry : m_values) {
            // A line break splits a line, and the first "=" ends the key, on the way back in;
            // the searches see the whole text, what stands behind a NUL too. A NUL itself is
            // written and read back as it is.
            if (FindInWhole(entry.first, '=') != String::npos || FindInWhole(entry.first, '\n') != String::npos ||
                FindInWhole(entry.second, '\n') != String::npos) {
                DebugLog("LocalRegistry::SaveText nothing is written: the entry %s cannot be written as text (a "
                         "line break, or \"=\" in its key)", Printable(entry.first).c_str());
                return false;
            }
        }
        for (const auto& entry : m_values) {
            ok = ok && file.WriteBlock(entry.first.CStr(), entry.first.Length()) == entry.first.Length();
            ok = ok && file.WriteBlock("=", 1) == 1;
            ok = ok && file.WriteBlock(entry.second.CStr(), entry.second.Length()) == entry.second.Length();
            ok = ok && file.WriteU16(0x0A0D) == 2;
        }
        return ok;
    });
}

bool LocalRegistry::SaveText(const char* fileName) const { return SaveText(String(fileName)); }

bool LocalRegistry::LoadText(IIOStream& stream)
{
    Clear();
    if (!stream.IsGood()) {
        return false;
    }
    String line;
    // The first "=" of the whole line ends the key, behind a NUL too (a NUL is part of the key).
    while (stream.ReadLine(line)) {
        const u32 eq = FindInWhole(line, '=');
        if (line.Length() == 0 || eq == String::npos) {
            continue;
        }
        m_values[line.Mid(0, eq)] = line.Mid(eq + 1);
    }
    return true;
}

bool LocalRegistry::LoadText(const String& fileName)
{
    Kelb::IO::FileStream file(fileName, kStreamRead);
    return LoadText(file);
}

bool LocalRegistry::LoadText(const char* fileName) { return LoadText(String(fileName)); }

// ---- XML form ----

namespace {

// Every element below the root in document order (first child, next sibling, then the
// parent's next sibling) with its key: the names from the root down joined with ".".
template <typename Visit>
void VisitEntries(const Kelb::Strings::XMLElement* root, Visit visit)
{
    using Kelb::Strings::XMLElement;
    const XMLElement* e = root->FirstChild();
    while (e) {
        std::vector<const XMLElement*> path;
        for (const XMLElement* a = e; a && a != root; a = a->Parent()) {
            path.push_back(a);
        }
        String key;
        for (auto a = path.rbegin(); a != path.rend(); ++a) {
            if (key.Length()) {
                key += ".";
            }
            key += (*a)->Type();
        }
        visit(key, e->Content());
        if (e->FirstChild()) {
            e = e->FirstChild();
            continue;
        }
        while (e && e != root && !e->NextSibling()) {
            e = e->Parent();
        }
        e = (e && e != root) ? e->NextSibling() : nullptr;
    }
}

using Entries = std::map<String, String>;

// An element and the name of a child of it.
struct ChildName {
    const XMLElement* parent;
    String name;
    bool operator==(const ChildName& other) const { return parent == other.parent && name == other.name; }
};

struct ChildNameHash {
    std::size_t operator()(const ChildName& c) const noexcept
    {
        return std::hash<String>()(c.name) ^ (std::hash<const void*>()(c.parent) * 0x9E3779B97F4A7C15ull);
    }
};

// The document of the entries: a "Registry" root, the key split at its dots into nested
// elements, the value the content of the last.
void BuildDocument(const Entries& entries, XML& document)
{
    using Kelb::Strings::XMLElement;
    XMLElement* root = document.CreateElement("Registry");
    // The first child of each name of each element made so far, the elements of the values
    // too: a dotted part finds the child it shares without a walk over the siblings, so the
    // document is built in time that follows the entries (the walk made it grow with the
    // square of the groups). The first of a name is the one the walk found.
    std::unordered_map<ChildName, XMLElement*, ChildNameHash> firstChild;
    firstChild.reserve(entries.size() * 2);
    for (const auto& entry : entries) {
        const String& key = entry.first;
        XMLElement* current = root;
        u32 start = 0;
        for (u32 dot = key.Find('.', 0); dot != String::npos; dot = key.Find('.', start)) {
            String part = key.Mid(start, dot - start);
            // Only a child of the current element is shared, so a.x.y and b.x.z stay apart.
            auto found = firstChild.find(ChildName {current, part});
            if (found != firstChild.end()) {
                current = found->second;
            } else {
                XMLElement* made = current->CreateChild(part);
                firstChild.emplace(ChildName {current, std::move(part)}, made);
                current = made;
            }
            start = dot + 1;
        }
        String last = key.Mid(start);
        XMLElement* leaf = current->CreateChild(last, entry.second);
        // Kept only when the current element has no child of that name yet.
        firstChild.emplace(ChildName {current, std::move(last)}, leaf);
    }
}

// The document's text when the reader gives every entry back as it was (elements it adds
// for the dotted parts come back with empty values).
bool ReadsBack(const Entries& entries, String& text)
{
    XML document;
    BuildDocument(entries, document);
    text.Clear();
    // A tree too deep for the reader is not written out at all.
    MemoryStream memory;
    if (!memory.OpenForWriting(kStreamWrite) || !document.Save(memory)) {
        return false;
    }
    text = String(reinterpret_cast<const char*>(memory.Data()), static_cast<u32>(memory.GetSize()));
    XML back;
    if (!back.LoadText(text.CStr(), text.Length())) {
        return false;
    }
    const Kelb::Strings::XMLElement* root = back.FindElement("Registry");
    if (!root) {
        return false;
    }
    Entries read;
    VisitEntries(root, [&](const String& key, const String& value) { read[key] = value; });
    for (const auto& [key, value] : read) {
        const auto given = entries.find(key);
        if (given == entries.end() ? value.Length() != 0 : !(given->second == value)) {
            return false;
        }
    }
    for (const auto& entry : entries) {
        if (!read.count(entry.first)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool LocalRegistry::SaveXML(const String& fileName) const
{
    const Entries& entries = m_values;
    String text;
    if (!ReadsBack(entries, text)) {
        // The entry that does not come back on its own is named; else they clash together.
        std::string named;
        for (const auto& entry : entries) {
            String alone;
            if (!ReadsBack(Entries {entry}, alone)) {
                named = "the entry " + Printable(entry.first);
                break;
            }
        }
        DebugLog("LocalRegistry::SaveXML nothing is written: %s would not be read back as it is",
                 named.empty() ? "the entries" : named.c_str());
        return false;
    }
    return Kelb::IO::SaveFile(fileName, text.CStr(), text.Length());
}

bool LocalRegistry::SaveXML(const char* fileName) const { return SaveXML(String(fileName)); }

bool LocalRegistry::LoadXML(const String& fileName)
{
    Clear();
    XML document;
    // The whole name is opened (not its C string, which a NUL byte would cut to another file's).
    Kelb::IO::FileStream file(fileName, kStreamRead);
    if (!document.Load(file)) {
        return false;
    }
    XMLElement* root = document.FindElement("Registry");
    if (!root) {
        return false;
    }
    VisitEntries(root, [this](const String& key, const String& value) { SetString(key, value); });
    return true;
}

bool LocalRegistry::LoadXML(const char* fileName) { return LoadXML(String(fileName)); }

// ---- Variable ----

LocalRegistry::Variable::Variable(LocalRegistry* registry, const String& key, const String& value)
    : m_key(key), m_registry(registry)
{
    Store(value);
}

String LocalRegistry::Variable::Value() const
{
    if (m_kept || !m_registry) {
        return m_cached;
    }
    return m_registry->GetString(m_key);
}

void LocalRegistry::Variable::Store(const String& value)
{
    if (m_registry) {
        m_registry->SetString(m_key, value);
    }
}

void LocalRegistry::Variable::StoreInt(i64 value) { Store(StaticPrintf("%d", Wrap32(value))); }

void LocalRegistry::Variable::StoreFloat(f64 value) { Store(StaticPrintf("%f", value)); }

LocalRegistry::Variable LocalRegistry::Variable::Old() const
{
    Variable old(*this);
    old.m_cached = Value();
    old.m_kept = 1;
    return old;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator=(const Variable& other)
{
    Store(other.Value());
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator=(i32 value)
{
    StoreInt(value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator=(f32 value)
{
    StoreFloat(value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator=(const String& value)
{
    Store(value);
    return *this;
}

LocalRegistry::Variable::operator i32() const { return Kelb::RuntimeAtoi(Value()); }

LocalRegistry::Variable::operator f32() const { return static_cast<f32>(Kelb::RuntimeAtof(Value())); }

LocalRegistry::Variable& LocalRegistry::Variable::operator++()
{
    if (m_registry) {
        m_registry->SetInt(m_key, Wrap32(static_cast<i64>(Kelb::RuntimeAtoi(Value())) + 1));
    }
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator--()
{
    if (m_registry) {
        m_registry->SetInt(m_key, Wrap32(static_cast<i64>(Kelb::RuntimeAtoi(Value())) - 1));
    }
    return *this;
}

LocalRegistry::Variable LocalRegistry::Variable::operator++(int)
{
    Variable old = Old();
    ++*this;
    return old;
}

LocalRegistry::Variable LocalRegistry::Variable::operator--(int)
{
    Variable old = Old();
    --*this;
    return old;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator+=(i32 value)
{
    StoreInt(static_cast<i64>(Kelb::RuntimeAtoi(Value())) + value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator-=(i32 value)
{
    StoreInt(static_cast<i64>(Kelb::RuntimeAtoi(Value())) - value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator*=(i32 value)
{
    StoreInt(static_cast<i64>(Kelb::RuntimeAtoi(Value())) * value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator/=(i32 value)
{
    if (value != 0) {
        StoreInt(static_cast<i64>(Kelb::RuntimeAtoi(Value())) / value);
    }
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator+=(f32 value)
{
    StoreFloat(Kelb::RuntimeAtof(Value()) + value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator-=(f32 value)
{
    StoreFloat(Kelb::RuntimeAtof(Value()) - value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator*=(f32 value)
{
    StoreFloat(Kelb::RuntimeAtof(Value()) * value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator/=(f32 value)
{
    StoreFloat(Kelb::RuntimeAtof(Value()) / value);
    return *this;
}

LocalRegistry::Variable& LocalRegistry::Variable::operator+=(const String& value)
{
    Store(Value() + value);
    return *this;
}
