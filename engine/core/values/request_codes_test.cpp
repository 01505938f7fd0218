/*
 * Compares RequestName with sample codes, with numbers that have no name, and with the whole of
 * RequestCodeTable, whose order, uniqueness and spelling are checked as well. Lookup and table are
 * thus held to the same content.
 */
#include "engine/core/values/request_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace cairn {
namespace {

TEST(RequestCodes, NamesOfCodesFromEveryGroup) {
  const struct {
    uint16_t code;
    std::string_view name;
  } cases[] = {
      {0, "REQUEST_CONNECTPARAMS"},
      {1, "REQUEST_PING"},
      {41, "REQUEST_DELALLMEMTABLES"},
      {50, "REQUEST_GETTABLENAMES"},
      {133, "REQUEST_RESTORE"},
      {451, "REQUEST_TABLESIZE"},
      {770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
      {780, "REQUEST_CALLBACKRESPONSE"},
      {820, "REQUEST_FREESTMT"},
      {901, "REQUEST_GETPROCNAMES"},
      {1110, "REQUEST_STARTSERVER"},
      {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
      {1251, "REQUEST_PROCEDURE"},
      {1360, "REQUEST_DELETERECORDBLOCK"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestName(c.code), c.name) << c.code;
}

TEST(RequestCodes, UnnamedCodesGiveEmptyText) {
  // Covers the nameless 840, two gaps just after code 1, the number just past the highest code and
  // the largest 16-bit value.
  for (uint16_t code : {uint16_t{840}, uint16_t{5}, uint16_t{2}, uint16_t{1361}, uint16_t{65535}})
    EXPECT_TRUE(RequestName(code).empty()) << code;
  EXPECT_EQ(kRequestChangeOwnPassword, 840);
}

TEST(RequestCodes, TableIsSortedDistinctAndWellFormed) {
  std::set<uint16_t> codes;
  std::set<std::string_view> names;
  uint16_t previous = 0;
  // The first code is 0, equal to the starting value of previous, so comparing it would fail the
  // strict less-than.
  bool first = true;
  for (const auto& entry : RequestCodeTable()) {
    if (!first) {
      EXPECT_LT(previous, entry.Code);
    }
    first = false;
    previous = entry.Code;
    EXPECT_LE(entry.Code, kMaxRequestCode);
    EXPECT_TRUE(codes.insert(entry.Code).second);
    EXPECT_TRUE(names.insert(entry.Name).second) << entry.Name;
    ASSERT_GT(entry.Name.size(), 8u);
    EXPECT_EQ(entry.Name.substr(0, 8), "REQUEST_");
    // std::isupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    for (char ch : entry.Name) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch)) || ch == '_') << entry.Name;
    EXPECT_EQ(RequestName(entry.Code), entry.Name);
  }
  EXPECT_EQ(codes.count(840), 0u);
  // Adding or removing a named code means changing this number.
  EXPECT_EQ(RequestCodeTable().size(), 153u);
}

}  // namespace
}  // namespace cairn
