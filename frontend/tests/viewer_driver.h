// The viewer window driven as a user drives it, for the window's tests: opened
// as the start window opens it, in a folder of test files, its controls found
// by their names, the pointer moved over its canvases, and its message boxes
// recorded instead of shown.
#pragma once

#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "canvas.h"
#include "message_box.h"
#include "tessalin_app.h"
#include "viewer_window.h"

namespace tessalin::fixture {

class ViewerDriver {
 public:
  QTemporaryDir dir;
  QStringList messages;
  std::unique_ptr<TessalinApp> app;
  Form2* viewer = nullptr;

  // Every message box from here on lands in messages.
  void RecordMessages() {
    SetMessageHandler([this](const QString& text, MessageIcon) { messages << text; });
  }

  // A new application in dir whose start window opens the viewer.
  void OpenViewer() {
    messages.clear();
    app = std::make_unique<TessalinApp>(dir.path());
    viewer = &app->ViewerWindow();
    viewer->PrepareForEntry();
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
  }
  void CloseViewer() {
    viewer = nullptr;
    app.reset();
  }

  template <typename T>
  T* Get(const char* name) {
    T* child = viewer->findChild<T*>(name);
    if (child == nullptr) qFatal("no control %s", name);
    return child;
  }
  QString TextOf(const char* name) { return Get<QLineEdit>(name)->text(); }

  // Picks fileName in the list and presses "OK".
  void Load(const QString& fileName) {
    auto* list = Get<QListWidget>("File1");
    const auto items = list->findItems(fileName, Qt::MatchExactly);
    QVERIFY2(!items.isEmpty(), qPrintable(fileName));
    list->clearSelection();  // after Reset the same name is picked again
    list->setCurrentItem(items.first());
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    Get<QPushButton>("Command14")->click();
    QVERIFY(viewer->ResultLoaded());
  }

  void MoveOn(const char* canvas, double x, double y) {
    emit Get<Canvas>(canvas)->mouseMoved(Qt::NoButton, x, y);
  }
};

}  // namespace tessalin::fixture
