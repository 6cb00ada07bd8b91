// A message presenter for tests: records every text instead of showing it and never blocks.
// Confirm answers `confirmAnswer`. OnMessage, when set, runs as each message arrives (to look
// at the state of the program at that moment).
//
//     auto rec = std::make_shared<RecordingPresenter>();
//     SetMessagePresenter(rec);
//     ... EXPECT_EQ(rec->errors, QStringList{"Empresa não cadastrada"});
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/Routines.h"

class RecordingPresenter : public TMessagePresenter {
  public:
    void ShowError(const QString& text) override {
        errors << text;
        all << text;
        if (OnMessage) OnMessage(text);
    }
    void ShowInfo(const QString& text) override {
        infos << text;
        all << text;
        if (OnMessage) OnMessage(text);
    }
    bool Confirm(const QString& text) override {
        questions << text;
        all << text;
        if (OnMessage) OnMessage(text);
        return confirmAnswer;
    }
    void Clear() {
        errors.clear();
        infos.clear();
        questions.clear();
        all.clear();
    }

    QStringList errors, infos, questions, all;
    bool confirmAnswer = true;
    std::function<void(const QString&)> OnMessage;
};
