// The dataset's transfers of a whole table (delimited text import and export, table streams).
#include <algorithm>

#include "engine/components/cairn_dataset.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/dataset/streams.h"

namespace cairn {

namespace {

// Runs a transfer, then repositions the dataset, also when the transfer failed.
template <class Transfer, class Reposition>
void ThenReposition(Transfer&& transfer, Reposition&& reposition) {
  try {
    transfer();
  } catch (...) {
    try {
      reposition();
    } catch (...) {
      // The transfer's own failure is the one to report.
    }
    throw;
  }
  reposition();
}

DelimitedTextOptions OptionsOf(const TextFileTransfer& transfer, bool progress) {
  return {.file_name = transfer.file_name,
          .delimiter = transfer.delimiter,
          .fields = {},  // the caller's, from the transfer's field names
          .date_format = transfer.date_format,
          .time_format = transfer.time_format,
          .decimal_separator = transfer.decimal_separator,
          .headers = transfer.headers,
          .progress = progress};
}

std::vector<FieldDescriptor> AllFields(const TDataCursor& cursor) {
  std::vector<FieldDescriptor> fields;
  for (int32_t n = 1; n <= cursor.Fields().Count(); ++n) fields.push_back(cursor.Fields().Get(n));
  return fields;
}

}  // namespace

void TCairnDataSet::ForwardDataLost(TDataCursor& cursor) {
  if (!OnDataLost) return cursor.Hooks().SetDataLostHook({});
  cursor.Hooks().SetDataLostHook(
      {this, [](void* data, TDataLossCause cause, std::string_view context, bool& stop_asking, bool& go_on) {
         auto& self = *static_cast<TCairnDataSet*>(data);
         if (self.OnDataLost) self.OnDataLost(self, cause, std::string(context), go_on, stop_asking);
       }});
}

void TCairnDataSet::Reposition(bool resync) {
  if (!Active()) return;
  CursorPosChanged();
  UpdateCursorPos();
  if (resync) Resync({});
}

void TCairnDataSet::ImportFromFile(TDataCursor& cursor, const TextFileTransfer& transfer) {
  if (Active()) CheckBrowseMode();
  DelimitedTextOptions options = OptionsOf(transfer, static_cast<bool>(OnImportProgress));
  // With headers the file names its fields; otherwise the list does (a name that is no field
  // skips its column), or every field of the cursor in field order.
  if (!transfer.headers) {
    if (!transfer.field_names) {
      options.fields = AllFields(cursor);
    } else {
      if (transfer.field_names->size() > kMaxTransferFields) {
        cursor.CheckError(CAIRN_IMPORTERROR, "Invalid number of fields");
      }
      for (const std::string& name : *transfer.field_names) {
        options.fields.push_back(cursor.Fields().Exists(name) ? cursor.Fields().ByName(name) : FieldDescriptor());
      }
    }
  }
  ForwardProgress<&TCairnDataSet::OnImportProgress>(cursor);
  ThenReposition([&] { cursor.ImportTable(options); }, [&] { Reposition(true); });
}

void TCairnDataSet::ExportToFile(TDataCursor& cursor, const TextFileTransfer& transfer) {
  if (Active()) CheckBrowseMode();
  DelimitedTextOptions options = OptionsOf(transfer, static_cast<bool>(OnExportProgress));
  if (!transfer.field_names) {
    options.fields = AllFields(cursor);
  } else {
    if (transfer.field_names->size() > kMaxTransferFields) {
      cursor.CheckError(CAIRN_EXPORTERROR, "Invalid number of fields");
    }
    for (const std::string& name : *transfer.field_names) options.fields.push_back(cursor.Fields().ByName(name));
  }
  ForwardProgress<&TCairnDataSet::OnExportProgress>(cursor);
  ThenReposition([&] { cursor.ExportTable(options); }, [&] { Reposition(false); });
}

void TCairnDataSet::LoadCursorFromStream(TDataCursor& cursor, platform::TStream& stream) {
  if (Active()) CheckBrowseMode();
  ForwardProgress<&TCairnDataSet::OnLoadFromStreamProgress>(cursor);
  // The whole stream from its start; the cursor checks the image it is given.
  std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)));
  stream.SetPosition(0);
  stream.ReadBuffer(image.data(), static_cast<int64_t>(image.size()));
  ThenReposition([&] { cursor.LoadFromStream(image, {.progress = static_cast<bool>(OnLoadFromStreamProgress)}); },
                 [&] { Reposition(true); });
}

void TCairnDataSet::SaveCursorToStream(TDataCursor& cursor, platform::TStream& stream) {
  if (Active()) CheckBrowseMode();
  ForwardProgress<&TCairnDataSet::OnSaveToStreamProgress>(cursor);
  ThenReposition(
      [&] {
        const std::vector<uint8_t> image = cursor.SaveToStream({.progress = static_cast<bool>(OnSaveToStreamProgress)});
        stream.SetSize(0);
        stream.SetPosition(0);
        stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
      },
      [&] { Reposition(false); });
}

}  // namespace cairn
