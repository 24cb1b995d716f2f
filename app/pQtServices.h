#pragma once

#include "app/pViewerInterfaces.h"

#include <QObject>

#include <functional>

class QTimer;
class QWidget;

namespace paxid {

// Message boxes owned by the main window (or the application when it has
// none) and the beep. A test may replace what is shown through Shown.
class TQtMessages final : public TUserMessages {
public:
    void ShowMessage(const std::string& caption, const std::string& text, TMessageIcon icon) override;
    void Beep(int frequencyHz, int durationMs) override;

    QWidget* Owner = nullptr;
    // When set, messages go here instead of a dialog (tests, automation).
    std::function<void(const std::string& caption, const std::string& text, TMessageIcon icon)> Shown;
};

// The timed-paging timer on the Qt event loop.
class TQtTimer final : public TViewerTimer {
public:
    TQtTimer();
    ~TQtTimer() override;
    void Start() override;
    void Stop() override;
    bool Running() const override;
    void SetInterval(int milliseconds) override;
    int Interval() const override;

private:
    QTimer* FTimer;
};

}  // namespace paxid
