#include "sim/ZotSimCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// A command added to the table but not to its help (or twice) is caught here;
// what each command does is checked against the running program.
TEST(SimCommandsTest, EveryCommandIsFoundAndNamedInTheHelpOnce) {
    const std::string help = ZotSimCommands::Help();
    EXPECT_EQ(help.compare(0, 10, "commands:\n"), 0);
    EXPECT_EQ(help.substr(help.size() - 2), "\n\n") << "a block ends with an empty line";
    std::set<std::string> names;
    for (const auto& command : ZotSimCommands::Table()) {
        const std::string name = command.name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice in the table";
        EXPECT_EQ(ZotSimCommands::Find(name), &command);
        ASSERT_NE(command.handler, nullptr) << name;
        if (name == "help")
            continue;
        // The first word of a help line, or after "|" in a shared one.
        bool listed = false;
        for (const std::string before : {"\n  ", "| "})
            for (const std::string after : {" ", "\n"})
                listed = listed || help.find(before + name + after) != std::string::npos ||
                         (before == "\n  " && help.rfind(name + after, 0) == 0);
        EXPECT_TRUE(listed) << name << " missing from the help";
    }
    EXPECT_EQ(ZotSimCommands::Find("bogus"), nullptr);
    EXPECT_EQ(ZotSimCommands::Find(""), nullptr);
}
