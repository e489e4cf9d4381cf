/*
 * Loads XML from text, files and streams and checks the resulting tree or the failure message. A
 * table drives one parameterised test for the plain cases, while single tests cover encodings,
 * nesting, damaged input and reuse of a document. The schema tests depend on known types being
 * shared between documents: the one that defines a type has to stay alive and uncleared while
 * another uses it. Include tests write their files first, then set the document's path so that the
 * relative names can be found.
 */
#include "foundation/FileStream.h"
#include "foundation/LogCapture.h"
#include "foundation/Xml.h"

#include "XmlTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace xmltest;
using Kelb::Strings::XMLElement;

namespace {

// A non-null tree selects the success branch, even when it is the empty string of an empty
// document. Rows that expect a failure leave tree null and must give error, as it is turned into a
// string there.
struct ReadCase {
    const char* text;
    const char* tree; // Describe() of the loaded document, or null when the load fails
    const char* error; // the failure line, when the load fails
};

// A repeated attribute keeps its first place and takes the last value. Of several top-level
// elements with a type only the last stays, and it comes after comments and doctypes even when
// these follow it in the text: "<a/><!-- c -->" gives "{!-- c --} a". Blanks and "\r\n" pairs may
// follow the last tag, but "\n\r" counts as text and fails.
const ReadCase kReadCases[] = {
    {"<?xml version='1.0' encoding='ISO-8859-1'?><a x='1' y=2>hi</a>",
     "?xml[version=1.0,encoding=ISO-8859-1] a[x=1,y=2]{hi}", nullptr},
    {"<a x='1'  y='2'/>", "a[x=1,y=2]", nullptr},
    {"<a x=\"1\" y='2' />", "a[x=1,y=2]", nullptr},
    {"<a x='a &amp; b' y='c &lt; d'/>", "a[x=a & b,y=c < d]", nullptr},
    {"<a t='x y'/>", "a[t=x y]", nullptr},
    {"<a t=x/>", "a[t=x]", nullptr},
    {"<a x='1' x='2'/>", "a[x=2]", nullptr},
    {"<a x='1' y='2' x='3' z='4' y='5'/>", "a[x=3,y=5,z=4]", nullptr},
    {"<a>\r\n  <b/>\r\n</a>", "a(b)", nullptr},
    {"<a>text<b/>more</a>", "a{more}(b)", nullptr},
    {"<a>one<b></b>two</a>", "a{onetwo}(b)", nullptr},
    {"<a>\r\n\t<b/></a>", "a(b)", nullptr},
    {"<a>x &amp; y</a>", "a{x & y}", nullptr},
    {"<a>&amp;lt;</a>", "a{&lt;}", nullptr},
    // Text on both sides of a child: each piece is decoded once, what came before not again.
    {"<a>&amp;lt;<b></b> &amp;gt;<c></c>x</a>", "a{&lt;&gt;x}(b c)", nullptr},
    {"<a><![CDATA[&amp;]]><b></b>x</a>", "a{&x}(b)", nullptr},
    {"<a>x > y</a>", "a{x > y}", nullptr},
    {"<a><![CDATA[<b>&amp;]]></a>", "a{!<b>&amp;}", nullptr},
    {"<a><![CDATA[x]]y]]></a>", "a{!x]]y}", nullptr},
    {"<!-- c --><a/>", "{!-- c --} a", nullptr},
    {"<a/><!-- c -->", "{!-- c --} a", nullptr},
    {"<a><!-- inner --><b/></a>", "{!-- inner --} a(b)", nullptr},
    {"<!DOCTYPE note [<!ELEMENT note ANY>]><note/>", "{!DOCTYPE note [<!ELEMENT note ANY>]} note", nullptr},
    {"<a/><b/>", "b", nullptr},
    {"<a><x/></a><b/>", "b", nullptr},
    {"<a><b><c/></b></a>", "a(b(c))", nullptr},
    {"<ns:a ns:x='1'/>", "ns:a[ns:x=1]", nullptr},
    {"", "", nullptr},
    {"<?xml version='1.0'?>", "?xml[version=1.0] ", nullptr},
    {"<a></a>\r\n\r\n", "a", nullptr},
    {"  <a></a>  ", "a", nullptr},
    {"<a></a><b", "a", nullptr},
    {"<!-- a > b --><r/>", "{!-- a } r", nullptr},

    {"<a><b></a>", nullptr, "mismatching closed tag! (b != a)"},
    {"<a>", nullptr, "Missing closing tag for a"},
    {"<a/>junk", nullptr, "TempTag Content is not empty"},
    {"<a></a>\n\r", nullptr, "TempTag Content is not empty"},
    {"<r/><!-- a > b -->", nullptr, "TempTag Content is not empty"},
    {"<a x/>", nullptr, "no param set (kein '=') "},
    {"<a x y='1'/>", nullptr, "no param set (kein '=') "},
    {"<a x='1' y/>", nullptr, "no param set (kein '=') "},
    {"<a x='1/>", nullptr, "Parse error - no closing '\"'"},
    {"<a<b>", nullptr, "Parse Error: Tag not closed a"},
    {"<>", nullptr, "XML::ParseTag empty tag"},
    {"<?foo?><a/>", nullptr, "XML::ParseTag no xml signature"},
    {"<?>", nullptr, "XML::ParseTag no xml signature"},
    {"<a><![CDATA[x]]y></a>", nullptr, "XML::ParseTag CDATA not closed correctly"},
    {"<![CDATA[x]]>", nullptr, "XML::ParseTag CDATA without enclosing element"},
    {"</a></a>", nullptr, "mismatching closed tag! ( != a)"},
    {"<a></b>", nullptr, "mismatching closed tag! (a != b)"},
};

class XmlRead : public ::testing::TestWithParam<ReadCase> {};

} // namespace

TEST_P(XmlRead, GivesTreeOrMessage)
{
    const ReadCase& c = GetParam();
    // The capture has to exist before the load, since a failure is checked twice: once in
    // LastError and once as a log line with a line end added.
    Kelb::LogCapture log;
    XML doc;
    const bool loaded = Load(doc, c.text);
    if (c.tree) {
        EXPECT_TRUE(loaded) << doc.LastError().CStr();
        EXPECT_EQ(Describe(doc), c.tree);
        EXPECT_EQ(Str(doc.LastError()), "");
    } else {
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Str(doc.LastError()), c.error);
        EXPECT_TRUE(log.Contains(std::string(c.error) + "\n"));
    }
}

// Every row becomes a test of its own, so one failing document does not hide the results of those
// after it.
INSTANTIATE_TEST_SUITE_P(Documents, XmlRead, ::testing::ValuesIn(kReadCases));

TEST(XmlReader, FailedTagIsReportedAfterItsMessage)
{
    Kelb::LogCapture log;
    XML doc;
    EXPECT_FALSE(Load(doc, "<a><b></a>"));
    // The size is unsigned, so with fewer than two lines the index below would wrap round to a
    // huge number; ASSERT stops the test first.
    ASSERT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[log.Lines().size() - 2], "mismatching closed tag! (b != a)\n");
    EXPECT_EQ(log.Lines().back(), "Error parsing tag (/a)\n");
}

TEST(XmlReader, DoctypeAndDeclarationAreKept)
{
    XML doc;
    ASSERT_TRUE(Load(doc, "<?xml version='1.0'?><!DOCTYPE note [<!ELEMENT note ANY>]><note/>"));
    EXPECT_EQ(Str(doc.Doctype()), "note [<!ELEMENT note ANY>]");
    EXPECT_TRUE(doc.Declaration().IsProcessingInstruction());
    // The doctype is kept twice: as text without its keyword in Doctype(), and as a typeless
    // element in the tree. That makes it the first element, so the real top element has to be
    // looked up by type.
    EXPECT_EQ(Str(doc.FirstElement()->Content()), "!DOCTYPE note [<!ELEMENT note ANY>]");
    EXPECT_TRUE(doc.FirstElement()->IsCommentOrDoctype());
    EXPECT_EQ(Str(doc.FindElement("note")->Type()), "note");
}

TEST(XmlReader, FailureKeepsTypelessElementsAndDropsThePendingElement)
{
    XML doc;
    // The closing tag of a is missing. The comment went into the document as soon as it was read,
    // while a would join it only once complete, so the failure leaves just the comment.
    EXPECT_FALSE(Load(doc, "<!-- c --><a><b><c/></b>"));
    EXPECT_EQ(Describe(doc), "{!-- c --}");
    EXPECT_EQ(doc.FindElement("a"), nullptr);
    // A later load starts afresh.
    ASSERT_TRUE(Load(doc, "<z/>"));
    EXPECT_EQ(Describe(doc), "z");
}

TEST(XmlReader, LoadReplacesEarlierContent)
{
    XML doc;
    ASSERT_TRUE(Load(doc, "<?xml version='1.0'?><!DOCTYPE d><a/>"));
    // There is no Clear between the loads: loading itself has to drop the old declaration, doctype
    // and elements.
    ASSERT_TRUE(Load(doc, "<b/>"));
    EXPECT_EQ(Describe(doc), "b");
    EXPECT_EQ(Str(doc.Doctype()), "");
}

TEST(XmlReader, NullTextFails)
{
    XML doc;
    // The length is not zero, so a check of the length alone would let the null pointer through.
    EXPECT_FALSE(doc.LoadText(nullptr, 5));
}

TEST(XmlReader, Utf16TextArrivesAsUtf8)
{
    const std::u16string text = u"<a t='\u00e9'>\u00fcber \u20ac</a>";
    // These two bytes mark UTF-16 with the low byte first, and the loop writes the units in that
    // order: U+20AC becomes AC 20 and must arrive as the three UTF-8 bytes E2 82 AC.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    bytes += 'x'; // an odd last byte is no unit
    XML doc;
    ASSERT_TRUE(Load(doc, bytes)) << doc.LastError().CStr();
    // The literal is split after \xBC because "b" and "e" are hex digits and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(Describe(doc), "a[t=\xC3\xA9]{\xC3\xBC" "ber \xE2\x82\xAC}");
}

TEST(XmlReader, ByteOrderMarkAloneIsAnEmptyDocument)
{
    XML doc;
    // A mark with nothing after it loads like an empty text: success and no elements.
    EXPECT_TRUE(Load(doc, "\xFF\xFE"));
    EXPECT_EQ(doc.Root().ChildCount(), 0u);
}

TEST(XmlReader, NestingIsBounded)
{
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) {
            text += "<a>";
        }
        for (int i = 0; i < levels; ++i) {
            text += "</a>";
        }
        return text;
    };
    XML doc;
    EXPECT_TRUE(Load(doc, nested(1000)));
    // This depth has to be refused by counting levels. Following it with one nested call per level
    // could exhaust the stack before a message is set.
    EXPECT_FALSE(Load(doc, nested(200000)));
    EXPECT_EQ(Str(doc.LastError()), "XML::ParseTag elements nested deeper than 1000");
}

TEST(XmlReader, MalformedInputNeverCrashes)
{
    // Cut-off and mangled variants of one document must load or fail cleanly.
    const std::string good =
        "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY x 'y'>]><r a='1' b=\"2\"><!-- c --><s>t &amp; u</s>"
        "<![CDATA[z]]><e/></r>";
    // One document serves all rounds, so each load also starts from whatever the one before left
    // behind.
    XML doc;
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        doc.LoadText(good.data(), static_cast<u32>(cut));
        std::string mangled = good;
        // cut is both the length of the shortened text and the place of the changed character. In
        // the last round it equals the size, and the remainder brings it back to index 0. The
        // literal has 13 characters, which the second remainder must match.
        mangled[cut % good.size()] = "<>/'\"=![] &;?"[cut % 13];
        doc.LoadText(mangled.data(), static_cast<u32>(mangled.size()));
    }
    EXPECT_TRUE(Load(doc, good));
}

TEST(XmlReader, RandomTokensNeverCrash)
{
    const char* const tokens[] = {"<", ">", "/", "a", "b", " ", "='", "'", "=\"", "\"", "!", "--", "[", "]",
                                  "![CDATA[", "]]", "?xml", "?", "&amp;", "&", ";", "\r\n", "xs:include",
                                  " schemaLocation='x'", "\xFF\xFE", "\0"};
    Kelb::LogCapture quiet;
    // The fixed seed gives the same texts in every run, so a failing round can be repeated.
    std::mt19937 random(77);
    XML doc;
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            text += tokens[random() % (sizeof tokens / sizeof *tokens)];
        }
        if (Load(doc, text)) {
            ++loaded;
            // Whatever loads can be written.
            doc.ToString(2, true);
        }
    }
    // If no text loaded, the write above would never run and the test would prove little. Rounds
    // with no tokens give an empty text, which loads.
    EXPECT_GT(loaded, 0);
}

TEST(XmlReader, LoadsFilesAndStreams)
{
    const std::filesystem::path dir = TempPath("xml_reader_files");
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "doc.xml").string();
    // Binary mode keeps "\r\n" as written on every platform. The temporary stream closes at the
    // end of the statement, so the file is complete before it is loaded.
    std::ofstream(file, std::ios::binary) << "<Registry><Value name='a'>5</Value></Registry>\r\n";

    XML doc;
    ASSERT_TRUE(doc.Load(file.c_str()));
    EXPECT_EQ(Describe(doc), "Registry(Value[name=a]{5})");

    Kelb::IO::FileStream stream(file.c_str(), 1);
    ASSERT_TRUE(doc.Load(stream));
    EXPECT_EQ(Describe(doc), "Registry(Value[name=a]{5})");
    EXPECT_FALSE(stream.IsGood()); // the load closes the stream

    // The document still holds Registry here. A file that cannot be opened makes the load fail and
    // also empties the document.
    EXPECT_FALSE(doc.Load((dir / "missing.xml").string().c_str()));
    EXPECT_EQ(doc.Root().ChildCount(), 0u);
    std::filesystem::remove_all(dir);
}

TEST(XmlReader, UnknownTypesFailWithSchemaChecking)
{
    XML doc(true);
    EXPECT_FALSE(Load(doc, "<foo/>"));
    EXPECT_EQ(Str(doc.LastError()), "Unknown element type foo");
    // The schema's own element types pass the check without being defined. Loading it makes "foo"
    // known outside this document too, so the second one accepts what the first refused above.
    EXPECT_TRUE(Load(doc, "<xs:schema><xs:element name='foo'></xs:element></xs:schema>"));
    ASSERT_NE(XML::FindKnownType("foo"), nullptr);
    XML other(true);
    EXPECT_TRUE(Load(other, "<foo/>"));
    // Known types go with the document that defines them.
    doc.Clear();
    EXPECT_EQ(XML::FindKnownType("foo"), nullptr);
}

namespace {

// Gives each test a directory named after it, so tests running side by side do not touch each
// other's files. It is cleared before use as well, in case an aborted run left files behind.
struct SchemaFiles : ::testing::Test {
    void SetUp() override
    {
        dir = TempPath("xml_schema_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const char* name, const char* text) { std::ofstream(dir / name, std::ios::binary) << text; }
    // No file of this name is written. The path only tells the document in which directory to look
    // for the included files.
    Kelb::String Main() const { return Kelb::String((dir / "main.xsd").string()); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(SchemaFiles, SelfIncludeEnds)
{
    Write("self.xsd",
          "<xs:schema><xs:include schemaLocation='self.xsd'></xs:include>"
          "<xs:simpleType name='Colour'><xs:enumeration value='red'/></xs:simpleType>"
          "<xs:element name='Pen'><xs:attribute name='colour' type='Colour'/>"
          "<xs:element name='Tip'></xs:element></xs:element></xs:schema>");
    XML doc(true);
    doc.SetPath(Main());
    ASSERT_TRUE(Load(doc, "<xs:schema><xs:include schemaLocation='self.xsd'></xs:include></xs:schema>"))
        << doc.LastError().CStr();
    // The included schema and the including one both end up at the top level, the included one
    // first. Its include of itself adds no third element.
    ASSERT_EQ(doc.Root().ChildCount(), 2u);
    EXPECT_EQ(Str(doc.Root().ChildAt(0)->Type()), "xs:schema");
    // The included schema's definitions are known to the including document.
    XMLElement* pen = doc.CreateFromKnownType("Pen");
    ASSERT_NE(pen, nullptr);
    // An element made from a known type gets its attributes and children from the definition. The
    // attribute takes the enumeration value of its type, here "red".
    EXPECT_EQ(Describe(*pen), "Pen[colour=red](Tip)");
    // The new element belongs to the caller and is not part of the document, so it has to be
    // deleted here.
    delete pen;
    XML checked(true);
    // "blue" is not in the enumeration, yet the load succeeds: schema checking looks at element
    // types, not at attribute values. doc must still be alive, since it defines Pen and Tip.
    EXPECT_TRUE(Load(checked, "<Pen colour='blue'><Tip></Tip></Pen>")) << checked.LastError().CStr();
}

TEST_F(SchemaFiles, IncludeCycleEnds)
{
    Write("one.xsd", "<xs:schema><xs:include schemaLocation='two.xsd'></xs:include></xs:schema>");
    Write("two.xsd", "<xs:schema><xs:include schemaLocation='one.xsd'></xs:include></xs:schema>");
    XML doc;
    doc.SetPath(Main());
    // one.xsd leads to two.xsd and back to one.xsd, so the load can end only if files already
    // included are skipped.
    EXPECT_TRUE(Load(doc, "<xs:include schemaLocation='one.xsd'/>")) << doc.LastError().CStr();
}

TEST_F(SchemaFiles, MissingIncludeFails)
{
    XML doc;
    doc.SetPath(Main());
    EXPECT_FALSE(Load(doc, "<xs:schema><xs:include schemaLocation='none.xsd'></xs:include></xs:schema>"));
    // The message names the file as the attribute gives it, without the directory it was looked
    // for in.
    EXPECT_EQ(Str(doc.LastError()), "xs::include (none.xsd) failed");
    // Not recorded as included: once the file exists the include works.
    Write("none.xsd", "<xs:schema/>");
    EXPECT_TRUE(Load(doc, "<xs:schema><xs:include schemaLocation='none.xsd'></xs:include></xs:schema>"));
}
