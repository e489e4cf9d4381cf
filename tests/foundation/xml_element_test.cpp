/*
 * Checks the XML string helpers, the element tree and the lists a document keeps, mostly on trees
 * built in code. Many tree tests start from Sample(), edit it through raw element pointers and
 * compare the one-line text that Describe gives. That text shows type, attributes, content and
 * children, so parents, depths and flags are checked apart from it. Where a helper reports a bad
 * position by logging, a LogCapture has to exist before the call to hold its lines.
 */
#include "foundation/LogCapture.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "foundation/XmlStrings.h"

#include "XmlTestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

using Kelb::String;
using Kelb::Strings::XMLElement;
using namespace xmltest;

namespace {

// a(b c(d)) with an attribute and content on a.
std::unique_ptr<XMLElement> Sample()
{
    // Describe gives "a[k=v<1>]{text}(b c(d{deep}))" for this tree. The caller owns only the top
    // element; pointers taken from ChildAt or FirstChild point into the tree and must not be used
    // after it is gone.
    auto a = std::make_unique<XMLElement>("a", "text");
    a->SetAttribute("k", "v<1>");
    a->CreateChild("b");
    // CreateChild returns the new child, not the element it was called on, so the chained call
    // puts d below c.
    a->CreateChild("c")->CreateChild("d", "deep");
    return a;
}

} // namespace

TEST(XmlStrings, EscapeAndUnescape)
{
    // The ampersand has to be replaced before the other characters: in the opposite order the
    // "&lt;" made from "<" would itself turn into "&amp;lt;".
    EXPECT_EQ(Str(Kelb::Strings::XMLEscape("a<b & c")), "a&lt;b &amp; c");
    EXPECT_EQ(Str(Kelb::Strings::XMLEscape("'\">")), "&apos;&quot;&gt;");
    EXPECT_EQ(Str(Kelb::Strings::XMLEscape("&lt;")), "&amp;lt;");
    EXPECT_EQ(Str(Kelb::Strings::XMLUnescape("&LT;x&Gt;")), "<x>");
    // Unescaping is no exact inverse of escaping. "&gt;" escapes to "&amp;gt;", which comes back
    // as ">", because the result of one replacement is seen by the next.
    EXPECT_EQ(Str(Kelb::Strings::XMLUnescape("&amp;gt;")), ">");
    EXPECT_EQ(Str(Kelb::Strings::XMLUnescape("&foo;")), "&foo;");
    EXPECT_EQ(Str(Kelb::Strings::XMLUnescape("&apos;&QUOT;")), "'\"");
}

TEST(XmlStrings, SearchReplaceTrim)
{
    using namespace Kelb::Strings;
    // The position counts from the start of the text, not from the offset given: in "x&amp;" the
    // match is at 2, so a search from 3 finds nothing.
    EXPECT_EQ(FindNoCase("x&amp;", "AMP", 0), 2u);
    EXPECT_EQ(FindNoCase("x&amp;", "AMP", 3), String::npos);
    EXPECT_EQ(FindNoCase("ab", "abc", 0), String::npos);
    // An empty search text is reported as not found even in an empty text, where std::string::find
    // would return 0.
    EXPECT_EQ(FindNoCase("", "", 0), String::npos);
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // last "a" stays.
    EXPECT_EQ(Str(ReplaceAll("aaa", "aa", "b")), "ba");
    EXPECT_EQ(Str(ReplaceAll("abc", "", "x")), "abc");
    EXPECT_EQ(Str(ReplaceAllNoCase("xAbyaB", "ab", "-")), "x-y-");
    EXPECT_EQ(Str(Trim("  a b  ", ' ')), "a b");
    EXPECT_EQ(Str(Trim("   ", ' ')), "");
    EXPECT_EQ(Str(TrimRight("  a  ", ' ')), "  a");
    EXPECT_EQ(Str(TrimRight("xxx", 'x')), "");
    // The suffix goes as a whole and repeatedly, so both line ends disappear. "\n\r" below holds
    // the same characters in the other order and is left alone.
    EXPECT_EQ(Str(TrimRightAll("x\r\n\r\n", "\r\n")), "x");
    EXPECT_EQ(Str(TrimRightAll("\r\n", "\r\n")), "");
    EXPECT_EQ(Str(TrimRightAll("x\n\r", "\r\n")), "x\n\r");
    EXPECT_EQ(Str(Repeat('-', 3)), "---");
}

TEST(XmlStrings, SubstringHelpersLogBadPositions)
{
    Kelb::LogCapture log;
    EXPECT_EQ(Str(Kelb::Strings::SubStr("abc", 1)), "bc");
    EXPECT_TRUE(log.Lines().empty());
    // An offset equal to the length already counts as too large: the result is empty as for a
    // valid end position, and only the log line tells the difference.
    EXPECT_EQ(Str(Kelb::Strings::SubStr("abc", 3)), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>({"SubStr Offset zu gross!\n"}));
    log.Clear();
    EXPECT_EQ(Str(XMLParser::SubStr("abc", 1, 2)), "bc");
    EXPECT_TRUE(log.Lines().empty());
    // One call logs three lines in this order, so the checks do not stop at the first bad
    // argument.
    EXPECT_EQ(Str(XMLParser::SubStr("abc", 3, 1000000)), "");
    EXPECT_EQ(log.Lines(), std::vector<std::string>({"XMLParser: SubStr Offset zu gross!\n",
                                                     "XMLParser: Länge zu gross\n",
                                                     "XMLParser: Länge über den Originalstring raus!\n"}));
}

TEST(XmlStrings, IsoDateTime)
{
    // regex_match must cover the whole text, so fractions of a second or a "Z" in place of the
    // numeric offset would fail.
    const std::string now = Str(Kelb::Strings::ISODateTimeNow());
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << now;
}

TEST(XmlElement, AttributesKeepOrderAndComeBackDecoded)
{
    XMLElement e("e");
    e.SetAttribute("v", "a<b");
    e.SetAttribute("w", "&gt;");
    EXPECT_EQ(Str(e.Attribute("v")), "a<b");
    EXPECT_EQ(Str(e.StoredAttributeValue(0)), "a&lt;b");
    // Decoding runs the replacements in order over the whole text: "&amp;gt;" becomes ">".
    EXPECT_EQ(Str(e.Attribute("w")), ">");
    // Setting a name that exists changes its value in place: "v" stays at index 0 and the count
    // stays 2. Code that addresses attributes by index relies on this.
    e.SetAttributeValue("v", "c");
    EXPECT_EQ(Str(e.AttributeName(0)), "v");
    EXPECT_EQ(Str(e.AttributeValue(0)), "c");
    EXPECT_EQ(e.AttributeCount(), 2u);
    EXPECT_TRUE(e.HasAttribute("w"));
    // Attribute names are compared with case, unlike the entity names in XMLUnescape. A missing
    // name and an index past the end both give an empty string, so HasAttribute is needed to tell
    // missing from empty.
    EXPECT_FALSE(e.HasAttribute("V"));
    EXPECT_EQ(Str(e.Attribute("V")), "");
    EXPECT_EQ(Str(e.AttributeName(2)), "");
    EXPECT_EQ(Str(e.AttributeValue(2)), "");
    e.ClearAttributes();
    EXPECT_EQ(e.AttributeCount(), 0u);
}

TEST(XmlElement, DecodedContent)
{
    // Content is decoded in one pass, unlike attribute values: "&amp;lt;" becomes "&lt;" and stops
    // there. A lone ampersand stays and must not swallow the entity after it, as "&&amp;" shows.
    const std::pair<const char*, const char*> cases[] = {
        {"a &amp; b", "a & b"}, {"&amp;lt;", "&lt;"}, {"x & y", "x & y"}, {"p;q", "p;q"},
        {"&LT;&gt;", "<>"},     {"&&amp;", "&&"},      {"&foo;", "&foo;"}, {"a&", "a&"},
    };
    for (const auto& [text, decoded] : cases) {
        XMLElement e("e");
        // The element starts out as CDATA so that the last check of the loop proves that
        // SetContent clears the flag.
        e.SetCDATA("old");
        e.SetContent(text, true);
        EXPECT_EQ(Str(e.Content()), decoded) << text;
        EXPECT_FALSE(e.IsCDATA());
    }
    XMLElement e("e");
    // Without the second argument the text is stored as it stands. Content(true) then escapes its
    // ampersand once more, but wraps CDATA in its marker instead of escaping it.
    e.SetContent("a&amp;b");
    EXPECT_EQ(Str(e.Content()), "a&amp;b");
    EXPECT_EQ(Str(e.Content(true)), "a&amp;amp;b");
    e.SetCDATA("<x>");
    EXPECT_EQ(Str(e.Content(true)), "![CDATA[<x>]]");
    EXPECT_EQ(Str(e.EscapedContent()), "&lt;x&gt;");
}

TEST(XmlElement, CopyIsDetachedWithItsOwnChildren)
{
    auto a = Sample();
    XMLElement* c = a->ChildAt(1);
    // The copied element has a parent and a child, so the copy has to drop the one link and point
    // the other at itself.
    XMLElement copy(*c);
    EXPECT_EQ(copy.Parent(), nullptr);
    EXPECT_EQ(Describe(copy), "c(d{deep})");
    EXPECT_EQ(copy.FirstChild()->Parent(), &copy);
    EXPECT_EQ(a->ChildCount(), 2u); // the source's parent did not gain a child

    XMLElement whole(*a);
    EXPECT_EQ(Describe(whole), Describe(*a));
    XMLElement* child = whole.FirstChild();
    EXPECT_EQ(Str(child->Type()), "b");
    child = XMLElement::NextSibling(child);
    EXPECT_EQ(Str(child->Type()), "c");
    EXPECT_EQ(child->NextSibling(), nullptr);
    EXPECT_EQ(XMLElement::NextSibling(&whole), nullptr);
}

TEST(XmlElement, AssignmentKeepsTheTargetsParent)
{
    auto a = Sample();
    XMLElement* b = a->ChildAt(0);
    XMLElement source("s", "x");
    source.CreateChild("one");
    source.CreateChild("two");
    // The target has more children than the source. If assignment only overwrote them one by one,
    // "old3" would be left over.
    b->CreateChild("old1");
    b->CreateChild("old2");
    b->CreateChild("old3");
    *b = source;
    EXPECT_EQ(b->Parent(), a.get());
    EXPECT_EQ(Describe(*b), "s{x}(one two)");
    EXPECT_EQ(b->FirstChild()->Parent(), b);
    EXPECT_EQ(b->Depth(), 1u);

    *b = *b;
    EXPECT_EQ(Describe(*b), "s{x}(one two)");

    // From inside its own subtree.
    *a = *a->ChildAt(1);
    // The source was one of the children that the assignment replaces, so its data has to be taken
    // over before the old children go.
    EXPECT_EQ(Describe(*a), "c(d{deep})");
    EXPECT_EQ(a->FirstChild()->Parent(), a.get());
}

TEST(XmlElement, CloneShallowAndDeep)
{
    auto a = Sample();
    a->SetProcessingInstruction(true);
    std::unique_ptr<XMLElement> shallow(a->Clone(false));
    std::unique_ptr<XMLElement> deep(a->Clone(true));
    EXPECT_EQ(Describe(*shallow), "a[k=v<1>]{text}");
    // Only a carries the processing instruction flag, yet both texts are equal: Describe does not
    // show the flag, which is why the next line asks for it.
    EXPECT_EQ(Describe(*deep), Describe(*a));
    EXPECT_FALSE(deep->IsProcessingInstruction());
    EXPECT_EQ(deep->Parent(), nullptr);
    EXPECT_EQ(deep->ChildAt(1)->FirstChild()->Depth(), 2u);
}

TEST(XmlElement, ChildListEdits)
{
    auto a = Sample();
    XMLElement other("other");
    a->RemoveChild(&other); // not a child: nothing
    a->RemoveChild(a->ChildAt(0));
    EXPECT_EQ(Describe(*a), "a[k=v<1>]{text}(c(d{deep}))");

    // Adding an element that has a parent moves it.
    XMLElement* d = a->ChildAt(0)->FirstChild();
    // d leaves c and goes to the end of a's list. Were it only added, two parents would hold the
    // same element.
    a->AddChild(d);
    EXPECT_EQ(Describe(*a), "a[k=v<1>]{text}(c d{deep})");
    // Cycles are refused.
    a->ChildAt(0)->AddChild(a.get());
    a->AddChild(a.get());
    a->AddChild(nullptr);
    EXPECT_EQ(a->ChildCount(), 2u);

    a->MoveChildrenTo(a->ChildAt(0)); // into its own subtree: refused
    a->MoveChildrenTo(nullptr);
    EXPECT_EQ(a->ChildCount(), 2u);
    a->MoveChildrenTo(&other);
    EXPECT_EQ(Describe(other), "other(c d{deep})");
    EXPECT_EQ(other.FirstChild()->Parent(), &other);
    EXPECT_EQ(a->ChildCount(), 0u);

    other.SetAttribute("x", "1");
    other.SetProcessingInstruction(true);
    // DeleteChildren resets more than the child list: the attribute and the processing instruction
    // flag set just above are gone as well.
    other.DeleteChildren();
    EXPECT_EQ(Describe(other), "other");
    EXPECT_FALSE(other.IsProcessingInstruction());
}

TEST(XmlElement, SiblingWalkSurvivesRemovals)
{
    XMLElement parent("p");
    for (const char* type : {"1", "2", "3", "4"}) {
        parent.CreateChild(type);
    }
    // Removing from the middle and then the front moves "3" from position 2 to 0. A walk that used
    // positions remembered from insertion would skip elements or stop early.
    parent.RemoveChild(parent.ChildAt(1));
    parent.RemoveChild(parent.ChildAt(0));
    parent.CreateChild("5");
    std::string walked;
    for (XMLElement* child = parent.FirstChild(); child; child = XMLElement::NextSibling(child)) {
        walked += Str(child->Type());
    }
    EXPECT_EQ(walked, "345");
}

TEST(XmlElement, FindAndPaths)
{
    auto a = Sample();
    EXPECT_EQ(a->Find("a"), a.get());
    EXPECT_EQ(a->Find("d"), a->ChildAt(1)->FirstChild());
    EXPECT_EQ(a->Find("zz"), nullptr);
    // A path may start with the element's own type or with one below it, so both forms reach d.
    // The single name "d" further down is found two levels below.
    EXPECT_EQ(Str(a->PathContent("c.d")), "deep");
    EXPECT_EQ(Str(a->PathContent("a.c.d")), "deep");
    EXPECT_EQ(Str(a->PathContent("c.x")), "");
    EXPECT_EQ(Str(a->PathContent("a")), "text");

    // A type that begins with a dot has to match as a whole; splitting it at the dot would look
    // for an empty name first.
    XMLElement dotted(".x", "dot");
    EXPECT_EQ(Str(dotted.PathContent(".x")), "dot");
    a->ChildAt(1)->FirstChild()->SetContent("1 < 2");
    EXPECT_EQ(Str(a->PathContent("d", true)), "1 &lt; 2");
}

TEST(XmlElement, CommentsAndDoctypes)
{
    EXPECT_TRUE(XMLElement("", "!-- c --").IsCommentOrDoctype());
    EXPECT_TRUE(XMLElement("", "!DOCTYPE x").IsCommentOrDoctype());
    EXPECT_FALSE(XMLElement("t", "!-- c --").IsCommentOrDoctype());
    // The content is shorter than the comment mark it resembles, so the test must not look past
    // its end.
    EXPECT_FALSE(XMLElement("", "!-").IsCommentOrDoctype());
    EXPECT_FALSE(XMLElement().IsCommentOrDoctype());
}

TEST(XmlElement, DumpLogsTheTree)
{
    auto a = Sample();
    Kelb::LogCapture log;
    a->ChildAt(0)->Dump("p");
    const std::vector<std::string>& lines = log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "p\n");
    EXPECT_EQ(lines[1].rfind("Element b (", 0), 0u);
    EXPECT_EQ(lines[2], "\n");
    EXPECT_EQ(lines[3], "p\n");
    EXPECT_EQ(lines[4], "/Element b\n");

    log.Clear();
    XML doc;
    // release() hands the tree to the document and leaves a null. Below the document's root d is
    // at depth 3, hence the six blanks looked for at the end.
    doc.AddElement(a.release());
    doc.Dump();
    EXPECT_EQ(log.Lines()[0], "XML-Tree-Dump:\n============\n\n");
    EXPECT_TRUE(log.Contains(" k=v&lt;1&gt;\n"));
    EXPECT_TRUE(log.Contains("   Content deep\n"));
    EXPECT_TRUE(log.Contains("      \n")); // d: two blanks more per level
}

TEST(XmlDocument, CopyTakesElementsPathAndSchemaFlag)
{
    XML doc(true);
    ASSERT_TRUE(Load(doc, "<?xml version='1.0'?><!DOCTYPE d><xs:schema a='1'><xs:element/></xs:schema>"));
    doc.SetPath("C:\\x\\y.xsd");
    doc.Root().SetAttribute("r", "1");
    XML copy(doc);
    // The declaration is not copied, and Doctype() of the copy is empty, although the element
    // holding the doctype text is there.
    EXPECT_EQ(Describe(copy), "{!DOCTYPE d} xs:schema[a=1](xs:element)");
    EXPECT_TRUE(copy.SchemaFlag());
    EXPECT_EQ(Str(copy.Path()), "C:\\x\\y.xsd");
    EXPECT_EQ(Str(copy.Root().Attribute("r")), "1");
    EXPECT_EQ(Str(copy.Doctype()), "");
    EXPECT_EQ(copy.FirstElement()->Parent(), &copy.Root());

    XML assigned;
    assigned.CreateElement("gone");
    assigned = doc;
    EXPECT_EQ(Describe(assigned), "{!DOCTYPE d} xs:schema[a=1](xs:element)");
    // Clear drops the elements but keeps the attributes of the root.
    assigned.Clear();
    EXPECT_EQ(Describe(assigned), "");
    EXPECT_EQ(Str(assigned.Root().Attribute("r")), "1");
}

TEST(XmlDocument, FindsElementsInDocumentOrder)
{
    XML doc;
    EXPECT_EQ(doc.FindElement("a"), nullptr);
    EXPECT_EQ(doc.FirstElement(), nullptr);
    XMLElement* first = doc.CreateElement("top");
    first->CreateChild("x")->CreateChild("y", "1");
    doc.CreateElement("y", "2");
    // The search goes into the children of "top" before it moves on to the next top-level element,
    // so the nested y with "1" wins over the later one with "2".
    EXPECT_EQ(Str(doc.FindElement("y")->Content()), "1");
    EXPECT_EQ(doc.FirstElement(), first);
    EXPECT_EQ(doc.FirstElementOut(), first);
    EXPECT_EQ(Str(doc.FindElementByPath("x.y")->Content()), "1");
    EXPECT_EQ(doc.FindElementByPath("q.y"), nullptr);
    EXPECT_EQ(first->Depth(), 1u);
}

TEST(XmlDocument, TextList)
{
    XML doc;
    doc.AddText("a");
    doc.AddText("b");
    // Removing shifts later texts down, so "b" is now at 0. An index past the end is ignored by
    // RemoveText and gives an empty string from Text.
    doc.RemoveText(0);
    doc.RemoveText(5);
    EXPECT_EQ(doc.TextCount(), 1u);
    EXPECT_EQ(Str(doc.Text(0)), "b");
    EXPECT_EQ(Str(doc.Text(1)), "");
}
