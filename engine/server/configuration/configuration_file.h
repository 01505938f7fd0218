// The configuration file: its bytes, in every version a server may find.
//
// Current layout (version 42900):
//   0   8  int64 version times 10,000, plain
//   8   -  the body, compressed at level 9 and then enciphered with the configuration cipher
//          (Blowfish over the MD5 digest of the configuration password; whole 8-byte blocks, a
//          tail of fewer than 8 bytes plain)
// Body, little-endian; "text" is an int32 character count and the characters (at most 255);
// "count" an int32:
//   1  AllowedAddresses: count, texts          2  BlockedAddresses: count, texts
//   3  DenyLogins (1)  4 MaxConnections (2)  5 ConnectionTimeout (2)  6 DeadSessionInterval (2)
//   7  DeadSessionExpires (2)  8 MaxDeadSessions (2)  9 TemporaryDirectory: text
//   10 users: count; name, FullName, password, description (texts), administrator (1),
//      MaxUserConnections (2; from 4.09)
//   11 databases: count; name, description (from 4.22), directory (texts), user count; per user
//      a name pattern (text) and rights (4)
//   12 procedures (after 4.04): count; name, description (from 4.23), user count; per user a
//      pattern and rights (4)
//   13 events: count; name, description (texts), RunType (1), StartDate, EndDate, StartTime,
//      EndTime (8 each), a 4-byte slot holding Interval (2) and a repeat of the first two
//      Weekdays flags, Weekdays (7, Sunday first), DayOfMonth (1), Weekday (1), Months (12,
//      January first), LastRun (8)
// Versions 4.00 to 4.04 lack item 12. Versions before 4.00 are neither compressed nor enciphered:
// items 1 to 11 follow the version directly, without the descriptions and MaxUserConnections,
// with one byte of rights per database user and every text's characters scrambled.
//
// Reading refuses, with the reason, anything it cannot take whole: a file that does not
// decipher, decompress or parse, a text over 255 characters, a count or text that runs past the
// body. It never returns half a configuration.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/core/engine/engine_services.h"
#include "engine/server/configuration/configuration_data.h"

namespace cairn {

constexpr int64_t kConfigurationVersion = 42'900;

class ConfigurationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file for the data (the current layout).
std::vector<uint8_t> EncodeConfigurationFile(const ConfigurationData& data, EngineServices& services,
                                             std::vector<uint8_t>& cipher);
// The data of a file of any version; ConfigurationFileError with the reason otherwise.
ConfigurationData DecodeConfigurationFile(std::span<const uint8_t> file, EngineServices& services,
                                          std::vector<uint8_t>& cipher);

// The body alone, in the current layout, and read as of a version (4.00 and later).
std::vector<uint8_t> WriteConfigurationBody(const ConfigurationData& data);
ConfigurationData ReadConfigurationBody(std::span<const uint8_t> body, int64_t version);

// Files before 4.00: their texts' characters pass through this in-place scrambling, which is its
// own inverse.
void ScrambleBuffer(std::span<uint8_t> buffer, uint16_t key);
constexpr uint16_t kOldConfigurationKey = 0x5A17;

}  // namespace cairn
