#pragma once

// The fixed deny list that stands between outside script text and an elevated
// PowerShell: 13 rules, each a plain substring test on one line after
// trimming and lower-casing it. Any hit refuses the whole script; there is no
// allow list and no way to switch a rule off.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::policy {

// One rule hit on one line.
struct PolicyViolation {
  std::string message;    // "línea {n}: {rule text}", n counted from 1
  std::string_view code;  // the rule's code, e.g. "DISK_FORMAT"
  std::size_t line;       // the line's index, counted from 0

  friend bool operator==(const PolicyViolation&, const PolicyViolation&) = default;
};

// Every rule hit in the script, ordered by line and then by rule; empty when
// the script is allowed. Lines end as PowerShell ends them, at "\r\n", "\n"
// or a lone "\r"; a byte-order mark that starts the script is not part of its
// first line. Pure: reads nothing, keeps nothing, safe on any thread.
[[nodiscard]] std::vector<PolicyViolation> check_script_policy(std::string_view script);

// "[{code}] {message}" for each violation, in order, without line breaks.
[[nodiscard]] std::vector<std::string> format_violations(const std::vector<PolicyViolation>&);

}  // namespace zuv::policy
