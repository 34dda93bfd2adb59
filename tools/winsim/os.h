#pragma once

// The few things winsim needs from the operating system that the product's
// platform layer does not offer. One implementation per OS, chosen by CMake.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace winsim {

// The name this program was started under (file name only, as given).
[[nodiscard]] std::string invoked_name(int argc, char** argv);

// The path of the tool copy or link called `name` (without ".exe") that
// belongs to this installation: the folder this program runs from on Windows,
// ZUV_WINDOWS_TOOLS (else the folder of argv[0]) elsewhere.
[[nodiscard]] std::filesystem::path sibling_tool(const std::string& argv0, const std::string& name);

// Makes `name` in `folder` start this program: a symbolic link on POSIX
// (also under `name`.exe), a copy named `name`.exe on Windows.
[[nodiscard]] zuv::Status install_tool(const std::filesystem::path& folder,
                                       const std::string& name);

// Ends the process and, when `tree`, every process descended from it.
// Answers the ids ended, the root last; empty when the root does not exist.
[[nodiscard]] std::vector<std::uint32_t> end_processes(std::uint32_t pid, bool tree);

// Whether a process with this id exists and has not ended.
[[nodiscard]] bool process_running(std::uint32_t pid);

// Restricts a folder to its owner (mode 0700 on POSIX; Windows keeps its ACL).
[[nodiscard]] zuv::Status restrict_to_owner(const std::filesystem::path& folder);

// The grant a folder is narrowed to, in icacls's words ("*{SID}:(OI)(CI)F"),
// as the system shows it: on POSIX a folder no one but its owner may enter
// (no group or other bits) is its owner's, "S-1-22-1-{uid}" as Samba maps
// it; on Windows a protected access list of one entry, full access for one
// SID inherited by files and folders. Nothing for any other folder (Wine
// keeps no access list, so there nothing shows).
[[nodiscard]] std::optional<std::string> folder_grant(const std::filesystem::path& folder);

// Standard streams carry bytes exactly as written (no CRLF translation).
void use_binary_stdio();

// Never returns; the process waits until something ends it.
[[noreturn]] void wait_forever();

}  // namespace winsim
