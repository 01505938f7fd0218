// The window of record buffers against a simple model over long random runs: whatever the
// moves, edits and window sizes, the active record is the model's current record and every
// row of a grid-like link shows the records around it in order.
#include <gtest/gtest.h>

#include <random>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset_test_support.h"

namespace platform {
namespace {

using testing_support::LinkedRecorder;
using testing_support::MakeDataSet;
using testing_support::RecordingLink;

// Drives a dataset and a plain list of IDs through the same random moves and edits and compares
// the two after each step. The model keeps the expected IDs in record order and the index of the
// current one; the test updates both sides, then the checker compares the count, the current
// record and the rows the link shows. An ID is taken from a rising counter and not reused, so it
// identifies one record. The seeds are fixed, so a failure can be repeated from its step number.
struct Model {
  std::vector<int> ids;
  int position = 0;  // meaningful while ids is not empty
};

void CheckAgainstModel(TDataSet& ds, RecordingLink& link, const Model& model, int step) {
  const int n = static_cast<int>(model.ids.size());
  ASSERT_EQ(ds.RecordCount(), n) << "step " << step;
  ASSERT_EQ(ds.IsEmpty(), n == 0) << "step " << step;
  if (n == 0) return;
  ASSERT_EQ(ds.FieldByName("ID").AsInteger(), model.ids[static_cast<size_t>(model.position)]) << "step " << step;
  // Read once before the loop, because the loop moves the link's active record to look at other
  // rows.
  int active_row = link.ActiveRecord();
  ASSERT_GE(active_row, 0) << "step " << step;
  ASSERT_LT(active_row, link.BufferCount()) << "step " << step;
  ASSERT_LE(link.RecordCount(), link.BufferCount()) << "step " << step;
  for (int row = 0; row < link.RecordCount(); ++row) {
    // Rows are placed relative to the current record: with position 5 and active row 2, row 0 must
    // show index 3 and row 4 index 7.
    int index = model.position - active_row + row;
    ASSERT_TRUE(index >= 0 && index < n) << "step " << step << " row " << row;
    link.SetActiveRecord(row);
    int shown = ds.FieldByName("ID").AsInteger();
    // Put back before the assertion, since a failing ASSERT leaves the function at once and would
    // leave the link on the wrong row.
    link.SetActiveRecord(active_row);
    ASSERT_EQ(shown, model.ids[static_cast<size_t>(index)]) << "step " << step << " row " << row;
  }
  // A window that could hold more records than it shows must be showing all there are.
  if (link.RecordCount() < link.BufferCount()) {
    ASSERT_EQ(link.RecordCount(), n) << "step " << step;
  }
}

TEST(DataSetWindow, FollowsAModelOverRandomRuns) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    Model model;
    std::vector<std::vector<Variant>> rows;
    int next_id = 1;
    // The loop leaves next_id at 13, the first ID that a later insert, append or edit takes.
    for (; next_id <= 12; ++next_id) {
      rows.push_back({next_id});
      model.ids.push_back(next_id);
    }
    auto ds = MakeDataSet({{"ID", ftInteger}}, rows);
    LinkedRecorder view(*ds);
    RecordingLink& link = view.link;
    // Gives 0 to count - 1. The count must be above zero, so cases that pass the number of records
    // leave first when there are none.
    auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };

    for (int step = 0; step < 1500; ++step) {
      const int n = static_cast<int>(model.ids.size());
      switch (pick(11)) {
        case 0:
          ds->First();
          model.position = 0;
          break;
        case 1:
          ds->Last();
          model.position = std::max(n - 1, 0);
          break;
        case 2:
        case 3: {
          // Ranges from -4 to 4; a distance of 0 must move nothing, and neither end flag is
          // checked for it.
          int distance = pick(9) - 4;
          int moved = ds->MoveBy(distance);
          if (n > 0) {
            // With 12 records, position 10 and distance 4, the target is 11, the move counts 1,
            // and Eof is expected because 14 is past 11. A distance of 1 lands on the last record
            // without passing it, so Eof must be false.
            int target = std::clamp(model.position + distance, 0, n - 1);
            ASSERT_EQ(moved, target - model.position) << "step " << step;
            if (distance > 0) {
              ASSERT_EQ(ds->Eof(), model.position + distance > n - 1) << "step " << step;
            } else if (distance < 0) {
              ASSERT_EQ(ds->Bof(), model.position + distance < 0) << "step " << step;
            }
            model.position = target;
          }
          break;
        }
        case 4:
          ds->Insert();
          ds->FieldByName("ID").SetAsInteger(next_id);
          ds->Post();
          // The new record goes in front of the current one and becomes current, so position keeps
          // its value.
          model.ids.insert(model.ids.begin() + (n == 0 ? 0 : model.position), next_id++);
          break;
        case 5:
          ds->Append();
          ds->FieldByName("ID").SetAsInteger(next_id);
          ds->Post();
          model.ids.push_back(next_id++);
          model.position = static_cast<int>(model.ids.size()) - 1;
          break;
        case 6:
          if (n == 0) break;
          ds->Delete();
          model.ids.erase(model.ids.begin() + model.position);
          // The record after the deleted one takes its index; after deleting the last, position
          // steps back by one. An emptied list gives -1 here, which the next line raises to 0.
          model.position = std::min(model.position, static_cast<int>(model.ids.size()) - 1);
          model.position = std::max(model.position, 0);
          break;
        case 7:
          if (n == 0) break;
          model.position = pick(n);
          ASSERT_TRUE(ds->Locate("ID", model.ids[static_cast<size_t>(model.position)], {}));
          break;
        case 8:
          link.SetBufferCount(1 + pick(6));
          break;
        case 9:
          // The window may change size while a record is being inserted.
          ds->Insert();
          link.SetBufferCount(1 + pick(6));
          // The model is left alone: after the cancel the former current record must be active
          // again, whatever the new window size.
          ds->Cancel();
          break;
        case 10:
          if (n == 0) break;
          ds->Edit();
          ds->FieldByName("ID").SetAsInteger(next_id);
          ds->Post();
          model.ids[static_cast<size_t>(model.position)] = next_id++;
          break;
      }
      CheckAgainstModel(*ds, link, model, step);
      // An ASSERT inside the checker ends only the checker, so the test has to stop itself here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace platform
