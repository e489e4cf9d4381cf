/*
 * Checks how a factory turns registered names into new objects, and what it does with repeated
 * names, unknown names and functions that give no object. Two small classes differ in a version
 * number, so the object that comes back shows which registered function made it. Created objects
 * belong to the caller and are held in unique pointers.
 */
#include "foundation/CloneFactory.h"
#include "foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Menu : public ICloneAble {
public:
    ICloneAble* Clone() const override { return new Menu(*this); }
    int version = 1;
};

class MenuTwo : public Menu {
public:
    // The base initializer sets 1 first, then this body sets 2.
    MenuTwo() { version = 2; }
    ICloneAble* Clone() const override { return new MenuTwo(*this); }
};

ICloneAble* CreateNothing()
{
    return nullptr;
}

int VersionOf(const CloneFactory& factory, const char* name)
{
    std::unique_ptr<ICloneAble> object(factory.Create(name));
    auto* menu = dynamic_cast<Menu*>(object.get());
    // 0 stands for no object or one that is not a Menu, so it cannot be confused with versions 1
    // and 2.
    return menu ? menu->version : 0;
}

} // namespace

TEST(CloneFactory, OverwriteDecidesWhichFunctionStays)
{
    CloneFactory factory;
    EXPECT_TRUE(factory.Register("GSMenu", &CreateClone<Menu>, true));
    EXPECT_TRUE(factory.Register("GSMenu", &CreateClone<MenuTwo>, true));
    EXPECT_EQ(VersionOf(factory, "GSMenu"), 2);
    // Without overwrite a taken name is refused, and the earlier function stays, so the version is
    // still 2.
    EXPECT_FALSE(factory.Register("GSMenu", &CreateClone<Menu>, false));
    EXPECT_EQ(VersionOf(factory, "GSMenu"), 2);
    EXPECT_TRUE(factory.Register("GSOther", &CreateClone<Menu>, false));
    EXPECT_EQ(VersionOf(factory, "GSOther"), 1);
}

TEST(CloneFactory, CreateByExactName)
{
    CloneFactory factory;
    factory.Register("GSMenu", &CreateClone<Menu>, true);
    std::unique_ptr<ICloneAble> first(factory.Create("GSMenu"));
    std::unique_ptr<ICloneAble> second(factory.Create("GSMenu"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_STREQ(first->className.CStr(), "GSMenu");
    // Lookup is case-sensitive, and an unknown name gives null.
    EXPECT_EQ(factory.Create("gsmenu"), nullptr);
    EXPECT_EQ(factory.Create(""), nullptr);

    // A clone keeps the class name.
    std::unique_ptr<ICloneAble> copy(first->Clone());
    EXPECT_STREQ(copy->className.CStr(), "GSMenu");
}

TEST(CloneFactory, FunctionsWithoutObjectsAreRefused)
{
    Kelb::LogCapture log;
    CloneFactory factory;
    EXPECT_FALSE(factory.Register("Null", nullptr, true));
    EXPECT_EQ(factory.Create("Null"), nullptr);
    // Registration does not call the function, so the missing object shows only in Create, which
    // logs it.
    EXPECT_TRUE(factory.Register("Empty", &CreateNothing, true));
    EXPECT_EQ(factory.Create("Empty"), nullptr);
    EXPECT_TRUE(log.Contains("CloneFactory::Create Empty created no object"));
}

TEST(CloneFactory, GameStateFactoryIsOneObject)
{
    CloneFactory* factory = GameStateFactory::Instance();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, GameStateFactory::Instance());
    // The shared factory keeps this entry after the test; overwriting lets the test run again in
    // one process.
    factory->Register("Test.State", &CreateClone<Menu>, true);
    EXPECT_EQ(VersionOf(*GameStateFactory::Instance(), "Test.State"), 1);
}
