#pragma once
// Runs a test's hand on the next modal window as soon as it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

namespace qelm::test {

// Runs action on the next modal window of type T once it is shown (the
// caller then opens it and blocks in its event loop).
template <typename T>
void WhenShown(std::function<void(T*)> action) {
  QTimer::singleShot(0, [action] {
    for (int i = 0; i < 400; ++i) {
      if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
        action(w);
        return;
      }
      QTest::qWait(5);
    }
    ADD_FAILURE() << "no modal window appeared";
  });
}

}  // namespace qelm::test
