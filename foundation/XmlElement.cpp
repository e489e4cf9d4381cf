/*
 * Keeps a tree of XML nodes in which a parent owns its children and a child points back without
 * owning. AddChild and MoveChildrenTo keep both directions in step, and the place hint they store
 * lets NextSibling walk a list without searching. Content is held as plain text and escaped on the
 * way out, whereas attribute values are escaped on the way in and decoded by Attribute and
 * AttributeValue. Lookups go from a node downwards, so a search covers just the subtree it starts
 * at.
 */
#include "foundation/XmlElement.h"

#include "foundation/XmlStrings.h"

#include <algorithm>
#include <cstdint>

namespace Kelb::Strings {

XMLElement::XMLElement(const String& type, const String& content) : m_content(content), m_type(type) {}

XMLElement::XMLElement(const XMLElement& other)
    : m_content(other.m_content),
      m_cdata(other.m_cdata),
      m_processingInstruction(other.m_processingInstruction),
      m_attributes(other.m_attributes),
      m_type(other.m_type)
{
    // Runs this constructor again for each child, so the whole subtree is duplicated; m_parent and
    // m_indexHint keep their defaults until a caller hooks the copy in.
    CopyChildrenFrom(other);
}

XMLElement& XMLElement::operator=(const XMLElement& other)
{
    if (this == &other) {
        return *this;
    }
    // The source may live inside this subtree: copy it before the children go.
    XMLElement copy(other);
    m_content = copy.m_content;
    m_cdata = copy.m_cdata;
    m_processingInstruction = copy.m_processingInstruction;
    m_attributes = copy.m_attributes;
    m_type = copy.m_type;
    for (XMLElement* child : m_children) {
        delete child;
    }
    m_children.clear();
    // The children were built with the temporary as parent; moving them sets m_parent to this
    // element and leaves the temporary empty, so its destructor deletes none of them.
    copy.MoveChildrenTo(this);
    return *this;
}

XMLElement::~XMLElement()
{
    // Taken down through a list, not a call per level: any depth costs its size only.
    std::vector<XMLElement*> pending = std::move(m_children);
    while (!pending.empty()) {
        XMLElement* e = pending.back();
        pending.pop_back();
        // Grandchildren go on the list before their parent is deleted, and the parent's own list
        // is emptied, so the nested destructor call finds nothing left and does not recurse.
        pending.insert(pending.end(), e->m_children.begin(), e->m_children.end());
        e->m_children.clear();
        delete e;
    }
}

void XMLElement::CopyChildrenFrom(const XMLElement& other)
{
    m_children.reserve(other.m_children.size());
    for (const XMLElement* child : other.m_children) {
        XMLElement* copy = new XMLElement(*child);
        copy->m_parent = this;
        copy->m_indexHint = static_cast<u32>(m_children.size());
        m_children.push_back(copy);
    }
}

XMLElement* XMLElement::Clone(bool deep) const
{
    XMLElement* clone = new XMLElement(m_type, m_content);
    clone->m_cdata = m_cdata;
    clone->m_attributes = m_attributes;
    if (deep) {
        for (const XMLElement* child : m_children) {
            clone->AddChild(child->Clone(true));
        }
    }
    return clone;
}

String XMLElement::Content(bool asWritten) const
{
    if (!asWritten) {
        return m_content;
    }
    if (m_cdata) {
        return String("![CDATA[") + m_content + String("]]");
    }
    return XMLEscape(m_content);
}

String XMLElement::EscapedContent() const
{
    return XMLEscape(m_content);
}

namespace {

// Decoded one entity at a time: "&" opens an entity, the next ";" ends it.
void AppendDecoded(String& result, const String& text)
{
    // An "&" inside an open entity does not start a new one. For "a&lt;b" the "a" is copied,
    // positions 1 to 4 go to XMLUnescape as "&lt;", then "b" is copied. A tail with no ";" is
    // copied unchanged, so "a&b" stays "a&b".
    const u32 length = text.Length();
    u32 entityStart = String::npos;
    for (u32 i = 0; i < length; ++i) {
        const char c = text[i];
        if (entityStart == String::npos) {
            if (c == '&') {
                entityStart = i;
            } else {
                result.Append(text.CStr() + i, 1);
            }
        } else if (c == ';') {
            result += XMLUnescape(String(text.CStr() + entityStart, i + 1 - entityStart));
            entityStart = String::npos;
        }
    }
    if (entityStart != String::npos) {
        result.Append(text.CStr() + entityStart, length - entityStart);
    }
}

} // namespace

void XMLElement::SetContent(const String& text, bool decode)
{
    // Text set this way is no longer CDATA, so Content(true) will escape it.
    m_cdata = false;
    if (!decode) {
        m_content = text;
        return;
    }
    String result;
    AppendDecoded(result, text);
    m_content = result;
}

void XMLElement::AppendContent(const String& text)
{
    m_cdata = false;
    AppendDecoded(m_content, text);
}

void XMLElement::SetCDATA(const String& text)
{
    m_content = text;
    m_cdata = true;
}

void XMLElement::SetAttribute(const String& name, const String& value)
{
    String stored = XMLEscape(value);
    for (auto& attribute : m_attributes) {
        if (attribute.first == name) {
            // Replaced in place, so the attribute order survives an update.
            attribute.second = stored;
            return;
        }
    }
    m_attributes.emplace_back(name, stored);
}

// A name already present would be stored twice, and Attribute would keep returning the first
// value.
void XMLElement::AddNewAttribute(const String& name, const String& value)
{
    m_attributes.emplace_back(name, XMLEscape(value));
}

String XMLElement::Attribute(const String& name) const
{
    for (const auto& attribute : m_attributes) {
        if (attribute.first == name) {
            return XMLUnescape(attribute.second);
        }
    }
    // A missing attribute and an empty one look the same here; HasAttribute tells them apart.
    return String();
}

bool XMLElement::HasAttribute(const String& name) const
{
    return std::any_of(m_attributes.begin(), m_attributes.end(),
                       [&](const auto& attribute) { return attribute.first == name; });
}

String XMLElement::AttributeName(u32 index) const
{
    return index < m_attributes.size() ? m_attributes[index].first : String();
}

String XMLElement::AttributeValue(u32 index) const
{
    return index < m_attributes.size() ? XMLUnescape(m_attributes[index].second) : String();
}

String XMLElement::StoredAttributeValue(u32 index) const
{
    return index < m_attributes.size() ? m_attributes[index].second : String();
}

void XMLElement::AddChild(XMLElement* child)
{
    if (!child) {
        return;
    }
    // Refuse cycles: an element cannot become its own descendant. One without children can be
    // an ancestor of this only by being this (a new element costs no walk to the root).
    for (const XMLElement* e = this; e; e = child->m_children.empty() ? nullptr : e->m_parent) {
        if (e == child) {
            return;
        }
    }
    // A child that already has a parent is taken out of that list first, so that it is not owned
    // twice. Adding it to its present parent moves it to the end.
    if (child->m_parent) {
        auto& siblings = child->m_parent->m_children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
    }
    child->m_parent = this;
    child->m_indexHint = static_cast<u32>(m_children.size());
    m_children.push_back(child);
}

XMLElement* XMLElement::CreateChild(const String& type, const String& content)
{
    XMLElement* child = new XMLElement(type, content);
    AddChild(child);
    return child;
}

void XMLElement::RemoveChild(XMLElement* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        return;
    }
    // Unlinked before the delete, because the destructor does not take an element out of its
    // parent's list.
    m_children.erase(it);
    delete child;
}

void XMLElement::MoveChildrenTo(XMLElement* target)
{
    if (!target || target == this) {
        return;
    }
    for (const XMLElement* e = target; e; e = e->m_parent) {
        if (e->m_parent == this) {
            return; // the target lies inside this subtree
        }
    }
    for (XMLElement* child : m_children) {
        child->m_parent = target;
        child->m_indexHint = static_cast<u32>(target->m_children.size());
        target->m_children.push_back(child);
    }
    m_children.clear();
}

// Type, content and the CDATA flag stay as they are.
void XMLElement::DeleteChildren()
{
    for (XMLElement* child : m_children) {
        delete child;
    }
    m_children.clear();
    m_attributes.clear();
    m_processingInstruction = false;
}

XMLElement* XMLElement::NextSibling(const XMLElement* element)
{
    if (!element || !element->m_parent) {
        return nullptr;
    }
    const auto& siblings = element->m_parent->m_children;
    std::size_t at = element->m_indexHint;
    // With children A, B, C the hints are 0, 1, 2. Once A is removed, B stands at 0 but still
    // hints 1, where C is found instead, so B is searched for and C returned. The hint itself is
    // not refreshed.
    if (at >= siblings.size() || siblings[at] != element) {
        // Stale after a removal: look the element up.
        at = std::find(siblings.begin(), siblings.end(), element) - siblings.begin();
    }
    return at + 1 < siblings.size() ? siblings[at + 1] : nullptr;
}

u32 XMLElement::Depth() const
{
    u32 depth = 0;
    for (const XMLElement* e = m_parent; e; e = e->m_parent) {
        ++depth;
    }
    return depth;
}

XMLElement* XMLElement::Find(const String& type) const
{
    if (m_type == type) {
        return const_cast<XMLElement*>(this);
    }
    for (const XMLElement* child : m_children) {
        if (XMLElement* found = child->Find(type)) {
            return found;
        }
    }
    return nullptr;
}

XMLElement* XMLElement::FindPath(const String& path) const
{
    const u32 dot = path.Find('.');
    // For "a.b.c" the first element of type a is found, then "b.c" is followed from there. There
    // is no backtracking: if that first a holds no b, the result is null even when a later a does.
    // A path starting with a dot is searched as one whole type.
    if (dot == String::npos || dot == 0) {
        return Find(path);
    }
    XMLElement* step = Find(path.Mid(0, dot));
    return step ? step->FindPath(path.Mid(dot + 1)) : nullptr;
}

String XMLElement::PathContent(const String& path, bool asWritten) const
{
    const XMLElement* found = FindPath(path);
    return found ? found->Content(asWritten) : String();
}

// Matches the elements that Parse makes from declarations: no type, and the raw text after the
// opening bracket as content.
bool XMLElement::IsCommentOrDoctype() const
{
    return m_type.Length() == 0 &&
           (m_content.Compare(0, 3, "!--") == 0 || m_content.Compare(0, 8, "!DOCTYPE") == 0);
}

void XMLElement::Dump(const String& prefix) const
{
    XMLLog("%s", prefix.CStr());
    XMLLog("Element %s (%llx)", m_type.CStr(),
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
    if (m_content.Length() > 0) {
        XMLLog("   Content %s", m_content.CStr());
    }
    for (const auto& attribute : m_attributes) {
        // The stored, still escaped value is printed.
        XMLLog(" %s=%s", attribute.first.CStr(), attribute.second.CStr());
    }
    XMLLog("%s", "");
    const String childPrefix = prefix + String("  ");
    for (const XMLElement* child : m_children) {
        child->Dump(childPrefix);
    }
    XMLLog("%s", prefix.CStr());
    XMLLog("/Element %s", m_type.CStr());
}

} // namespace Kelb::Strings
