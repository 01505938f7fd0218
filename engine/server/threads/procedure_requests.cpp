/*
 * Runs a host-supplied procedure for a remote user. The request's items become descriptors and
 * values, these are flattened into one byte run for the host's hook, and the run it leaves is
 * parsed back and written to the reply. ServerParameters joins the steps: value i belongs to
 * descriptor i. Descriptors come before the values in each form, because they tell how long each
 * value is.
 */
#include "engine/server/threads/procedure_requests.h"

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine/component_interface.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

constexpr size_t kMaxParameters = 1'024;
// Null byte, int32 length and 4 filler bytes: 1 + 4 + 4. Just the first 5 are kept in memory and
// in the host's area.
constexpr size_t kBlobEntrySize = 9;

void Append(std::vector<uint8_t>& area, const void* bytes, size_t size) {
  const auto* begin = static_cast<const uint8_t*>(bytes);
  area.insert(area.end(), begin, begin + size);
}

// Narrowing the count to uint16 loses nothing, as ReadServerParameters has already refused counts
// above 1,024. Values need no separators: each starts with its null byte and, for a BLOB, its
// length.
std::vector<uint8_t> AreaOf(const ServerParameters& parameters) {
  std::vector<uint8_t> area;
  const auto count = static_cast<uint16_t>(parameters.descriptors.size());
  Append(area, &count, sizeof count);
  for (const FieldDescriptor& descriptor : parameters.descriptors) {
    Append(area, descriptor.Bytes().data(), descriptor.Bytes().size());
  }
  for (const std::vector<uint8_t>& value : parameters.values) Append(area, value.data(), value.size());
  return area;
}

// The host's results, checked against their own counts.
ServerParameters ResultsOf(const ServerProcedureAreas& areas) {
  ServerParameters results;
  // A zero count ends here, before the size or the area is looked at.
  if (areas.ResultCount == 0) return results;
  if (areas.ResultCount < 0 || static_cast<size_t>(areas.ResultCount) > kMaxParameters || areas.ResultSize < 0 ||
      static_cast<size_t>(areas.ResultSize) > areas.Results.size()) {
    throw std::runtime_error("The server procedure left results that do not match their counts");
  }
  const std::span<const uint8_t> area(areas.Results.data(), static_cast<size_t>(areas.ResultSize));
  size_t at = 0;
  // Hands out the next bytes and advances. `at` never passes the end, so the subtraction cannot
  // wrap: with 10 bytes and `at` 8, a take of 4 exceeds the 2 left and throws.
  auto take = [&](size_t size) {
    if (size > area.size() - at) throw std::runtime_error("The server procedure's result area is too short");
    const std::span<const uint8_t> part = area.subspan(at, size);
    at += size;
    return part;
  };
  uint16_t count = 0;
  std::memcpy(&count, take(sizeof count).data(), sizeof count);
  if (count != areas.ResultCount) throw std::runtime_error("The server procedure's result count does not match");
  results.descriptors.resize(count);
  for (FieldDescriptor& descriptor : results.descriptors) {
    const std::span<const uint8_t> image = take(descriptor.Bytes().size());
    std::copy(image.begin(), image.end(), descriptor.Bytes().begin());
  }
  for (const FieldDescriptor& descriptor : results.descriptors) {
    std::vector<uint8_t> value;
    if (descriptor.Type() == kFieldTypeBlob) {
      const std::span<const uint8_t> head = take(1 + sizeof(int32_t));
      int32_t length = 0;
      std::memcpy(&length, head.data() + 1, sizeof length);
      // Tested before the cast to size_t, which would turn -1 into a huge size.
      if (length < 0) throw std::runtime_error("The server procedure left a BLOB of a negative length");
      const std::span<const uint8_t> bytes = take(static_cast<size_t>(length));
      value.assign(head.begin(), head.end());
      value.insert(value.end(), bytes.begin(), bytes.end());
    } else {
      const std::span<const uint8_t> bytes = take(1u + descriptor.FieldSize());
      value.assign(bytes.begin(), bytes.end());
    }
    results.values.push_back(std::move(value));
  }
  return results;
}

void WriteServerParameters(ItemWriter& reply, const ServerParameters& parameters) {
  reply.WriteNumber(static_cast<int16_t>(parameters.descriptors.size()));
  for (const FieldDescriptor& descriptor : parameters.descriptors) reply.Write(descriptor.Bytes());
  for (size_t i = 0; i < parameters.values.size(); ++i) {
    const std::vector<uint8_t>& value = parameters.values[i];
    if (parameters.descriptors[i].Type() == kFieldTypeBlob) {
      // A 3-byte BLOB, 8 bytes in memory, leaves as a 9-byte item padded with zeros and a 3-byte
      // item. An empty BLOB still gets its second item, so the reader's pairing holds.
      std::vector<uint8_t> entry(value.begin(), value.begin() + 1 + sizeof(int32_t));
      entry.resize(kBlobEntrySize, 0);
      reply.Write(entry);
      reply.Write(std::span<const uint8_t>(value).subspan(1 + sizeof(int32_t)));
    } else {
      reply.Write(value);
    }
  }
}

void CallProcedure(RequestScope& request) {
  const std::string name = request.Items().ReadText();
  TServerSession& session = request.Session();
  ServerParts& server = request.Thread().Server();
  // Asked before the parameters are read, so a refused caller's list is not parsed.
  if (!session.UserKept() || !server.configuration.CanExecuteProcedure(session.UserName(), name)) {
    server.engine.Errors().RaiseError(kErrorRemoteNoProcedure, {.procedure = name});
  }
  ServerProcedureAreas areas;
  areas.Parameters = AreaOf(ReadServerParameters(request.Items()));
  server.engine.Events().DoServerProcedure(&session.EngineSession(), name, areas);
  // ResultsOf finishes before the body of WriteServerParameters starts, so a malformed result area
  // throws before any item is written.
  WriteServerParameters(request.Reply(), ResultsOf(areas));
}

}  // namespace

ServerParameters ReadServerParameters(ItemReader& items) {
  ServerParameters parameters;
  const auto count = items.ReadNumber<uint16_t>();
  // Checked before the resize, so the client's count cannot demand more than 1,024 descriptors.
  if (count > kMaxParameters) RaiseMalformedRequest();
  parameters.descriptors.resize(count);
  for (FieldDescriptor& descriptor : parameters.descriptors) items.ReadBytes(descriptor.Bytes());
  for (const FieldDescriptor& descriptor : parameters.descriptors) {
    const std::span<const uint8_t> entry = items.Next();
    std::vector<uint8_t> value(entry.begin(), entry.end());
    if (descriptor.Type() == kFieldTypeBlob) {
      if (entry.size() != kBlobEntrySize) RaiseMalformedRequest();
      int32_t length = 0;
      std::memcpy(&length, entry.data() + 1, sizeof length);
      const std::span<const uint8_t> bytes = items.Next();
      // The head's length and the second item's size must agree, since later steps rely on the
      // head alone.
      if (length < 0 || bytes.size() != static_cast<size_t>(length)) RaiseMalformedRequest();
      // Cuts the filler, 9 bytes to 5, so that the BLOB's bytes follow its length directly.
      value.resize(1 + sizeof length);
      value.insert(value.end(), bytes.begin(), bytes.end());
    } else if (entry.size() != 1u + descriptor.FieldSize()) {
      RaiseMalformedRequest();
    }
    parameters.values.push_back(std::move(value));
  }
  return parameters;
}

void AddProcedureRequests(RequestTable& requests) {
  // `first` stays kNone, so ReadTarget consumes nothing and the handler's first read gets the
  // procedure name.
  requests.Add(REQUEST_PROCEDURE,
               {.handler = CallProcedure,
                .need = RequestNeed::Nothing("a procedure names no database: its own execute right is asked by the "
                                             "handler (11300, as for a procedure the configuration lacks)")});
}

}  // namespace cairn
