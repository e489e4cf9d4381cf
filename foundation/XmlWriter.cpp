// The writer: an element tree or a document as XML text.
#include "foundation/Xml.h"

#include "foundation/SaveFile.h"
#include "foundation/IOStream.h"
#include "foundation/XmlStrings.h"

using Kelb::String;
using Kelb::Strings::XMLElement;

namespace {

// The parent's text is written right in front of its first child.
bool FollowsParentText(const XMLElement& e)
{
    const XMLElement* parent = e.Parent();
    return parent && parent->Content().Length() > 0 && parent->ChildCount() > 0 && parent->ChildAt(0) == &e;
}

void WriteElement(const XMLElement& e, u32 indentWidth, bool lineEnds, String& out)
{
    const String& lineEnd = XML::LineEnd();
    const u32 depth = e.Depth();
    const u32 indent = depth > 1 ? (depth - 1) * indentWidth : 0;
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
        return;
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
    if (e.IsProcessingInstruction()) {
        out += "?>";
    } else if (!children && e.Content().Length() == 0 && !FollowsParentText(e)) {
        // The reader drops text in front of an empty-element tag, so right behind its
        // parent's text an empty element is written with a start and an end tag.
        out += " />";
    } else {
        out += ">";
        if (e.Content().Length() > 0) {
            out += e.EscapedContent();
            if (children && lineEnds) {
                out += lineEnd;
            }
        } else if (lineEnds) {
            out += lineEnd;
        }
        for (u32 i = 0; i < e.ChildCount(); ++i) {
            WriteElement(*e.ChildAt(i), indentWidth, true, out);
        }
        if (children) {
            out.Append(indent, ' ');
        }
        out += "</";
        out += e.Type();
        out += ">";
    }
    if (lineEnds) {
        out += lineEnd;
    }
}

} // namespace

String XMLElement::ToString(u32 indentWidth, bool lineEnds) const
{
    String out;
    WriteElement(*this, indentWidth, lineEnds, out);
    return out;
}

String XML::DeclarationText() const
{
    return m_declaration.ToString(2, true);
}

String XML::ToString(u32 indentWidth, bool lineEnds) const
{
    String out;
    if (m_root.ChildCount() == 0) {
        return out;
    }
    if (m_declaration.Type().Length() > 0) {
        out += DeclarationText();
    }
    for (u32 i = 0; i < m_root.ChildCount(); ++i) {
        WriteElement(*m_root.ChildAt(i), indentWidth, lineEnds, out);
    }
    return out;
}

bool XML::Save(IIOStream& stream, u32 indentWidth, bool lineEnds) const
{
    if (m_root.ChildCount() == 0 || !stream.IsGood()) {
        return false;
    }
    const String text = ToString(indentWidth, lineEnds);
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
