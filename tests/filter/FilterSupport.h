// Helpers of the filter dialog tests: the application object, a message recorder and a way to
// act on a modal dialog once it is up (the test's own code waits inside exec()).
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "Routines.h"

// Records every message instead of showing it; Confirm answers `answer`.
class TMessageRecorder : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override { errors << text; }
    void ShowInfo(const QString& text) override { infos << text; }
    bool Confirm(const QString& text) override {
        questions << text;
        return answer;
    }
    QStringList errors, infos, questions;
    bool answer = true;
};

// Installs a fresh recorder for the lifetime of the object.
class TRecorderScope {
  public:
    TRecorderScope();
    ~TRecorderScope();
    TMessageRecorder& operator*() { return *rec_; }
    TMessageRecorder* operator->() { return rec_.get(); }

  private:
    std::shared_ptr<TMessageRecorder> rec_;
};

// Runs `action` on the next modal widget that opens (other than the one active now), from the
// event loop of that widget's exec(). If none opens within `timeoutMs`, nothing runs and
// Fired() stays false. Keep the object alive until the modal code has returned.
class TOnModal {
  public:
    explicit TOnModal(std::function<void(QWidget*)> action, int timeoutMs = 5000);
    ~TOnModal();
    bool Fired() const { return *fired_; }

  private:
    std::shared_ptr<bool> fired_;
    std::shared_ptr<bool> alive_;
};

// Processes pending events for a short while (focus changes, queued calls).
void Settle(int ms = 20);
