// An XML document: a typeless root holding the top-level elements, the declaration and the doctype.
#pragma once
#include "foundation/String.h"
#include "foundation/XmlElement.h"

#include <vector>

class IIOStream;

class XML {
public:
    using XMLElement = Kelb::Strings::XMLElement;

    // With schema set, element types are checked against the known schema types.
    explicit XML(bool schema = false);
    // Copies take the path, schema flag, root attributes and top-level elements; not doctype or declaration.
    XML(const XML& other);
    XML& operator=(const XML& other);
    ~XML();

    // Deletes every top-level element, the declaration and the doctype.
    void Clear();

    // Reading. Every load starts with Clear; a failure logs one line naming the problem.
    bool Load(IIOStream& stream);
    bool Load(const char* path);
    bool LoadText(const char* text, u32 length);
    bool Parse(const char* text, u32 length);
    bool ParseTag(const Kelb::String& tag);
    // The first failure line of the last load; empty after a successful one.
    const Kelb::String& LastError() const { return m_lastError; }

    // The reader takes elements nested this deep (an empty element one more); the writer
    // writes no deeper tree (a log line, Save false, ToString empty).
    static constexpr u32 kMaxNesting = 1000;

    // Writing.
    Kelb::String ToString(u32 indentWidth = 2, bool lineEnds = true) const;
    Kelb::String DeclarationText() const;
    bool Save(IIOStream& stream, u32 indentWidth = 2, bool lineEnds = true) const;
    bool Save(const char* path, u32 indentWidth = 2, bool lineEnds = true) const;

    // Takes ownership of the element as a new top-level element.
    void AddElement(XMLElement* element);
    XMLElement* CreateElement(const Kelb::String& type, const Kelb::String& content = Kelb::String());
    XMLElement* FirstElement() const { return m_root.FirstChild(); }
    XMLElement* FirstElementOut() const { return m_root.FirstChild(); }
    // First element of that type in document order, at any depth; null when none.
    XMLElement* FindElement(const Kelb::String& type) const;
    XMLElement* FindElementByPath(const Kelb::String& path) const;

    XMLElement& Root() { return m_root; }
    const XMLElement& Root() const { return m_root; }
    const XMLElement& Declaration() const { return m_declaration; }
    const Kelb::String& Doctype() const { return m_doctype; }
    void SetDoctype(const Kelb::String& doctype) { m_doctype = doctype; }
    // Folder base for schema includes.
    const Kelb::String& Path() const { return m_path; }
    void SetPath(const Kelb::String& path) { m_path = path; }
    bool SchemaFlag() const { return m_schemaFlag; }

    void Dump() const;

    // Texts kept with the document.
    void AddText(const Kelb::String& text) { m_texts.push_back(text); }
    Kelb::String Text(u32 index) const { return index < m_texts.size() ? m_texts[index] : Kelb::String(); }
    u32 TextCount() const { return static_cast<u32>(m_texts.size()); }
    void RemoveText(u32 index);

    // Schema known types (only act with the schema flag or on "xs:include").
    bool IsKnownType(const XMLElement* element) const;
    static XMLElement* FindKnownType(const Kelb::String& name);
    XMLElement* CreateFromKnownType(const Kelb::String& type) const;
    bool IncludeSchema(const Kelb::String& path);

    // Process-wide settings.
    static const Kelb::String& LineEnd();
    static const Kelb::String& DefaultDeclaration();
    static void SetDefaultDeclaration(const Kelb::String& declaration);

private:
    void CopyFrom(const XML& other);
    bool LoadBytes(const char* text, u32 length);
    // Logs the line, keeps the first one of a load as LastError, returns false.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool PlaceElement(XMLElement* element, bool endTag, bool emptyTag);
    void AddKnownType(XMLElement* element);
    void AddKnownTypes(XMLElement* element);
    // Drops this document's known types (only those inside subtree, when given).
    void ForgetKnownTypes(const XMLElement* subtree = nullptr);

    Kelb::String m_path;
    Kelb::String m_doctype;
    XMLElement m_root;
    XMLElement* m_current = nullptr;
    XMLElement* m_pendingTop = nullptr;
    XMLElement m_declaration;
    u32 m_openDepth = 0; // number of elements open while parsing
    i32 m_loadDepth = 0;
    bool m_schemaFlag = false;
    Kelb::String m_pendingText;
    std::vector<Kelb::String> m_texts;
    Kelb::String m_lastError;
};
