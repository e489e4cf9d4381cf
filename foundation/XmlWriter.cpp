// The writer: an element tree or a document as XML text.
#include "foundation/Xml.h"

#include "foundation/SaveFile.h"
#include "foundation/IOStream.h"
#include "foundation/XmlStrings.h"

#include <vector>

using Kelb::String;
using Kelb::Strings::XMLElement;

namespace {

// The parent's text is written right in front of its first child.
bool FollowsParentText(const XMLElement& e)
{
    const XMLElement* parent = e.Parent();
    return parent && parent->Content().Length() > 0 && parent->ChildCount() > 0 && parent->ChildAt(0) == &e;
}

u32 Indent(u32 depth, u32 indentWidth)
{
    return depth > 1 ? (depth - 1) * indentWidth : 0;
}

// Whether the reader takes the subtree back, depth being the element's number of ancestors:
// it nests elements XML::kMaxNesting deep, an empty-element tag one more.
bool Readable(const XMLElement& top, u32 depth)
{
    std::vector<std::pair<const XMLElement*, u32>> pending {{&top, depth}};
    while (!pending.empty()) {
        const auto [e, d] = pending.back();
        pending.pop_back();
        const bool emptyTag = e->ChildCount() == 0 && e->Content().Length() == 0 && !FollowsParentText(*e);
        if (d > XML::kMaxNesting + (emptyTag ? 1 : 0)) {
            return false;
        }
        for (u32 i = 0; i < e->ChildCount(); ++i) {
            pending.emplace_back(e->ChildAt(i), d + 1);
        }
    }
    return true;
}

// The start of an element, with its content; true when its children and end tag follow.
bool WriteStart(const XMLElement& e, u32 indent, bool lineEnds, String& out)
{
    const String& lineEnd = XML::LineEnd();
    out.Append(indent, ' ');
    out += "<";
    if (e.IsProcessingInstruction()) {
        out += "?";
    }
    // Every "<!" declaration the reader keeps (comments, DOCTYPE and the others) is written as it was read.
    if (e.IsCommentOrDoctype() || (e.Type().Length() == 0 && e.Content().Length() > 0 && e.Content()[0] == '!')) {
        out += e.Content();
        out += ">";
        if (lineEnds) {
            out += lineEnd;
        }
        return false;
    }
    out += e.Type();
    for (u32 i = 0; i < e.AttributeCount(); ++i) {
        if (i > 0 || e.Type().Length() > 0) {
            out += " ";
        }
        out += e.AttributeName(i);
        out += "=\"";
        out += e.StoredAttributeValue(i);
        out += "\"";
    }
    const bool children = e.ChildCount() > 0;
    if (e.IsProcessingInstruction() || (!children && e.Content().Length() == 0 && !FollowsParentText(e))) {
        // The reader drops text in front of an empty-element tag, so right behind its
        // parent's text an empty element is written with a start and an end tag.
        out += e.IsProcessingInstruction() ? "?>" : " />";
        if (lineEnds) {
            out += lineEnd;
        }
        return false;
    }
    out += ">";
    if (e.Content().Length() > 0) {
        out += e.EscapedContent();
        if (children && lineEnds) {
            out += lineEnd;
        }
    } else if (lineEnds) {
        out += lineEnd;
    }
    return true;
}

void WriteEnd(const XMLElement& e, u32 indent, bool lineEnds, String& out)
{
    if (e.ChildCount() > 0) {
        out.Append(indent, ' ');
    }
    out += "</";
    out += e.Type();
    out += ">";
    if (lineEnds) {
        out += XML::LineEnd();
    }
}

// The element and its subtree, depth being the element's number of ancestors. Written with
// a list of the open elements, not a call per level, so that any depth costs its size only.
void WriteElement(const XMLElement& top, u32 depth, u32 indentWidth, bool lineEnds, String& out)
{
    struct Open {
        const XMLElement* e;
        u32 depth;
        u32 next; // the next child to write
        bool lineEnds;
    };
    std::vector<Open> open;
    auto start = [&](const XMLElement& e, u32 d, bool ends) {
        if (WriteStart(e, Indent(d, indentWidth), ends, out)) {
            open.push_back({&e, d, 0, ends});
        }
    };
    start(top, depth, lineEnds);
    while (!open.empty()) {
        Open& o = open.back();
        if (o.next < o.e->ChildCount()) {
            const XMLElement* child = o.e->ChildAt(o.next++);
            start(*child, o.depth + 1, true); // children always end their lines
            continue;
        }
        WriteEnd(*o.e, Indent(o.depth, indentWidth), o.lineEnds, out);
        open.pop_back();
    }
}

void TooDeep(const char* where)
{
    Kelb::Strings::XMLLog("%s elements nested deeper than %u are not written: the reader would not take them back",
                          where, XML::kMaxNesting);
}

} // namespace

String XMLElement::ToString(u32 indentWidth, bool lineEnds) const
{
    String out;
    const u32 depth = Depth();
    if (!Readable(*this, depth)) {
        TooDeep("XMLElement::ToString");
        return out;
    }
    WriteElement(*this, depth, indentWidth, lineEnds, out);
    return out;
}

String XML::DeclarationText() const
{
    return m_declaration.ToString(2, true);
}

namespace {

// The document's text; false, with nothing written, when an element lies deeper than the
// reader takes.
bool DocumentText(const XML& document, u32 indentWidth, bool lineEnds, String& out)
{
    const XMLElement& root = document.Root();
    for (u32 i = 0; i < root.ChildCount(); ++i) {
        if (!Readable(*root.ChildAt(i), 1)) {
            return false;
        }
    }
    if (root.ChildCount() == 0) {
        return true;
    }
    if (document.Declaration().Type().Length() > 0) {
        out += document.DeclarationText();
    }
    for (u32 i = 0; i < root.ChildCount(); ++i) {
        WriteElement(*root.ChildAt(i), 1, indentWidth, lineEnds, out);
    }
    return true;
}

} // namespace

String XML::ToString(u32 indentWidth, bool lineEnds) const
{
    String out;
    if (!DocumentText(*this, indentWidth, lineEnds, out)) {
        TooDeep("XML::ToString");
    }
    return out;
}

bool XML::Save(IIOStream& stream, u32 indentWidth, bool lineEnds) const
{
    if (m_root.ChildCount() == 0 || !stream.IsGood()) {
        return false;
    }
    String text;
    if (!DocumentText(*this, indentWidth, lineEnds, text)) {
        TooDeep("XML::Save");
        return false;
    }
    return stream.WriteBlock(text.CStr(), text.Length()) == text.Length();
}

bool XML::Save(const char* path, u32 indentWidth, bool lineEnds) const
{
    // An empty document leaves an existing file alone.
    if (!path || m_root.ChildCount() == 0) {
        return false;
    }
    return Kelb::IO::SaveFile(String(path),
                              [&](IIOStream& stream) { return Save(stream, indentWidth, lineEnds); });
}
