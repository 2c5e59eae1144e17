// Running console lines in a test, and seeing what they print.
#pragma once

#include "core/cmd.h"
#include "core/function_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace test {

// Starts core (once) with the terminal silent. Set GRIMHOLLOW_TEST_VERBOSE to see it.
void StartCore();

// All that this thread prints while `action` runs.
std::string Printed(function_ref_t<void()> action);

// How many times `wanted` stands in `text`, overlapping ones too.
size_t CountOf(std::string_view text, std::string_view wanted);

// Executes the lines, and returns what they print.
std::string Console(std::string_view lines);

// The message of the Host_Error that `action` raises; empty when it raises none.
std::string HostErrorOf(function_ref_t<void()> action);

// A command, `whose_line`, that notes whose the line that ran it was. Returns where it notes it.
std::optional<cmd_owner_t>& WhoseLine();

} // namespace test
