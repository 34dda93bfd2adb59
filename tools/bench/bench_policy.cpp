// Times the safety policy over a script of about 1 MB: lines shaped like the
// ones generated scripts hold (registry writes, service changes, comments,
// some non-ASCII text), with a few forbidden lines among them. Prints the best
// and the median of several passes and the rate in MB/s.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "policy/policy.h"

namespace {

std::string build_script(std::size_t target_bytes) {
  const char* const lines[] = {
      ("Set-ItemProperty -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\PriorityControl' "
       "-Name Win32PrioritySeparation -Value 38 -Type DWord -ErrorAction SilentlyContinue"),
      "# Desactivar servicios de telemetría que no se usan",
      "Stop-Service -Name DiagTrack -Force -ErrorAction SilentlyContinue",
      "    Write-Host '[Zuv] Optimización aplicada: «Retardo de menús» → 0 ms'",
      "powercfg /setactive 8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c",
      "foreach ($iface in $ifaces) {",
      "\tSet-ItemProperty -Path $iface.PSPath -Name 'TcpAckFrequency' -Value 1 -Type DWord",
      "}",
      "",
  };
  std::string script;
  script.reserve(target_bytes + 256);
  std::size_t n = 0;
  while (script.size() < target_bytes) {
    script += lines[n % std::size(lines)];
    script += (n % 3 == 0) ? "\r\n" : "\n";
    // One forbidden line every few thousand, so hits are built as well.
    if (n % 4000 == 3999) script += "schtasks /create /tn Zuv /tr x\n";
    ++n;
  }
  return script;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  const std::string script = build_script(1 << 20);
  constexpr int kPasses = 25;
  std::vector<double> ms;
  std::size_t hits = 0;
  for (int i = 0; i < kPasses; ++i) {
    const auto start = Clock::now();
    const auto found = zuv::policy::check_script_policy(script);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    hits = found.size();
  }
  std::sort(ms.begin(), ms.end());
  const double mb = static_cast<double>(script.size()) / 1e6;
  std::printf("policy: %zu bytes, %zu hits; best %.2f ms (%.0f MB/s), median %.2f ms\n",
              script.size(), hits, ms.front(), mb / (ms.front() / 1000.0), ms[ms.size() / 2]);
  return 0;
}
