// One element of an XML tree: type, text content, attributes and owned children.
#pragma once
#include "foundation/String.h"

#include <utility>
#include <vector>

namespace Kelb::Strings {

class XMLElement {
public:
    explicit XMLElement(const String& type = String(), const String& content = String());
    // A copy is detached: it never takes the source's parent.
    XMLElement(const XMLElement& other);
    // Keeps this element's own parent; children are replaced by deep copies.
    XMLElement& operator=(const XMLElement& other);
    virtual ~XMLElement();

    // New element with type, content, cdata flag and attributes; children too when deep.
    XMLElement* Clone(bool deep) const;

    const String& Type() const { return m_type; }
    void SetType(const String& type) { m_type = type; }

    // asWritten: CDATA content as "![CDATA[...]]", other content escaped.
    String Content(bool asWritten = false) const;
    String EscapedContent() const;
    void SetContent(const String& text, bool decode = false);
    // Appends the text decoded; what the content held already is not decoded again.
    void AppendContent(const String& text);
    void SetCDATA(const String& text);
    bool IsCDATA() const { return m_cdata; }
    bool IsProcessingInstruction() const { return m_processingInstruction; }
    void SetProcessingInstruction(bool on) { m_processingInstruction = on; }

    // Values are kept escaped and read back decoded.
    void SetAttribute(const String& name, const String& value);
    // As SetAttribute for a name the element does not have yet, without looking for it.
    void AddNewAttribute(const String& name, const String& value);
    void SetAttributeValue(const String& name, const String& value) { SetAttribute(name, value); }
    String Attribute(const String& name) const;
    bool HasAttribute(const String& name) const;
    u32 AttributeCount() const { return static_cast<u32>(m_attributes.size()); }
    String AttributeName(u32 index) const;
    String AttributeValue(u32 index) const;
    // The value as stored (escaped).
    String StoredAttributeValue(u32 index) const;
    void ClearAttributes() { m_attributes.clear(); }
    // Replaces the attribute list by a copy of the other element's.
    void CopyAttributesFrom(const XMLElement& other) { m_attributes = other.m_attributes; }

    // Takes ownership; a null element is ignored.
    void AddChild(XMLElement* child);
    XMLElement* CreateChild(const String& type, const String& content = String());
    // Deletes the child; nothing when it is not a child of this element.
    void RemoveChild(XMLElement* child);
    void MoveChildrenTo(XMLElement* target);
    // Deletes children and attributes and clears the processing-instruction flag.
    void DeleteChildren();

    XMLElement* FirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    // The element after the given one in its parent's children; null at the end or without a parent.
    static XMLElement* NextSibling(const XMLElement* element);
    XMLElement* NextSibling() const { return NextSibling(this); }
    u32 ChildCount() const { return static_cast<u32>(m_children.size()); }
    XMLElement* ChildAt(u32 index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    XMLElement* Parent() const { return m_parent; }
    u32 Depth() const;

    // This element when its type matches, else the first match below it (depth first, document order).
    XMLElement* Find(const String& type) const;
    // Follows a dotted path of types (a.b.c), each step searched with Find from the last element found.
    XMLElement* FindPath(const String& path) const;
    String PathContent(const String& path, bool asWritten = false) const;

    bool IsCommentOrDoctype() const;

    String ToString(u32 indentWidth = 2, bool lineEnds = true) const;
    void Dump(const String& prefix = String()) const;

private:
    void CopyChildrenFrom(const XMLElement& other);

    String m_content;
    bool m_cdata = false;
    bool m_processingInstruction = false;
    XMLElement* m_parent = nullptr;
    std::vector<std::pair<String, String>> m_attributes;
    std::vector<XMLElement*> m_children;
    String m_type;
    u32 m_indexHint = 0; // place in the parent's child list when last appended
};

} // namespace Kelb::Strings
