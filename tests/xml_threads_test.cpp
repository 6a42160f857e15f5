// Threads: documents on different threads at once, and the nodes of one document used from
// several threads (each call takes the document's lock). Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "xml_dom_helpers.h"

namespace tessel::test {
namespace {

// For n=2 this builds "<r><v name='n0'><c>0</c></v><v name='n1'><c>1</c></v></r>": each v is named
// n<i> and has a c holding i.
std::string Records(int n) {
  std::string xml = "<r>";
  for (int i = 0; i < n; ++i) xml += "<v name='n" + std::to_string(i) + "'><c>" + std::to_string(i) + "</c></v>";
  return xml + "</r>";
}

// Four threads each run ten rounds on documents of their own. Failures are tallied in an atomic
// and checked only after every thread has joined.
TEST(XmlThreads, DocumentsOnDifferentThreads) {
  TempDir dir;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        auto doc = Parse(Records(200));
        // Among the 200 records exactly one v is named n150, so any length other than 1 counts as
        // a failure.
        auto list = SelectAll(doc.Get(), "//v[@name=\"n150\"]");
        LONG n = 0;
        list->get_length(&n);
        auto v = SelectOne(doc.Get(), "//v[last()]");
        AsElement(v.Get())->setAttribute(Bstr("t"), Bstr(std::to_string(t)));
        // Each thread writes its own file name, so saves and loads from different threads never
        // touch the same path.
        std::string path = dir.File("t" + std::to_string(t) + ".xml");
        if (n != 1 || doc->save(Bstr(path)) != S_OK) ++failures;
        auto again = NewDoc();
        VARIANT_BOOL ok;
        if (again->load(Bstr(path), &ok) != S_OK) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// The document and its node list are shared by all four threads. Every handle is made and dropped
// inside a thread.
TEST(XmlThreads, NodesOfOneDocumentFromSeveralThreads) {
  auto doc = Parse(Records(100));
  auto list = SelectAll(doc.Get(), "//v");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // Each thread works on its own elements, through handles it makes and drops.
        for (int i = t; i < 100; i += 4) {
          ComPtr<IXMLDOMNode> node;
          // Thread t takes indices t, t+4, t+8 and so on. For instance, thread 1 handles 1, 5, 9,
          // …, so no two threads edit the same v.
          list->get_item(i, &node);
          auto e = AsElement(node.Get());
          Bstr name;
          e->getAttribute(Bstr("name"), &name);
          e->setAttribute(Bstr("round"), Bstr(std::to_string(round)));
          auto c = SelectOne(node.Get(), "./c");
          // c's text is set to the v's name. By the end, c of n42 reads "n42", written by thread 2
          // since 42 % 4 = 2.
          c->put_text(Bstr(name.Utf8()));
          auto extra = NewElement(doc.Get(), "x");
          Append(node.Get(), extra.Get());
          // The appended x is removed at once, leaving each v's children as they were for the next
          // round.
          node->removeChild(extra.Get(), nullptr);
        }
        // And all of them read the whole document.
        Bstr xml;
        doc->get_xml(&xml);
        // The result is dropped; the call only reads the whole tree while other threads edit it.
        SelectAll(Root(doc.Get()).Get(), "//c");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Text(SelectOne(doc.Get(), "//v[@name='n42']/c").Get()), "n42");
}

// The main thread moves item back and forth between a and b, while the reader asks for its parent
// and searches a.
TEST(XmlThreads, HandlesMadeAndDroppedWhileNodesMoveBetweenDocuments) {
  auto a = Parse("<a/>");
  auto b = Parse("<b/>");
  auto item = NewElement(a.Get(), "item");
  Append(Root(a.Get()).Get(), item.Get());
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      ComPtr<IXMLDOMNode> parent;
      item->get_parentNode(&parent);
      if (parent) Name(parent.Get());
      auto found = SelectOne(a.Get(), "//item");
    }
  });
  // Odd i appends to a's root and even i to b's. The last pass, i = 200, is even, so item ends in
  // b, as the final check expects.
  for (int i = 0; i <= 200; ++i) {
    Append(Root(i % 2 ? a.Get() : b.Get()).Get(), item.Get());
    ComPtr<IXMLDOMDocument2> owner;
    item->get_ownerDocument(&owner);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(Xml(b.Get()), "<b><item/></b>\n");
}

}  // namespace
}  // namespace tessel::test
