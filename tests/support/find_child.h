#pragma once
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

// The descendant of `root` of type W with this object name (any name when
// empty). When there is none the test fails right there: the exception is
// reported by the test framework as that test's failure, and the other
// tests of the program still run, where a null pointer would end them all.
template <typename W>
W* find_child(const QObject* root, const QString& name = {}) {
  if (!root) throw std::runtime_error("no widget to look for \"" + name.toStdString() + "\" in");
  W* w = name.isEmpty() ? root->findChild<W*>() : root->findChild<W*>(name);
  if (!w) throw std::runtime_error("no child \"" + name.toStdString() + "\" of the expected type");
  return w;
}
