// The table component's operations on the whole table: create from the definitions, delete,
// empty, optimise, repair, existence, table locks and the transfers.
#include <string>
#include <vector>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_utils.h"
#include "platform/dataset/db_errors.h"

namespace cairn {

namespace {

// Carries out the operations that concern a table as a whole. Most of them require the component
// to be closed, hold the database through HoldingDatabase and reach the table by name through
// TableWork. EmptyTable and the transfers also work on an open table, through its own cursor,
// while the table locks need it open. Creating goes from PrepareFieldDefs through BuildDefinition,
// which calls OrderPrimaryFirst, to the engine's Create.
constexpr uint8_t kTextIndexCompression = 3;

// Tests every byte value against the set. The cast maps 128 to 255 onto the char with the same
// byte, while the bit is set at the unsigned position, so byte 200 lands in bit 200.
TextIndexCharSet CharSetOf(const std::string& text) {
  const CharSet set = TextToCharSet(text);
  TextIndexCharSet bits;
  for (int c = 0; c < 256; ++c) bits.set(static_cast<size_t>(c), CharInSet(set, static_cast<char>(c)));
  return bits;
}

}  // namespace

// ---- Create

void TCairnTable::PrepareFieldDefs() {
  // Definitions already present win. The component's fields are used only when there are none, and
  // the dataset's FieldDefs only when those gave nothing either.
  if (table_field_defs_.Count() == 0) {
    for (const auto& field : Fields()) {
      // Only data fields are stored in the table; calculated and lookup fields are passed over.
      if (field->FieldKind() != platform::fkData) continue;
      table_field_defs_.AddNumbered(field->FieldNo(), field->FieldName(), field->DataType(),
                                    {.size = field->Size(), .required = field->Required()});
    }
  }
  if (table_field_defs_.Count() == 0) {
    // The empty name and unknown type are placeholders that Assign overwrites at once.
    for (int k = 0; k < FieldDefs().Count(); ++k) table_field_defs_.Add("", platform::ftUnknown).Assign(FieldDefs()[k]);
  }
}

void TCairnTable::OrderPrimaryFirst() {
  // Starts at 1 because a primary definition at 0 is already in place. With A, B, C and B primary
  // the order becomes B, A, C; the loop then goes on to C, and if that is primary too, it finds B
  // at 0 and raises the error.
  for (int i = 1; i < index_defs_.Count(); ++i) {
    if (!index_defs_[i].Options().Contains(platform::ixPrimary)) continue;
    if (index_defs_[0].Options().Contains(platform::ixPrimary)) {
      platform::DatabaseError(component_messages::kOnePrimaryIndex);
    }
    // Definition i first, the others after it in their order.
    struct Copy {
      std::string name;
      std::string fields;
      platform::TIndexOptions options;
      IndexDefOptions more;
    };
    std::vector<Copy> copies;
    const auto copy_of = [&](int k) {
      const TCairnIndexDef& def = index_defs_[k];
      return Copy{
          def.Name(), def.Fields(), def.Options(), {def.DescFields(), def.Compression(), def.NoKeyStatistics()}};
    };
    copies.push_back(copy_of(i));
    for (int k = 0; k < index_defs_.Count(); ++k) {
      if (k != i) copies.push_back(copy_of(k));
    }
    platform::WithinUpdate(index_defs_, [&] {
      index_defs_.Clear();
      for (const Copy& copy : copies) index_defs_.Add(copy.name, copy.fields, copy.options, copy.more);
    });
  }
}

TableDefinition TCairnTable::BuildDefinition(const TableCreateOptions& options) {
  TableDefinition definition;
  definition.Header = options.header;
  definition.Header.description = options.header.description.substr(0, 255);
  definition.Header.password_check = {};
  definition.Encrypted = options.header.encrypted;
  definition.Password = options.password.substr(0, 255);
  for (int k = 0; k < table_field_defs_.Count(); ++k) {
    TCairnFieldDef& def = table_field_defs_[k];
    // Numbers follow position, so fields numbered 3, 7 and 9 become 1, 2 and 3. This has to
    // precede the index descriptors, which are built from these same definitions.
    def.SetFieldNo(k + 1);
    definition.Fields.push_back(FieldDescriptorOf(def, static_cast<int16_t>(k + 1)));
  }
  OrderPrimaryFirst();
  // After the reordering only the definition at 0 can be primary. Without one, every index goes to
  // Secondaries and Primary keeps its default.
  const bool user_primary = index_defs_.Count() > 0 && index_defs_[0].Options().Contains(platform::ixPrimary);
  for (int k = 0; k < index_defs_.Count(); ++k) {
    IndexDescriptor descriptor = IndexDescriptorOf(index_defs_[k], table_field_defs_);
    if (k == 0 && user_primary) {
      definition.Primary = descriptor;
    } else {
      definition.Secondaries.push_back(descriptor);
    }
  }
  if (!options.text_index_fields.empty()) {
    // A collection of its own, so the text index does not show up in IndexDefs or turn StoreDefs
    // on.
    TCairnIndexDefs text_defs(nullptr);
    TCairnIndexDef& text = text_defs.Add(
        "Sys Text", options.text_index_fields, {},
        {.compression = static_cast<TIndexCompression>(kTextIndexCompression), .no_key_statistics = true});
    definition.TextIndexParams = IndexDescriptorOf(text, table_field_defs_);
  }
  return definition;
}

void TCairnTable::CreateTable(const TableCreateOptions& options) {
  CheckInactive();
  PrepareFieldDefs();
  HoldingDatabase(kDatabaseUseTableWork, [&] {
    // Every definition is checked before the engine is called: a refused one leaves no files.
    TableDefinition definition = BuildDefinition(options);
    // Declared outside the call because Create receives a pointer to it; an empty word list passes
    // null instead.
    TLocaleStringList stop_words;
    for (const std::string& word : options.text_index_stop_words) stop_words.Add(word);
    TableWork().Create(table_name_,
                       {.definition = std::move(definition),
                        .text = {.stop_words = options.text_index_stop_words.empty() ? nullptr : &stop_words,
                                 .space_chars = CharSetOf(options.text_index_space_chars),
                                 .include_chars = CharSetOf(options.text_index_include_chars)}});
  });
  // Reached only when the table was created; the next use of IndexDefs then reads them from the
  // new table.
  index_defs_.SetUpdated(false);
}

// ---- Delete, empty, optimise, repair

void TCairnTable::DeleteTable() {
  CheckInactive();
  HoldingDatabase(kDatabaseUseTableWork, [&] { TableWork().Delete(table_name_); });
}

void TCairnTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    Cursor()->EmptyTable();
    // The buffers still hold rows the cursor has just removed, so they are dropped before the
    // event tells listeners to read again.
    ClearBuffers();
    DataEvent(platform::deDataSetChange);
    return;
  }
  HoldingDatabase(kDatabaseUseTableWork, [&] { TableWork().Empty(table_name_); });
}

void TCairnTable::OptimizeTable(std::string_view index_name, bool no_backup) {
  CheckInactive();
  HoldingDatabase(kDatabaseUseTableWork, [&] {
    // The progress hook is handed to TableWork, while the index name, cut to 255 characters, goes
    // with the call itself.
    TableWork({.progress = ProgressHookFor<&TCairnTable::OnOptimizeProgress>()})
        .Optimize(table_name_, {.index_name = index_name.substr(0, 255), .no_backup = no_backup});
  });
}

bool TCairnTable::RepairTable(bool force_index_rebuild) {
  CheckInactive();
  return HoldingDatabase(kDatabaseUseTableWork, [&] {
    return TableWork({.stepped_progress = SteppedProgressHookFor<&TCairnTable::OnRepairProgress>(),
                      .log = LogHookFor<&TCairnTable::OnRepairLog>()})
        .VerifyOrRepair(table_name_, {.verify_only = false,
                                      .force_index_rebuild = force_index_rebuild,
                                      .log = static_cast<bool>(OnRepairLog),
                                      .progress = static_cast<bool>(OnRepairProgress)});
  });
}

bool TCairnTable::Exists() {
  if (Active()) return true;
  // Answered before the database is held, so a component without a table name does not need one.
  if (table_name_.empty()) return false;
  return HoldingDatabase(kDatabaseUseTableWork, [&] {
    TDataDirectory* directory = Database()->EngineDatabase();
    return directory != nullptr && directory->TableExists(table_name_);
  });
}

void TCairnTable::LockTable() {
  // A closed table is refused here, and an active one without a cursor is passed over silently.
  CheckActive();
  if (Cursor() != nullptr) Cursor()->LockTable();
}

void TCairnTable::UnlockTable() {
  CheckActive();
  if (Cursor() != nullptr) Cursor()->UnlockTable();
}

// ---- Transfers

void TCairnTable::WithTransferCursor(const std::function<void(TDataCursor&)>& transfer) {
  HoldingDatabase(kDatabaseUseTableWork, [&] {
    // The handle stays empty for an open table, which makes the next line choose the table's own
    // cursor. One opened here is released at the end of the block, while the database is still
    // held, also when the transfer throws.
    CursorHandle temp = Active() ? CursorHandle() : OpenTempCursor();
    transfer(temp ? *temp : *Cursor());
  });
}

void TCairnTable::ImportTable(const TextFileTransfer& transfer) {
  WithTransferCursor([&](TDataCursor& cursor) { ImportFromFile(cursor, transfer); });
}

void TCairnTable::ExportTable(const TextFileTransfer& transfer) {
  WithTransferCursor([&](TDataCursor& cursor) { ExportToFile(cursor, transfer); });
}

void TCairnTable::LoadFromStream(platform::TStream& stream) {
  WithTransferCursor([&](TDataCursor& cursor) { LoadCursorFromStream(cursor, stream); });
}

void TCairnTable::SaveToStream(platform::TStream& stream) {
  WithTransferCursor([&](TDataCursor& cursor) { SaveCursorToStream(cursor, stream); });
}

}  // namespace cairn
