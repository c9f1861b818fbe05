#pragma once
#include <gtest/gtest.h>
#include <QObject>
#include <QString>

// The descendant of `root` with this object name, failing the test when there is none.
template <typename W>
W* find_child(const QObject* root, const QString& name) {
  W* w = root->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name.toStdString();
  return w;
}
