#pragma once

// The access lists the program gives its own folders, as security descriptor
// strings.

namespace zuv::platform {

// Owned by the administrators; full access for the system and the
// administrators only, inherited by what the folder holds and by nothing
// above it.
inline constexpr wchar_t kAdministratorsOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace zuv::platform
