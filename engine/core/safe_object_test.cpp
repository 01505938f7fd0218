/*
 * Checks that validation follows an object's lifetime, its exact tag, and whether its address was
 * ever registered.
 */
#include "engine/core/safe_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/data_engine.h"

namespace cairn {
namespace {

class Tagged : public TSafeObject {
 public:
  using TSafeObject::SetTagForTest;
};

TEST(SafeObjectTest, ValidOnlyWhileAliveWithTheBuiltInTag) {
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));
  auto object = std::make_unique<Tagged>();
  EXPECT_EQ(object->Tag(), kDefaultEngineSignature);
  EXPECT_TRUE(TSafeObject::IsValid(object.get()));

  object->SetTagForTest("CAIRN_SIGX");
  EXPECT_FALSE(TSafeObject::IsValid(object.get()));
  // One trailing space must be enough to fail, which rules out a prefix match.
  object->SetTagForTest(std::string(kDefaultEngineSignature) + " ");
  EXPECT_FALSE(TSafeObject::IsValid(object.get()));
  object->SetTagForTest(kDefaultEngineSignature);
  EXPECT_TRUE(TSafeObject::IsValid(object.get()));

  const TSafeObject* gone = object.get();
  object.reset();
  EXPECT_FALSE(TSafeObject::IsValid(gone));  // answered without touching the freed object
}

TEST(SafeObjectTest, AForeignAddressIsNotValid) {
  // Storage of the right size and alignment in which no constructor ran, so the address is not in
  // the live set.
  alignas(TSafeObject) unsigned char bytes[sizeof(TSafeObject)] = {};
  EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(bytes)));
}

}  // namespace
}  // namespace cairn
