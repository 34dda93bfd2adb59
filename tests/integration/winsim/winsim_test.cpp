#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "machine.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "probes.h"
#include "process_tree.h"

namespace {

namespace fs = std::filesystem;
using winsim::Json;
using zuv::platform::path_to_utf8;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Exit codes above 255 arrive truncated to 8 bits on POSIX.
int exit_code(long windows_code) {
  return kWindows ? static_cast<int>(windows_code) : static_cast<int>(windows_code & 0xff);
}

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

std::string quote_ps(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

const char* kHighPerformance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";

// Starts a program and waits for it, with both outputs captured.
Ran run_process(const std::string& program, const std::vector<std::string>& args) {
  zuv::platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.out = zuv::platform::Stdio::kPipe;
  spec.err = zuv::platform::Stdio::kPipe;
  auto child = zuv::platform::spawn(spec);
  if (!child) {
    ADD_FAILURE() << child.error();
    return {};
  }
  auto result = (*child)->wait_with_output();
  if (!result) {
    ADD_FAILURE() << result.error();
    return {};
  }
  return Ran{result->exit_code, result->out, result->err};
}

// The tools folder every test runs its tools from, installed once by
// `winsim init --tools` for the whole run and removed at its end; the
// tools keep no state of their own, each test's machine file is its own.
// The apostrophe in its name proves that the tools' paths survive quoting.
class SharedTools {
 public:
  SharedTools()
      : folder_(zuv::platform::temp_dir() /
                zuv::platform::path_from_utf8(
                    "winsim o'test tools " + std::to_string(zuv::platform::current_process_id()))) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_, ec);
    installed_ = run_process(WINSIM_EXE, {"init", path_to_utf8(folder_ / "machine.json"), "--tools",
                                          path_to_utf8(tools())});
  }
  ~SharedTools() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  SharedTools(const SharedTools&) = delete;
  SharedTools& operator=(const SharedTools&) = delete;

  [[nodiscard]] fs::path tools() const { return folder_ / "tools"; }
  // What `winsim init` answered.
  [[nodiscard]] const Ran& installed() const { return installed_; }

 private:
  fs::path folder_;
  Ran installed_;
};

const SharedTools& shared_tools() {
  static const SharedTools tools;
  return tools;
}

class Winsim : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // An apostrophe in the folder proves that every path survives quoting.
    dir_ = zuv::platform::temp_dir() /
           zuv::platform::path_from_utf8(
               std::string("winsim o'test ") + info->name() + " " +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Ran& installed = shared_tools().installed();
    ASSERT_EQ(installed.code, 0) << "winsim init --tools: " << installed.err;
    tools_ = shared_tools().tools();
    machine_ = dir_ / "machine.json";
    zuv::platform::set_env("ZUV_WINSIM_STATE", path_to_utf8(machine_));
    zuv::platform::set_env("ZUV_WINDOWS_TOOLS", path_to_utf8(tools_));
    init("desktop");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Ran start(const std::string& program, const std::vector<std::string>& args) {
    return run_process(program, args);
  }

  // A fresh machine from a preset, written as `winsim init` writes it (the
  // shared tools are installed already).
  void init(const std::string& preset) {
    const std::optional<Json> state = winsim::preset(preset);
    ASSERT_TRUE(state) << preset;
    const auto saved = winsim::save_machine(machine_, winsim::Machine(*state));
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  std::string tool_path(const std::string& name) {
    return path_to_utf8(tools_ / (kWindows ? name + ".exe" : name));
  }
  Ran tool(const std::string& name, const std::vector<std::string>& args) {
    return start(tool_path(name), args);
  }
  Ran command(const std::string& text) {
    return tool("powershell", {"-NoProfile", "-NonInteractive", "-Command", text});
  }
  Ran script(const std::string& text, const std::string& file_name = "script.ps1") {
    fs::path file = dir_ / file_name;
    write_file(file, text);
    return tool("powershell",
                {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-File", path_to_utf8(file)});
  }
  std::string scan() { return command(std::string(winsim::kScanProbe)).out; }

  Json state() {
    auto m = winsim::load_machine(machine_);
    EXPECT_TRUE(m.has_value());
    return m ? m->json() : Json();
  }
  void edit(const std::function<void(winsim::Machine&)>& change) {
    ASSERT_TRUE(winsim::update_machine(machine_, change).has_value());
  }
  Json value(const std::string& key, const std::string& name) {
    winsim::Machine m(state());
    auto v = m.value(key, name);
    return v ? Json{{"type", v->type}, {"data", v->data}} : Json();
  }

  fs::path dir_;
  fs::path tools_;
  fs::path machine_;
};

// ---------------------------------------------------------------- probes

TEST(WinsimProbeTexts, AreTheirGoldenBytes) {
  // The bytes the program's own copies must have too.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {winsim::kScanProbe, "scan_probe.ps1"},
      {winsim::kThermalProbe, "thermal_probe.ps1"},
      {winsim::kStartupQuery, "startup_query.ps1"},
      {winsim::kLiveMetricsProbe, "live_metrics_probe.ps1"},
  };
  for (const auto& [text, file] : cases) {
    SCOPED_TRACE(file);
    std::ifstream in(fs::path(WINSIM_GOLDEN_DIR) / file, std::ios::binary);
    ASSERT_TRUE(in) << "the golden file cannot be read";
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(text, golden);
  }
}

struct ProbeCase {
  const char* preset;
  std::string_view probe;
  const char* expected;
};

TEST_F(Winsim, AnswersEveryProbeFromEveryPreset) {
  const std::string startup =
      "OneDrive|\"C:\\Users\\user\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe\" "
      "/background|HKU\\S-1-5-21-3623811015-3361044348-30300820-1013\\SOFTWARE\\Microsoft\\"
      "Windows\\CurrentVersion\\Run|\r\n"
      "SecurityHealth|%windir%\\system32\\SecurityHealthSystray.exe|HKLM\\SOFTWARE\\Microsoft\\"
      "Windows\\CurrentVersion\\Run|\r\n"
      "Steam|\"C:\\Program Files (x86)\\Steam\\steam.exe\" -silent|HKU\\S-1-5-21-3623811015-"
      "3361044348-30300820-1013\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|\r\n"
      "Send to OneNote|C:\\PROGRA~1\\MICROS~1\\Office16\\ONENOTEM.EXE /tsr|Startup|\r\n"
      "SunJavaUpdateSched|\"C:\\Program Files (x86)\\Common Files\\Java\\Java "
      "Update\\jusched.exe\"|HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|\r\n"
      "Spotify|\"C:\\Users\\user\\AppData\\Roaming\\Spotify\\Spotify.exe\" /background|"
      "HKU\\S-1-5-21-3623811015-3361044348-30300820-1013\\SOFTWARE\\Microsoft\\Windows\\"
      "CurrentVersion\\Run|\r\n";
  const std::vector<ProbeCase> cases = {
      {"desktop", winsim::kScanProbe,
       "AMD Ryzen 7 5800X 8-Core Processor||Samsung SSD 970 EVO Plus 1TB|Running||3801|3801|7|"
       "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|0|10|1|400|False|1|Running|"
       "\r\n"},
      {"desktop", winsim::kThermalProbe, "40.1\r\n"},
      {"desktop", winsim::kStartupQuery, startup.c_str()},
      // 9437696 KiB / 1024 = 9216.5 and 16713216 / 1024 = 16321.5: [int] rounds half to even.
      {"desktop", winsim::kLiveMetricsProbe, "balanced|3801|3801|16|9216|16322|2\r\n"},
      {"laptop", winsim::kScanProbe,
       "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz||NVMe SAMSUNG MZVLB512HBJQ-000L7|Running||"
       "2803|1198|23|Intel(R) Iris(R) Xe Graphics|Microsoft Windows 11 Home|10.0.22631.0|0|10|1|"
       "400|False|1|Running|\r\n"},
      {"laptop", winsim::kThermalProbe, "55.1\r\n"},
      {"laptop", winsim::kStartupQuery, startup.c_str()},
      {"laptop", winsim::kLiveMetricsProbe, "balanced|1198|2803|8|2804|7983|0\r\n"},
      // A DWORD prints as a signed number: NetworkThrottlingIndex 0xffffffff reads -1.
      {"tuned", winsim::kScanProbe,
       "AMD Ryzen 7 5800X 8-Core Processor|1|Samsung SSD 970 EVO Plus 1TB|Running|0|3801|3801|7|"
       "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|2|-1|2|0|False|0|Stopped|1"
       "\r\n"},
      {"tuned", winsim::kThermalProbe, "40.1\r\n"},
      {"tuned", winsim::kStartupQuery, startup.c_str()},
      {"tuned", winsim::kLiveMetricsProbe, "ultimate-performance|3801|3801|16|9216|16322|2\r\n"},
      {"absent", winsim::kScanProbe, "|||||||||||||||False|||\r\n"},
      {"absent", winsim::kThermalProbe, ""},
      {"absent", winsim::kStartupQuery, ""},
      {"absent", winsim::kLiveMetricsProbe, "balanced|0|0|0|0|0|0\r\n"},
  };
  std::string current;
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + ": " + std::string(c.probe.substr(0, 40)));
    if (current != c.preset) {
      init(c.preset);
      current = c.preset;
    }
    Ran r = command(std::string(c.probe));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Winsim, ProbeWithOneByteChangedIsNotRecognised) {
  std::string drifted(winsim::kScanProbe);
  drifted.replace(drifted.find("$cpu  ="), 7, "$cpu =");
  Ran r = command(drifted);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("is not recognized"), std::string::npos);
}

TEST_F(Winsim, ScanSeesHpetAndMissingGpu) {
  edit([](winsim::Machine& m) {
    m.json()["useplatformclock"] = true;
    // Only adapters under ROOT: no GPU is reported.
    m.json()["wmi"]["Win32_VideoController"] =
        Json::array({{{"Name", "Virtual"}, {"PNPDeviceID", "root\\display\\0000"}}});
  });
  EXPECT_EQ(scan(),
            "AMD Ryzen 7 5800X 8-Core Processor||Samsung SSD 970 EVO Plus 1TB|Running||3801|3801|7|"
            "|Microsoft Windows 10 Pro|10.0.19045.0|0|10|1|400|True|1|Running|\r\n");
}

// ---------------------------------------------------------------- scripts

const std::vector<std::string> kBaseBlock = {
    "$ErrorActionPreference = 'Continue'",
    "Write-Host '[Zuv] Aplicando mejoras base verificadas...'",
    "powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c",
    "Set-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
    "VisualEffects' -Name VisualFXSetting -Value 2 -Type DWord -ErrorAction SilentlyContinue",
    "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\"
    "SystemProfile' -Name NetworkThrottlingIndex -Value 0xffffffff -Type DWord -ErrorAction "
    "SilentlyContinue",
    "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers' -Name "
    "HwSchMode -Value 2 -Type DWord -ErrorAction SilentlyContinue",
    "Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay -Value '0' -Type "
    "String -ErrorAction SilentlyContinue",
    "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' -Name "
    "TcpAckFrequency -Value 1 -Type DWord -ErrorAction SilentlyContinue",
    "bcdedit /deletevalue useplatformclock",
    "Set-ItemProperty -Path 'HKCU:\\System\\GameConfigStore' -Name GameDVR_Enabled -Value 0 -Type "
    "DWord -ErrorAction SilentlyContinue",
    "Stop-Service -Name SysMain -Force -ErrorAction SilentlyContinue",
    "Set-Service -Name SysMain -StartupType Disabled -ErrorAction SilentlyContinue",
    "New-Item -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' -Force "
    "-ErrorAction SilentlyContinue | Out-Null",
    "Set-ItemProperty -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection' -Name "
    "AllowTelemetry -Value 1 -Type DWord -ErrorAction SilentlyContinue",
};

TEST_F(Winsim, BaseScriptChangesWhatTheNextScanSees) {
  edit([](winsim::Machine& m) { m.json()["useplatformclock"] = true; });
  Ran r = script(join_lines(kBaseBlock));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      "[Zuv] Aplicando mejoras base verificadas...\r\nThe operation completed successfully.\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      scan(),
      "AMD Ryzen 7 5800X 8-Core Processor|1|Samsung SSD 970 EVO Plus 1TB|Running||3801|3801|7|"
      "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|2|-1|2|0|False|0|Stopped|"
      "1\r\n");
  EXPECT_EQ(command(std::string(winsim::kLiveMetricsProbe)).out,
            "high-performance|3801|3801|16|9216|16322|2\r\n");
  EXPECT_EQ(
      value("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Multimedia\\SystemProfile",
            "NetworkThrottlingIndex"),
      (Json{{"type", "DWord"}, {"data", 4294967295u}}));
  EXPECT_EQ(state()["services"]["SysMain"]["start_type"], "Disabled");
}

TEST_F(Winsim, ReadOnlyMachineHiveRefusesWritesButTheScriptGoesOn) {
  edit([](winsim::Machine& m) { m.json()["hklm_writable"] = false; });
  Ran quiet = script(join_lines(kBaseBlock));
  EXPECT_EQ(quiet.err, "");  // every HKLM line silences its error
  EXPECT_EQ(
      scan(),
      "AMD Ryzen 7 5800X 8-Core Processor||Samsung SSD 970 EVO Plus 1TB|Running||3801|3801|7|"
      "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|2|10|1|0|False|0|Stopped|"
      "\r\n");

  const std::string write =
      "Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers' -Name "
      "HwSchMode -Value 2 -Type DWord";
  Ran loud = script(join_lines({write, "Write-Host 'after'"}));
  EXPECT_EQ(loud.code, 0);
  EXPECT_EQ(loud.out, "after\r\n");
  EXPECT_TRUE(
      loud.err.starts_with("Set-ItemProperty : Requested registry access is not allowed.\r\nAt "))
      << loud.err;

  Ran stopped =
      script(join_lines({"$ErrorActionPreference = 'Stop'", write, "Write-Host 'after'"}));
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.out, "");
}

struct LineCase {
  std::vector<std::string> lines;
  const char* out;
  const char* err_part;  // "" when nothing may be printed on standard error
  int code;
};

TEST_F(Winsim, InterpretsTheLineSubset) {
  const std::vector<LineCase> cases = {
      {{"# a comment", "", "Write-Host 'it''s done'"}, "it's done\r\n", "", 0},
      {{"Get-Foo bar", "Write-Host 'next'"},
       "next\r\n",
       "Get-Foo : The term 'Get-Foo' is not recognized as the name of a cmdlet",
       0},
      {{"Write-Host 'one'", "exit 3", "Write-Host 'two'"}, "one\r\n", "", 3},
      {{"$ErrorActionPreference = 'Stop'", "Get-Foo", "Write-Host 'two'"}, "", "Get-Foo : ", 1},
      {{"Set-ItemProperty -Path 'HKCU:\\Nope' -Name X -Value 1 -Type DWord", "exit 0"},
       "",
       "Set-ItemProperty : Cannot find path 'HKCU:\\Nope' because it does not exist.",
       0},
      {{"Remove-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name Missing"},
       "",
       "Property Missing does not exist at path HKEY_CURRENT_USER\\Control Panel\\Desktop.",
       0},
      {{"Start-Service -Name NoSuchService"},
       "",
       "Cannot find any service with service name 'NoSuchService'.",
       0},
      {{"Optimize-Volume -DriveLetter C -ReTrim -Verbose", "defrag.exe D: /O"},
       "Invoking optimization on (C:)...\r\nInvoking optimization on (D:)...\r\n",
       "",
       0},
      {{"powercfg /setactive 00000000-0000-0000-0000-000000000000"},
       "",
       "The power scheme, subgroup or setting specified does not exist.",
       0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.lines.front());
    Ran r = script(join_lines(c.lines));
    EXPECT_EQ(r.out, c.out);
    if (std::string(c.err_part).empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.code, c.code);
  }
}

TEST_F(Winsim, ReapplyLinesRestartServicesAndThePlatformClock) {
  init("tuned");
  Ran r = script(join_lines({
      "$ErrorActionPreference = 'Continue'",
      "Write-Host '[Zuv] Reaplicando optimizaciones perdidas tras el reinicio...'",
      "Start-Service -Name SysMain -ErrorAction SilentlyContinue",  // still disabled: refused
      "Set-Service -Name SysMain -StartupType Automatic -ErrorAction SilentlyContinue",
      "Start-Service -Name SysMain -ErrorAction SilentlyContinue",
      "bcdedit /set useplatformclock true",
      "Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name MenuShowDelay -Value '400' "
      "-Type String -ErrorAction SilentlyContinue",
      "Remove-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters' "
      "-Name TcpAckFrequency -ErrorAction SilentlyContinue",
      "Write-Host '[Zuv] Listo.'",
  }));
  EXPECT_EQ(r.out,
            "[Zuv] Reaplicando optimizaciones perdidas tras el reinicio...\r\n"
            "The operation completed successfully.\r\n[Zuv] Listo.\r\n");
  EXPECT_EQ(
      scan(),
      "AMD Ryzen 7 5800X 8-Core Processor||Samsung SSD 970 EVO Plus 1TB|Running|0|3801|3801|7|"
      "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|2|-1|2|400|True|0|Running|"
      "1\r\n");
}

TEST_F(Winsim, RollbackRestoresPlanAndClearsInterfaceAcknowledgements) {
  const std::string interfaces =
      "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";
  edit([&](winsim::Machine& m) {
    m.json()["active_power_scheme"] = kHighPerformance;
    for (const std::string& key : m.subkeys(interfaces)) {
      m.set_value(key, "TcpAckFrequency", {"DWord", 1});
      m.set_value(key, "TCPNoDelay", {"DWord", 1});
    }
  });
  Ran r = script(join_lines({
      "# Zuv - Rollback PowerShell generado el 2024-05-01 10:00",
      "# Restaura el estado del sistema previo a la ultima optimizacion",
      "# NO editar manualmente",
      "$ErrorActionPreference = 'Continue'",
      "Write-Host '[Zuv] Restaurando configuracion previa...'",
      "",
      "# -- Plan de energia --------------------------------------------------",
      "Write-Host '[Zuv] Restaurando plan de energia: 381b4222-f694-41f0-9685-ff5bb260df2e'",
      "powercfg /setactive 381b4222-f694-41f0-9685-ff5bb260df2e",
      "",
      "# -- Algoritmo Nagle (TCP) --------------------------------------------",
      "# Restaurar Nagle — eliminar claves TcpAckFrequency/TCPNoDelay",
      "$ifaces = Get-ChildItem "
      "'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces'",
      "foreach ($iface in $ifaces) {",
      "\tRemove-ItemProperty -Path $iface.PSPath -Name 'TcpAckFrequency' -ErrorAction "
      "SilentlyContinue",
      "\tRemove-ItemProperty -Path $iface.PSPath -Name 'TCPNoDelay' -ErrorAction SilentlyContinue",
      "}",
      "",
      "Write-Host '[Zuv] Rollback completado. Sistema restaurado al estado previo.'",
  }));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "[Zuv] Restaurando configuracion previa...\r\n"
            "[Zuv] Restaurando plan de energia: 381b4222-f694-41f0-9685-ff5bb260df2e\r\n"
            "[Zuv] Rollback completado. Sistema restaurado al estado previo.\r\n");
  winsim::Machine m(state());
  EXPECT_EQ(m.text("active_power_scheme"), winsim::kBalancedScheme);
  auto keys = m.subkeys(interfaces);
  ASSERT_EQ(keys.size(), 2u);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(m.value(key, "TcpAckFrequency"));
    EXPECT_FALSE(m.value(key, "TCPNoDelay"));
  }
  // Other values of the interfaces stay.
  EXPECT_TRUE(m.value(keys[0], "DhcpIPAddress") || m.value(keys[1], "DhcpIPAddress"));
}

TEST_F(Winsim, SwitchesStartupEntriesThroughStartupApproved) {
  auto fill = [](const std::string& hive, const std::string& subkey, const std::string& state,
                 const std::string& name) {
    return "$path = '" + hive +
           ":\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\" + subkey +
           "'; if (!(Test-Path $path)) { New-Item -Path $path -Force | Out-Null }; $bytes = "
           "[byte[]](" +
           state + ",0,0,0,0,0,0,0,0,0,0,0); Set-ItemProperty -Path $path -Name '" +
           quote_ps(name) + "' -Value $bytes -Type Binary -ErrorAction Stop; Write-Output OK";
  };
  Ran off = command(fill("HKCU", "Run", "0x03", "Bob's Tool"));
  EXPECT_EQ(off.out, "OK\r\n");
  EXPECT_EQ(
      value("HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
            "Bob's Tool"),
      (Json{{"type", "Binary"}, {"data", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}));
  Ran folder = command(fill("HKCU", "StartupFolder", "0x02", "Send to OneNote"));
  EXPECT_EQ(folder.out, "OK\r\n");
  EXPECT_EQ(value("HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\"
                  "StartupFolder",
                  "Send to OneNote")["data"][0],
            2);

  edit([](winsim::Machine& m) { m.json()["hklm_writable"] = false; });
  Ran denied = command(fill("HKLM", "Run", "0x03", "SecurityHealth"));
  EXPECT_EQ(denied.out, "");
  EXPECT_NE(denied.code, 0);
  EXPECT_NE(denied.err.find("Requested registry access is not allowed."), std::string::npos);
}

// The listing's fourth field is the switch the program's own StartupApproved
// command wrote for the entry's location; a value elsewhere counts for nothing.
TEST_F(Winsim, TheStartupListingReadsEachSwitchWhereItWasWritten) {
  const auto set_state = [&](const std::string& hive, const std::string& subkey, int state,
                             const std::string& name) {
    const std::string key =
        hive + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\" +
        subkey;
    edit([&](winsim::Machine& m) {
      m.create_key(key);
      m.set_value(
          key, name,
          winsim::RegValue{"Binary", Json::array({state, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    });
  };
  set_state("HKCU", "Run", 3, "Steam");
  set_state("HKCU", "StartupFolder", 2, "Send to OneNote");
  set_state("HKLM", "Run", 3, "SunJavaUpdateSched");
  // Not where either entry's switch is kept.
  set_state("HKLM", "Run", 3, "Spotify");
  set_state("HKCU", "Run", 3, "Send to OneNote");
  edit([&](winsim::Machine& m) {
    m.set_value(
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
        "SecurityHealth", winsim::RegValue{"String", "3"});
  });

  Ran listed = command(std::string(winsim::kStartupQuery));
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::vector<std::pair<std::string, std::string>> states;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.ends_with("\r"));
    line.pop_back();
    states.emplace_back(line.substr(0, line.find('|')), line.substr(line.rfind('|') + 1));
  }
  EXPECT_EQ(states, (std::vector<std::pair<std::string, std::string>>{
                        {"OneDrive", ""},
                        {"SecurityHealth", ""},
                        {"Steam", "3"},
                        {"Send to OneNote", "2"},
                        {"SunJavaUpdateSched", "3"},
                        {"Spotify", ""},
                    }));
}

TEST_F(Winsim, InitPutsTheInstalledFilesWhereTheProgramLooks) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  const std::optional<std::string> windir = zuv::platform::get_env("windir");
  if (!kWindows) zuv::platform::set_env("windir", std::string("C:\\Windows"));
  Ran r = start(WINSIM_EXE, {"init", path_to_utf8(machine_), "--preset", "desktop", "--files",
                             path_to_utf8(work)});
  if (!kWindows) zuv::platform::set_env("windir", windir);
  ASSERT_EQ(r.code, 0) << r.err;
  // Where the program's file test finds a path when it runs in `work`: on
  // Linux one file named by the whole Windows path.
  const auto where = [&](const std::string& windows_path) {
    return kWindows ? zuv::platform::path_from_utf8(windows_path) : work / windows_path;
  };
  const std::string system32 = kWindows ? *windir + "\\system32" : "C:\\Windows\\system32";
  EXPECT_TRUE(fs::is_regular_file(where(system32 + "\\SecurityHealthSystray.exe")));
  EXPECT_TRUE(fs::is_regular_file(where("C:\\Program Files (x86)\\Steam\\steam.exe")));
  EXPECT_FALSE(fs::exists(where("C:\\Users\\user\\AppData\\Roaming\\Spotify\\Spotify.exe")));
}

// ---------------------------------------------------------------- elevated runs

class WinsimElevated : public Winsim {
 protected:
  // Writes the program's wrapper for `script_file` with the given expected hash.
  fs::path write_wrapper(const fs::path& script_file, const std::string& hash) {
    const std::string s = quote_ps(path_to_utf8(script_file));
    const std::string o = quote_ps(path_to_utf8(out_file_));
    fs::path wrapper = dir_ / "zuv_1_wrap.ps1";
    write_file(wrapper,
               join_lines({
                   "$ErrorActionPreference = 'Continue'",
                   "$actualHash = (certutil -hashfile '" + s +
                       "' SHA256 | Select-Object -Index 1).Trim().Replace(' ', '').ToLower()",
                   "if ($actualHash -ne '" + hash + "') {",
                   "\t'[Zuv] ABORTADO: el script fue modificado tras la validación (hash no "
                   "coincide).' | Out-File -FilePath '" +
                       o + "' -Encoding UTF8",
                   "\texit 87",
                   "}",
                   "$out = & powershell.exe -ExecutionPolicy Bypass -NonInteractive -File '" + s +
                       "' 2>&1",
                   "$out | Out-File -FilePath '" + o + "' -Encoding UTF8",
               }));
    return wrapper;
  }
  std::string launch_line(const fs::path& wrapper) {
    return "Start-Process powershell.exe -Verb RunAs -Wait -ArgumentList "
           "@('-ExecutionPolicy','Bypass','-NonInteractive','-File','" +
           quote_ps(path_to_utf8(wrapper)) + "')";
  }
  Ran launch(const fs::path& wrapper) {
    return tool("powershell", {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-Command",
                               launch_line(wrapper)});
  }
  std::string hash_of(const fs::path& file) {
    Ran r = tool("certutil", {"-hashfile", path_to_utf8(file), "SHA256"});
    auto first = r.out.find("\r\n");
    return r.out.substr(first + 2, 64);
  }
  // The optimisation script: one visible change and one line that fails.
  fs::path write_script() {
    fs::path file = dir_ / "zuv_1.ps1";
    write_file(file,
               join_lines({"$ErrorActionPreference = 'Continue'", "Write-Host '[Zuv] applying'",
                           "Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name "
                           "MenuShowDelay -Value '0' -Type String",
                           "Get-Foo"}));
    return file;
  }
  void set_answer(const std::string& answer) {
    edit([&](winsim::Machine& m) { m.json()["elevation"] = answer; });
  }
  std::string menu_delay() {
    return value("HKCU\\Control Panel\\Desktop", "MenuShowDelay")["data"].get<std::string>();
  }

  fs::path out_file_;
  void SetUp() override {
    Winsim::SetUp();
    out_file_ = dir_ / "zuv_1_out.txt";
  }
};

TEST_F(WinsimElevated, AcceptedRunWithMatchingHashWritesTheOutputFile) {
  fs::path file = write_script();
  fs::path wrapper = write_wrapper(file, hash_of(file));
  Ran r = launch(wrapper);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  const std::string out = read_file(out_file_);
  EXPECT_TRUE(out.starts_with("\xEF\xBB\xBF[Zuv] applying\r\nGet-Foo : The term 'Get-Foo' is not"))
      << out;
  EXPECT_EQ(menu_delay(), "0");
  Json elevations = state()["elevations"];
  ASSERT_EQ(elevations.size(), 1u);
  EXPECT_EQ(elevations[0]["wrapper"], path_to_utf8(wrapper));
  EXPECT_EQ(elevations[0]["answer"], "accept");
}

TEST_F(WinsimElevated, ChangedScriptIsRefusedWithTheMarkerAndCode87) {
  fs::path file = write_script();
  fs::path wrapper = write_wrapper(file, hash_of(file));
  write_file(file, read_file(file) + "Write-Host 'added later'\n");

  Ran direct = tool("powershell", {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-File",
                                   path_to_utf8(wrapper)});
  EXPECT_EQ(direct.code, 87);
  const std::string marker =
      "\xEF\xBB\xBF[Zuv] ABORTADO: el script fue modificado tras la validación (hash no "
      "coincide).\r\n";
  EXPECT_EQ(read_file(out_file_), marker);

  fs::remove(out_file_);
  Ran launched = launch(wrapper);
  EXPECT_EQ(launched.code, 0);  // the launcher does not pass the wrapper's code on
  EXPECT_EQ(read_file(out_file_), marker);
  EXPECT_EQ(menu_delay(), "400");
}

TEST_F(WinsimElevated, DeclinedPromptRunsNothing) {
  set_answer("decline");
  fs::path file = write_script();
  Ran r = launch(write_wrapper(file, hash_of(file)));
  EXPECT_EQ(r.code, exit_code(1223));
  EXPECT_NE(r.err.find("The operation was canceled by the user."), std::string::npos);
  EXPECT_FALSE(fs::exists(out_file_));
  EXPECT_EQ(menu_delay(), "400");
}

TEST_F(WinsimElevated, HangingPromptWaitsUntilTaskkillEndsIt) {
  set_answer("hang");
  fs::path file = write_script();
  zuv::platform::ProcessSpec spec;
  spec.program = tool_path("powershell");
  spec.args = {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-Command",
               launch_line(write_wrapper(file, hash_of(file)))};
  auto child = zuv::platform::spawn(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  const std::uint32_t pid = (*child)->pid();

  // Wait (boundedly) for the prompt to be on screen, i.e. recorded.
  bool prompted = false;
  for (int i = 0; i < 3000 && !prompted; ++i) {
    prompted = !state()["elevations"].empty();
    if (!prompted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(prompted);

  Ran kill = tool("taskkill", {"/F", "/PID", std::to_string(pid)});
  EXPECT_EQ(kill.code, 0) << kill.err;
  EXPECT_EQ(kill.out,
            "SUCCESS: The process with PID " + std::to_string(pid) + " has been terminated.\r\n");
  auto ended = (*child)->wait_with_output();
  ASSERT_TRUE(ended.has_value());
  EXPECT_NE(ended->exit_code, 0);
  EXPECT_FALSE(fs::exists(out_file_));
  EXPECT_EQ(menu_delay(), "400");
}

TEST_F(WinsimElevated, TaskkillTreeEndsTheLauncherAndItsChildren) {
  set_answer("hang");
  fs::path file = write_script();
  // An outer script starts the launcher as its child, which hangs on the prompt.
  fs::path outer = dir_ / "outer.ps1";
  write_file(outer,
             join_lines({"$x = & powershell.exe -ExecutionPolicy Bypass -NonInteractive "
                         "-Command '" +
                         quote_ps(launch_line(write_wrapper(file, hash_of(file)))) + "' 2>&1"}));
  zuv::platform::ProcessSpec spec;
  spec.program = tool_path("powershell");
  spec.args = {"-ExecutionPolicy", "Bypass", "-NonInteractive", "-File", path_to_utf8(outer)};
  auto root = zuv::platform::spawn(spec);
  ASSERT_TRUE(root.has_value()) << root.error();
  const std::uint32_t pid = (*root)->pid();
  bool prompted = false;
  for (int i = 0; i < 3000 && !prompted; ++i) {
    prompted = !state()["elevations"].empty();
    if (!prompted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(prompted);
  const std::uint32_t launcher = state()["elevations"][0]["pid"].get<std::uint32_t>();

  Ran kill = tool("taskkill", {"/F", "/T", "/PID", std::to_string(pid)});
  EXPECT_EQ(kill.code, 0) << kill.err;
  EXPECT_NE(
      kill.out.find("SUCCESS: The process with PID " + std::to_string(launcher) +
                    " (child process of PID " + std::to_string(pid) + ") has been terminated."),
      std::string::npos)
      << kill.out;
  EXPECT_NE(kill.out.find("SUCCESS: The process with PID " + std::to_string(pid) + " has been"),
            std::string::npos);
  ASSERT_TRUE((*root)->wait_with_output().has_value());
  // The launcher is gone too: a second kill finds nothing.
  Ran again = tool("taskkill", {"/F", "/PID", std::to_string(launcher)});
  EXPECT_EQ(again.code, exit_code(128));
  EXPECT_EQ(again.err, "ERROR: The process \"" + std::to_string(launcher) + "\" not found.\r\n");
}

// The tree taskkill /T ends, from a process list: an id a process still
// names as its parent may since have gone to a newer process.
TEST(WinsimProcessTree, ChildrenAreThoseStartedNoEarlierThanTheirParent) {
  const std::vector<winsim::ProcessEntry> all = {
      {10, 1, 100},            // the root
      {20, 10, 150},           // its child
      {30, 20, 200},           // a grandchild
      {40, 10, 100},           // a child started in the same tick
      {50, 10, 99},            // older than the root: its parent was an earlier 10
      {60, 50, 300},           // that one's child
      {70, 10, std::nullopt},  // will not say when it started
      {80, 80, 500},           // names itself as its parent
      {90, 30, 250},           // a child of the grandchild
  };
  EXPECT_EQ(winsim::process_tree(10, all), (std::vector<std::uint32_t>{10, 20, 40, 30, 90}));
  // Without its own start time the root stands alone.
  EXPECT_EQ(winsim::process_tree(70, all), std::vector<std::uint32_t>{70});
  EXPECT_EQ(winsim::process_tree(80, all), std::vector<std::uint32_t>{80});
  // Two processes of one tick that name each other are taken once each.
  EXPECT_EQ(winsim::process_tree(1, {{1, 2, 5}, {2, 1, 5}}), (std::vector<std::uint32_t>{1, 2}));
}

// ---------------------------------------------------------------- reboot

TEST_F(Winsim, RebootPutsBackListedSettingsAndConsumesRunOnce) {
  Ran applied = script(join_lines(kBaseBlock));
  ASSERT_EQ(applied.code, 0);
  const std::string exe = kWindows ? "C:\\Program Files\\Bob's\\zuv.exe" : "/opt/bob's/zuv";
  Ran set = command(
      "Set-ItemProperty -Path "
      "'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' -Name "
      "'ZuvPostReboot' -Value '\"" +
      quote_ps(exe) + "\"' -Type String -ErrorAction Stop");
  EXPECT_EQ(set.code, 0);
  EXPECT_EQ(set.err, "");
  EXPECT_EQ(value("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "ZuvPostReboot"),
            (Json{{"type", "String"}, {"data", "\"" + exe + "\""}}));
  Ran scheduled =
      tool("shutdown", {"/r", "/t", "60", "/c", "Zuv: reiniciando para aplicar optimizaciones"});
  ASSERT_EQ(scheduled.code, 0);

  Ran reboot = start(WINSIM_EXE, {"reboot"});
  ASSERT_EQ(reboot.code, 0) << reboot.err;

  Json s = state();
  EXPECT_TRUE(s["pending_reboot"].is_null());
  EXPECT_EQ(s["boot_count"], 1);
  ASSERT_EQ(s["runonce_ran"].size(), 1u);
  EXPECT_EQ(s["runonce_ran"][0]["name"], "ZuvPostReboot");
  EXPECT_EQ(s["runonce_ran"][0]["command"], "\"" + exe + "\"");
  EXPECT_TRUE(value("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "ZuvPostReboot")
                  .is_null());
  // The desktop puts Game DVR and SysMain back; the rest of the apply stays.
  EXPECT_EQ(
      scan(),
      "AMD Ryzen 7 5800X 8-Core Processor|1|Samsung SSD 970 EVO Plus 1TB|Running||3801|3801|7|"
      "NVIDIA GeForce RTX 3070|Microsoft Windows 10 Pro|10.0.19045.0|2|-1|2|0|False|1|Running|"
      "1\r\n");
  // Nothing left to run at the next start.
  ASSERT_EQ(start(WINSIM_EXE, {"reboot"}).code, 0);
  EXPECT_EQ(state()["runonce_ran"].size(), 1u);
}

TEST_F(Winsim, RemovingTheRunOnceEntryIsSilentWhetherOrNotItExists) {
  const std::string remove =
      "Remove-ItemProperty -Path 'HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce' "
      "-Name 'ZuvPostReboot' -ErrorAction SilentlyContinue";
  edit([](winsim::Machine& m) {
    m.set_value("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "ZuvPostReboot",
                {"String", "\"x\""});
  });
  for (int i = 0; i < 2; ++i) {
    Ran r = command(remove);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  EXPECT_TRUE(value("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "ZuvPostReboot")
                  .is_null());
}

// ---------------------------------------------------------------- tools

TEST_F(Winsim, PowercfgReportsAndSetsTheActiveScheme) {
  EXPECT_EQ(tool("powercfg", {"/getactivescheme"}).out,
            "Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n");
  EXPECT_EQ(tool("powercfg", {"/setactive", kHighPerformance}).code, 0);
  EXPECT_EQ(tool("powercfg", {"/getactivescheme"}).out,
            "Power Scheme GUID: 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c  (High performance)\r\n");
  init("absent");
  Ran none = tool("powercfg", {"/getactivescheme"});
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.code, 0);
}

TEST_F(Winsim, CertutilHashesFilesLikeWindows) {
  fs::path file = dir_ / "abc.txt";
  write_file(file, "abc");
  Ran r = tool("certutil", {"-hashfile", path_to_utf8(file), "SHA256"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "SHA256 hash of " + path_to_utf8(file) +
                       ":\r\nba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n"
                       "CertUtil: -hashfile command completed successfully.\r\n");
  // Lengths around the padding boundary of a block.
  struct Case {
    std::size_t size;
    const char* digest;
  };
  for (Case c : {Case{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                 Case{55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
                 Case{64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"}}) {
    SCOPED_TRACE(c.size);
    write_file(file, std::string(c.size, 'a'));
    Ran h = tool("certutil", {"-hashfile", path_to_utf8(file), "SHA256"});
    EXPECT_EQ(h.out.substr(h.out.find("\r\n") + 2, 64), c.digest);
  }
  Ran missing = tool("certutil", {"-hashfile", path_to_utf8(dir_ / "none.ps1"), "SHA256"});
  EXPECT_NE(missing.code, 0);
  EXPECT_EQ(missing.out,
            "CertUtil: -hashfile command FAILED: 0x80070002 (WIN32: 2 ERROR_FILE_NOT_FOUND)\r\n"
            "CertUtil: The system cannot find the file specified.\r\n");
}

TEST_F(Winsim, IcaclsNarrowsTheFolderOrRefusesAnUnknownAccount) {
  fs::path run = dir_ / "Zuv" / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::all);
  Ran ok = tool("icacls", {path_to_utf8(run), "/inheritance:r", "/grant:r", "bob:(OI)(CI)F"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "processed file: " + path_to_utf8(run) +
                        "\r\nSuccessfully processed 1 files; Failed processing 0 files\r\n");
  if (!kWindows) {
    EXPECT_EQ(fs::status(run).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_EQ(state()["folder_grants"][path_to_utf8(run)], "bob:(OI)(CI)F");

  // An account named by its SID.
  Ran by_sid = tool("icacls", {path_to_utf8(run), "/inheritance:r", "/grant:r",
                               "*S-1-5-21-1004336348-1177238915-682003330-1000:(OI)(CI)F"});
  EXPECT_EQ(by_sid.code, 0) << by_sid.err;
  EXPECT_EQ(state()["folder_grants"][path_to_utf8(run)],
            "*S-1-5-21-1004336348-1177238915-682003330-1000:(OI)(CI)F");

  struct Refusal {
    std::string account;
    int code;
    std::string err;
  };
  const std::vector<Refusal> refusals = {
      {"%USERNAME%", 1332,
       "%USERNAME%: No mapping between account names and security IDs was done."},
      {"bob*", 1332, "bob*: No mapping between account names and security IDs was done."},
      {"*S-1-", 1337, "*S-1-: The security ID structure is invalid."},
      {"*S-1-5-", 1337, "*S-1-5-: The security ID structure is invalid."},
      {"*S-1-5--21", 1337, "*S-1-5--21: The security ID structure is invalid."},
      {"*bob", 1337, "*bob: The security ID structure is invalid."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.account);
    Ran refused =
        tool("icacls", {path_to_utf8(run), "/inheritance:r", "/grant:r", r.account + ":(OI)(CI)F"});
    EXPECT_EQ(refused.code, exit_code(r.code));
    EXPECT_EQ(refused.err, r.err + "\r\n");
  }
  EXPECT_EQ(state()["folder_grants"][path_to_utf8(run)],
            "*S-1-5-21-1004336348-1177238915-682003330-1000:(OI)(CI)F");

  Ran missing =
      tool("icacls", {path_to_utf8(dir_ / "nope"), "/inheritance:r", "/grant:r", "bob:(OI)(CI)F"});
  EXPECT_EQ(missing.code, 2);
}

TEST_F(Winsim, ShutdownSchedulesAndAbortsOneReboot) {
  Ran nothing = tool("shutdown", {"/a"});
  EXPECT_EQ(nothing.code, exit_code(1116));
  EXPECT_EQ(nothing.err,
            "Unable to abort the system shutdown because no shutdown was in progress.(1116)\r\n");

  const std::string text = "Zuv: reiniciando para aplicar optimizaciones";
  EXPECT_EQ(tool("shutdown", {"/r", "/t", "60", "/c", text}).code, 0);
  EXPECT_EQ(state()["pending_reboot"], (Json{{"seconds", 60}, {"comment", text}}));
  EXPECT_EQ(tool("shutdown", {"/r", "/t", "60", "/c", text}).code, exit_code(1190));

  Ran abort = tool("shutdown", {"/a"});
  EXPECT_EQ(abort.code, 0);
  EXPECT_EQ(abort.out + abort.err, "");
  EXPECT_TRUE(state()["pending_reboot"].is_null());
}

TEST_F(Winsim, ProcessesActingAtOnceLoseNoChange) {
  std::vector<std::unique_ptr<zuv::platform::Child>> children;
  const int kCount = 8;
  for (int i = 0; i < kCount; ++i) {
    zuv::platform::ProcessSpec spec;
    spec.program = tool_path("powershell");
    spec.args = {"-NoProfile", "-NonInteractive", "-Command",
                 "Set-ItemProperty -Path 'HKCU:\\Control Panel\\Desktop' -Name V" +
                     std::to_string(i) + " -Value " + std::to_string(i) + " -Type DWord"};
    auto child = zuv::platform::spawn(spec);
    ASSERT_TRUE(child.has_value()) << child.error();
    children.push_back(std::move(*child));
  }
  for (auto& child : children) {
    auto done = child->wait_with_output();
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->exit_code, 0);
  }
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(value("HKCU\\Control Panel\\Desktop", "V" + std::to_string(i))["data"], i);
  }
}

}  // namespace
