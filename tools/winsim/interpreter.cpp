#include "interpreter.h"

#include <fstream>
#include <optional>
#include <regex>

#include "machine.h"
#include "os.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "probes.h"
#include "ps_text.h"

namespace winsim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEol = "\r\n";

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// A registry location as winsim names it ("HKLM\..."), from the forms the
// scripts use: a drive path ('HKLM:\...') or an item's PSPath.
std::optional<std::string> registry_key(const std::string& path) {
  static const std::pair<const char*, const char*> kForms[] = {
      {"hklm:", "HKLM"},
      {"hkcu:", "HKCU"},
      {"microsoft.powershell.core\\registry::hkey_local_machine", "HKLM"},
      {"microsoft.powershell.core\\registry::hkey_current_user", "HKCU"},
      {"registry::hkey_local_machine", "HKLM"},
      {"registry::hkey_current_user", "HKCU"},
  };
  const std::string low = lower(path);
  for (auto [prefix, hive] : kForms) {
    if (!low.starts_with(prefix)) continue;
    std::string rest = path.substr(std::string(prefix).size());
    while (!rest.empty() && rest.front() == '\\') rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    return rest.empty() ? std::string(hive) : std::string(hive) + "\\" + rest;
  }
  return std::nullopt;
}

// How a key is shown in messages: 'HKLM:\X'.
std::string drive_path(const std::string& key) {
  auto cut = key.find('\\');
  if (cut == std::string::npos) return key + ":\\";
  return key.substr(0, cut) + ":" + key.substr(cut);
}

std::string full_hive_path(const std::string& key) {
  std::string hive = key.starts_with("HKLM") ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
  auto cut = key.find('\\');
  return cut == std::string::npos ? hive : hive + key.substr(cut);
}

std::string ps_path(const std::string& key) {
  return "Microsoft.PowerShell.Core\\Registry::" + full_hive_path(key);
}

// A parsed command: its name, named parameters, switches and positional values.
struct Command {
  std::string name;
  std::map<std::string, Token> named;  // lower-case parameter name
  std::vector<std::string> switches;   // lower-case
  std::vector<Token> positional;
  bool piped_to_out_null = false;
};

bool is_switch_parameter(const std::string& name) {
  static const char* kSwitches[] = {"force",  "verbose", "recurse", "nonewline",      "passthru",
                                    "retrim", "defrag",  "analyze", "slabconsolidate"};
  for (const char* s : kSwitches) {
    if (name == s) return true;
  }
  return false;
}

std::optional<Command> parse_command(const std::vector<Token>& tokens) {
  if (tokens.empty() || tokens[0].kind != Token::kWord) return std::nullopt;
  Command c;
  c.name = tokens[0].text;
  std::size_t end = tokens.size();
  if (end >= 3 && tokens[end - 2].kind == Token::kPipe &&
      iequals(tokens[end - 1].text, "Out-Null")) {
    c.piped_to_out_null = true;
    end -= 2;
  }
  for (std::size_t i = 1; i < end; ++i) {
    const Token& t = tokens[i];
    if (t.kind == Token::kPipe) return std::nullopt;
    if (t.kind == Token::kWord && t.text.size() > 1 && t.text[0] == '-' &&
        !parse_ps_integer(t.text)) {
      std::string name = lower(t.text.substr(1));
      if (is_switch_parameter(name) || i + 1 >= end) {
        c.switches.push_back(name);
      } else {
        c.named[name] = tokens[++i];
      }
      continue;
    }
    c.positional.push_back(t);
  }
  return c;
}

bool has_switch(const Command& c, const char* name) {
  for (const std::string& s : c.switches) {
    if (s == name) return true;
  }
  return false;
}

std::string split_join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    if (!text.empty()) text += ' ';
    text += l;
  }
  return text;
}

}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The line being run: its text, where it stands for error records, the
// machine file, and what the handlers of its form have read from it.
struct Interpreter::Line {
  const std::string& text;
  std::string where;
  fs::path machine_file;
  std::string variable;  // an assignment's variable, as written
  std::string value;     // an assignment's right-hand side
  std::vector<Token> tokens;
};

// A command line read into its parts.
struct Interpreter::Call {
  Command command;
  std::string name;    // lower case
  std::string action;  // -ErrorAction, or empty
  bool has(const std::string& parameter) const { return command.named.count(parameter) > 0; }
  const Token& named(const std::string& parameter) const { return command.named.at(parameter); }
};

Output Interpreter::run(const std::vector<std::string>& lines) {
  if (run_range(lines, 0, lines.size()) == Flow::kStop) out_.code = 1;
  return out_;
}

Interpreter::Flow Interpreter::run_range(const std::vector<std::string>& lines, std::size_t begin,
                                         std::size_t end) {
  static const std::regex kIf(R"(^if \(\$(\w+) -(ne|eq) ('.*')\) \{$)", std::regex::icase);
  static const std::regex kForeach(R"(^foreach \(\$(\w+) in \$(\w+)\) \{$)", std::regex::icase);
  for (std::size_t i = begin; i < end; ++i) {
    const std::string line = trim(lines[i]);
    line_number_ = i + 1;
    std::smatch m;
    const bool is_if = std::regex_match(line, m, kIf);
    std::smatch f;
    const bool is_foreach = !is_if && std::regex_match(line, f, kForeach);
    if (!is_if && !is_foreach) {
      if (Flow flow = run_line(line); flow != Flow::kNext) return flow;
      continue;
    }
    // The block runs to the matching closing brace on a line of its own.
    std::size_t close = i + 1;
    for (int depth = 1; close < end; ++close) {
      const std::string inner = trim(lines[close]);
      if (inner.ends_with("{")) ++depth;
      if (inner == "}" && --depth == 0) break;
    }
    if (close >= end) {
      out_.err += format_error({"", "Missing closing '}' in statement block or type definition.",
                                "ParserError: (:) [], ParseException", "MissingEndCurlyBrace"},
                               where_ + ":" + std::to_string(i + 1), line);
      out_.code = 1;
      return Flow::kExit;
    }
    if (is_if) {
      std::string literal_text = m[3].str();
      std::size_t pos = 0;
      std::string literal = read_single_quoted(literal_text, pos).value_or("");
      std::string value = split_join(vars_[lower(m[1].str())]);
      bool equal = iequals(value, literal);
      bool take = iequals(m[2].str(), "eq") ? equal : !equal;
      if (take) {
        if (Flow flow = run_range(lines, i + 1, close); flow != Flow::kNext) return flow;
      }
    } else {
      std::vector<std::string> items = vars_[lower(f[2].str())];
      for (const std::string& item : items) {
        vars_[lower(f[1].str())] = {item};
        if (Flow flow = run_range(lines, i + 1, close); flow != Flow::kNext) return flow;
      }
    }
    i = close;
  }
  return Flow::kNext;
}

Interpreter::Flow Interpreter::run_line(const std::string& text) {
  if (text.empty() || text.starts_with("#")) return Flow::kNext;
  auto machine_file = state_path();
  if (!machine_file) {
    out_.err += "winsim: " + machine_file.error() + kEol;
    out_.code = 1;
    return Flow::kExit;
  }
  Line line{text, where_ + ":" + std::to_string(line_number_), *machine_file, {}, {}, {}};
  const auto first_word = [&] { return text.substr(0, text.find_first_of(" \t")); };

  static const std::regex kAssign(R"(^\$(\w+)\s*=\s*(.*)$)");
  std::smatch assign;
  if (std::regex_match(text, assign, kAssign)) {
    line.variable = assign[1].str();
    line.value = assign[2].str();
    static constexpr LineHandler kAssignments[] = {
        &Interpreter::set_preference,
        &Interpreter::assign_file_hash,
        &Interpreter::assign_child_output,
        &Interpreter::assign_subkeys,
    };
    for (LineHandler handler : kAssignments) {
      if (auto flow = (this->*handler)(line)) return *flow;
    }
    return not_recognised(line, "$" + line.variable);
  }

  auto tokens = tokenize(text);
  if (!tokens || tokens->empty()) return not_recognised(line, first_word());
  line.tokens = std::move(*tokens);
  if (auto flow = out_file(line)) return *flow;

  auto command = parse_command(line.tokens);
  if (!command) return not_recognised(line, first_word());
  static const std::map<std::string, CallHandler> kCommands = {
      {"write-host", &Interpreter::write_host},
      {"exit", &Interpreter::exit_script},
      {"powercfg", &Interpreter::powercfg},
      {"powercfg.exe", &Interpreter::powercfg},
      {"bcdedit", &Interpreter::bcdedit},
      {"bcdedit.exe", &Interpreter::bcdedit},
      {"optimize-volume", &Interpreter::optimize_volume},
      {"defrag", &Interpreter::optimize_volume},
      {"defrag.exe", &Interpreter::optimize_volume},
      {"stop-service", &Interpreter::service},
      {"start-service", &Interpreter::service},
      {"set-service", &Interpreter::service},
      {"set-itemproperty", &Interpreter::registry_item},
      {"remove-itemproperty", &Interpreter::registry_item},
      {"new-item", &Interpreter::registry_item},
  };
  const std::string name = lower(command->name);
  const auto handler = kCommands.find(name);
  if (handler == kCommands.end()) return not_recognised(line, command->name);
  Call call{std::move(*command), name, ""};
  if (call.has("erroraction")) call.action = call.named("erroraction").text;
  return (this->*handler->second)(line, call);
}

Interpreter::Flow Interpreter::report(const Line& line, const ErrorRecord& record,
                                      const std::string& action) {
  const std::string a = lower(action.empty() ? preference_ : action);
  if (a == "silentlycontinue" || a == "ignore") return Flow::kNext;
  out_.err += format_error(record, line.where, line.text);
  return a == "stop" ? Flow::kStop : Flow::kNext;
}

Interpreter::Flow Interpreter::not_recognised(const Line& line, const std::string& word) {
  return report(line,
                {word,
                 "The term '" + word +
                     "' is not recognized as the name of a cmdlet, function, script file, or "
                     "operable program. Check the spelling of the name, or if a path was "
                     "included, verify that the path is correct and try again.",
                 "ObjectNotFound: (" + word + ":String) [], CommandNotFoundException",
                 "CommandNotFoundException"},
                "");
}

std::string Interpreter::resolve(const Token& token) {
  if (token.kind != Token::kWord || !token.text.starts_with("$")) return token.text;
  std::string var = lower(token.text.substr(1));
  // Registry items are held by their PSPath already.
  if (var.ends_with(".pspath")) var.resize(var.size() - 7);
  return split_join(vars_[var]);
}

std::optional<Interpreter::Flow> Interpreter::set_preference(const Line& line) {
  if (lower(line.variable) != "erroractionpreference") return std::nullopt;
  std::size_t pos = 0;
  if (auto value = read_single_quoted(line.value, pos)) preference_ = *value;
  return Flow::kNext;
}

std::optional<Interpreter::Flow> Interpreter::assign_file_hash(const Line& line) {
  static const std::regex kHash(
      R"(^\(certutil -hashfile ('.*') SHA256 \| Select-Object -Index 1\)\.Trim\(\)\.Replace\(' ', ''\)\.ToLower\(\)$)",
      std::regex::icase);
  std::smatch hash;
  if (!std::regex_match(line.value, hash, kHash)) return std::nullopt;
  const std::string var = lower(line.variable);
  std::string quoted = hash[1].str();
  std::size_t pos = 0;
  auto path = read_single_quoted(quoted, pos);
  Output certutil = run_certutil({"-hashfile", path.value_or(""), "SHA256"}, env_);
  auto lines = split_lines(certutil.out);
  if (lines.size() < 2) {
    vars_[var] = {};
    return report(line,
                  {"", "You cannot call a method on a null-valued expression.",
                   "InvalidOperation: (:) [], RuntimeException", "InvokeMethodOnNull"},
                  "");
  }
  std::string value;
  for (char c : trim(lines[1])) {
    if (c != ' ') value.push_back(c);
  }
  vars_[var] = {lower(value)};
  return Flow::kNext;
}

std::optional<Interpreter::Flow> Interpreter::assign_child_output(const Line& line) {
  if (!line.value.starts_with("& ")) return std::nullopt;
  auto tokens = tokenize(line.value.substr(2));
  if (!tokens || tokens->size() < 2 || tokens->back().text != "2>&1") {
    return not_recognised(line, "&");
  }
  std::string program = lower(fs::path((*tokens)[0].text).filename().string());
  if (program != "powershell.exe" && program != "powershell") {
    return not_recognised(line, (*tokens)[0].text);
  }
  zuv::platform::ProcessSpec spec;
  spec.program = zuv::platform::path_to_utf8(sibling_tool(env_.argv0, "powershell"));
  for (std::size_t i = 1; i + 1 < tokens->size(); ++i) spec.args.push_back((*tokens)[i].text);
  spec.out = zuv::platform::Stdio::kPipe;
  spec.err = zuv::platform::Stdio::kPipe;
  std::vector<std::string> captured;
  Flow flow = Flow::kNext;
  auto child = zuv::platform::spawn(spec);
  if (!child) {
    flow = report(line,
                  {(*tokens)[0].text, child.error(),
                   "ObjectNotFound: (powershell.exe:String) [], CommandNotFoundException",
                   "CommandNotFoundException"},
                  "");
  } else if (auto result = (*child)->wait_with_output()) {
    // 2>&1 merges the error stream into the captured lines; they are
    // kept after the output lines.
    for (const std::string& part : {result->out, result->err}) {
      auto lines = split_lines(part);
      captured.insert(captured.end(), lines.begin(), lines.end());
    }
  }
  vars_[lower(line.variable)] = captured;
  return flow;
}

std::optional<Interpreter::Flow> Interpreter::assign_subkeys(const Line& line) {
  static const std::regex kChildren(R"(^Get-ChildItem ('.*')$)", std::regex::icase);
  std::smatch children;
  if (!std::regex_match(line.value, children, kChildren)) return std::nullopt;
  const std::string var = lower(line.variable);
  std::string quoted = children[1].str();
  std::size_t pos = 0;
  auto key = registry_key(read_single_quoted(quoted, pos).value_or(""));
  auto machine = load_machine(line.machine_file);
  vars_[var] = {};
  if (!key || !machine || !machine->key_exists(*key)) {
    return report(
        line,
        {"Get-ChildItem",
         "Cannot find path '" + (key ? drive_path(*key) : quoted) + "' because it does not exist.",
         "ObjectNotFound: (" + quoted + ":String) [Get-ChildItem], ItemNotFoundException",
         "PathNotFound,Microsoft.PowerShell.Commands.GetChildItemCommand"},
        "");
  }
  for (const std::string& sub : machine->subkeys(*key)) vars_[var].push_back(ps_path(sub));
  return Flow::kNext;
}

std::optional<Interpreter::Flow> Interpreter::out_file(const Line& line) {
  // '<text>' | Out-File ... or $var | Out-File ...
  const std::vector<Token>& tokens = line.tokens;
  if (tokens.size() < 3 || tokens[1].kind != Token::kPipe || !iequals(tokens[2].text, "Out-File")) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  const Token& source = tokens[0];
  if (source.kind == Token::kQuoted) {
    lines = {source.text};
  } else if (source.text.starts_with("$")) {
    lines = vars_[lower(source.text.substr(1))];
  } else {
    return not_recognised(line, source.text);
  }
  std::vector<Token> rest(tokens.begin() + 2, tokens.end());
  auto command = parse_command(rest);
  if (!command || !command->named.count("filepath") || !command->named.count("encoding") ||
      !iequals(command->named["encoding"].text, "UTF8")) {
    return not_recognised(line, "Out-File");
  }
  // Windows PowerShell writes UTF-8 with a byte-order mark and CRLF lines.
  std::string bytes = "\xEF\xBB\xBF";
  for (const std::string& l : lines) bytes += l + kEol;
  const std::string target = command->named["filepath"].text;
  std::ofstream out(zuv::platform::path_from_utf8(target), std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    return report(line,
                  {"Out-File", "Could not find a part of the path '" + target + "'.",
                   "OpenError: (:) [Out-File], DirectoryNotFoundException",
                   "FileOpenFailure,Microsoft.PowerShell.Commands.OutFileCommand"},
                  "");
  }
  return Flow::kNext;
}

Interpreter::Flow Interpreter::write_host(const Line&, const Call& call) {
  std::string text;
  for (const Token& t : call.command.positional) {
    if (!text.empty()) text += ' ';
    text += resolve(t);
  }
  out_.out += text;
  if (!has_switch(call.command, "nonewline")) out_.out += kEol;
  return Flow::kNext;
}

Interpreter::Flow Interpreter::exit_script(const Line& line, const Call& call) {
  out_.code = 0;
  if (!call.command.positional.empty()) {
    auto code = parse_ps_integer(call.command.positional[0].text);
    if (!code) return not_recognised(line, "exit");
    out_.code = static_cast<int>(*code);
  }
  return Flow::kExit;
}

namespace {

// The words after a native tool's name, as its arguments.
std::vector<std::string> tool_arguments(const std::vector<Token>& tokens) {
  std::vector<std::string> args;
  for (std::size_t i = 1; i < tokens.size(); ++i) args.push_back(tokens[i].text);
  return args;
}

}  // namespace

Interpreter::Flow Interpreter::powercfg(const Line& line, const Call&) {
  Output result = run_powercfg(tool_arguments(line.tokens), env_);
  out_.out += result.out;
  out_.err += result.err;
  return Flow::kNext;
}

Interpreter::Flow Interpreter::bcdedit(const Line& line, const Call&) {
  Output result = run_bcdedit(tool_arguments(line.tokens), env_);
  out_.out += result.out;
  out_.err += result.err;
  return Flow::kNext;
}

Interpreter::Flow Interpreter::optimize_volume(const Line& line, const Call& call) {
  std::string drive = "C";
  if (call.name == "optimize-volume") {
    if (call.has("driveletter")) drive = call.named("driveletter").text;
  } else if (line.tokens.size() > 1) {
    drive = line.tokens[1].text;
  }
  while (!drive.empty() && (drive.back() == ':' || drive.back() == '\\')) drive.pop_back();
  out_.out += "Invoking optimization on (" + drive + ":)..." + kEol;
  return Flow::kNext;
}

Interpreter::Flow Interpreter::service(const Line& line, const Call& call) {
  const std::string& name = call.name;
  std::string service = call.has("name")                  ? call.named("name").text
                        : call.command.positional.empty() ? ""
                                                          : call.command.positional[0].text;
  const std::string cmdlet = call.command.name;
  const std::string cls = name == "stop-service"    ? "StopServiceCommand"
                          : name == "start-service" ? "StartServiceCommand"
                                                    : "SetServiceCommand";
  std::string failure;
  auto done = update_machine(line.machine_file, [&](Machine& m) {
    Json* s = m.service(service);
    if (s == nullptr) {
      failure = "missing";
    } else if (name == "stop-service") {
      (*s)["status"] = "Stopped";
    } else if (name == "start-service") {
      if ((*s).value("start_type", "") == "Disabled") {
        failure = "disabled";
      } else {
        (*s)["status"] = "Running";
      }
    } else if (call.has("startuptype")) {
      std::string type = call.named("startuptype").text;
      for (const char* known : {"Automatic", "Manual", "Disabled"}) {
        if (iequals(type, known)) (*s)["start_type"] = known;
      }
    }
  });
  if (!done) {
    out_.err += "winsim: " + done.error() + kEol;
    return Flow::kNext;
  }
  if (failure == "missing") {
    return report(
        line,
        {cmdlet, "Cannot find any service with service name '" + service + "'.",
         "ObjectNotFound: (" + service + ":String) [" + cmdlet + "], ServiceCommandException",
         "NoServiceFoundForGivenName,Microsoft.PowerShell.Commands." + cls},
        call.action);
  }
  if (failure == "disabled") {
    return report(line,
                  {cmdlet,
                   "Service '" + service + " (" + service +
                       ")' cannot be started due to the following error: Cannot start service " +
                       service + " on computer '.'.",
                   "OpenError: (System.ServiceProcess.ServiceController:ServiceController) [" +
                       cmdlet + "], ServiceCommandException",
                   "CouldNotStartService,Microsoft.PowerShell.Commands." + cls},
                  call.action);
  }
  return Flow::kNext;
}

Interpreter::Flow Interpreter::registry_item(const Line& line, const Call& call) {
  const std::string& name = call.name;
  const std::string cmdlet = call.command.name;
  const std::string cls = name == "set-itemproperty"      ? "SetItemPropertyCommand"
                          : name == "remove-itemproperty" ? "RemoveItemPropertyCommand"
                                                          : "NewItemCommand";
  Token path_token = call.has("path")                  ? call.named("path")
                     : call.command.positional.empty() ? Token{Token::kQuoted, ""}
                                                       : call.command.positional[0];
  const std::string path_text = resolve(path_token);
  auto key = registry_key(path_text);
  if (!key) return not_recognised(line, cmdlet);
  if (name == "new-item" && call.has("name")) *key += "\\" + resolve(call.named("name"));
  const std::string value_name =
      call.has("name") && name != "new-item" ? resolve(call.named("name")) : "";

  // The value to write, converted to the registry type.
  std::optional<RegValue> new_value;
  std::string conversion_error;
  if (name == "set-itemproperty") {
    if (!call.has("value")) return not_recognised(line, cmdlet);
    const Token& raw = call.named("value");
    const std::string text = resolve(raw);
    std::string type = call.has("type") ? call.named("type").text : "";
    for (const char* known :
         {"String", "ExpandString", "DWord", "QWord", "Binary", "MultiString"}) {
      if (iequals(type, known)) type = known;
    }
    auto number = parse_ps_integer(text);
    if (type.empty()) type = raw.kind == Token::kWord && number ? "DWord" : "String";
    if (type == "DWord") {
      if (!number || *number < INT32_MIN || *number > UINT32_MAX) {
        conversion_error = text;
      } else {
        new_value = RegValue{type, static_cast<std::uint32_t>(*number)};
      }
    } else if (type == "QWord") {
      if (!number) {
        conversion_error = text;
      } else {
        new_value = RegValue{type, static_cast<std::uint64_t>(*number)};
      }
    } else if (type == "String" || type == "ExpandString") {
      new_value = RegValue{type, text};
    } else {
      return not_recognised(line, cmdlet);
    }
  }
  if (!conversion_error.empty()) {
    return report(
        line,
        {cmdlet, "Cannot convert value \"" + conversion_error + "\" to type \"System.Int32\".",
         "InvalidArgument: (:) [" + cmdlet + "], ParameterBindingException",
         "ParameterArgumentTransformationError,Microsoft.PowerShell.Commands." + cls},
        call.action);
  }

  enum class Fault { kNone, kDenied, kNoKey, kNoValue, kExists } fault = Fault::kNone;
  auto done = update_machine(line.machine_file, [&](Machine& m) {
    const bool exists = m.key_exists(*key);
    if (key->starts_with("HKLM") && !m.flag("hklm_writable")) {
      fault = Fault::kDenied;
    } else if (name == "new-item") {
      if (exists && !has_switch(call.command, "force")) {
        fault = Fault::kExists;
      } else if (exists) {
        // -Force replaces an existing key with an empty one.
        m.clear_key(*key);
      } else {
        m.create_key(*key);
      }
    } else if (!exists) {
      fault = Fault::kNoKey;
    } else if (name == "set-itemproperty") {
      m.set_value(*key, value_name, *new_value);
    } else if (!m.remove_value(*key, value_name)) {
      fault = Fault::kNoValue;
    }
  });
  if (!done) {
    out_.err += "winsim: " + done.error() + kEol;
    return Flow::kNext;
  }
  switch (fault) {
    case Fault::kNone:
      return Flow::kNext;
    case Fault::kDenied:
      return report(line,
                    {cmdlet, "Requested registry access is not allowed.",
                     "PermissionDenied: (" + full_hive_path(*key) + ":String) [" + cmdlet +
                         "], SecurityException",
                     "System.Security.SecurityException,Microsoft.PowerShell.Commands." + cls},
                    call.action);
    case Fault::kNoKey:
      return report(
          line,
          {cmdlet, "Cannot find path '" + drive_path(*key) + "' because it does not exist.",
           "ObjectNotFound: (" + drive_path(*key) + ":String) [" + cmdlet +
               "], ItemNotFoundException",
           "PathNotFound,Microsoft.PowerShell.Commands." + cls},
          call.action);
    case Fault::kNoValue:
      return report(
          line,
          {cmdlet,
           "Property " + value_name + " does not exist at path " + full_hive_path(*key) + ".",
           "InvalidArgument: (" + value_name + ":String) [" + cmdlet + "], PSArgumentException",
           "System.Management.Automation.PSArgumentException,Microsoft.PowerShell.Commands." + cls},
          call.action);
    case Fault::kExists:
      return report(
          line,
          {cmdlet, "A key at this path already exists.",
           "ResourceExists: (" + full_hive_path(*key) + ":String) [" + cmdlet + "], IOException",
           "System.IO.IOException,Microsoft.PowerShell.Commands." + cls},
          call.action);
  }
  return Flow::kNext;
}

}  // namespace winsim
