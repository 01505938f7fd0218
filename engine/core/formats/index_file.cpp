// The index file: header, descriptors, header checks and page allocation.
#include "engine/core/formats/index_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/field_types.h"

namespace cairn {

// Keeps a table's index definitions and tree roots, hands out and takes back pages, and checks or
// repairs the header. Slot 0 is the primary index, the slots after it hold the secondary ones
// without gaps, and a separate slot holds the full-text index. Opening mends the header for a
// repair, then reads the descriptors; VerifyRepairHeader later reports what was mended on the way.
// Changes are made in memory and marked by two separate flags, one for the header and one for the
// descriptors, and WriteDescriptors clears the latter. Page size and encryption come from the data
// file, which must be ready first.
IndexDescriptor MakeDefaultPrimaryDescriptor() {
  IndexDescriptor descriptor;
  // The length has to agree with FieldKeySum, which counts 5 for field number -1, and a unique
  // index adds nothing to that. A non-unique one would need 5 + 4 = 9. ValidateHeader refuses a
  // header where the two differ.
  descriptor.SetKeyLength(5);
  descriptor.SetUnique(true);
  descriptor.SetCompression(TIndexCompression::icNone);
  descriptor.SetFieldCount(1);
  // IsDefaultPrimaryIndex recognises the default by this -1 in the first field, and
  // SetPrimaryIndex accepts a new primary only while it is there.
  descriptor.SetFieldNumber(0, -1);
  return descriptor;
}

// The name, key length, compression and statistics flag set here are the ones ValidateHeader
// demands of the full-text slot, so a change here has to be made there and in VerifyRepairHeader
// too. Fields past kMaxIndexFields are dropped without an error, and an empty list gives a valid
// index with no fields.
IndexDescriptor MakeFullTextDescriptor(std::span<const int16_t> fields) {
  IndexDescriptor descriptor;
  descriptor.SetName(kFullTextIndexName);
  descriptor.SetKeyLength(kFullTextKeyLength);
  descriptor.SetCompression(TIndexCompression::icFull);
  descriptor.SetNoKeyStatistics(true);
  const size_t count = std::min<size_t>(fields.size(), kMaxIndexFields);
  descriptor.SetFieldCount(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) descriptor.SetFieldNumber(static_cast<int32_t>(i), fields[i]);
  return descriptor;
}

// The data file is used throughout for page size, encryption and field descriptors, so it has to
// outlive this object.
TIndexFile::TIndexFile(BufferedTable& table, TDataFile& data_file)
    : TableFile(table, HeaderCipher::kTable), data_file_(data_file) {}

TIndexFile::~TIndexFile() = default;

bool TIndexFile::TableEncrypted() const { return data_file_.IsEncrypted(); }

int32_t TIndexFile::GetDiskBufferSize() const { return data_file_.GetIndexPageSize(); }

// ---------------------------------------------------------------------------------------------
// Open, create, close

void TIndexFile::MendHeaderBeforeChecks() {
  // Messages left from an earlier open would otherwise be reported again by VerifyRepairHeader.
  mended_.clear();
  // An ordinary open mends nothing. A page size with no room beyond the page header is left alone
  // here too, because OpenContents raises the error for it.
  if (!data_file_.OpenedForRepair() || GetDiskBufferSize() <= static_cast<int32_t>(page_header::kSize)) return;
  // Every tree is rebuilt when the header is mended, so nothing of the pages is trusted here.
  MendFreeListNumbers(BuffersInFile(), kPageCountLine, "Invalid free index page pointer");
}

void TIndexFile::OpenContents() {
  const bool mending = data_file_.OpenedForRepair();
  // A repair lets the bad count pass for now, since the right one can only be told from the
  // descriptors, which are not read yet.
  if (header_.IndexCount() > kMaxSecondaryIndexes && !mending) table_.RaiseError(CAIRN_HEADERCORRUPT);
  // Every page is parsed against this size; a page without room for its own header is damage.
  if (GetDiskBufferSize() <= static_cast<int32_t>(page_header::kSize)) table_.RaiseError(CAIRN_HEADERCORRUPT);
  ReadDescriptors();
  // Every slot was read, so the count follows the descriptors, as the header check's repair makes
  // it; no walk over the slots meets a count past them meanwhile.
  if (header_.IndexCount() > kMaxSecondaryIndexes) {
    // The message is built before the count is replaced, as the header shows no trace of the
    // damage afterwards. With a count of 255 and slot 3 the last one used, the text names 255 and
    // the count becomes 3, so VerifyRepairHeader finds the count in order and relies on this entry
    // to report it.
    mended_.push_back("Invalid secondary index count of " + std::to_string(header_.IndexCount()));
    header_.SetIndexCount(static_cast<uint8_t>(LastUsedSecondarySlot()));
  }
}

// Takes the header from a given image instead of from the file. The descriptors are blanked here,
// so LoadDescriptor has to be called afterwards for each slot that is to be filled.
void TIndexFile::LoadHeader(std::span<const uint8_t> image) {
  header_.Zero();
  for (auto& descriptor : descriptors_) descriptor = IndexDescriptor();
  descriptors_dirty_ = false;
  LoadHeaderImage(image);
  if (header_.IndexCount() > kMaxSecondaryIndexes) table_.RaiseError(CAIRN_HEADERCORRUPT);
}

// The image must be exactly one descriptor long, which keeps the copy within its slot. The dirty
// flag is not touched, so a loaded descriptor is not written by an unforced WriteDescriptors.
void TIndexFile::LoadDescriptor(int32_t number, std::span<const uint8_t> image) {
  if (number < 0 || number > kFullTextIndex || image.size() != index_descriptor::kSize) {
    table_.RaiseError(CAIRN_HEADERCORRUPT);
  }
  std::copy(image.begin(), image.end(), descriptors_[number].Bytes().begin());
}

void TIndexFile::Close() {
  for (auto& descriptor : descriptors_) descriptor = IndexDescriptor();
  // Descriptor changes that WriteDescriptors has not written by now are lost, because the slots
  // are blank and no longer marked.
  descriptors_dirty_ = false;
  TBufferedFile::Close();
}

void TIndexFile::StartContents() {
  // The default primary index and the (empty) full-text slot make a new file valid on its own;
  // table creation overwrites both with the table's definitions.
  for (auto& descriptor : descriptors_) descriptor = IndexDescriptor();
  descriptors_[0] = MakeDefaultPrimaryDescriptor();
  descriptors_[kFullTextIndex] = MakeFullTextDescriptor();
  // Without the mark, an unforced WriteDescriptors would skip the new definitions.
  descriptors_dirty_ = true;
}

// ---------------------------------------------------------------------------------------------
// Cache values

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

// Builds the page in memory the caller supplies, which must be aligned for a TPage and have at
// least BufferObjectSize() bytes. An object made this way is ended by calling its destructor, not
// by delete.
TBuffer* TIndexFile::MakeBufferAt(void* object, std::span<uint8_t> storage) {
  return new (object) TPage(*this, storage);
}

size_t TIndexFile::BufferObjectSize() const { return sizeof(TPage); }

void TIndexFile::RaiseBuffersCorrupt() const { table_.RaiseError(CAIRN_INDEXCORRUPT); }

int32_t TIndexFile::GetMaxBufferCount() const {
  const BufferLimits& limits = table_.Limits();
  return MaxCachedBuffers(limits.max_index_buffer_size, limits.max_index_buffer_count, GetMemoryBufferSize(),
                          sizeof(TPage));
}

// ---------------------------------------------------------------------------------------------
// Header

void TIndexFile::ResetToEmpty() {
  TableFile::ResetToEmpty();
  // The roots of unused slots and of the full-text index are cleared as well, so no slot still
  // points at a page that is gone. The loop leaves the definitions as they are.
  for (int32_t i = 0; i < kIndexSlotCount; ++i) {
    header_.SetRootPage(i, 0);
    header_.SetDataRootPage(i, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Descriptors

void TIndexFile::ReadDescriptors() {
  std::vector<uint8_t> area(kIndexDescriptorsSize);
  ReadExact(static_cast<int64_t>(index_header::kSize), area.data(), area.size());
  // The area is deciphered as one block, just as WriteDescriptors enciphers it. Treating it slot
  // by slot on one side only would break the match between the two.
  if (const BufferCipher* cipher = TableCipher()) cipher->Decipher(area.data(), area.size());
  // Every slot is taken, the unused ones too: they are written as zeros, so one that is not tells
  // that the secondary count is damaged.
  for (int32_t i = 0; i < kIndexSlotCount; ++i) {
    std::memcpy(descriptors_[i].Bytes().data(), area.data() + static_cast<size_t>(i) * index_descriptor::kSize,
                index_descriptor::kSize);
  }
  descriptors_dirty_ = false;
}

void TIndexFile::WriteDescriptors(bool force) {
  if (!force && !descriptors_dirty_) return;
  // The area starts as zeros and only the slots in use are copied in, so a leftover definition
  // past the count never reaches the disk. With a count of 2, slots 0, 1 and 2 and the full-text
  // slot are copied. LastUsedSecondarySlot depends on the zeros in the rest.
  std::vector<uint8_t> area(kIndexDescriptorsSize, 0);
  auto copy = [&](int32_t i) {
    std::memcpy(area.data() + static_cast<size_t>(i) * index_descriptor::kSize, descriptors_[i].Bytes().data(),
                index_descriptor::kSize);
  };
  for (int32_t i = 0; i <= std::min<int32_t>(header_.IndexCount(), kMaxSecondaryIndexes); ++i) copy(i);
  copy(kFullTextIndex);
  // The cipher works on the copy, so the descriptors in memory stay readable.
  if (const BufferCipher* cipher = TableCipher()) cipher->Encipher(area.data(), area.size());
  WriteExact(static_cast<int64_t>(index_header::kSize), area.data(), area.size());
  if (table_.ForceBufferFlush()) File().Sync();
  // The mark goes only after the write and any sync. If one of them throws, the descriptors still
  // count as unwritten and the next call tries again.
  descriptors_dirty_ = false;
}

void TIndexFile::CheckIndexNumber(int32_t index) const {
  if (index < 0 || index >= kIndexSlotCount) table_.RaiseError(CAIRN_INDEXCORRUPT);
}

int32_t TIndexFile::GetRootPage(int32_t index) const {
  CheckIndexNumber(index);
  return header_.RootPage(index);
}

void TIndexFile::SetRootPage(int32_t index, int32_t page) {
  CheckIndexNumber(index);
  // Setting the same page again does not mark the header, which spares a needless header write.
  if (header_.RootPage(index) == page) return;
  header_.SetRootPage(index, page);
  MarkHeaderDirty();
}

int32_t TIndexFile::GetDataRootPage(int32_t index) const {
  CheckIndexNumber(index);
  return header_.DataRootPage(index);
}

void TIndexFile::SetDataRootPage(int32_t index, int32_t page) {
  CheckIndexNumber(index);
  if (header_.DataRootPage(index) == page) return;
  header_.SetDataRootPage(index, page);
  MarkHeaderDirty();
}

void TIndexFile::SetIndexCount(int32_t count) {
  // The clamp comes before the narrowing to a byte: 256 would otherwise turn into 0, and -1 into
  // 255.
  header_.SetIndexCount(static_cast<uint8_t>(std::clamp(count, 0, kMaxSecondaryIndexes)));
  // The slots past the count are unused, as they are on disk.
  for (int32_t i = header_.IndexCount() + 1; i <= kMaxSecondaryIndexes; ++i) descriptors_[i] = IndexDescriptor();
  MarkHeaderDirty();
}

// Returns the highest secondary slot with a non-zero byte, or 0 if there is none. Gaps do not
// lower it: with slots 1 and 3 filled and 2 blank the result is 3. ValidateHeader then refuses
// slot 2 for its empty name, and a repair removes it because its key size is 0.
int32_t TIndexFile::LastUsedSecondarySlot() const {
  const auto used = [](const IndexDescriptor& descriptor) {
    return std::any_of(descriptor.Bytes().begin(), descriptor.Bytes().end(), [](uint8_t b) { return b != 0; });
  };
  for (int32_t i = kMaxSecondaryIndexes; i >= 1; --i) {
    if (used(descriptors_[i])) return i;
  }
  return 0;
}

const IndexDescriptor& TIndexFile::GetIndexDescriptor(int32_t index) const {
  CheckIndexNumber(index);
  return descriptors_[static_cast<size_t>(index)];
}

// Only the first field is looked at, so any primary index that starts with field -1 counts as the
// default.
bool TIndexFile::IsDefaultPrimaryIndex() const { return descriptors_[0].FieldNumber(0) == -1; }

void TIndexFile::SetIndexDescriptor(int32_t index, const IndexDescriptor& definition) {
  CheckIndexNumber(index);
  IndexDescriptor& target = descriptors_[static_cast<size_t>(index)];
  target = definition;
  target.SetName(definition.Name());
  target.ClearWorkAreas();
  // The old tree was built for the old definition, so the slot lets go of its root.
  header_.SetRootPage(index, 0);
  descriptors_dirty_ = true;
  MarkHeaderDirty();
}

// Takes over only names, field numbers and directions. Key length, flags and the root page stay,
// so the existing tree remains in use and the new fields must yield the same keys as the old ones.
void TIndexFile::UpdateIndexDescriptor(int32_t index, const IndexDescriptor& source) {
  CheckIndexNumber(index);
  IndexDescriptor& target = descriptors_[static_cast<size_t>(index)];
  target.SetName(source.Name());
  for (int32_t i = 0; i < kMaxIndexFields; ++i) {
    target.SetFieldNumber(i, source.FieldNumber(i));
    target.SetFieldDescending(i, source.FieldDescending(i));
  }
  descriptors_dirty_ = true;
}

void TIndexFile::SetPrimaryIndex(const IndexDescriptor& definition) {
  if (!IsDefaultPrimaryIndex()) table_.RaiseError(CAIRN_PRIMARYKEYREDEFINE);
  if (definition.FieldCount() > kMaxIndexFields) table_.RaiseError(CAIRN_INDEXLIMIT);
  for (int32_t i = 0; i < definition.ListedFieldCount(); ++i) {
    const FieldDescriptor* field = data_file_.GetFieldDescriptor(definition.FieldNumber(i));
    // A number with no field descriptor, such as -1 or -2, passes here; only a known BLOB field is
    // refused. The checks all come before the first change, so a refused definition leaves the
    // current primary index as it was.
    if (field && field->Type() == kFieldTypeBlob) table_.RaiseError(CAIRN_SEARCHCOLREQD, "", field->Name());
  }
  IndexDescriptor primary = definition;
  // ValidateHeader accepts a primary index only if it is unnamed and unique, so both are set here
  // whatever the caller passed.
  primary.SetName("");
  primary.SetUnique(true);
  primary.ClearWorkAreas();
  descriptors_[0] = primary;
  header_.SetRootPage(0, 0);
  header_.SetDataRootPage(0, 0);
  descriptors_dirty_ = true;
  MarkHeaderDirty();
}

void TIndexFile::AddIndexDescriptor(const IndexDescriptor& definition) {
  const std::string name = definition.Name();
  if (header_.IndexCount() >= kMaxSecondaryIndexes || definition.FieldCount() > kMaxIndexFields) {
    table_.RaiseError(CAIRN_INDEXLIMIT, name);
  }
  const std::string_view trimmed = TrimName(name);
  // This check also guarantees that name[0] exists for the next one.
  if (trimmed.empty()) table_.RaiseError(CAIRN_INDEXNAMEREQUIRED);
  if (!IsIdentStartChar(name[0])) table_.RaiseError(CAIRN_INVALIDINDEXNAME, name);
  for (int32_t i = 1; i <= header_.IndexCount(); ++i) {
    // Names are compared trimmed and in upper case, so "ByName" and "BYNAME" clash. Slot 0 is left
    // out, as the primary index has no name.
    if (UpperCaseName(TrimName(descriptors_[i].Name())) == UpperCaseName(trimmed)) {
      table_.RaiseError(CAIRN_INDEXEXISTS, name);
    }
  }
  for (int32_t i = 0; i < definition.ListedFieldCount(); ++i) {
    const FieldDescriptor* field = data_file_.GetFieldDescriptor(definition.FieldNumber(i));
    if (field && field->Type() == kFieldTypeBlob) table_.RaiseError(CAIRN_SEARCHCOLREQD, name, field->Name());
  }
  // Secondary slots are filled without gaps, so the next one follows from the count: with 2
  // indexes the new one goes to slot 3.
  const int32_t slot = header_.IndexCount() + 1;
  IndexDescriptor added = definition;
  added.ClearWorkAreas();
  descriptors_[static_cast<size_t>(slot)] = added;
  header_.SetIndexCount(static_cast<uint8_t>(slot));
  header_.SetRootPage(slot, 0);
  header_.SetDataRootPage(slot, 0);
  descriptors_dirty_ = true;
  MarkHeaderDirty();
}

// What happens depends on the slot. A secondary index with remove set is taken out and the later
// ones move down; the primary goes back to the default definition, whatever remove says; otherwise
// only the root page is dropped and the definition stays. The pages of the tree are not put on the
// free list here.
void TIndexFile::DeleteIndexDescriptor(int32_t index, bool remove) {
  CheckIndexNumber(index);
  const int32_t count = header_.IndexCount();
  if (remove && index >= 1 && index <= kMaxSecondaryIndexes) {
    // Definition and both roots move together, or an index would end up with another one's tree.
    // Deleting 2 of 4 moves 3 to 2 and 4 to 3. Index numbers above the deleted one are therefore
    // out of date after this call.
    for (int32_t i = index; i < kMaxSecondaryIndexes; ++i) {
      descriptors_[i] = descriptors_[i + 1];
      header_.SetRootPage(i, header_.RootPage(i + 1));
      header_.SetDataRootPage(i, header_.DataRootPage(i + 1));
    }
    descriptors_[kMaxSecondaryIndexes] = IndexDescriptor();
    header_.SetRootPage(kMaxSecondaryIndexes, 0);
    header_.SetDataRootPage(kMaxSecondaryIndexes, 0);
    if (count > 0) header_.SetIndexCount(static_cast<uint8_t>(count - 1));
  } else if (index == 0) {
    if (!IsDefaultPrimaryIndex()) {
      header_.SetRootPage(0, 0);
      descriptors_[0] = MakeDefaultPrimaryDescriptor();
    }
  } else {
    header_.SetRootPage(index, 0);
  }
  descriptors_dirty_ = true;
  MarkHeaderDirty();
}

bool TIndexFile::IndexExists(std::string_view name) const {
  const std::string wanted = UpperCaseName(TrimName(name));
  // Slot 0 is searched too, and its name is empty, so an empty name is found there. The full-text
  // slot is not searched.
  for (int32_t i = 0; i <= std::min<int32_t>(header_.IndexCount(), kMaxSecondaryIndexes); ++i) {
    if (UpperCaseName(TrimName(descriptors_[i].Name())) == wanted) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Pages

Pinned<TPage> TIndexFile::AllocatePage(uint8_t index) {
  // A page of a tree or a parameter chain is not free, whatever the list says.
  return AllocateBuffer<TPage>(index, [](const TPage& page) { return page.IsFree() ? page.GetNextPage() : -1; });
}

void TIndexFile::FreePage(TPage& page) {
  // A parameter page keeps no type of its own once free: its type would say it is in use.
  if (page.GetPageType() == kParameterPage) page.SetPageType(kLeafPage);
  page.SetKeyCount(0);
  page.SetPriorPage(0);
  // The page takes the old head as its link before SetFreePageHead replaces it; the other way
  // round it would link to itself and the rest of the list would be lost. Freeing page 3 with the
  // head at 7 gives 3 -> 7 and a head of 3.
  page.SetNextPage(header_.FirstFree());
  page.SetDirty(true);
  SetFreePageHead(page.BufferNumber());
}

// ---------------------------------------------------------------------------------------------
// Header checks

int32_t TIndexFile::FieldKeySum(const IndexDescriptor& descriptor) const {
  int32_t sum = 0;
  for (int32_t i = 0; i < descriptor.ListedFieldCount(); ++i) {
    const int16_t number = descriptor.FieldNumber(i);
    if (number == -1) {
      sum += 5;
    } else if (number == -2) {
      sum += 17;
    } else {
      const FieldDescriptor* field = data_file_.GetFieldDescriptor(number);
      if (!field) return 0;
      sum += static_cast<int32_t>(FieldKeySize(field->Type(), field->FieldSize())) + 1;
    }
  }
  return sum;
}

void TIndexFile::ValidateHeader() {
  // The checks below rely on this call not returning: field, for one, is used straight after the
  // test for null.
  const auto fail = [this] { table_.RaiseError(CAIRN_HEADERCORRUPT); };
  if (!ValidLink(header_.FirstFree())) fail();
  CheckFileWithinNextNumber();
  CheckFreeHead(PageImageIsFree);
  if (header_.IndexCount() > kMaxSecondaryIndexes) fail();
  // A count below the descriptors would drop indexes unseen; one above them counts empty slots.
  if (header_.IndexCount() != LastUsedSecondarySlot()) fail();
  const int32_t usable = GetDiskBufferSize() - static_cast<int32_t>(page_header::kSize);
  std::set<std::string> names;
  auto check_fields = [&](const IndexDescriptor& descriptor, bool full_text) {
    const int32_t listed = descriptor.ListedFieldCount();
    // Only the full-text index may have no fields, which is how a new file starts out.
    if (!full_text && (descriptor.FieldCount() < 1 || descriptor.FieldCount() > kMaxIndexFields)) fail();
    if (descriptor.FieldCount() > kMaxIndexFields || descriptor.FieldCount() != listed) fail();
    for (int32_t i = listed; i < kMaxIndexFields; ++i) {
      // A number behind the end of the list would belong to no key, so the unused places must hold
      // 0.
      if (descriptor.FieldNumber(i) != 0) fail();
    }
    for (int32_t i = 0; i < listed; ++i) {
      const int16_t number = descriptor.FieldNumber(i);
      if (full_text) {
        const FieldDescriptor* field = number > 0 ? data_file_.GetFieldDescriptor(number) : nullptr;
        if (!field) fail();
        const bool text = field->Type() == kFieldTypeString;
        const bool memo = field->Type() == kFieldTypeBlob && field->Subtype() == kSubtypeMemo;
        if (!text && !memo) fail();
        continue;
      }
      if (number == -1 || number == -2) continue;
      const FieldDescriptor* field = number > 0 ? data_file_.GetFieldDescriptor(number) : nullptr;
      if (!field || field->Type() == kFieldTypeBlob) fail();
    }
  };
  for (int32_t i = 0; i <= header_.IndexCount(); ++i) {
    const IndexDescriptor& descriptor = descriptors_[i];
    const std::string name = descriptor.Name();
    if (i == 0) {
      if (!name.empty() || !descriptor.Unique() || descriptor.FieldNumber(0) == 0) fail();
    } else {
      if (name.empty() || !IsIdentStartChar(name[0]) || name.size() > index_descriptor::kNameLength) fail();
      // The insert fails when the same trimmed upper-case name came up in an earlier slot.
      if (!names.insert(UpperCaseName(TrimName(name))).second) fail();
    }
    check_fields(descriptor, false);
    const int32_t sum = FieldKeySum(descriptor);
    // The limit of a third lets at least three such keys fit into the space behind the page
    // header. With 4000 usable bytes a sum of 1333 passes this part and 1334 does not.
    if (sum < 1 || sum > kMaxKeySize || sum > usable / 3) fail();
    // For a field sum of 5 the stored length must be 5 if the index is unique and 9 if it is not.
    if (descriptor.KeyLength() != sum + (descriptor.Unique() ? 0 : 4)) fail();
    if (descriptor.CompressionByte() > 3) fail();
    if (!ValidLink(header_.RootPage(i)) || !ValidLink(header_.DataRootPage(i))) fail();
  }
  const IndexDescriptor& full_text = descriptors_[kFullTextIndex];
  if (full_text.Name() != kFullTextIndexName || full_text.KeyLength() != kFullTextKeyLength ||
      full_text.Compression() != TIndexCompression::icFull || !full_text.NoKeyStatistics()) {
    fail();
  }
  check_fields(full_text, true);
  if (!ValidLink(header_.RootPage(kFullTextIndex)) || !ValidLink(header_.DataRootPage(kFullTextIndex))) {
    fail();
  }
}

// Goes through much the same rules as ValidateHeader but notes each breach instead of stopping at
// the first. With verify_only set the file's header and descriptors are not changed. The result is
// false if anything was noted, even when it has been repaired.
bool TIndexFile::VerifyRepairHeader(const HeaderLog& log, bool verify_only) {
  bool clean = true;
  const std::string fixed = verify_only ? "" : ", error fixed";
  auto note = [&](const std::string& text) {
    // Set even when there is no log, because it decides both the result and whether the repair is
    // marked for writing.
    clean = false;
    if (log) log(text);
  };
  const int32_t usable = GetDiskBufferSize() - static_cast<int32_t>(page_header::kSize);
  std::vector<int32_t> removals;

  // What the open mended to get at the descriptors comes first; the trees are rebuilt.
  ReportMended(note, verify_only);
  // A count below the pages held hands out a page in use; one above them makes the file look full
  // (or, past the file, holds pages that were never written).
  const int64_t pages = BuffersInFile();
  if (pages + 1 != header_.NextNumber()) {
    note(kPageCountLine + fixed);
    // Numbers start at 1, so a file of 10 pages has 11 as its next number. The cap is applied
    // before the 1 is added, which keeps the result within an int32_t.
    if (!verify_only) header_.SetNextNumber(static_cast<int32_t>(std::min<int64_t>(pages, INT32_MAX - 1) + 1));
  }
  if (!ValidLink(header_.FirstFree())) note("Invalid free index page pointer" + fixed);
  // The descriptors are what the indexes were; the count follows them, and the trees of any index
  // the count left out are rebuilt with the others.
  const int32_t secondaries = LastUsedSecondarySlot();
  if (header_.IndexCount() != secondaries) {
    note("Invalid secondary index count of " + std::to_string(header_.IndexCount()) + fixed);
    if (!verify_only) header_.SetIndexCount(static_cast<uint8_t>(secondaries));
  }

  auto repair_fields = [&](IndexDescriptor& descriptor, const std::string& name, bool full_text) {
    int32_t i = 0;
    while (i < descriptor.ListedFieldCount()) {
      const int16_t number = descriptor.FieldNumber(i);
      bool valid;
      const FieldDescriptor* field = number > 0 ? data_file_.GetFieldDescriptor(number) : nullptr;
      if (full_text) {
        valid = field && (field->Type() == kFieldTypeString ||
                          (field->Type() == kFieldTypeBlob && field->Subtype() == kSubtypeMemo));
      } else {
        valid = number == -1 || number == -2 || (field && field->Type() != kFieldTypeBlob);
      }
      if (valid) {
        ++i;
        continue;
      }
      note("Invalid field number " + std::to_string(number) + " in index " + name +
           (verify_only ? std::string() : std::string(", error fixed and field removed from index")));
      if (verify_only) {
        // Nothing is removed in a verify run, so the loop has to step past the bad entry itself.
        ++i;
        continue;
      }
      // The later fields move down with their directions, and i stays put so the one that moved in
      // is checked next. For 4, 99, 7 with 99 unknown, the list becomes 4, 7 and position 1 is
      // looked at again, now holding 7. The field count is put right further down.
      for (int32_t j = i; j + 1 < kMaxIndexFields; ++j) {
        descriptor.SetFieldNumber(j, descriptor.FieldNumber(j + 1));
        descriptor.SetFieldDescending(j, descriptor.FieldDescending(j + 1));
      }
      descriptor.SetFieldNumber(kMaxIndexFields - 1, 0);
      descriptor.SetFieldDescending(kMaxIndexFields - 1, false);
    }
    const int32_t listed = descriptor.ListedFieldCount();
    // The list ends at its first 0; a number after it is no field of the index.
    for (int32_t j = listed + 1; j < kMaxIndexFields; ++j) {
      const int16_t number = descriptor.FieldNumber(j);
      if (number == 0) continue;
      note("Invalid field number " + std::to_string(number) + " in index " + name +
           (verify_only ? std::string() : std::string(", error fixed and field removed from index")));
      if (!verify_only) {
        descriptor.SetFieldNumber(j, 0);
        descriptor.SetFieldDescending(j, false);
      }
    }
    if (descriptor.FieldCount() != listed) {
      note("Invalid key field count of " + std::to_string(descriptor.FieldCount()) + " for index " + name + fixed);
      if (!verify_only) descriptor.SetFieldCount(static_cast<uint8_t>(listed));
    }
  };

  std::set<std::string> names;
  for (int32_t i = 0; i <= secondaries; ++i) {
    IndexDescriptor& descriptor = descriptors_[i];
    std::string name = descriptor.Name();
    if (i == 0) {
      if (!name.empty() || !descriptor.Unique() || descriptor.FieldNumber(0) == 0) {
        note("Invalid primary index definition" + fixed);
        if (!verify_only) {
          if (descriptor.FieldNumber(0) == 0) {
            descriptor = MakeDefaultPrimaryDescriptor();
          } else {
            descriptor.SetName("");
            descriptor.SetUnique(true);
          }
        }
      }
    } else {
      if (name.empty() || !IsIdentStartChar(name[0])) {
        note("Invalid index name for index " + name + fixed);
        // The prefix gives an empty name a first character, so it becomes "_". The cut keeps the
        // longer name within its field.
        if (!verify_only) descriptor.SetName(("_" + name).substr(0, index_descriptor::kNameLength));
      } else if (name.size() > index_descriptor::kNameLength) {
        note("Invalid index name (too long) for index " + name + fixed);
        if (!verify_only) descriptor.SetName(name.substr(0, index_descriptor::kNameLength));
      }
      // The name is read again from the descriptor, so a name just mended is also tested for
      // duplicates. A second "ByName" becomes "_ByName" and joins the set, so later slots are
      // compared with it too.
      if (!names.insert(UpperCaseName(TrimName(descriptor.Name()))).second) {
        note("Duplicate index name for index " + descriptor.Name() + fixed);
        if (!verify_only) {
          descriptor.SetName(("_" + descriptor.Name()).substr(0, index_descriptor::kNameLength));
          names.insert(UpperCaseName(TrimName(descriptor.Name())));
        }
      }
      name = descriptor.Name();
    }
    repair_fields(descriptor, name, false);
    // Computed after the bad fields are gone, so an index that still has usable fields can
    // survive. One that lost its only field has a sum of 0 and is removed.
    const int32_t sum = FieldKeySum(descriptor);
    if (sum < 1 || sum > kMaxKeySize || sum > usable / 3) {
      note("Invalid key size of " + std::to_string(sum) + " for index " + name +
           (verify_only ? std::string() : std::string(", error fixed and index removed")));
      // Only remembered here, since deleting now would shift the slots this loop is still going
      // through.
      removals.push_back(i);
    } else if (i != 0 && descriptor.KeyLength() == sum + (descriptor.Unique() ? 4 : 0)) {
      // The stored length is the one of the other setting of the unique flag: the flag was damaged,
      // not the length. Setting the length instead would make a non-unique index unique, and the
      // rebuild would then delete every record whose key another one holds.
      note("Invalid unique flag for index " + name + fixed);
      if (!verify_only) descriptor.SetUnique(!descriptor.Unique());
    } else if (descriptor.KeyLength() != sum + (descriptor.Unique() ? 0 : 4)) {
      note("Invalid key size of " + std::to_string(descriptor.KeyLength()) + " for index " + name + fixed);
      if (!verify_only) descriptor.SetKeyLength(static_cast<uint16_t>(sum + (descriptor.Unique() ? 0 : 4)));
    }
    // The leaves of an unknown compression do not read; the rebuild writes them uncompressed.
    if (descriptor.CompressionByte() > static_cast<uint8_t>(TIndexCompression::icFull)) {
      note("Invalid key compression of " + std::to_string(descriptor.CompressionByte()) + " for index " + name + fixed);
      if (!verify_only) descriptor.SetCompression(TIndexCompression::icNone);
    }
    // Bad root links are only noted here; new roots come from the rebuild.
    if (!ValidLink(header_.RootPage(i))) note("Invalid root page pointer for index " + name + fixed);
    if (!ValidLink(header_.DataRootPage(i))) note("Invalid data root page pointer for index " + name + fixed);
  }

  IndexDescriptor& full_text = descriptors_[kFullTextIndex];
  if (full_text.Name() != kFullTextIndexName || full_text.KeyLength() != kFullTextKeyLength ||
      full_text.Compression() != TIndexCompression::icFull || !full_text.NoKeyStatistics()) {
    note("Invalid index definition for index " + full_text.Name() + fixed);
    if (!verify_only) {
      full_text.SetName(kFullTextIndexName);
      full_text.SetKeyLength(kFullTextKeyLength);
      full_text.SetCompression(TIndexCompression::icFull);
      full_text.SetNoKeyStatistics(true);
    }
  }
  repair_fields(full_text, full_text.Name(), true);
  if (!ValidLink(header_.RootPage(kFullTextIndex))) {
    note("Invalid root page pointer for index " + full_text.Name() + fixed);
  }
  if (!ValidLink(header_.DataRootPage(kFullTextIndex))) {
    note("Invalid data root page pointer for index " + full_text.Name() + fixed);
  }

  // A repair that found nothing leaves the file as it is: not even its change count moves.
  if (!verify_only && (!clean || header_.Version() != kTableFormatVersion)) {
    // Goes from the highest slot down because each removal moves the later slots. Removing 2
    // before 4 would put the old 5 in slot 4 and delete the wrong index. Slot 0, if listed, comes
    // last and gets the default primary definition.
    for (auto it = removals.rbegin(); it != removals.rend(); ++it) DeleteIndexDescriptor(*it, true);
    // An outdated version is brought up to date even if nothing else was wrong, and the result is
    // still true in that case.
    header_.SetVersion(kTableFormatVersion);
    descriptors_dirty_ = true;
    MarkHeaderDirty();
  }
  return clean;
}

}  // namespace cairn
