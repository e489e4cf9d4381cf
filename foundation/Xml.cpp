/*
 * Manages XML documents as element trees and keeps one process-wide table of known types, filled
 * by schema documents. The table maps a name to its defining element inside a document's tree and
 * records that document as the owner. It holds bare pointers, so a document's entries must go
 * before its elements are deleted; Clear sees to this, also for the destructor and assignment.
 * CreateFromKnownType turns such a definition into a new element by walking it with
 * FillFromDefinition.
 */
#include "foundation/Xml.h"

#include "foundation/XmlStrings.h"

#include <map>
#include <memory>

using Kelb::String;
using Kelb::Strings::XMLElement;
using Kelb::Strings::XMLLog;

namespace {

struct KnownType {
    XMLElement* element; // defining schema element, null for the built-in vocabulary
    const XML* owner;    // document whose tree holds the element
};

std::map<String, KnownType>& KnownTypes()
{
    // Never destroyed: documents with static lifetime may still consult it at exit.
    static auto* types = new std::map<String, KnownType>();
    return *types;
}

String& DefaultDeclarationText()
{
    static String text("<?xml version='1.0' encoding='ISO-8859-1'?>");
    return text;
}

const char* const kSchemaVocabulary[] = {
    "xml", "xs:schema", "xs:include", "xs:element", "xs:attribute", "xs:attributeGroup", "xs:anyAttribute",
    "xs:annotation", "xs:documentation", "xs:restriction", "xs:extension", "xs:pattern", "xs:complexContent",
    "xs:simpleContent", "xs:complexType", "xs:simpleType", "xs:any", "xs:sequence", "xs:length",
    "xs:enumeration", "xs:totalDigits", "xs:fractionDigits", "xs:minInclusive", "xs:maxInclusive",
    "xs:minLength", "xs:maxLength",
};

// Climbs the parent links, so the cost is the depth of element and not the size of the subtree. An
// element counts as part of its own subtree.
bool Contains(const XMLElement* subtree, const XMLElement* element)
{
    for (const XMLElement* e = element; e; e = e->Parent()) {
        if (e == subtree) {
            return true;
        }
    }
    return false;
}

// Wrappers such as xs:complexType and xs:sequence leave no trace, as their content goes to the
// same target. If the definition holds a sequence with an xs:element named b, target gets b as a
// direct child.
void FillFromDefinition(XMLElement* target, const XMLElement* definition)
{
    for (XMLElement* part = definition->FirstChild(); part; part = XMLElement::NextSibling(part)) {
        if (part->Type() == String("xs:element")) {
            XMLElement* child = target->CreateChild(part->Attribute("name"));
            FillFromDefinition(child, part);
        } else if (part->Type() == String("xs:attribute")) {
            // Null for built-in and unregistered types alike; the attribute is then still created,
            // with an empty value.
            const XMLElement* type = XML::FindKnownType(part->Attribute("type"));
            const XMLElement* option = type ? type->Find("xs:enumeration") : nullptr;
            target->SetAttribute(part->Attribute("name"), option ? option->Attribute("value") : String());
        } else {
            FillFromDefinition(target, part);
        }
    }
}

} // namespace

XML::XML(bool schema) : m_schemaFlag(schema)
{
    if (schema) {
        for (const char* type : kSchemaVocabulary) {
            // emplace leaves an existing entry alone, so constructing another schema document does
            // not replace a definition of the same name.
            KnownTypes().emplace(String(type), KnownType {nullptr, nullptr});
        }
    }
}

XML::XML(const XML& other)
{
    CopyFrom(other);
}

XML& XML::operator=(const XML& other)
{
    // On self-assignment Clear would destroy the elements about to be copied.
    if (this != &other) {
        Clear();
        CopyFrom(other);
    }
    return *this;
}

XML::~XML()
{
    Clear();
}

// The copied elements are not entered in the known types; existing entries keep pointing into the
// tree of their owner.
void XML::CopyFrom(const XML& other)
{
    m_path = other.m_path;
    m_schemaFlag = other.m_schemaFlag;
    m_root.CopyAttributesFrom(other.m_root);
    for (XMLElement* top = other.m_root.FirstChild(); top; top = XMLElement::NextSibling(top)) {
        m_root.AddChild(new XMLElement(*top));
    }
}

void XML::Clear()
{
    // Must come before the children are deleted, since the table may point at them.
    ForgetKnownTypes();
    // Only the children go: the root keeps its attributes.
    std::unique_ptr<XMLElement> attributes(m_root.Clone(false));
    m_root.DeleteChildren();
    m_root.CopyAttributesFrom(*attributes);
    // m_pendingTop is deleted separately from the root's children, while m_current is only reset.
    delete m_pendingTop;
    m_pendingTop = nullptr;
    m_current = nullptr;
    m_declaration = XMLElement();
    m_doctype.Clear();
}

void XML::AddElement(XMLElement* element)
{
    m_root.AddChild(element);
}

XMLElement* XML::CreateElement(const String& type, const String& content)
{
    return m_root.CreateChild(type, content);
}

XMLElement* XML::FindElement(const String& type) const
{
    for (XMLElement* top = m_root.FirstChild(); top; top = XMLElement::NextSibling(top)) {
        if (XMLElement* found = top->Find(type)) {
            return found;
        }
    }
    return nullptr;
}

XMLElement* XML::FindElementByPath(const String& path) const
{
    for (XMLElement* top = m_root.FirstChild(); top; top = XMLElement::NextSibling(top)) {
        if (XMLElement* found = top->FindPath(path)) {
            return found;
        }
    }
    return nullptr;
}

void XML::Dump() const
{
    XMLLog("XML-Tree-Dump:\n============\n");
    m_root.Dump(String());
}

void XML::RemoveText(u32 index)
{
    if (index < m_texts.size()) {
        // The texts behind it move down by one index.
        m_texts.erase(m_texts.begin() + index);
    }
}

bool XML::IsKnownType(const XMLElement* element) const
{
    // Only schema documents restrict types; others accept every element, even null.
    if (!m_schemaFlag) {
        return true;
    }
    return element && KnownTypes().count(element->Type()) > 0;
}

XMLElement* XML::FindKnownType(const String& name)
{
    auto it = KnownTypes().find(name);
    return it == KnownTypes().end() ? nullptr : it->second.element;
}

// Gives null for an unknown name and a bare element for a built-in one; the caller owns the
// result. The table is shared, so a document without the schema flag can use types registered by
// another.
XMLElement* XML::CreateFromKnownType(const String& type) const
{
    auto it = KnownTypes().find(type);
    if (it == KnownTypes().end()) {
        return nullptr;
    }
    XMLElement* element = new XMLElement(type);
    if (it->second.element) {
        FillFromDefinition(element, it->second.element);
    }
    return element;
}

void XML::AddKnownType(XMLElement* element)
{
    if (!m_schemaFlag) {
        return;
    }
    const String name = element->Attribute("name");
    if ((element->Type() == String("xs:element") || element->Type() == String("xs:simpleType")) &&
        name.Length() > 0) {
        XMLLog("AddKnownType %s", name.CStr());
        // A repeated name takes over the entry and its ownership; the earlier definition does not
        // come back when this one is forgotten.
        KnownTypes()[name] = KnownType {element, this};
    }
}

void XML::AddKnownTypes(XMLElement* element)
{
    AddKnownType(element);
    for (XMLElement* child = element->FirstChild(); child; child = XMLElement::NextSibling(child)) {
        AddKnownTypes(child);
    }
}

// A null subtree drops all entries of this document. Built-in entries have a null owner, so they
// never match.
void XML::ForgetKnownTypes(const XMLElement* subtree)
{
    auto& types = KnownTypes();
    for (auto it = types.begin(); it != types.end();) {
        if (it->second.owner == this && (!subtree || Contains(subtree, it->second.element))) {
            it = types.erase(it);
        } else {
            ++it;
        }
    }
}

const String& XML::LineEnd()
{
    static const String lineEnd("\r\n");
    return lineEnd;
}

const String& XML::DefaultDeclaration()
{
    return DefaultDeclarationText();
}

// Changes the text for the whole process; references returned earlier by DefaultDeclaration see it
// too.
void XML::SetDefaultDeclaration(const String& declaration)
{
    DefaultDeclarationText() = declaration;
}
