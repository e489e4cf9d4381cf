// The reader: turns a text into an XML document.
#include "foundation/Xml.h"

#include "foundation/Convert.h"
#include "foundation/FileStream.h"
#include "foundation/IOStream.h"
#include "foundation/Path.h"
#include "foundation/XmlStrings.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using Kelb::String;
using Kelb::Strings::XMLElement;
using Kelb::Strings::XMLLog;

namespace {

// Deeper documents are refused: every tree walk of the library recurses once per level.
constexpr u32 kMaxNesting = XML::kMaxNesting;

const char* const kPathSeparators = "\\/";

// One set for the whole process, shared by every document; it is never destroyed, so it stays
// usable while other static objects go down.
std::set<String>& IncludedSchemas()
{
    static auto* paths = new std::set<String>();
    return *paths;
}

bool StartsWith(const String& text, const char* prefix)
{
    const String p(prefix);
    return text.Compare(0, p.Length(), p) == 0;
}

bool EndsWith(const String& text, const char* suffix)
{
    const String s(suffix);
    return text.Length() >= s.Length() && text.Compare(text.Length() - s.Length(), s.Length(), s) == 0;
}

void StripQuotes(String& text, char quote)
{
    const u32 length = text.Length();
    if (length >= 2 && text[0] == quote && text[length - 1] == quote) {
        text = text.Mid(1, length - 2);
    }
}

bool HasNonBlank(const String& text)
{
    for (u32 i = 0; i < text.Length(); ++i) {
        if (text[i] != ' ') {
            return true;
        }
    }
    return false;
}

// Splits "type name=value name='value'" into e; false (with the message) on a malformed tag.
bool SplitTag(const String& t, XMLElement& e, String& error)
{
    // One pass: a blank outside quotes ends a piece, the first piece being the type. For item
    // id="7" name='a b' the type ends at 4, id="7" runs from 5 to 11, and the blank in 'a b' is
    // skipped because a quote is open. The last attribute has no blank after it and is added after
    // the loop.
    const u32 length = t.Length();
    char quote = 0;
    bool typeEnded = false;
    u32 attributeStart = 0;
    // The attributes in their order, a repeated name taking the first one's place: collected
    // here with an index, so a tag of many attributes costs no search per attribute.
    std::vector<std::pair<String, String>> attributes;
    std::map<String, size_t> placeOf;

    // The attribute from attributeStart whose value ends before end.
    auto addAttribute = [&](u32 end) {
        // The "=" must lie inside this piece, or the one of a later attribute would be taken: in a
        // b c="1" the piece b ends at 3 and the next "=" is at 5, so the tag is refused. A blank
        // before "=" is refused the same way.
        const u32 equals = t.Find('=', attributeStart);
        if (equals == String::npos || equals >= end) {
            error = "no param set (kein '=') ";
            return false;
        }
        String name = t.Mid(attributeStart, equals - attributeStart);
        String value = equals + 1 < end ? t.Mid(equals + 1, end - equals - 1) : String();
        StripQuotes(name, '"');
        StripQuotes(value, '"');
        StripQuotes(name, '\'');
        StripQuotes(value, '\'');
        // Decoded here because AddNewAttribute escapes what it is given; the raw text would end up
        // escaped twice.
        value = Kelb::Strings::XMLUnescape(value);
        auto [place, added] = placeOf.try_emplace(name, attributes.size());
        if (added) {
            attributes.emplace_back(name, value);
        } else {
            attributes[place->second].second = value;
        }
        return true;
    };

    for (u32 i = 0; i < length; ++i) {
        const char c = t[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (c != ' ') {
            continue;
        }
        u32 next = i;
        while (next < length && t[next] == ' ') {
            ++next;
        }
        if (!typeEnded) {
            e.SetType(t.Mid(0, i));
            typeEnded = true;
        } else if (!addAttribute(i)) {
            return false;
        }
        attributeStart = next;
        i = next - 1;
    }
    if (quote) {
        error = "Parse error - no closing '\"'";
        return false;
    }
    if (!typeEnded) {
        e.SetType(t);
    } else if (attributeStart < length && !addAttribute(length)) {
        return false;
    }
    // Handed over only once the tag has been read to its end, so a malformed tag leaves e without
    // attributes. The names are unique by now, as AddNewAttribute requires.
    for (const auto& [name, value] : attributes) {
        e.AddNewAttribute(name, value);
    }
    return true;
}

} // namespace

bool XML::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const String line = Kelb::Strings::XMLFormatV(format, args);
    va_end(args);
    XMLLog("%s", line.CStr());
    if (m_lastError.Length() == 0) {
        m_lastError = line;
    }
    return false;
}

bool XML::Load(const char* path)
{
    Clear();
    m_lastError.Clear();
    if (!path) {
        return false;
    }
    Kelb::IO::FileStream stream(path, 1);
    return Load(stream);
}

bool XML::Load(IIOStream& stream)
{
    Clear();
    m_current = nullptr;
    m_pendingTop = nullptr;
    m_lastError.Clear();
    if (!stream.IsGood()) {
        return false;
    }
    const u32 size = static_cast<u32>(stream.GetSize());
    std::vector<char> buffer;
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        stream.Close();
        return Fail("XML::Load no memory for %u bytes", size);
    }
    u32 delivered = size > 0 ? stream.ReadBlock(buffer.data(), size) : 0;
    // The stream may deliver less than its size, and only that much is parsed; a larger figure is
    // cut to the buffer so that the parser cannot run past it.
    if (delivered > size) {
        delivered = size;
    }
    stream.Close();
    return LoadBytes(buffer.data(), delivered);
}

bool XML::LoadText(const char* text, u32 length)
{
    Clear();
    m_current = nullptr;
    m_pendingTop = nullptr;
    m_lastError.Clear();
    if (!text) {
        return false;
    }
    return LoadBytes(text, length);
}

bool XML::LoadBytes(const char* text, u32 length)
{
    ++m_loadDepth;
    bool ok;
    // FF FE marks UTF-16 with the low byte first. The casts are needed because a signed char would
    // never equal 0xFF.
    if (length >= 2 && static_cast<u8>(text[0]) == 0xFF && static_cast<u8>(text[1]) == 0xFE) {
        // An odd last byte is left out: length 7 gives 2 units, read from bytes 2 to 5.
        const u32 units = (length - 2) / 2;
        std::u16string wide;
        wide.reserve(units);
        for (u32 i = 0; i < units; ++i) {
            const u8 lo = static_cast<u8>(text[2 + 2 * i]);
            const u8 hi = static_cast<u8>(text[3 + 2 * i]);
            wide.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        const String utf8 = Kelb::Convert::WideToUTF8(wide);
        ok = Parse(utf8.CStr(), utf8.Length());
    } else {
        const u32 mark = Kelb::Convert::ByteOrderMarkLength(text, length);
        ok = Parse(text + mark, length - mark);
    }
    --m_loadDepth;
    // After a failure this may still point into the tree deleted below.
    m_current = nullptr;
    if (ok) {
        if (m_pendingTop) {
            m_root.AddChild(m_pendingTop);
            m_pendingTop = nullptr;
        }
        return true;
    }
    if (m_pendingTop) {
        // Done before the delete, since known types can refer to elements of this subtree.
        ForgetKnownTypes(m_pendingTop);
        delete m_pendingTop;
        m_pendingTop = nullptr;
    }
    return false;
}

// Scans character by character. Text outside tags gathers in m_pendingText until the next tag
// closes and ParseTag can use it: for an element a holding "hi", ParseTag gets "a", then "/a" with
// "hi" pending. A finished top-level element stays in m_pendingTop, and LoadBytes attaches it to
// the root.
bool XML::Parse(const char* text, u32 length)
{
    if (!text && length > 0) {
        return false;
    }
    m_pendingText.Clear();
    m_openDepth = 0;
    bool inTag = false;
    bool inCDATA = false;
    u32 tagStart = 0;
    for (u32 n = 0; n < length; ++n) {
        const char b = text[n];
        if (inTag && b == '!' && n == tagStart) {
            // The bound covers the "!" and the seven characters compared, so memcmp stays inside
            // the text. tagStart is kept, and ParseTag later gets the whole section, "![CDATA["
            // included.
            if (n + 8 <= length && std::memcmp(text + n + 1, "[CDATA[", 7) == 0) {
                inCDATA = true;
                continue;
            }
            // A declaration (comment, DOCTYPE): up to the first ">" outside brackets.
            i32 brackets = 0;
            u32 end = n;
            while (end < length && !(text[end] == '>' && brackets == 0)) {
                if (text[end] == '[') {
                    ++brackets;
                } else if (text[end] == ']') {
                    --brackets;
                }
                ++end;
            }
            if (end == length) {
                break; // the text ends inside the declaration
            }
            const String declaration(text + tagStart, end - tagStart);
            // Goes to the root even when it stands inside an open element. m_pendingText is left
            // alone, so text on both sides of it runs together.
            m_root.AddChild(new XMLElement(String(), declaration));
            const u32 blank = declaration.Find(' ');
            if (blank != String::npos && declaration.Mid(0, blank) == String("!DOCTYPE")) {
                m_doctype = declaration.Mid(blank + 1);
            }
            inTag = false;
            n = end;
            continue;
        }
        if (inCDATA) {
            if (b == ']' && n + 1 < length && text[n + 1] == ']') {
                inCDATA = false;
            }
            continue;
        }
        if (b == '<') {
            if (inTag) {
                const String tag(text + tagStart, n - tagStart);
                return Fail("Parse Error: Tag not closed %s", tag.CStr());
            }
            inTag = true;
            tagStart = n + 1;
        } else if (b == '>' && inTag) {
            inTag = false;
            const String tag(text + tagStart, n - tagStart);
            if (!ParseTag(tag)) {
                XMLLog("Error parsing tag (%s)", tag.CStr());
                return false;
            }
            // Branches of ParseTag such as the one for an empty tag leave the text unused; without
            // this it would run into the content of a later element.
            m_pendingText.Clear();
        } else if (!inTag) {
            m_pendingText.Append(text + n, 1);
        }
    }

    using namespace Kelb::Strings;
    // Line ends and blanks after the last tag are no content; what is still left after trimming
    // stands outside any element and fails the load.
    m_pendingText = Trim(TrimRight(TrimRight(TrimRightAll(m_pendingText, "\r\n"), '\n'), '\r'), ' ');
    if (m_current) {
        return Fail("Missing closing tag for %s", m_current->Type().CStr());
    }
    if (m_pendingText.Length() > 0) {
        return Fail("TempTag Content is not empty");
    }
    return true;
}

bool XML::ParseTag(const String& tag)
{
    using namespace Kelb::Strings;
    if (tag.Length() == 0) {
        return Fail("XML::ParseTag empty tag");
    }
    m_pendingText = TrimRight(TrimRight(Trim(m_pendingText, ' '), '\n'), '\r');

    String t = tag;
    bool processingInstruction = false;
    bool endTag = false;
    bool emptyTag = false;
    if (t[0] == '?') {
        processingInstruction = true;
        // Takes off both question marks: "?xml?" has length 5, so 3 characters from position 1
        // remain. The test keeps a lone "?" from wrapping the unsigned length.
        t = XMLParser::SubStr(t, 1, t.Length() >= 2 ? t.Length() - 2 : 0);
        if (!StartsWith(t, "xml")) {
            return Fail("XML::ParseTag no xml signature");
        }
    }
    if (t[0] == '/') {
        endTag = true;
        t = SubStr(t, 1);
    }
    if (t.Length() > 0 && t[t.Length() - 1] == '/') {
        emptyTag = true;
        t = t.Mid(0, t.Length() - 1);
    }
    if (StartsWith(t, "![CDATA[")) {
        if (t.Length() < 10 || !EndsWith(t, "]]")) {
            return Fail("XML::ParseTag CDATA not closed correctly");
        }
        if (!m_current) {
            return Fail("XML::ParseTag CDATA without enclosing element");
        }
        // 8 characters open the section and 2 close it: "![CDATA[x<y]]" has length 13, leaving the
        // 3 of "x<y". SetCDATA replaces the content held so far.
        m_current->SetCDATA(t.Mid(8, t.Length() - 10));
        return true;
    }

    // Owned here until the tree takes it through release, so closing tags, declarations and
    // failures free it on return.
    auto e = std::make_unique<XMLElement>();
    String error;
    if (!SplitTag(t, *e, error)) {
        return Fail("%s", error.CStr());
    }
    if (!IsKnownType(e.get())) {
        return Fail("Unknown element type %s", e->Type().CStr());
    }

    if (processingInstruction) {
        m_declaration = *e;
        // Set after the assignment, which copies the flag of e, and that is off.
        m_declaration.SetProcessingInstruction(true);
        return true;
    }

    XMLElement* placed = nullptr;
    if (!m_current) {
        if (endTag) {
            return Fail("mismatching closed tag! (%s != %s)", "", e->Type().CStr());
        }
        // The last top-level element wins; an earlier one is dropped.
        if (m_pendingTop) {
            ForgetKnownTypes(m_pendingTop);
            delete m_pendingTop;
        }
        m_pendingTop = e.release();
        AddKnownType(m_pendingTop);
        placed = m_pendingTop;
        m_current = emptyTag ? nullptr : m_pendingTop;
        m_openDepth = emptyTag ? 0 : 1;
    } else if (emptyTag) {
        XMLElement* child = e.release();
        m_current->AddChild(child);
        AddKnownType(child);
        return true;
    } else if (endTag) {
        if (m_current->Type() != e->Type()) {
            return Fail("mismatching closed tag! (%s != %s)", m_current->Type().CStr(), e->Type().CStr());
        }
        if (!m_current->IsCDATA()) {
            if (HasNonBlank(m_pendingText)) {
                m_current->AppendContent(m_pendingText);
            }
            m_pendingText.Clear();
        }
        // The top-level element is not yet under m_root, so its Parent is null and m_current
        // becomes null, the state Parse takes for all elements closed.
        m_current = m_current->Parent();
        --m_openDepth;
        return true;
    } else {
        // The top-level element counts as 1, so with 1000 open the next one is refused.
        if (m_openDepth >= kMaxNesting) {
            return Fail("XML::ParseTag elements nested deeper than %u", kMaxNesting);
        }
        // Each piece of text is decoded once, as it comes: appending it costs its own length,
        // not that of the content before it. A CDATA content is decoded as text when an
        // element follows it.
        if (m_current->IsCDATA()) {
            m_current->SetContent(m_current->Content() + m_pendingText, true);
        } else {
            m_current->AppendContent(m_pendingText);
        }
        m_pendingText.Clear();
        XMLElement* child = e.release();
        m_current->AddChild(child);
        AddKnownType(child);
        m_current = child;
        ++m_openDepth;
        placed = child;
    }

    if (placed->Type() == String("xs:include")) {
        const String location = placed->Attribute("schemaLocation");
        if (location.Length() > 0) {
            // The location is taken relative to this document's own path; IncludeSchema gives each
            // schema its path, so nested includes start from their own folder.
            const String folder = Kelb::Path::Folder(m_path, kPathSeparators);
            if (!IncludeSchema(Kelb::Path::Append(folder, location, kPathSeparators))) {
                return Fail("xs::include (%s) failed", location.CStr());
            }
        }
    }
    return true;
}

bool XML::IncludeSchema(const String& path)
{
    auto& included = IncludedSchemas();
    // A path seen before counts as success but adds nothing here, even if another document
    // included it.
    if (included.count(path)) {
        return true;
    }
    // Recorded before the load, so a schema that includes itself (or a cycle of them) ends.
    included.insert(path);
    XML schema(false);
    schema.SetPath(path);
    Kelb::IO::FileStream file(path, kStreamRead); // the whole name, not its C string
    if (!schema.Load(file)) {
        // Taken out again so that a later attempt can load it.
        included.erase(path);
        return false;
    }
    // MoveChildrenTo appends, so the new elements start at the old count: with 2 present and 3
    // moved, the loop covers 2 to 4. They must leave schema before it is destroyed, as it would
    // delete them.
    const u32 first = m_root.ChildCount();
    schema.m_root.MoveChildrenTo(&m_root);
    for (u32 i = first; i < m_root.ChildCount(); ++i) {
        AddKnownTypes(m_root.ChildAt(i));
    }
    return true;
}
