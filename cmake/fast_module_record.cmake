# Writes the record of the fast printer's module that the program checks a module against before
# loading it (src/output/fast_module.hpp): its size and SHA-256, taken after it is linked.
# Usage: cmake -DMODULE=<module file> -DOUTPUT=<header> -P fast_module_record.cmake
file(SIZE "${MODULE}" size)
file(SHA256 "${MODULE}" sha256)
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT [=[
#pragma once
// The fast printer's module as built (cmake/fast_module_record.cmake).
#include "output/fast_module.hpp"

namespace vidrune::build {
inline constexpr output::FastModuleRecord kFastModule{@size@, "@sha256@"};
}  // namespace vidrune::build
]=])
