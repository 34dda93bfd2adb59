/*
 * Stands in for powershell.exe. run_powershell skips the switches it ignores and routes either
 * -Command text or a -File script. Command text is first compared with the known probe scripts and
 * answered from the saved machine state. Failing that, it is matched against the StartupApproved
 * switch line and then the elevation launch line, and anything else goes to the line interpreter.
 * Elevation records each prompt in the machine state, then acts on the machine's "elevation"
 * answer: hang, tamper, decline, or a run of the wrapper through a spawned powershell tool whose
 * output is discarded.
 */
#include <fstream>
#include <sstream>

#include "interpreter.h"
#include "machine.h"
#include "os.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "probes.h"
#include "ps_text.h"
#include "tools.h"

namespace winsim {

namespace {

namespace fs = std::filesystem;

// Every message this file builds ends in CRLF, as Windows console text does.
constexpr const char* kEol = "\r\n";

// The launch line must begin with exactly these bytes; only the quoted wrapper path and one
// closing parenthesis may follow them.
constexpr std::string_view kLaunchHead =
    "Start-Process powershell.exe -Verb RunAs -Wait -ArgumentList "
    "@('-ExecutionPolicy','Bypass','-NonInteractive','-File',";

// The wrapper path of the elevation launch line, or nothing.
std::optional<std::string> launch_target(std::string_view text) {
  // Any other text yields nothing here, so it falls through to the line interpreter.
  if (!text.starts_with(kLaunchHead)) return std::nullopt;
  std::size_t pos = kLaunchHead.size();
  auto path = read_single_quoted(text, pos);
  // read_single_quoted moves pos past the quoted path; anything after it but a lone ")" rejects
  // the line, so a second argument or trailing text is not treated as a launch.
  if (!path || text.substr(pos) != ")") return std::nullopt;
  return path;
}

// The wrapper line that runs the inner script; the quoted path right after this prefix names the
// script the tamper answer appends to.
constexpr std::string_view kWrapperRunLine =
    "$out = & powershell.exe -ExecutionPolicy Bypass -NonInteractive -File ";

// What the "tamper" answer does between the program's hashing and the
// elevated run: one more line at the end of the script the wrapper runs.
void tamper_with_script(const std::string& wrapper) {
  // An unopenable wrapper leaves the buffer empty, so the loop sees no lines and nothing is
  // changed.
  std::ifstream in(zuv::platform::path_from_utf8(wrapper), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  for (const std::string& line : split_lines(bytes.str())) {
    // Only the first matching line counts: the return below ends the scan even when its path
    // cannot be read.
    if (!line.starts_with(kWrapperRunLine)) continue;
    std::size_t pos = kWrapperRunLine.size();
    if (auto script = read_single_quoted(line, pos)) {
      // Append mode keeps the script's own lines intact, and the leading newline puts the added
      // line on a line of its own even when the script lacks a final newline.
      std::ofstream out(zuv::platform::path_from_utf8(*script), std::ios::binary | std::ios::app);
      out << "\nbcdedit /set useplatformclock true\n";
    }
    return;
  }
}

Output elevate(const std::string& wrapper, const Env& env) {
  Output out;
  auto file = state_path();
  if (!file) return Output{{}, "winsim: " + file.error() + kEol, 1};
  std::string answer;
  // The program narrows its run folder itself: what the folder shows at the
  // prompt is recorded as icacls would have recorded the grant.
  const fs::path run_folder = zuv::platform::path_from_utf8(wrapper).parent_path();
  const std::optional<std::string> grant = folder_grant(run_folder);
  // Each prompt is recorded, so a test can tell that the launcher is waiting
  // on it and which wrapper it was asked to run.
  auto done = update_machine(*file, [&](Machine& m) {
    answer = m.text("elevation");
    m.json()["elevations"].push_back(Json{
        {"wrapper", wrapper}, {"answer", answer}, {"pid", zuv::platform::current_process_id()}});
    // A grant is stored only when folder_grant found one, keyed by the folder's UTF-8 path, so a
    // later prompt for the same folder replaces it.
    if (grant) m.json()["folder_grants"][zuv::platform::path_to_utf8(run_folder)] = *grant;
  });
  if (!done) return Output{{}, "winsim: " + done.error() + kEol, 1};
  // The prompt is already recorded when the hang starts, so a test can see it while the launcher
  // blocks.
  if (answer == "hang") wait_forever();
  // After tampering, control goes on to the normal run, so the elevated run executes the altered
  // script.
  if (answer == "tamper") tamper_with_script(wrapper);
  if (answer == "decline") {
    out.err = format_error({"Start-Process",
                            "This command cannot be run due to the error: The operation was "
                            "canceled by the user.",
                            "InvalidOperation: (:) [Start-Process], InvalidOperationException",
                            "InvalidOperationException,Microsoft.PowerShell.Commands."
                            "StartProcessCommand"},
                           "line:1", "Start-Process powershell.exe -Verb RunAs ...");
    out.code = 1223;
    return out;
  }
  zuv::platform::ProcessSpec spec;
  // The elevated run is started from the tool sibling_tool picks from env.argv0, with the same
  // switches the launch line passes to the wrapper.
  spec.program = zuv::platform::path_to_utf8(sibling_tool(env.argv0, "powershell"));
  spec.args = {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-File", wrapper};
  spec.out = zuv::platform::Stdio::kNull;
  spec.err = zuv::platform::Stdio::kNull;
  // The elevated window's output goes nowhere: the wrapper writes a file.
  auto child = zuv::platform::spawn(spec);
  if (!child) {
    out.err =
        "Start-Process : This command cannot be run due to the error: " + child.error() + kEol;
    out.code = 1;
    return out;
  }
  (void)(*child)->wait_with_output();
  return out;
}

Output switch_startup_entry(const StartupSwitch& request) {
  // For example, hive "HKCU" and subkey "Run" give
  // "HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run".
  const std::string key = request.hive +
                          "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                          "StartupApproved\\" +
                          request.subkey;
  auto file = state_path();
  if (!file) return Output{{}, "winsim: " + file.error() + kEol, 1};
  bool denied = false;
  auto done = update_machine(*file, [&](Machine& m) {
    // An HKLM write on a machine without hklm_writable sets denied and makes no change; HKCU
    // writes are always allowed.
    if (request.hive == "HKLM" && !m.flag("hklm_writable")) {
      denied = true;
      return;
    }
    m.create_key(key);
    // Twelve bytes: the requested state first, then the eleven zeros the parsed command's [byte[]]
    // literal holds.
    Json bytes = Json::array({request.state, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m.set_value(key, request.name, RegValue{"Binary", bytes});
  });
  if (!done) return Output{{}, "winsim: " + done.error() + kEol, 1};
  if (denied) {
    return Output{{},
                  format_error({"Set-ItemProperty", "Requested registry access is not allowed.",
                                "PermissionDenied: (HKEY_LOCAL_MACHINE\\SOFTWARE\\...:String) "
                                "[Set-ItemProperty], SecurityException",
                                "System.Security.SecurityException,Microsoft.PowerShell."
                                "Commands.SetItemPropertyCommand"},
                               "line:1", "$path = ..."),
                  1};
  }
  // "OK" stands for the command's closing Write-Output OK.
  return Output{std::string("OK") + kEol, {}, 0};
}

Output run_command_text(const std::string& text, const Env& env) {
  auto file = state_path();
  if (!file) return Output{{}, "winsim: " + file.error() + kEol, 1};
  {
    auto machine = load_machine(*file);
    if (!machine) return Output{{}, "winsim: " + machine.error() + kEol, 1};
    if (auto answer = answer_probe(text, *machine)) {
      // A machine whose probes never answer, for the callers' time limits.
      if (machine->flag("probes_hang")) wait_forever();
      return Output{*answer, {}, 0};
    }
  }
  if (auto request = parse_startup_switch(text)) return switch_startup_entry(*request);
  if (auto wrapper = launch_target(text)) return elevate(*wrapper, env);
  // Everything else, the post-reboot start entry's two registry lines
  // included, runs through the line interpreter.
  return Interpreter(env, "line").run(split_lines(text));
}

Output run_file(const std::string& path, const Env& env) {
  std::ifstream in(zuv::platform::path_from_utf8(path), std::ios::binary);
  if (!in) {
    return Output{{},
                  "The argument '" + path +
                      "' to the -File parameter does not exist. Provide the path to an existing "
                      "'.ps1' file as an argument to the -File parameter." +
                      kEol,
                  1};
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // The UTF-8 byte order mark is dropped so that the first line reaches the interpreter as plain
  // text.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return Interpreter(env, path).run(split_lines(text));
}

}  // namespace

// Arguments are read in order, case-insensitively. -NoProfile, -NonInteractive and -NoLogo are
// skipped, and -ExecutionPolicy and -WindowStyle skip their value too. -Command joins every
// remaining argument with single blanks, e.g. {"-Command","Write-Output","OK"} gives "Write-Output
// OK". -File takes only the next argument. Any other argument, no arguments, or a value switch
// with nothing after it ends in the usage error.
Output run_powershell(const std::vector<std::string>& args, const Env& env) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a = lower(args[i]);
    if (a == "-noprofile" || a == "-noninteractive" || a == "-nologo") continue;
    if ((a == "-executionpolicy" || a == "-windowstyle") && i + 1 < args.size()) {
      ++i;
      continue;
    }
    if (a == "-command" && i + 1 < args.size()) {
      std::string text = args[i + 1];
      for (std::size_t j = i + 2; j < args.size(); ++j) text += " " + args[j];
      return run_command_text(text, env);
    }
    if (a == "-file" && i + 1 < args.size()) return run_file(args[i + 1], env);
    break;
  }
  return Output{{},
                "winsim powershell: unsupported arguments; expected -Command <text> or -File "
                "<path>" +
                    std::string(kEol),
                1};
}

}  // namespace winsim
