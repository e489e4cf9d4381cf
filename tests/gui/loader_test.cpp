// Theme colours, caption placeholders and localisation of the GUI loader.
#include <gtest/gtest.h>

#include <map>

#include "foundation/LocalRegistry.h"
#include "foundation/XmlElement.h"
#include "gui/Loader.h"
#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::Probe;

namespace {

// A text table: rows by language.
struct FakeTable {
    // Index into rows used when a lookup names no language. The setLanguage hook keeps it at 0 or
    // 1, the bounds of the array.
    u32 language = 0;
    std::map<u32, std::string> rows[2];
};

// The result is only a handle. The hooks installed in SetUp cast it back to FakeTable, so nothing
// may use it as a real Table.
Kelb::Database::Table* AsTable(FakeTable* t) { return reinterpret_cast<Kelb::Database::Table*>(t); }

class LoaderTest : public DisplayerTest {
protected:
    void SetUp() override
    {
        DisplayerTest::SetUp();
        // A lang of 0 means the table's current language: with language 1, row 3 and lang 0 read
        // rows[1][3]. A nonzero lang is used as the index directly, so it has to be 1.
        TextTable().text = [](Kelb::Database::Table* t, u32 row, u32 lang) {
            auto* table = reinterpret_cast<FakeTable*>(t);
            const auto& rows = table->rows[lang ? lang : table->language];
            auto it = rows.find(row);
            return Kelb::String(it == rows.end() ? "Invalid Index" : it->second.c_str());
        };
        // A language outside the array falls back to 0, so that the text hook cannot index past
        // rows.
        TextTable().setLanguage = [](Kelb::Database::Table* t, u32 lang) {
            reinterpret_cast<FakeTable*>(t)->language = lang < 2 ? lang : 0;
        };
        // Three spellings of a colour: bare digits, a # prefix and a 0x prefix. This one has six
        // digits and so gives no alpha.
        group.SetAttribute("Color.BTNFACE", "FF8080");
        group.SetAttribute("Color.WINDOW", "#FFFF8080");
        group.SetAttribute("Color.HOTTIP_TEXT", "0xFFFF8080");
        group.SetAttribute("CustomSection.Button", "ButtonFace");
        // The hooks are in place before this call, so table calls made from here on meet the fake.
        // A failure here keeps the test body from running.
        ASSERT_TRUE(loader.Initialize(group, AsTable(&table), &registry));
    }
    // The hooks outlive the fixture, so they are reset; otherwise later table users would have
    // their tables cast to FakeTable.
    void TearDown() override { TextTable() = TextTableHooks{}; }
    std::string Caption(Component* c) { return c->GetCaption().CStr(); }

    Kelb::Strings::XMLElement group{"AssetGroup", ""};
    FakeTable table;
    LocalRegistry registry;
    // Declared last and so destroyed first, while the registry and table it was given still exist.
    Loader loader{&d};
};

TEST_F(LoaderTest, ThemeColoursAreTakenAsWritten)
{
    // Six digits leave the top byte 0; the loader does not fill in an opaque alpha.
    EXPECT_EQ(loader.Colour(15), 0x00FF8080u);
    EXPECT_EQ(loader.Colour(5), 0xFFFF8080u);
    EXPECT_EQ(loader.Colour(35), 0xFFFF8080u);
    EXPECT_EQ(loader.Colour(30), 0xFFFFFFFFu);
    EXPECT_EQ(d.GetColor(15), 0x00FF8080u);
    // Defaults reach a component for what it did not set itself.
    Probe c(0);
    // Set before the defaults are applied, so that the check below can tell a kept colour from an
    // overwritten one.
    c.SetColor(5, 0x12345678, false);
    loader.ApplyDefaultValues(&c);
    EXPECT_EQ(c.GetColor(15), 0x00FF8080u);
    EXPECT_EQ(c.GetColor(5), 0x12345678u);
    // A default is readable through GetColor but does not count as the component's own colour.
    EXPECT_FALSE(c.IsColorSet(15));
}

TEST_F(LoaderTest, PlaceholderCases)
{
    registry.SetString("A", "1");
    registry.SetString("B", "2");
    registry.SetString("Self", "x[Self]y");
    struct Case {
        const char* caption;
        const char* want;
    } cases[] = {
        {"[A] and [B]", "1 and 2"},
        {"open [A", "open [A"},
        {"[missing]!", "!"},
        {"[Self]", "x[Self]y"}, // inserted text is not expanded again
        {"[]", ""},
    };
    for (const Case& k : cases) {
        Probe* c = Make(0, 0, 10, 10);
        c->SetCaption(k.caption);
        loader.Localize(c);
        EXPECT_EQ(Caption(c), k.want) << k.caption;
    }
}

TEST_F(LoaderTest, CaptionsFollowEveryKeyOfTheirWholeTemplate)
{
    registry.SetString("A", "1");
    registry.SetString("B", "2");
    registry.SetString("Music.Volume", "80");
    Probe* two = Make(0, 0, 10, 10);
    two->SetCaption("[A] and [B]");
    Probe* volume = Make(0, 0, 10, 10);
    volume->SetCaption("Volume: [Music.Volume]");
    // Localize expands the caption and also binds it to its keys: the registry changes below show
    // up without another call.
    loader.Localize(two);
    loader.Localize(volume);
    EXPECT_EQ(Caption(volume), "Volume: 80");
    registry.SetInt("Music.Volume", 40);
    EXPECT_EQ(Caption(volume), "Volume: 40");
    registry.SetString("A", "5");
    // Only A changed, yet B's value stays in the text, because the whole template is expanded
    // again. The shown "1 and 2" has no brackets left, so the template must be kept apart from it.
    EXPECT_EQ(Caption(two), "5 and 2");
    registry.SetString("B", "7");
    EXPECT_EQ(Caption(two), "5 and 7");
    // Localising again keeps the template.
    loader.Localize(two);
    // By now the caption reads "5 and 7". Had the second Localize taken that as the template, this
    // change would have no effect.
    registry.SetString("A", "6");
    EXPECT_EQ(Caption(two), "6 and 7");
}

TEST_F(LoaderTest, LanguageChangeRereadsTableCaptionsOfEveryTree)
{
    table.rows[0][3] = "Start";
    table.rows[1][3] = "Los";
    table.rows[0][4] = "Vol [V]";
    table.rows[1][4] = "Laut [V]";
    registry.SetString("V", "9");
    Probe* screen = Make(0, 0, 100, 100);
    // The fifth argument is the component's id, which selects the table row: 3 gives "Start", and
    // 4 below gives "Vol [V]".
    Probe* button = Make(0, 0, 10, 10, 3, screen);
    Probe* label = Make(0, 0, 10, 10, 4, screen);
    button->SetFlags(kCaptionFromTable, 0);
    label->SetFlags(kCaptionFromTable, 0);
    loader.Localize(screen);
    EXPECT_EQ(Caption(button), "Start");
    EXPECT_EQ(Caption(label), "Vol 9");
    // Writing this key is enough to switch the table's language and reread the captions, with no
    // call to Localize.
    registry.SetInt("GUI.Language", 1);
    EXPECT_EQ(Caption(button), "Los");
    EXPECT_EQ(Caption(label), "Laut 9");
    // The placeholder of the newly read row is bound too, not just expanded once.
    registry.SetString("V", "3");
    EXPECT_EQ(Caption(label), "Laut 3");
}

TEST_F(LoaderTest, RemovedComponentsAreLeftAlone)
{
    registry.SetString("A", "1");
    Probe* screen = Make(0, 0, 100, 100);
    Probe* kept = Make(0, 0, 10, 10, 0, screen);
    Probe* gone = Make(0, 0, 10, 10, 0, screen);
    kept->SetCaption("[A]");
    gone->SetCaption("[A]");
    loader.Localize(screen);
    // Remove leaves the component allocated until the next Update, so its caption can still be
    // read below.
    screen->Remove(gone);
    registry.SetString("A", "2");
    EXPECT_EQ(Caption(kept), "2");
    EXPECT_EQ(Caption(gone), "1");
    // A removed child is not localised (nor bound) again.
    loader.Localize(screen);
    registry.SetString("A", "3");
    EXPECT_EQ(Caption(gone), "1");
    // Deletes the removed child; from here on only kept may be read.
    d.Update(0.0f);
    registry.SetString("A", "4"); // the deleted one is not touched
    EXPECT_EQ(Caption(kept), "4");
}

TEST_F(LoaderTest, ComponentDeletedWithoutClosingIsNotTouched)
{
    registry.SetString("A", "1");
    Probe* panel = Make(0, 0, 100, 100);
    Probe* child = Make(0, 0, 10, 10, 0, panel);
    child->SetCaption("[A]");
    loader.Localize(child);
    panel->DetachAll(); // deletes the child at once, without 0x9100
    registry.SetString("A", "2");
    // Nothing is left to compare: the test passes if the SetString above does not touch the
    // deleted child, which a crash or a sanitizer would show.
    SUCCEED();
}

TEST_F(LoaderTest, DestroyedLoaderLeavesNoCallbackNorHandlerBehind)
{
    registry.SetString("A", "1");
    Probe* c = Make(0, 0, 10, 10);
    {
        Loader other(&d);
        other.Initialize(group, AsTable(&table), &registry);
        c->SetCaption("[A]");
        other.Localize(c);
        EXPECT_EQ(Caption(c), "1");
    }
    registry.SetString("A", "2"); // only the fixture's loader hears it; c is not bound there
    EXPECT_EQ(Caption(c), "1");
    // The component outlived the loader that localised it, so closing it must not call into that
    // loader.
    d.Remove(c); // its closing handler named the destroyed loader
    d.Update(0.0f);
    EXPECT_FALSE(Component::IsLive(c));
}

TEST_F(LoaderTest, PendingSetUpSurvivesANewDocument)
{
    // Classes are registered under the names the document uses, so that the loader can create
    // them; the hottip needs its own entry.
    d.Register("GUI.Component", &CreateClone<GUIComponent>, true);
    d.Register("Hottip", &CreateClone<GUIComponent>, true);
    Kelb::Strings::XMLElement defs{"AssetGroup", ""};
    auto* panel = new Kelb::Strings::XMLElement("Component", "");
    panel->SetAttribute("Class", "GUI.Component");
    panel->SetAttribute("Name", "Panel");
    panel->SetAttribute("HotTipText", "Tip");
    defs.AddChild(panel);
    ASSERT_TRUE(loader.Initialize(defs, AsTable(&table), &registry));
    Component* root = loader.CreateComponentByName("Panel");
    ASSERT_NE(root, nullptr);
    // A second initialise replaces the document the set-up came from.
    ASSERT_TRUE(loader.Initialize(group, AsTable(&table), &registry));
    // The root was created outside the tree, and its hottip set-up waits until it is added. By
    // then the loader holds another document, so the set-up cannot look its source up there again.
    d.Add(root);
    Component* tip = loader.HottipOf(root);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Caption(tip), "Tip");
}

TEST_F(LoaderTest, NoTableMeansNoLocalisation)
{
    // Never initialised, so it has neither table nor registry; Localize must leave the caption
    // unexpanded, and Text answers with a message.
    Loader bare(&d);
    registry.SetString("A", "1");
    Probe* c = Make(0, 0, 10, 10);
    c->SetCaption("[A]");
    bare.Localize(c);
    EXPECT_EQ(Caption(c), "[A]");
    EXPECT_EQ(std::string(bare.Text(1).CStr()), "GUILoader: No Table set");
}

} // namespace

// A long caption of many placeholders is expanded in one pass: the text made is as long as
// the result, on the first expansion and again after a key changes.
TEST_F(LoaderTest, ManyPlaceholdersAreExpandedInOnePass)
{
    registry.SetString("K", "xy");
    std::string caption, want;
    for (int i = 0; i < 16000; ++i) {
        caption += "ab[K]";
        want += "abxy";
    }
    // An unclosed bracket at the end is copied as it stands, so its 9 characters count in the
    // result as well.
    caption += "[unclosed";
    want += "[unclosed";
    Probe* c = Make(0, 0, 10, 10);
    c->SetCaption(caption.c_str());
    // The counter runs on over the loader's life, so only the difference is compared.
    const u64 before = loader.ExpandedBytes();
    loader.Localize(c);
    EXPECT_EQ(Caption(c), want);
    // The key occurs 16000 times in the caption, but one change must cause one expansion, not one
    // for each occurrence.
    registry.SetString("K", "z");
    std::string changed;
    for (int i = 0; i < 16000; ++i)
        changed += "abz";
    changed += "[unclosed";
    EXPECT_EQ(Caption(c), changed);
    // The first text has 16000 * 4 + 9 = 64009 characters and the second 16000 * 3 + 9 = 48009, so
    // 112018 in all. Rebuilding the text at each placeholder would count far more.
    EXPECT_EQ(loader.ExpandedBytes() - before, want.size() + changed.size());
}
