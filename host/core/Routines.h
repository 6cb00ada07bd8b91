// Validation and formatting routines of the host (unit Consiste) and the silent abort.
#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

#include "core/PagCoreExport.h"

// Ends the running operation; the dispatch point shows nothing for it.
class PAGCORE_EXPORT EAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "abort"; }
};

// Shows messages to the user. The application installs a message box presenter; tests install
// a recorder. The default writes to standard error.
class PAGCORE_EXPORT TMessagePresenter {
  public:
    virtual ~TMessagePresenter() = default;
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowInfo(const QString& text) { ShowError(text); }
    // Yes/No question; default answer for non-interactive presenters is true.
    virtual bool Confirm(const QString& text) { return true; }
};
PAGCORE_EXPORT void SetMessagePresenter(std::shared_ptr<TMessagePresenter> p);
PAGCORE_EXPORT TMessagePresenter& MessagePresenter();
// The installed presenter, kept alive for the caller even if another one is installed meanwhile.
PAGCORE_EXPORT std::shared_ptr<TMessagePresenter> CurrentMessagePresenter();

// Shows the text as an error; with `abort` true raises EAbort afterwards.
PAGCORE_EXPORT void MensErro(const QString& text, bool abort);
PAGCORE_EXPORT bool EmptyString(const QString& s);
PAGCORE_EXPORT QString Ajusta(const QString& s, int width);
// True when the keystroke `key` (one character) is acceptable for `text` with the selection
// (selStart, selLen) replaced; the key filter turns a refused key into the null character.
PAGCORE_EXPORT bool MaxNumber(const QString& text, int digits, int decimals, const QString& key,
                              int selStart, int selLen);
PAGCORE_EXPORT QString PictPess(const QString& personType);
PAGCORE_EXPORT QString FormatMaskText(const QString& mask, const QString& value);
PAGCORE_EXPORT double RoundDec(double v, int decimals);
// answer = [status, message, data]; status 0 returns data, any other shows message (flag true)
// and raises EAbort. A malformed answer is reported the same way.
PAGCORE_EXPORT QVariant CheckResultServ(const QVariant& answer, bool abort, int mode);

// The one entry point for event handlers: runs `handler`, swallows EAbort silently, shows any
// other exception once as an error. Returns false when the handler did not complete.
PAGCORE_EXPORT bool Dispatch(const std::function<void()>& handler);
