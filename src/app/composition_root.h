#pragma once

#include <string>
#include <vector>

namespace vq {

// Builds the real adapters, the Host on its strand, and runs until the process
// is told to stop. Returns the process exit status.
int runHost(const std::vector<std::string>& args);

}  // namespace vq
