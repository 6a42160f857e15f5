// The pool and shared wrappers used from several threads (run under ThreadSanitizer too):
// an idle object is never handed to two threads, and one wrapper or list shared by several
// threads serialises its operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "element/element.h"
#include "element/pool.h"
#include "frame/module.h"
#include "frame/settings.h"
#include "support/dom_helpers.h"

namespace tessel {
namespace {

constexpr int kThreads = 4;

// Starts kThreads threads, passes each its index from 0 to kThreads minus 1, and joins all of them
// before returning.
template <class Work>
void RunThreads(Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& th : threads) th.join();
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pooling is switched on for each test; TearDown clears the idle pools and then restores the
    // previous setting.
    wasOn_ = PoolingEnabled();
    SetPoolingEnabled(true);
  }
  void TearDown() override {
    ClearUnusedPools();
    SetPoolingEnabled(wasOn_);
  }

 private:
  bool wasOn_ = false;
};

TEST_F(ThreadsTest, IdleObjectsGoToOneThreadAtATime) {
  std::atomic<int> clashes{0};
  RunThreads([&](int t) {
    Bstr key(u"owner");
    for (int i = 0; i < 3000; ++i) {
      ComPtr<ISRCAttributs> list;
      // Every third list comes from the class factory and the others from MakeAttributs, so both
      // ways of creating a list run concurrently.
      if (i % 3 == 0)
        AttributsClassObject()->CreateInstance(nullptr, IID_ISRCAttributs, list.ReleaseAndGetVoidAddress());
      else
        list = MakeAttributs();
      // The value pairs the thread's letter with the loop index as a second code unit, so it
      // differs for each thread and each round.
      Bstr mine(std::u16string(1, static_cast<char16_t>(u'A' + t)) + std::u16string(1, static_cast<char16_t>(i)));
      list->AddAttribut(key, mine);
      std::this_thread::yield();
      Bstr name, seen;
      // A list handed to two threads at once would show another thread's value or a second entry,
      // and either counts as a clash.
      if (list->GetFirstAttribut(&name, &seen) != S_OK || seen.View() != mine.View() ||
          list->GetNextAttribut(&name, &seen) != S_FALSE)
        ++clashes;
      // Thread 0 clears the idle pools every 500 rounds while the other threads keep creating and
      // releasing lists.
      if (t == 0 && i % 500 == 0) ClearUnusedPools();
    }
  });
  EXPECT_EQ(clashes.load(), 0);
  // However many lists were released, the pool keeps no more than kCapacity idle objects.
  EXPECT_LE(PoolOf(PoolKind::Attributs).Size(), CSRCPool::kCapacity);
}

TEST_F(ThreadsTest, SharedAttributeListSerialisesItsOperations) {
  auto shared = MakeAttributs();
  RunThreads([&](int t) {
    for (int i = 0; i < 500; ++i) {
      // Each thread uses ten names, its letter plus a digit. Repeated names replace their entry,
      // so the list ends with 4 × 10 = 40 entries.
      Bstr name(std::u16string(1, static_cast<char16_t>(u'a' + t)) + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
      shared->AddAttribut(name, name);
      Bstr value;
      shared->GetAttribut(name, &value);
    }
  });
  int entries = 0;
  Bstr name, value;
  for (HRESULT hr = shared->GetFirstAttribut(&name, &value); hr == S_OK; hr = shared->GetNextAttribut(&name, &value))
    ++entries;
  EXPECT_EQ(entries, kThreads * 10);
}

TEST_F(ThreadsTest, SharedWrapperAndListFromSeveralThreads) {
  std::u16string xml = u"<root>";
  constexpr int kItems = 400;
  // Each id is one distinct code unit counting up from 0x4E00, so the ids compare as single units.
  for (int i = 0; i < kItems; ++i) xml += u"<v id='" + std::u16string(1, static_cast<char16_t>(0x4E00 + i)) + u"'/>";
  xml += u"</root>";
  auto doc = test::LoadXml(xml);
  auto root = MakeElement(test::DocumentElement(doc.Get()).Get());
  ComPtr<IUnknown> unk;
  ASSERT_EQ(root->GetFirstChildList(Bstr(u"v"), &unk), S_OK);
  auto list = unk.As<ISRCElementList>();

  std::vector<std::vector<std::u16string>> seen(kThreads);
  RunThreads([&](int t) {
    ComPtr<IUnknown> item;
    // All threads share one list cursor and must each get different nodes, while the shared root
    // wrapper is read and written at the same time.
    while (list->GetNext(&item) == S_OK) {
      Bstr id;
      item.As<ISRCElement>()->GetAttributeValue(Bstr(u"id"), &id);
      seen[t].emplace_back(id.View());
      Bstr name;
      root->GetElementName(&name);
      root->SetAttribute(Bstr(u"last"), id);
      ComPtr<IUnknown> parent;
      item.As<ISRCElement>()->GetParent(&parent);
    }
  });
  std::vector<std::u16string> all;
  for (auto& s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  // Taken together, the threads must have seen all 400 ids.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // no node handed out twice
}

}  // namespace
}  // namespace tessel
