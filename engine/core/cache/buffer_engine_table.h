// The table seam of the buffered files over the engine object: its limits, cache settings,
// signature digests, installed locales and error path. The open table derives from this and adds
// its own state (transaction, exclusive open, password, read-lock check).
#pragma once

#include "engine/core/cache/buffer_table.h"
#include "engine/core/engine/data_engine.h"

namespace cairn {

class TEngineBufferedTable : public TBufferedTable {
 public:
  // Copies the engine's limits, cache settings and signature digests (fixed while it runs).
  explicit TEngineBufferedTable(TDataEngine& engine);

  bool IsLocaleInstalled(int32_t locale_id) const override;
  void ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const override;

  TDataEngine& Engine() const { return engine_; }

 private:
  TDataEngine& engine_;
};

}  // namespace cairn
