/*
 * Tests TBaseObject and TContainer. An object given an owner registers with it on construction and
 * leaves it on destruction. A container releases the objects it still holds, last added first.
 * Remove detaches without releasing.
 */
#include "types/base_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta {
namespace {

// Notes the order in which objects are released.
class Tracked : public TBaseObject {
 public:
  Tracked(int value, TContainer* owner, std::vector<int>& released)
      : TBaseObject(value, owner), released_(released) {}
  // Records Value at destruction so that tests can check the release order.
  ~Tracked() override { released_.push_back(Value()); }

 private:
  std::vector<int>& released_;
};

TEST(BaseObject, RegistersForItsLifetime) {
  std::vector<int> released;
  TContainer list;
  // Allocated with new and not deleted by the test, so the container is left to release them.
  auto* a = new Tracked(1, &list, released);
  auto* b = new Tracked(2, &list, released);
  EXPECT_EQ(2, list.Count());
  EXPECT_EQ(a, list.Items(0));
  EXPECT_EQ(b, list.Items(1));
  EXPECT_EQ(nullptr, list.Items(2));
  EXPECT_EQ(nullptr, list.Items(-1));
  // The base destructor takes the object out of its owner.
  delete a;  // leaves the list by itself
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(b, list.Items(0));
  Tracked standalone(3, nullptr, released);
  EXPECT_EQ(nullptr, standalone.Owner());
  EXPECT_EQ(1, list.Count());
}

TEST(BaseObject, ContainerReleasesLastFirst) {
  std::vector<int> released;
  {
    TContainer list;
    // No pointer is kept; closing the block destroys the list, which releases 3, 2, then 1.
    for (int i = 1; i <= 3; ++i) new Tracked(i, &list, released);
  }
  EXPECT_EQ((std::vector<int>{3, 2, 1}), released);
}

TEST(BaseObject, RemoveForgetsWithoutReleasing) {
  std::vector<int> released;
  TContainer list;
  Tracked* a = new Tracked(1, &list, released);
  list.Remove(a);
  list.Remove(a);  // absent: nothing happens
  EXPECT_EQ(0, list.Count());
  EXPECT_TRUE(released.empty());
  // Add registers the object again, and Clear releases it.
  list.Add(a);
  list.Clear();
  EXPECT_EQ((std::vector<int>{1}), released);
  EXPECT_EQ(0, list.Count());
}

}  // namespace
}  // namespace corvanta
