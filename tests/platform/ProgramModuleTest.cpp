/*
 * Checks that TProgramModule opens the module file named by kVipsModuleFile and hands back its
 * table only when the requested table type matches. LoadError says why a missing file or a table
 * of another size gives none.
 */
#include "platform/imaging/VipsModule.h"
#include "platform/modules/ProgramModule.h"

#include <gtest/gtest.h>

namespace paxid {
namespace {

TEST(ProgramModuleTest, AModuleOfTheBuildGivesItsTable) {
    TProgramModule module(kVipsModuleFile);
    const TVipsModuleTable* table = module.Table<TVipsModuleTable>();
    ASSERT_NE(table, nullptr) << module.LoadError();
    EXPECT_NE(table->LoadPage, nullptr);
    EXPECT_TRUE(module.LoadError().empty());
}

TEST(ProgramModuleTest, AModuleThatCannotBeUsedGivesNoTableAndSaysWhy) {
    // A table of another size stands for a module of another build.
    struct TOtherBuildTable {
        TVipsModuleTable Table;
        void (*Added)();
    };
    // A name that cannot be opened yields a null table, and the error text names that file.
    TProgramModule missing("paxid-nonexistent.so");
    EXPECT_EQ(missing.Table<TVipsModuleTable>(), nullptr);
    EXPECT_NE(missing.LoadError().find("paxid-nonexistent.so"), std::string::npos) << missing.LoadError();

    TProgramModule otherBuild(kVipsModuleFile);
    EXPECT_EQ(otherBuild.Table<TOtherBuildTable>(), nullptr);
    EXPECT_NE(otherBuild.LoadError().find("another build"), std::string::npos) << otherBuild.LoadError();
}

}  // namespace
}  // namespace paxid
