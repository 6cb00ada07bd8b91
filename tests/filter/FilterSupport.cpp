#include "FilterSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "HostApp.h"

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char arg0[] = "test_filter";
        static char* argv[] = {arg0, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        Application().Shutdown();
        delete app_;
        app_ = nullptr;
    }

  private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

TRecorderScope::TRecorderScope() : rec_(std::make_shared<TMessageRecorder>()) {
    SetMessagePresenter(rec_);
}

TRecorderScope::~TRecorderScope() {
    SetMessagePresenter(nullptr);
}

TOnModal::TOnModal(std::function<void(QWidget*)> action, int timeoutMs)
    : fired_(std::make_shared<bool>(false)), alive_(std::make_shared<bool>(true)) {
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, before, clock, timeoutMs, action = std::move(action), fired = fired_,
                      alive = alive_] {
                         QWidget* modal = QApplication::activeModalWidget();
                         const bool opened = modal && modal != before && modal->isVisible();
                         if (!*alive || opened || clock->elapsed() > timeoutMs) {
                             timer->stop();
                             timer->deleteLater();
                             if (*alive && opened) {
                                 *fired = true;
                                 action(modal);
                             }
                         }
                     });
    timer->start(10);
}

TOnModal::~TOnModal() {
    *alive_ = false;
}

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
