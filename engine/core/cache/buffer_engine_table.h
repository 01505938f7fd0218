// The engine's share of the table seam of the buffered files: its limits, cache settings,
// signature digests, installed locales, clock and error path. The open table derives from this
// and answers the rest from its own state (names, transaction, exclusive open, password,
// read-lock check).
#pragma once

#include "engine/core/cache/buffer_table.h"
#include "engine/core/engine/data_engine.h"

namespace cairn {

class EngineBufferedTable : public BufferedTable {
 public:
  // Copies the engine's limits, cache settings and signature digests (fixed while it runs).
  explicit EngineBufferedTable(TDataEngine& engine);

  const BufferLimits& Limits() const override { return limits_; }
  const MD5Digest& SignatureDigest() const override { return signature_digest_; }
  const MD5Digest& DefaultSignatureDigest() const override { return default_signature_digest_; }
  bool IsLocaleInstalled(int32_t locale_id) const override;
  bool IsValidFieldValueText(std::string_view text, uint8_t type, uint8_t subtype) const override;
  double Now() const override { return LocalDateTimeNow(); }
  void ThrowError(uint16_t code, std::string_view index_name, std::string_view field_name) const override;

  TDataEngine& Engine() const { return engine_; }

 private:
  TDataEngine& engine_;
  BufferLimits limits_;
  MD5Digest signature_digest_{};
  MD5Digest default_signature_digest_{};
};

}  // namespace cairn
