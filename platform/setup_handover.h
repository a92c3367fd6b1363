#pragma once
// How the live client hands a recorder password to the setup tool: the
// password never travels on the command line, where every local user can
// read it. The client puts "*" in the command line's password field and the
// password itself into the child's environment under this name; the tool
// takes the field as given when it is not "*".
namespace vx {

inline constexpr const char* kSetupPasswordEnv = "VX_SETUP_PASSWORD";
inline constexpr const char* kSetupPasswordPlaceholder = "*";

} // namespace vx
