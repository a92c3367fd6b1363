#pragma once
// Where the store's writers report what they refuse or drop. The program
// installs a sink (its program log); without one the lines go to stderr.
#include <functional>
#include <string>

namespace vx::store {

using StoreLogSink = std::function<void(const std::string&)>;
void SetStoreLogSink(StoreLogSink sink);
void StoreLog(const std::string& line);

} // namespace vx::store
