/*
 * Writes documents as text to strings, files and streams and compares the exact characters, or
 * reads the text back and compares the trees. The two arguments passed along nearly everywhere are
 * the indentation width per level and whether top-level lines end with "\r\n". Reader and writer
 * have to agree: what is written must load again to the same tree, and a second writing must give
 * the same text. When a document cannot be written, Save returns false and puts out nothing.
 */
#include "foundation/FileStream.h"
#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"
#include "foundation/Xml.h"

#include "XmlTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using Kelb::String;
using Kelb::Strings::XMLElement;
using namespace xmltest;

TEST(XmlWriter, RegistryDocumentText)
{
    XML doc;
    ASSERT_TRUE(Load(doc, "<?xml version='1.0' encoding='ISO-8859-1'?><Registry><Value name='a' "
                          "type='int'>5</Value></Registry>"));
    // Quotes are normalised: the source uses single ones, the output always double ones. The
    // declaration comes first on a line of its own.
    EXPECT_EQ(Str(doc.ToString(2, true)),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
              "<Registry>\r\n"
              "  <Value name=\"a\" type=\"int\">5</Value>\r\n"
              "</Registry>\r\n");
    EXPECT_EQ(Str(doc.DeclarationText()), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
}

TEST(XmlWriter, ElementForms)
{
    // Elements are held by value and finished after the table is built, because attributes, CDATA
    // and children cannot be given to the constructor.
    struct Case {
        const char* name;
        XMLElement element;
        u32 width;
        bool lineEnds;
        const char* text;
    };
    Case cases[] = {
        {"empty", XMLElement("e"), 2, true, "<e />\r\n"},
        {"empty, no line end", XMLElement("e"), 2, false, "<e />"},
        {"content escaped", XMLElement("e", "x & y"), 2, true, "<e>x &amp; y</e>\r\n"},
        {"cdata escaped", XMLElement("e"), 2, false, "<e>&lt;b&gt;</e>"},
        {"typeless with attribute", XMLElement(""), 2, false, "<x=\"1\" />"},
        {"comment", XMLElement("", "!-- note --"), 2, true, "<!-- note -->\r\n"},
        {"attributes", XMLElement("e"), 2, false, "<e v=\"a&lt;b\" w=\"&apos;&quot;&amp;\" />"},
        {"processing instruction", XMLElement("xml", "ignored"), 2, false, "<?xml a=\"1\"?>"},
    };
    // These lines address rows by number. A row added or removed further up shifts them, and the
    // numbers here have to follow.
    cases[3].element.SetCDATA("<b>");
    cases[4].element.SetAttribute("x", "1");
    cases[6].element.SetAttribute("v", "a<b");
    cases[6].element.SetAttribute("w", "'\"&");
    cases[7].element.SetAttribute("a", "1");
    cases[7].element.SetProcessingInstruction(true);
    // A processing instruction is written with its type and attributes alone, so neither the
    // content "ignored" nor this child may show up.
    cases[7].element.CreateChild("hidden");
    for (const Case& c : cases) {
        EXPECT_EQ(Str(c.element.ToString(c.width, c.lineEnds)), c.text) << c.name;
    }
}

TEST(XmlWriter, NestingAndIndentation)
{
    // Blanks in front of a line are the width times the depth less one. top has depth 1 and gets
    // none; leaf has depth 3 and gets 2 * 2 = 4. Text goes straight behind the opening tag, before
    // the line end and the children.
    XML doc;
    XMLElement* top = doc.CreateElement("top", "t");
    XMLElement* mid = top->CreateChild("mid");
    mid->CreateChild("leaf", "1");
    mid->CreateChild("leaf");
    top->CreateChild("last");
    EXPECT_EQ(Str(doc.ToString(2, true)),
              "<top>t\r\n"
              "  <mid>\r\n"
              "    <leaf>1</leaf>\r\n"
              "    <leaf />\r\n"
              "  </mid>\r\n"
              "  <last />\r\n"
              "</top>\r\n");
    // Without line ends only the top-level lines lose theirs; children always end their lines.
    EXPECT_EQ(Str(doc.ToString(1, false)),
              "<top>t"
              " <mid>\r\n"
              "  <leaf>1</leaf>\r\n"
              "  <leaf />\r\n"
              " </mid>\r\n"
              " <last />\r\n"
              "</top>");
    // A subtree written alone keeps its indentation by depth.
    EXPECT_EQ(Str(mid->ToString(4, true)), "    <mid>\r\n        <leaf>1</leaf>\r\n        <leaf />\r\n    </mid>\r\n");
}

TEST(XmlWriter, CommentsStayInDocumentOrder)
{
    XML doc;
    ASSERT_TRUE(Load(doc, "<!-- note --><a><b/></a>"));
    EXPECT_EQ(Str(doc.ToString(2, true)), "<!-- note -->\r\n<a>\r\n  <b />\r\n</a>\r\n");
}

TEST(XmlWriter, RoundTrips)
{
    const char* texts[] = {
        "<?xml version='1.0'?><r a='&lt;&amp;&gt;' b=\"'q'\"><s>x &amp; y &lt; z</s><t/><u k='1'><v>deep</v></u></r>",
        "<!DOCTYPE r><r><![CDATA[<raw>]]></r>",
        "<!Declared r ANY><r>x</r>", // any other declaration is written back as it was read
        "<r>\xE4\xF6\xFC</r>",
        "<Registry><Value name='a' type='int'>5</Value><Value name='b' type='text'>two words</Value></Registry>",
    };
    for (const char* text : texts) {
        XML first;
        ASSERT_TRUE(Load(first, text)) << text;
        // The first text may differ from the source in quotes, blanks and CDATA, so trees are
        // compared first. Written text is compared only with the text of the second writing.
        const String written = first.ToString(2, true);
        XML second;
        ASSERT_TRUE(second.LoadText(written.CStr(), written.Length())) << written.CStr();
        // CDATA is written as escaped text, so only that flag may differ.
        std::string a = Describe(first);
        // Describe puts "!" in front of CDATA content, but comments and declarations begin with
        // "!" themselves. Those are told apart by the "-" or "D" that follows, which works as long
        // as no CDATA text in the list starts with either: "{!<raw>}" becomes "{<raw>}".
        for (size_t at = a.find("{!"); at != std::string::npos; at = a.find("{!", at + 1)) {
            if (a[at + 2] != '-' && a[at + 2] != 'D') {
                a.erase(at + 1, 1);
            }
        }
        EXPECT_EQ(a, Describe(second)) << written.CStr();
        EXPECT_EQ(Str(second.ToString(2, true)), Str(written));
    }

    // A tree built in code.
    XML built;
    XMLElement* root = built.CreateElement("root");
    root->SetAttribute("quote", "say \"hi\" & 'bye'");
    root->CreateChild("text", "a < b > c");
    root->CreateChild("empty")->SetAttribute("x", "");
    // Text beside an empty child, and beside a child with text of its own.
    XMLElement* mixed = root->CreateChild("Music", "80");
    // The text "80" is followed in the output by a line end and the indentation of Volume. The
    // reader must drop that white space, or the content would come back longer than it was.
    mixed->CreateChild("Volume");
    root->CreateChild("Speech", "70")->CreateChild("Volume", "5");
    for (bool lineEnds : {true, false}) {
        const String written = built.ToString(3, lineEnds);
        XML read;
        ASSERT_TRUE(read.LoadText(written.CStr(), written.Length())) << written.CStr();
        EXPECT_EQ(Describe(read), Describe(built)) << written.CStr();
    }
}

TEST(XmlWriter, EmptyDocumentWritesNothing)
{
    XML doc;
    EXPECT_EQ(Str(doc.ToString(2, true)), "");
    const std::filesystem::path file = TempPath("xml_writer_empty.xml");
    std::ofstream(file) << "keep";
    // The document has to be found empty before the file is opened for writing, since opening
    // would already cut off the old content. "keep" still being there proves that order.
    EXPECT_FALSE(doc.Save(file.string().c_str(), 2, true));
    std::stringstream kept;
    kept << std::ifstream(file).rdbuf();
    EXPECT_EQ(kept.str(), "keep");
    std::filesystem::remove(file);
}

TEST(XmlWriter, SavesToFileAndStream)
{
    const std::filesystem::path file = TempPath("xml_writer_save.xml");
    XML doc;
    // The attribute goes to Value, because CreateChild returns the new child.
    doc.CreateElement("Registry")->CreateChild("Value", "5")->SetAttribute("name", "a");
    ASSERT_TRUE(doc.Save(file.string().c_str(), 2, true));
    // Reading in binary mode keeps "\r\n" from being changed, so the line ends themselves are
    // compared.
    std::stringstream saved;
    saved << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(saved.str(), "<Registry>\r\n  <Value name=\"a\">5</Value>\r\n</Registry>\r\n");

    XML read;
    ASSERT_TRUE(read.Load(file.string().c_str()));
    EXPECT_EQ(Describe(read), "Registry(Value[name=a]{5})");

    Kelb::IO::FileStream closed(file.string().c_str(), 1);
    closed.Close();
    EXPECT_FALSE(doc.Save(closed, 2, true));
    std::filesystem::remove(file);
}

TEST(XmlWriter, MemoryStreamRoundTrip)
{
    XML doc;
    doc.CreateElement("a", "1 & 2")->SetAttribute("k", "<v>");
    // The stream writes into this buffer, so the buffer has to outlive it. The second stream below
    // reads from the same bytes.
    ByteBuffer bytes;
    MemoryStream out(bytes, 2);
    ASSERT_TRUE(doc.Save(out, 2, false));
    out.Close();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()),
              "<a k=\"&lt;v&gt;\">1 &amp; 2</a>");

    MemoryStream in(bytes, 1);
    XML read;
    ASSERT_TRUE(read.Load(in));
    EXPECT_EQ(Describe(read), "a[k=<v>]{1 & 2}");

    // This stream was never opened, and both directions have to report that as a failure.
    MemoryStream closed;
    EXPECT_FALSE(read.Load(closed));
    EXPECT_FALSE(doc.Save(closed, 2, true));
}

// A tree is written as deep as the reader takes it back, and read back; a deeper one (even far
// deeper: no call per level in the writer or the destructor) is refused with a log line.
TEST(XmlWriter, WritesWhatTheReaderTakesAndRefusesDeeperTrees)
{
    // The limit counts elements that have to stay open. With kMaxNesting - 1 levels, top and its
    // descendants just reach it, text included. One level more fits only if the deepest element is
    // empty, as it is then written as a single tag; with text it needs a closing tag and is
    // refused.
    const struct {
        u32 levels;   // nested elements below the top one
        bool content; // the deepest one holds text
        bool written;
    } cases[] = {
        {XML::kMaxNesting - 1, true, true},
        {XML::kMaxNesting, false, true}, // an empty-element tag one deeper
        {XML::kMaxNesting, true, false},
        {200000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        XML doc;
        XMLElement* e = doc.CreateElement("top");
        // The loop keeps only the newest element, so even 200000 levels are built without nested
        // calls.
        for (u32 i = 0; i < c.levels; ++i) {
            e = e->CreateChild("e");
        }
        if (c.content) {
            e->SetContent("deepest");
        }
        Kelb::LogCapture log;
        MemoryStream memory;
        ASSERT_TRUE(memory.OpenForWriting(kStreamWrite));
        EXPECT_EQ(doc.Save(memory), c.written);
        const String text = doc.ToString();
        if (!c.written) {
            // Nothing at all may be written, not even the opening tags down to the limit, so the
            // depth has to be known before the first byte goes out.
            EXPECT_EQ(memory.GetSize(), 0u);
            EXPECT_EQ(text.Length(), 0u);
            EXPECT_TRUE(log.Contains("nested deeper than 1000 are not written"));
            continue;
        }
        XML back;
        ASSERT_TRUE(back.LoadText(text.CStr(), text.Length())) << back.LastError().CStr();
        u32 depth = 0;
        // Steps are counted, not elements: top itself is not included, so the result equals
        // levels.
        for (const XMLElement* b = back.FirstElement(); b->FirstChild(); b = b->FirstChild()) {
            ++depth;
        }
        EXPECT_EQ(depth, c.levels);
    }
}
