// The open-file registry lists of the engine object (private to the engine's sources).
#pragma once

#include <memory>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/core/files/base_file.h"
#include "platform/os/sync.h"

namespace cairn {

struct TDataEngine::TFileRegistry {
  mutable platform::CriticalSection Section;
  std::vector<std::unique_ptr<TBaseFile>> Files;  // sorted by path, trimmed, ignoring case
};

}  // namespace cairn
