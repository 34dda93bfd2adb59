/*
 * Keeps the command table whole and in step with its generated document, and checks run_guarded.
 * The checked-in docs/commands.md must equal commands_markdown() byte for byte. Every row needs a
 * unique name, one of the four subsystems, a body, a summary and an answer, and each declared
 * argument needs a key and a type. Exceptions thrown by a command body come back as an error
 * answer instead of escaping.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "dispatch/dispatcher.h"
#include "platform/environment.h"
#include "support/test_env.h"

namespace zuv::dispatch {
namespace {

TEST(CommandTable, DocsCommandsMdIsTheTable) {
  EXPECT_EQ(test::read_file(platform::path_from_utf8(ZUV_COMMANDS_DOC)), commands_markdown())
      << "docs/commands.md differs from the command table: regenerate it with "
         "build/linux/tools/commands_doc > docs/commands.md";
}

TEST(CommandTable, RowsAreWholeAndNamesUnique) {
  const std::set<std::string_view> subsystems = {"app", "inspect", "ai", "safety"};
  std::set<std::string_view> names;
  for (const Command& command : command_table()) {
    SCOPED_TRACE(std::string(command.name));
    EXPECT_TRUE(names.insert(command.name).second) << "listed twice";
    EXPECT_NE(command.body, nullptr);
    EXPECT_TRUE(subsystems.contains(command.subsystem)) << command.subsystem;
    EXPECT_FALSE(command.summary.empty());
    // commands_markdown writes a Markdown table, where '|' ends a cell and a newline ends a row,
    // so neither may appear in a cell's text.
    EXPECT_EQ(command.summary.find_first_of("|\n"), std::string_view::npos);
    EXPECT_EQ(command.arguments.find_first_of("|\n"), std::string_view::npos);
    EXPECT_FALSE(command.answer.empty());
    for (const DeclaredArgument& argument : declared_arguments(command.arguments)) {
      EXPECT_FALSE(argument.key.empty());
      // A type of "unknown" counts as no type at all.
      EXPECT_NE(argument.type, "unknown") << argument.key << " has no type";
    }
  }
}

// These are three bodies for run_guarded: one throws a standard exception, one throws a value with
// no message, and one answers normally.
Answer throws_runtime_error(const Args& /*args*/) { throw std::runtime_error("boom"); }
Answer throws_anything(const Args& /*args*/) { throw 7; }
Answer answers(const Args& /*args*/) { return std::string("1"); }

TEST(RunGuarded, AnEscapedExceptionBecomesTheInternalErrorAnswer) {
  const json::Value none{json::Value::Object{}};
  const Args args("c", none);
  // The what() text of a standard exception follows "task failed: ". A thrown int has no text, so
  // only "task failed" remains, and a normal answer passes through unchanged.
  EXPECT_EQ(run_guarded(throws_runtime_error, args), error("Error interno: task failed: boom"));
  EXPECT_EQ(run_guarded(throws_anything, args), error("Error interno: task failed"));
  EXPECT_EQ(run_guarded(answers, args), Answer("1"));
}

}  // namespace
}  // namespace zuv::dispatch
